// SPDX-License-Identifier: MIT
#include "tests/app/window_fixture.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include "proto/si47xx.h"
#include "rds/pty_table.h"
#include "sim/rds.h"

#include <fstream>
#include <memory>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

class StatusDisplay : public WindowFixture {
  protected:
    using WindowFixture::WindowFixture;
    // Number of lit bars, checking that the lit ones are the shortest.
    int lit_bars() const {
        int lit = 0;
        for (QWidget* bar : form->snr_panels) {
            const QColor c = bar->palette().color(QPalette::Window);
            EXPECT_TRUE(c == form->snr_color_active || c == form->snr_color_inactive);
            if (c == form->snr_color_active) {
                EXPECT_EQ(bar, form->snr_panels[static_cast<std::size_t>(lit)]);
                ++lit;
            }
        }
        return lit;
    }
    bool stereo_lit() const {
        return form->soft_stereo_label->palette().color(QPalette::WindowText) ==
               form->snr_color_active;
    }
    // One refresh with the given signal published.
    void refresh_with(std::int32_t snr, std::int32_t blend) {
        device->radio_data.snr = snr;
        device->radio_data.stereo_blend = blend;
        form->radio_data_timer_Tick();
    }
    void open_window() {
        make_window();
        open_by_tick();
    }
};

TEST_F(StatusDisplay, ClosedRadioShowsTheFixedState) {
    make_window();
    ASSERT_FALSE(device->opened);
    // Shown by the refresh inside the constructor, before any tick.
    EXPECT_EQ(form->freq_maskedTextBox->text(), " N/A");
    EXPECT_EQ(form->RSSI_textBox->text(), "0");
    EXPECT_EQ(form->stereo_textBox->text(), "0%");
    EXPECT_EQ(form->snr_textBox->text(), "0");
    EXPECT_EQ(form->stereo_pilot_textBox->text(), "НЕТ");
    EXPECT_EQ(form->program_service_textBox->text(), "");
    EXPECT_EQ(form->radiotext_textBox->text(), "");
    EXPECT_EQ(form->mute_button->text(), "Mute");
    EXPECT_EQ(lit_bars(), 0);
    EXPECT_FALSE(stereo_lit());
    EXPECT_EQ(form->volume_textBox->text(), "100%");
    for (QPushButton* b : form->station_buttons) EXPECT_EQ(b->text(), "90.3");
}

TEST_F(StatusDisplay, ClosingClearsWhatAnOpenRadioShowed) {
    open_window();
    ASSERT_TRUE(poll_until([&] { return !device->radio_data.texts().ps.empty(); }));
    refresh_with(30, 100);
    form->mute_button->setText("Unmute");
    form->rt_curr_index = 5;
    ASSERT_EQ(form->program_service_textBox->text(), "ROADELLE");
    ASSERT_FALSE(radio_stat_deque.empty());

    device->CloseFMRadio();
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->freq_maskedTextBox->text(), " N/A");
    EXPECT_EQ(form->RSSI_textBox->text(), "0");
    EXPECT_EQ(form->stereo_pilot_textBox->text(), "НЕТ");
    EXPECT_EQ(form->program_service_textBox->text(), "");
    EXPECT_EQ(form->radiotext_textBox->text(), "");
    EXPECT_EQ(form->mute_button->text(), "Mute");
    EXPECT_EQ(form->rt_curr_index, 0);
    EXPECT_TRUE(radio_stat_deque.empty());
    EXPECT_EQ(lit_bars(), 0);
    EXPECT_FALSE(stereo_lit());
}

TEST_F(StatusDisplay, FrequencyTexts) {
    open_window();
    const std::pair<std::int32_t, const char*> table[] = {
        {9030, "90.3 FM"},   {10800, "108.0 FM"}, {10395, "103.9 FM"},
        {10370, "103.7 FM"}, {6400, "64.0 FM"},   {0, "0"},
        {875, "875"},
    };
    for (auto [freq, text] : table) {
        device->radio_data.freq = freq;
        form->radio_data_timer_Tick();
        EXPECT_EQ(form->freq_maskedTextBox->text(), QString::fromUtf8(text)) << freq;
    }
}

TEST_F(StatusDisplay, SignalFiguresFromTheTuner) {
    open_window();
    ASSERT_TRUE(poll_until([&] { return device->radio_data.rssi != 0; }));
    form->radio_data_timer_Tick();
    // The emulator's station at 87.9 MHz: 52 dBµV, 30 dB, pilot, full blend.
    EXPECT_EQ(form->freq_maskedTextBox->text(), "87.9 FM");
    EXPECT_EQ(form->RSSI_textBox->text(), "52");
    EXPECT_EQ(form->snr_textBox->text(), "30");
    EXPECT_EQ(form->stereo_textBox->text(), "100%");
    EXPECT_EQ(form->stereo_pilot_textBox->text(), "ДА");
    EXPECT_EQ(lit_bars(), 5);
    EXPECT_TRUE(stereo_lit());

    device->tune(10570); // 12 dB, pilot, 45 % blend
    ASSERT_TRUE(poll_until([&] { return device->radio_data.snr == 12; }));
    radio_stat_deque.clear();
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->snr_textBox->text(), "12");
    EXPECT_EQ(form->stereo_textBox->text(), "45%");
    EXPECT_EQ(lit_bars(), 2);
}

TEST_F(StatusDisplay, BarsFollowTheAverageSnr) {
    open_window();
    struct Case {
        std::vector<std::int32_t> samples; // oldest first
        int bars;
    };
    const Case table[] = {
        {{5}, 0},        {{6}, 1},          {{11}, 1},     {{29}, 4},
        {{30}, 5},       {{31}, 5},         {{24, 35}, 4}, // (24 + 35) / 2 = 29.5 -> 29
        {{0, 0, 90}, 5}, {{29, 29, 32}, 5}, {{18, 17}, 2}, // 17.5 -> 17
    };
    for (const auto& c : table) {
        radio_stat_deque.clear();
        for (std::int32_t snr : c.samples) refresh_with(snr, 0);
        EXPECT_EQ(lit_bars(), c.bars) << "last sample " << c.samples.back();
    }
}

TEST_F(StatusDisplay, TheAverageCoversTheLastTenSamples) {
    open_window();
    for (int k = 0; k < 10; ++k) refresh_with(0, 0);
    for (int k = 0; k < 9; ++k) refresh_with(60, 0); // 540 / 10 = 54
    EXPECT_EQ(lit_bars(), 5);
    EXPECT_EQ(radio_stat_deque.size(), 10u);
    // Seven more samples of 0 push out the oldest 0 and six of the 60s: 180 / 10 = 18.
    for (int k = 0; k < 7; ++k) refresh_with(0, 0);
    EXPECT_EQ(lit_bars(), 3);
    EXPECT_EQ(radio_stat_deque.size(), 10u);
    EXPECT_EQ(radio_stat_deque.front().snr, 0);
}

TEST_F(StatusDisplay, OneStereoSampleAmongTenKeepsStereoLit) {
    open_window();
    refresh_with(30, 0);
    EXPECT_FALSE(stereo_lit());
    refresh_with(30, 1);
    EXPECT_TRUE(stereo_lit());
    for (int k = 0; k < 9; ++k) {
        refresh_with(30, 0);
        EXPECT_TRUE(stereo_lit()) << "refresh " << k + 1 << " after the stereo sample";
    }
    refresh_with(30, 0); // the stereo sample leaves the window
    EXPECT_FALSE(stereo_lit());
}

TEST_F(StatusDisplay, RdsFromTheTunerShowsThroughTheCodePage) {
    open_window();
    ASSERT_TRUE(poll_until([&] {
        auto t = device->radio_data.texts();
        return !t.ps.empty() && !t.rt.empty();
    }));
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->program_service_textBox->text(), "ROADELLE");
    // "Roadelle FM - music for the road" trimmed, with 12 spaces: its first 20 characters.
    EXPECT_EQ(form->rt_string, QString("Roadelle FM - music for the road") + QString(12, ' '));
    EXPECT_EQ(form->radiotext_textBox->text(), "Roadelle FM - music ");

    // Cyrillic in the receiver's 8-bit code page.
    device->radio_data.set_ps("\xD0\xC0\xC4\xC8\xCE \xC1\xCD");
    device->radio_data.set_rt("  \xCF\xF0\xE8\xE2\xE5\xF2  ");
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->program_service_textBox->text(), "РАДИО БН");
    EXPECT_EQ(form->radiotext_textBox->text(), "Привет            ");
}

// Which letters the window reads a station's bytes as: "rds_charset" of the settings file, and
// for "auto" the window's code page.
TEST_F(StatusDisplay, RdsLettersByTheRdsTableOrTheCodePage) {
    const struct {
        const char* code_page;
        const char* line; // in [options]; null: no such key
        const char* ps;
        const char* rt;
    } cases[] = {
        {"CP1252", nullptr, "HÖRER", "Hörer"},
        {"CP1252", "rds_charset = rds", "HÖRER", "Hörer"},
        {"CP1252", "rds_charset = codepage", "H×RER", "H—rer"},
        {"CP1252", "rds_charset = latin", "HÖRER", "Hörer"}, // not a choice: auto
        {"CP1251", nullptr, "HЧRER", "H—rer"},
        {"CP1251", "rds_charset = RDS", "HÖRER", "Hörer"},
        {"CP1251", "rds_charset = codepage", "HЧRER", "H—rer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code_page) + " " + (c.line ? c.line : "absent"));
        std::ofstream(config_path()) << "[options]\n" << (c.line ? c.line : "") << "\n";
        ini_file.Reset();
        auto platform = test_platform();
        platform.code_page = c.code_page;
        make_window(std::move(platform));
        open_by_tick();
        device->radio_data.set_ps("H\xD7RER   ");
        device->radio_data.set_rt("H\x97rer");
        form->radio_data_timer_Tick();
        EXPECT_EQ(form->program_service_textBox->text(), QString::fromUtf8(c.ps) + "   ");
        EXPECT_EQ(form->rt_string.trimmed(), QString::fromUtf8(c.rt));
        form.reset();
        device->CloseFMRadio();
    }
}

// A German station replayed from its capture: "Hörerservice" has its "ö" as 0x97, the RDS table's.
class RecordedLetters : public StatusDisplay {
  protected:
    RecordedLetters() : StatusDisplay(capture_band()) {}
    static sim::TunerOptions capture_band() {
        sim::TunerOptions options;
        sim::Station s;
        s.freq = 9450; // no preset's: the window's first look does not tune a preset
        std::string error;
        auto groups =
            sim::read_rds_spy_log(std::string(KV_RDS_CAPTURES) + "/de-d6f1-errors.spy", &error);
        EXPECT_TRUE(groups) << error;
        if (groups) s.rds_replay = std::make_shared<const std::vector<sim::RdsGroup>>(*groups);
        s.rssi = 50;
        s.snr = 30;
        options.band = {s};
        return options;
    }
};

TEST_F(RecordedLetters, TheWindowShowsHoererservice) {
    auto platform = test_platform();
    platform.code_page = "CP1252";
    make_window(std::move(platform));
    open_by_tick();
    ASSERT_TRUE(poll_until([&] {
        const auto t = device->radio_data.texts();
        return !t.ps.empty() && !t.rt.empty();
    }));
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->program_service_textBox->text(), "MDR THUE");
    EXPECT_EQ(form->rt_string.trimmed(), "Hörerservice: 0800-218 16 16");
}

// The tool tips of the PS and RT fields: what the emulated station at 103.7 MHz sends beyond its
// name and text, decoded by the driver, and the RadioText Plus item through the code page.
TEST_F(StatusDisplay, ToolTipsTellWhatElseTheStationSends) {
    open_window();
    device->tune(10370);
    ASSERT_TRUE(poll_until([&] {
        const auto s = device->radio_data.station();
        return s.pi && s.pty && s.tp && s.ecc && s.clock && s.rt_plus.item_running &&
               !s.rt_plus.title.empty();
    })) << "text ["
        << device->radio_data.station().radio_text << "] title ["
        << device->radio_data.station().rt_plus.title << "]";
    form->radio_data_timer_Tick();
    const QString pty = QString::fromUtf8(std::string(rds::pty_name(11, rds::PtyTable::Rds)));
    const QString tip = form->program_service_textBox->toolTip();
    EXPECT_TRUE(tip.startsWith("PI: D3E5\nСтрана: Germany (DE)\nPTY: 11 " + pty +
                               "\nTP: 0 · TA: 0\nCT: 20"))
        << tip.toStdString();
    EXPECT_EQ(form->radiotext_textBox->toolTip(), "Название: Highway Star");

    // An artist in the receiver's 8-bit code page.
    rds::StationRecord record = device->radio_data.station();
    record.rt_plus.artist = "\xC4\xE8\xEF \xCF\xE5\xF0\xEF\xEB";
    device->radio_data.set_station(record);
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->radiotext_textBox->toolTip(), "Исполнитель: Дип Перпл\nНазвание: Highway Star");

    // The item ends: no RT tool tip, the PS one stays.
    record.rt_plus.item_running = false;
    device->radio_data.set_station(record);
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->radiotext_textBox->toolTip(), "");
    EXPECT_EQ(form->program_service_textBox->toolTip(), tip);

    // Where the RBDS table applies, the call letters the PI stands for (0x5CBC: WDBO).
    record.pi = 0x5CBC;
    record.ecc.reset();
    record.pty_table = rds::PtyTable::Rbds;
    device->radio_data.set_station(record);
    form->radio_data_timer_Tick();
    EXPECT_TRUE(form->program_service_textBox->toolTip().startsWith(
        "PI: 5CBC\nПозывной: WDBO\nPTY: 11 Oldies\n"))
        << form->program_service_textBox->toolTip().toStdString();

    // A tune starts the record afresh, and closing clears both.
    device->tune(10790);
    ASSERT_TRUE(poll_until([&] { return device->radio_data.freq == 10790; }));
    form->radio_data_timer_Tick();
    EXPECT_FALSE(form->program_service_textBox->toolTip().contains("D3E5"));
    ASSERT_TRUE(poll_until([&] { return device->radio_data.station().pi.has_value(); }));
    form->radio_data_timer_Tick();
    EXPECT_TRUE(form->program_service_textBox->toolTip().startsWith("PI: D307"));
    device->CloseFMRadio();
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->program_service_textBox->toolTip(), "");
    EXPECT_EQ(form->radiotext_textBox->toolTip(), "");
}

TEST_F(StatusDisplay, ShortRadioTextStandsWhole) {
    open_window();
    device->radio_data.set_rt(" \tABC  ");
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->rt_string, "ABC" + QString(12, ' '));
    EXPECT_EQ(form->radiotext_textBox->text(), form->rt_string);
    for (int k = 0; k < 40; ++k) {
        form->rt_curr_index_timer_Tick();
        form->radio_data_timer_Tick();
        ASSERT_EQ(form->radiotext_textBox->text(), "ABC" + QString(12, ' ')) << "tick " << k;
    }
}

TEST_F(StatusDisplay, LongRadioTextScrollsWithAPauseAtItsStart) {
    open_window();
    device->radio_data.set_rt("ABCDEFGHIJ"); // 22 characters with the spaces
    form->radio_data_timer_Tick();
    const QString start = "ABCDEFGHIJ" + QString(10, ' ');
    EXPECT_EQ(form->radiotext_textBox->text(), start);

    // The pause: 14 ticks stay at the start, the 15th moves on.
    for (int k = 0; k < 14; ++k) {
        form->rt_curr_index_timer_Tick();
        form->radio_data_timer_Tick();
        ASSERT_EQ(form->radiotext_textBox->text(), start) << "tick " << k + 1;
    }
    form->rt_curr_index_timer_Tick();
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->radiotext_textBox->text(), "BCDEFGHIJ" + QString(11, ' '));

    // One character a tick from there; the window wraps round to the start after the spaces.
    for (int k = 0; k < 4; ++k) form->rt_curr_index_timer_Tick();
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->rt_curr_index, 5);
    EXPECT_EQ(form->radiotext_textBox->text(), "FGHIJ" + QString(12, ' ') + "ABC");

    // Back at the start after 22 positions, and the pause again.
    for (int k = 0; k < 17; ++k) form->rt_curr_index_timer_Tick();
    EXPECT_EQ(form->rt_curr_index, 0);
    for (int k = 0; k < 14; ++k) form->rt_curr_index_timer_Tick();
    EXPECT_EQ(form->rt_curr_index, 0);
    form->rt_curr_index_timer_Tick();
    EXPECT_EQ(form->rt_curr_index, 1);
}

// The columns of the leftmost run of dark pixels in `image`, first and last.
std::pair<int, int> first_ink_run(const QImage& image) {
    auto inked = [&](int x) {
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 128) return true;
        return false;
    };
    int x = 0;
    while (x < image.width() && !inked(x)) ++x;
    const int first = x;
    while (x < image.width() && inked(x)) ++x;
    return {first, x - 1};
}

TEST_F(StatusDisplay, TheRadioTextFieldShowsItsFirstCharacterWhole) {
    // Twenty characters of the field's font are wider than the field: what it shows must start
    // at the first character, not scroll to the end of the text.
    open_window();
    form->show();
    device->radio_data.set_rt("W...................");
    form->radio_data_timer_Tick();
    ASSERT_EQ(form->radiotext_textBox->text(), "W...................");
    const QFontMetrics metrics(form->radiotext_textBox->font());
    // Inside the frame, a line edit keeps two pixels on each side free of text.
    const int frame = form->radiotext_textBox->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int text_room = form->radiotext_textBox->width() - 2 * (frame + 2);
    ASSERT_GT(metrics.horizontalAdvance(form->radiotext_textBox->text()), text_room);

    const QImage shown = form->radiotext_textBox->grab().toImage();
    const auto [first, last] = first_ink_run(shown);
    // The same letter, drawn whole on its own in the same font.
    QImage alone(metrics.horizontalAdvance(QStringLiteral("WW")), shown.height(),
                 QImage::Format_RGB32);
    alone.fill(Qt::white);
    {
        QPainter painter(&alone);
        painter.setFont(form->radiotext_textBox->font());
        painter.setPen(Qt::black);
        painter.drawText(metrics.horizontalAdvance(QStringLiteral("W")) / 2, metrics.ascent(),
                         QStringLiteral("W"));
    }
    const auto [alone_first, alone_last] = first_ink_run(alone);
    ASSERT_LT(alone_first, alone_last);
    EXPECT_NEAR(last - first, alone_last - alone_first, 1) << "first ink at " << first;
    // And it stands at the field's left edge, where the text begins.
    EXPECT_LE(first, frame + 2 + 2);
}

TEST_F(StatusDisplay, NewRadioTextStartsAgainFromItsFirstCharacter) {
    open_window();
    device->radio_data.set_rt("First text on the air");
    form->radio_data_timer_Tick();
    for (int k = 0; k < 20; ++k) form->rt_curr_index_timer_Tick(); // past the pause: index 6
    form->radio_data_timer_Tick();
    ASSERT_EQ(form->rt_curr_index, 6);

    device->radio_data.set_rt("Second text on the air");
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->rt_curr_index, 0);
    EXPECT_EQ(form->radiotext_textBox->text(), "Second text on the a");
    // A full pause: the last move set it up again.
    for (int k = 0; k < 14; ++k) form->rt_curr_index_timer_Tick();
    EXPECT_EQ(form->rt_curr_index, 0);
    form->rt_curr_index_timer_Tick();
    EXPECT_EQ(form->rt_curr_index, 1);
}

TEST_F(StatusDisplay, ResetDuringAPauseGetsOnlyTheRestOfIt) {
    open_window();
    device->radio_data.set_rt("First text on the air");
    form->radio_data_timer_Tick();
    for (int k = 0; k < 10; ++k) form->rt_curr_index_timer_Tick(); // 5 ticks of pause left
    device->radio_data.set_rt("Second text on the air");
    form->radio_data_timer_Tick();
    for (int k = 0; k < 4; ++k) form->rt_curr_index_timer_Tick();
    EXPECT_EQ(form->rt_curr_index, 0);
    form->rt_curr_index_timer_Tick();
    EXPECT_EQ(form->rt_curr_index, 1);
}

TEST_F(StatusDisplay, OpeningOnAPresetMakesItCurrent) {
    make_window();
    radio_stations[2] = 8790; // the tuner starts on 87.9 MHz
    radio_stations[6] = 8790;
    open_by_tick();
    EXPECT_TRUE(form->check_stations);
    const auto before = model.received().size();
    form->radio_data_timer_Tick();
    EXPECT_FALSE(form->check_stations);
    EXPECT_EQ(form->curr_radio_station_index, 2);
    EXPECT_EQ(form->focusWidget(), form->station_buttons[2]);
    // The preset is tuned again.
    bool tuned = false;
    for (const auto& r : received_since(before))
        tuned |= r[1] == proto::SI47_PASSTHROUGH && r[2] == si47::FM_TUNE_FREQ &&
                 r[4] == 8790 >> 8 && r[5] == (8790 & 0xFF);
    EXPECT_TRUE(tuned);
    // Only once.
    form->curr_radio_station_index = -1;
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->curr_radio_station_index, -1);
}

TEST_F(StatusDisplay, OpeningOffThePresetsSelectsNone) {
    make_window();
    open_by_tick();
    form->radio_data_timer_Tick();
    EXPECT_FALSE(form->check_stations);
    EXPECT_EQ(form->curr_radio_station_index, -1);
}

TEST_F(StatusDisplay, ButtonsShowPresetsAndTheVolumeFieldTheTargetVolume) {
    make_window();
    radio_stations = {9030, 10395, 10800, 6400, 9000, 8790, 10150, 10370, 9520, 10570};
    device->target_volume = 37;
    form->radio_data_timer_Tick();
    const char* texts[] = {"90.3", "103.9", "108.0", "64.0", "90.0",
                           "87.9", "101.5", "103.7", "95.2", "105.7"};
    for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(form->station_buttons[k]->text(), texts[k]);
    EXPECT_EQ(form->volume_textBox->text(), "37%");
    open_by_tick();
    device->target_volume = 0;
    form->radio_data_timer_Tick();
    EXPECT_EQ(form->volume_textBox->text(), "0%");
}

} // namespace
} // namespace kv::test
