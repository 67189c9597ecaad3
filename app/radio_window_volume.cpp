// SPDX-License-Identifier: MIT
// Volume and mute: "-" and "+" change the volume by 1 at a press and keep changing it, faster and
// faster, while held; the mute button toggles; volume and hot-key step live in "config.ini".

#include "app/radio_window.h"
#include "app/settings_file.h"

#include <QPushButton>
#include <QTimer>

namespace kv::app {

namespace {

constexpr int kFirstRepeatMs = 333;

// The repeat schedule: by the count of ticks so far, the period from that tick on.
void speed_up(QTimer* timer, std::int32_t count) {
    switch (count) {
    case 1:
        timer->setInterval(250);
        break;
    case 3:
        timer->setInterval(200);
        break;
    case 5:
        timer->setInterval(150);
        break;
    case 7:
        timer->setInterval(100);
        break;
    case 9:
        timer->setInterval(50);
        break;
    case 14:
        timer->setInterval(25);
        break;
    default:
        break;
    }
}

} // namespace

void Form1::radio_set_volume(std::uint32_t volume) {
    radio_device.target_volume = static_cast<std::int32_t>(std::min<std::uint32_t>(volume, 100));
}

void Form1::change_volume(std::int32_t step) {
    std::int64_t v = std::int64_t{radio_device.target_volume} + std::int64_t{step};
    if (v > 100) v = 100;
    if (v < 0) v = 0;
    radio_set_volume(static_cast<std::uint32_t>(v));
}

void Form1::volume_up_button_MouseDown() {
    change_volume(1);
    volume_up_timer->setInterval(kFirstRepeatMs);
    volume_up_timer_count = 0;
    volume_up_timer->start();
}

void Form1::volume_up_button_MouseUp() {
    volume_up_timer->stop();
}

void Form1::volume_up_timer_Tick() {
    change_volume(1);
    speed_up(volume_up_timer, volume_up_timer_count);
    ++volume_up_timer_count;
}

void Form1::volume_down_button_MouseDown() {
    change_volume(-1);
    volume_down_timer->setInterval(kFirstRepeatMs);
    volume_down_timer_count = 0;
    volume_down_timer->start();
}

void Form1::volume_down_button_MouseUp() {
    volume_down_timer->stop();
}

void Form1::volume_down_timer_Tick() {
    change_volume(-1);
    speed_up(volume_down_timer, volume_down_timer_count);
    ++volume_down_timer_count;
}

void Form1::mute_button_Click() {
    if (!radio_device.opened) return;
    if (mute_button->text() == mute_text()) {
        radio_device.mute();
        mute_button->setText(unmute_text());
    } else if (mute_button->text() == unmute_text()) {
        radio_device.unmute();
        mute_button->setText(mute_text());
    }
    // During an announcement the button ends it too.
    traffic_user_muted();
}

// A value that is present but not a number of the kind the setting takes gives the setting's
// default, as an absent one does.
void Form1::load_options() {
    const auto volume = parse_unsigned_decimal(
        sIniGetValue(QStringLiteral("options"), QStringLiteral("volume"), QStringLiteral("100"))
            .toStdString());
    radio_set_volume(std::min<std::uint32_t>(volume.value_or(100), 100));
    const auto step =
        parse_signed_decimal(sIniGetValue(QStringLiteral("options"),
                                          QStringLiteral("volume_change_step"), QStringLiteral("5"))
                                 .toStdString());
    volume_change_step = step.value_or(5);
    // Following the station to its alternative frequencies: on unless the file says 0. Only
    // read, never written, so a file written from scratch is what it always was.
    const auto af_follow = parse_unsigned_decimal(
        sIniGetValue(QStringLiteral("options"), QStringLiteral("af_follow"), QStringLiteral("1"))
            .toStdString());
    radio_device.af_follow = af_follow.value_or(1) != 0;
    // A regional variant of the programme is followed only when the file says 1.
    const auto af_regional = parse_unsigned_decimal(
        sIniGetValue(QStringLiteral("options"), QStringLiteral("af_regional"), QStringLiteral("0"))
            .toStdString());
    radio_device.af_settings.regional =
        af_regional.value_or(0) == 1 ? RegionalVariants::Allowed : RegionalVariants::Refused;
    // The capture device to play in place of the tuner's own (a sound server's source name, or an
    // ALSA PCM name without a sound server); empty or absent: the tuner's own. Only read.
    radio_device.set_capture_device(
        sIniGetValue(QStringLiteral("options"), QStringLiteral("capture_device"), QString())
            .trimmed()
            .toStdString());
    // How the station's texts are read ("auto", "rds" or "codepage") and the region the radio is
    // in ("auto", "rds" or "rbds"): auto unless the file names another; only read, like the two
    // above.
    const auto rds_charset =
        text::parse_rds_charset(sIniGetValue(QStringLiteral("options"),
                                             QStringLiteral("rds_charset"), QStringLiteral("auto"))
                                    .toStdString());
    rds_text_ = text::RdsTextReader(rds_charset.value_or(text::RdsCharset::Auto), code_page_);
    const auto rds_region =
        parse_region_setting(sIniGetValue(QStringLiteral("options"), QStringLiteral("rds_region"),
                                          QStringLiteral("auto"))
                                 .toStdString());
    radio_device.rds_region = rds_region.value_or(RegionSetting::Auto);
    load_traffic_options();
}

void Form1::save_options() {
    sIniSetValue(QStringLiteral("options"), QStringLiteral("volume"),
                 QString::number(radio_device.target_volume.load()));
    sIniSetValue(QStringLiteral("options"), QStringLiteral("volume_change_step"),
                 QString::number(volume_change_step));
    save_traffic_options();
}

} // namespace kv::app
