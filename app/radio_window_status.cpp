// SPDX-License-Identifier: MIT
// The live status display: every 50 ms the window copies the device's published status into its
// fields, keeps a running window of the last ten samples for the signal bars and the STEREO label,
// and shows the radio text through a 20-character window that scrolls every 250 ms.

#include "app/display_text.h"
#include "app/platform/mpris_service.h"
#include "app/radio_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kv::app {

namespace {

// Runs on each 50 ms tick, so an unchanged text is left alone: setting it again would drop a
// selection the user is making in the field.
void set_text(QLineEdit* field, const QString& text) {
    if (field->text() == text) return;
    field->setText(text);
    // setText leaves the cursor at the end, and a text wider than the field would then show its
    // tail instead of its beginning.
    field->setCursorPosition(0);
}

void set_text(QPushButton* button, const QString& text) {
    if (button->text() != text) button->setText(text);
}

// The current colour is compared first because setting a palette makes the widget update, and the
// tick passes through here for the five bars and the STEREO label.
void set_colour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
    if (w->palette().color(role) == colour) return;
    QPalette p = w->palette();
    p.setColor(role, colour);
    w->setPalette(p);
}

// Division rounded down, also for negative sums.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    // C++ division cuts towards zero: -7 / 6 gives -1 with a remainder, and the step down makes it
    // -2. The divisor must not be zero.
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The gap between the end of the radio text and its beginning when it scrolls round.
const QString kSpaces12(12, QLatin1Char(' '));

} // namespace

// Refreshes the whole display from the device. An open radio fills the fields and averages, a
// closed one puts them back to their resting values, and the presets, volume and media controls
// are brought up to date in both cases.
void Form1::radio_data_timer_Tick() {
    if (radio_device.opened) {
        const kv_radio_data& status = radio_device.radio_data;
        const std::int32_t freq = status.freq;
        // Done once, on the first tick with the radio open after the flag is set: the first preset
        // holding the current frequency becomes the selected one. If two presets hold the same
        // frequency, the lower number wins.
        if (check_stations) {
            for (std::int32_t k = 0; k < 10; ++k) {
                if (radio_stations[static_cast<std::size_t>(k)] ==
                    static_cast<std::uint32_t>(freq)) {
                    // This also tunes again and clears radio_stat_deque, so it comes before this
                    // tick's sample is added.
                    set_radio_station(k);
                    break;
                }
            }
            check_stations = false;
        }
        const std::int32_t rssi = status.rssi;
        const bool stereo = status.stereo;
        const std::int32_t stereo_blend = status.stereo_blend;
        const std::int32_t snr = status.snr;

        set_text(freq_maskedTextBox, frequency_text(freq));
        set_text(RSSI_textBox, QString::number(rssi));
        set_text(stereo_pilot_textBox, stereo ? pilot_yes_text() : pilot_no_text());
        set_text(stereo_textBox, QString::number(stereo_blend) + QLatin1Char('%'));
        set_text(snr_textBox, QString::number(snr));

        const radio_stat sample{snr, stereo_blend};

        refresh_station(status);
        refresh_traffic();

        const RdsTexts texts = status.texts();
        // The gap counts towards the length: a text of 8 characters becomes 20 and stands still,
        // while one of 9 becomes 21 and scrolls.
        rt_string = QString::fromUtf8(rds_text_.to_utf8(texts.rt)).trimmed() + kSpaces12;
        // A new text is shown from its beginning. prev_rt_string is updated only further down,
        // after this comparison.
        if (rt_string != prev_rt_string) rt_curr_index = 0;
        rt_mini_string = get_mini_string(rt_string);
        // An announcement shows in the text's place; the text goes on scrolling behind it.
        switch (traffic_decisions.playing()) {
        case Announcement::Alarm:
            set_text(radiotext_textBox, alarm_text());
            break;
        case Announcement::Traffic:
        case Announcement::OtherNetwork:
            set_text(radiotext_textBox, traffic_text());
            break;
        case Announcement::None:
            set_text(radiotext_textBox, rt_mini_string);
            break;
        }
        prev_rt_string = rt_string;

        set_text(program_service_textBox, QString::fromUtf8(rds_text_.to_utf8(texts.ps)));

        // Newest sample in front, and the oldest dropped beyond ten, which covers about half a
        // second. After a clear the averages start again from a single sample.
        if (radio_stat_deque.size() <= 10) radio_stat_deque.push_front(sample);
        if (radio_stat_deque.size() > 10) radio_stat_deque.pop_back();

        std::int64_t snr_sum = 0;
        std::int64_t blend_sum = 0;
        for (const radio_stat& s : radio_stat_deque) {
            snr_sum += s.snr;
            blend_sum += s.stereo_blend;
        }
        // The sample added above guarantees a divisor of at least one.
        const std::int64_t average_snr =
            floor_div(snr_sum, static_cast<std::int64_t>(radio_stat_deque.size()));
        // One bar for each full 6 of the average: 20 lights three, 30 or more all five, and below
        // 6 none.
        draw_snr(static_cast<std::int32_t>(floor_div(average_snr, 6)));
        // The sum covers the whole window, so a single sample with some blend among zeros keeps
        // the label lit until it leaves the window, instead of flickering.
        set_colour(soft_stereo_label, QPalette::WindowText,
                   blend_sum > 0 ? snr_color_active : snr_color_inactive);
    } else {
        // Samples from before the closing must not enter the averages when the radio opens again.
        radio_stat_deque.clear();
        //: The frequency field while the radio is closed (the leading space is part of it). 180
        //: pixels wide, 40 pixels high.
        set_text(freq_maskedTextBox, tr(" N/A"));
        set_text(RSSI_textBox, QStringLiteral("0"));
        set_text(stereo_pilot_textBox, pilot_no_text());
        set_text(stereo_textBox, QStringLiteral("0%"));
        set_colour(soft_stereo_label, QPalette::WindowText, snr_color_inactive);
        set_text(snr_textBox, QStringLiteral("0"));
        draw_snr(0);
        set_text(radiotext_textBox, QString());
        rt_curr_index = 0;
        set_text(program_service_textBox, QString());
        clear_station();
        set_text(mute_button, mute_text());
        refresh_traffic();
    }

    for (std::size_t k = 0; k < station_buttons.size(); ++k)
        set_text(station_buttons[k], preset_text(radio_stations[k]));
    set_text(volume_textBox, QString::number(radio_device.target_volume.load()) + QLatin1Char('%'));
    // Comes last because media_state reads rt_plus_item_ and programme_type_, which the steps
    // above have just updated or cleared.
    if (media_controls_) media_controls_->refresh();
}

//: Wide layout: the stereo pilot tone is received. The field is 35 pixels wide, 11 pixels high.
QString Form1::pilot_yes_text() {
    return tr("ДА");
}

//: Wide layout: no stereo pilot tone. The field is 35 pixels wide, 11 pixels high.
QString Form1::pilot_no_text() {
    return tr("НЕТ");
}

void Form1::refresh_station(const kv_radio_data& status) {
    // The counter is read before the record: if the station changes in between, the older count is
    // stored and the next tick takes the record again.
    const std::uint64_t changes = status.station_changes();
    // station_changes_seen_ is empty until the first refresh and after clear_station, so the
    // record is then taken whatever the counter says, even 0.
    if (station_changes_seen_ == changes) return;
    station_changes_seen_ = changes;
    const rds::StationRecord record = status.station();
    station_tool_tip_ = station_tool_tip(record);
    show_station_tool_tip();
    // A negative frequency becomes 0 here; cast directly, -1 would turn into 4294967295.
    traffic_station_.freq = static_cast<std::uint32_t>(std::max(0, status.freq.load()));
    take_station(traffic_station_, record);
    radiotext_textBox->setToolTip(radio_text_tool_tip(record, rds_text_));
    rt_plus_item_ = running_item(record, rds_text_);
    programme_type_ = programme_type_name(record);
}

void Form1::clear_station() {
    // The closed radio calls this on each tick; the empty value marks that the clearing is already
    // done.
    if (!station_changes_seen_) return;
    station_changes_seen_.reset();
    station_tool_tip_.clear();
    show_station_tool_tip();
    traffic_station_ = {};
    radiotext_textBox->setToolTip(QString());
    rt_plus_item_.reset();
    programme_type_.clear();
}

// The traffic line is put in front of a copy. station_tool_tip_ itself stays without it, so
// repeated calls do not pile the line up.
void Form1::show_station_tool_tip() {
    QString tip = station_tool_tip_;
    if (traffic_decisions.no_traffic_programme())
        tip = tip.isEmpty() ? no_traffic_programme_text()
                            : no_traffic_programme_text() + QLatin1Char('\n') + tip;
    program_service_textBox->setToolTip(tip);
}

// Any count will do: 3 lights the first three panels, a negative one none, and one above 5 all of
// them.
void Form1::draw_snr(std::int32_t num) {
    for (std::int32_t k = 0; k < 5; ++k) {
        set_colour(snr_panels[static_cast<std::size_t>(k)], QPalette::Window,
                   k < num ? snr_color_active : snr_color_inactive);
    }
}

QString Form1::get_mini_string(const QString& text) const {
    if (text.isEmpty()) return {};
    const qsizetype length = text.size();
    if (length <= 20) return text;
    // The remainder keeps the sign of the index: -3 with a length of 30 gives -3, which is moved
    // to 27.
    qsizetype start = rt_curr_index % length;
    if (start < 0) start += length;
    QString window = text.mid(start, 20);
    // Near the end the window continues with the beginning: at length 30 and start 25, 5
    // characters are followed by the first 15. One such step is enough, as the text is longer than
    // 20 here.
    if (window.size() < 20) window += text.left(20 - window.size());
    return window;
}

void Form1::rt_curr_index_timer_Tick() {
    if (rt_curr_index == 0 && rt_stop_at_zero && !rt_string.isEmpty()) {
        --i;
        if (i != 0) return;
        rt_stop_at_zero = false;
    } else {
        // Any tick away from the start arms the next pause, so the text rests again when the index
        // comes round to 0.
        rt_stop_at_zero = true;
        i = 15;
    }
    ++rt_curr_index;
    // With a length of 32, index 31 goes to 32 and wraps to 0, where the pause begins. The
    // remainder also brings the index back into range after a shorter text has arrived.
    if (!rt_string.isEmpty())
        rt_curr_index = static_cast<std::int32_t>(rt_curr_index % rt_string.size());
    else
        rt_curr_index = 0;
}

} // namespace kv::app
