// SPDX-License-Identifier: MIT
// Traffic announcements and the alarm on the window: the switch in "config.ini" and in the tray
// menu, a look at the radio for the decisions (traffic_decisions.h) at every status refresh, and
// their steps carried out: the desktop's other players paused and played again, mute, volume and
// tuning, and what the radio text field shows meanwhile.

#include "app/platform/mpris_players.h"
#include "app/radio_window.h"
#include "app/settings_file.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>

namespace kv::app {

QString Form1::traffic_text() const {
    //: Traffic announcements: the tray menu's item that switches them on and off, and what the
    //: radio text field (20 characters) shows while one plays.
    return tr("Дорожные сообщения");
}

QString Form1::alarm_text() const {
    //: The radio text field (20 characters) while the station sends the alarm (programme type
    //: 31: an emergency announcement).
    return tr("Тревога");
}

QString Form1::no_traffic_programme_text() const {
    //: First line of the station name field's tool tip when the station carries no traffic news
    //: (no TP flag) while traffic announcements are on, as car radios show "no traffic".
    return tr("Нет дорожных сообщений");
}

// ---------------------------------------------------------------------------------------------
// The switch

void Form1::load_traffic_options() {
    // Only 1 switches it on; anything else leaves it off, as an absent key does.
    const auto on = parse_unsigned_decimal(
        sIniGetValue(QStringLiteral("options"), QStringLiteral("traffic"), QStringLiteral("0"))
            .toStdString());
    traffic_enabled = on == 1u;
    // A volume above 100 is taken as 100, one that is not a number as the default.
    const auto volume =
        parse_unsigned_decimal(sIniGetValue(QStringLiteral("options"),
                                            QStringLiteral("traffic_volume"), QStringLiteral("70"))
                                   .toStdString());
    traffic_decisions.set_traffic_volume(
        static_cast<std::int32_t>(std::min<std::uint32_t>(volume.value_or(70), 100)));
    traffic_ToolStripMenuItem->setChecked(traffic_enabled);
}

void Form1::save_traffic_options() {
    if (!traffic_changed_) return;
    sIniSetValue(QStringLiteral("options"), QStringLiteral("traffic"),
                 traffic_enabled ? QStringLiteral("1") : QStringLiteral("0"));
}

void Form1::traffic_ToolStripMenuItem_Click() {
    traffic_enabled = !traffic_enabled;
    traffic_changed_ = true;
    traffic_ToolStripMenuItem->setChecked(traffic_enabled);
    // Whichever way it went, an announcement that plays ends: the user has had enough of it.
    run_traffic(traffic_decisions.user_ended(traffic_look()));
}

// ---------------------------------------------------------------------------------------------
// Looks and steps

TrafficLook Form1::traffic_look() const {
    TrafficLook look = traffic_station_;
    look.now = clock_.now();
    look.traffic_on = traffic_enabled;
    look.open = radio_device.opened;
    look.freq = static_cast<std::uint32_t>(std::max(0, radio_device.radio_data.freq.load()));
    look.volume = radio_device.target_volume.load();
    look.muted = muted_shown();
    if (!look.open) look.muted = false;
    return look;
}

void Form1::refresh_traffic() {
    const bool no_tp = traffic_decisions.no_traffic_programme();
    run_traffic(traffic_decisions.look(traffic_look()));
    if (traffic_decisions.no_traffic_programme() != no_tp) show_station_tool_tip();
}

void Form1::run_traffic(const TrafficSteps& steps) {
    for (const TrafficStep& s : steps) {
        switch (s.kind) {
        case TrafficStepKind::PausePlayers:
            other_players->pause_playing();
            break;
        case TrafficStepKind::Mute:
            set_muted_for_traffic(true);
            break;
        case TrafficStepKind::Unmute:
            set_muted_for_traffic(false);
            break;
        case TrafficStepKind::SetVolume:
            radio_set_volume(s.value);
            break;
        case TrafficStepKind::Tune:
            if (!radio_device.opened) break;
            radio_device.tune(s.value);
            rt_curr_index = 0;
            radio_stat_deque.clear();
            break;
        case TrafficStepKind::ResumePlayers:
            other_players->resume_paused();
            break;
        }
    }
    // No alternative frequency is checked while an announcement plays or the radio is away for
    // one.
    radio_device.af_paused = traffic_decisions.busy();
}

void Form1::set_muted_for_traffic(bool muted) {
    if (!radio_device.opened) return;
    if (muted) {
        radio_device.mute();
        mute_button->setText(unmute_text());
    } else {
        radio_device.unmute();
        mute_button->setText(mute_text());
    }
}

void Form1::traffic_user_tuned() {
    run_traffic(traffic_decisions.user_tuned(traffic_look()));
}

void Form1::traffic_user_muted() {
    run_traffic(traffic_decisions.user_ended(traffic_look()));
}

} // namespace kv::app
