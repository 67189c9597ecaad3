// SPDX-License-Identifier: MIT
// Station presets and tuning: ten buttons (a short press tunes, a hold of 1.5 s stores the tuned
// frequency), seek and 100 kHz steps, and the presets in "config.ini".

#include "app/platform/settings_location.h"
#include "app/radio_window.h"
#include "app/settings_file.h"

#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

namespace kv::app {

namespace {

constexpr auto kStoreHold = std::chrono::milliseconds(1500);

// The text keys count from 1 while the array counts from 0: index 0 is "station_1", index 9 is
// "station_10". Loading and saving both build the key here, so a change affects files already
// written.
QString station_key(std::size_t index) {
    return QStringLiteral("station_") + QString::number(index + 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Press and hold

void Form1::station_button_MouseDown(std::int32_t num) {
    // The time and the button number are recorded before the timer starts, because each tick reads
    // both.
    station_button_press_DateTime = clock_.now();
    station_button_num = num;
    stations_butons_timer->start();
}

// The hold is measured as clock time since the press, not as a count of ticks, so the timer's
// period only decides how late after 1.5 s the store happens.
void Form1::stations_butons_timer_Tick() {
    if (!station_button_press_DateTime) return;
    station_button_hold_DateTime = clock_.now();
    station_button_hold_TimeSpan = *station_button_hold_DateTime - *station_button_press_DateTime;
    if (*station_button_hold_TimeSpan < kStoreHold) return;

    // Set even when nothing can be stored (device closed, frequency 0), so the release after a
    // long hold does not count as a short press and tune.
    station_button_saved = true;
    const std::int32_t freq = radio_device.radio_data.freq;
    if (radio_device.opened && freq != 0 && station_button_num >= 1 && station_button_num <= 10) {
        const std::int32_t index = station_button_num - 1;
        radio_stations[static_cast<std::size_t>(index)] = static_cast<std::uint32_t>(freq);
        curr_radio_station_index = index;
        // The settings folder's sound first, then the one beside the program.
        for (const std::string& folder : {settings_folder_, program_folder_}) {
            // The first folder that has the file wins; with neither file the preset is stored
            // silently.
            const std::string sound = folder + "/added.wav";
            if (QFileInfo(QString::fromStdString(sound)).isFile()) {
                play_sound(sound);
                break;
            }
        }
    }
    // Without the stop, later ticks of the same hold would store the frequency and play the sound
    // again.
    stations_butons_timer->stop();
}

// Finishes what the press began. A release after 1 s finds the saved flag false and tunes; a
// release after a completed hold only clears the flag, which makes the next press start afresh.
void Form1::station_button_MouseUp(std::int32_t num) {
    stations_butons_timer->stop();
    if (!station_button_saved && num >= 1 && num <= 10) {
        tune_to_radio_station(static_cast<std::uint32_t>(num - 1));
        curr_radio_station_index = num - 1;
        rt_curr_index = 0;
    }
    station_button_saved = false;
}

// ---------------------------------------------------------------------------------------------
// Tuning a preset

void Form1::tune_to_radio_station(std::uint32_t num) {
    if (!radio_device.opened) return;
    if (num > 9) num = 9;
    radio_device.tune(radio_stations[num]);
    rt_curr_index = 0;
    radio_stat_deque.clear();
    traffic_user_tuned();
}

// Wraps at both ends, so a caller may step by adding or subtracting 1: -1 selects index 9 and 10
// selects index 0.
void Form1::set_radio_station(std::int32_t n) {
    if (n < 0) n = 9;
    if (n > 9) n = 0;
    tune_to_radio_station(static_cast<std::uint32_t>(n));
    station_buttons[static_cast<std::size_t>(n)]->setFocus(Qt::OtherFocusReason);
    curr_radio_station_index = n;
}

// ---------------------------------------------------------------------------------------------
// Seek and step

void Form1::radio_seek_up() {
    radio_device.seek_up();
    rt_curr_index = 0;
    radio_stat_deque.clear();
    curr_radio_station_index = -1;
    traffic_user_tuned();
}

void Form1::radio_seek_down() {
    radio_device.seek_down();
    rt_curr_index = 0;
    radio_stat_deque.clear();
    curr_radio_station_index = -1;
    traffic_user_tuned();
}

void Form1::radio_tune_up() {
    const std::int32_t f = radio_device.radio_data.freq;
    // Off the 100 kHz grid: onto it first, then one step.
    if (f % 10 != 0)
        radio_device.tune(static_cast<std::uint32_t>(f - f % 10 + 10));
    else
        radio_device.tune_up(10);
    rt_curr_index = 0;
    radio_stat_deque.clear();
    curr_radio_station_index = -1;
    traffic_user_tuned();
}

void Form1::radio_tune_down() {
    const std::int32_t f = radio_device.radio_data.freq;
    if (f % 10 != 0)
        radio_device.tune(static_cast<std::uint32_t>(f - f % 10 - 10));
    else
        radio_device.tune_down(10);
    rt_curr_index = 0;
    radio_stat_deque.clear();
    curr_radio_station_index = -1;
    traffic_user_tuned();
}

void Form1::seek_up_button_Click() {
    radio_seek_up();
}
void Form1::seek_down_button_Click() {
    radio_seek_down();
}
void Form1::tune_top_button_Click() {
    radio_tune_up();
}
void Form1::tune_down_button_Click() {
    radio_tune_down();
}

// ---------------------------------------------------------------------------------------------
// The presets in the settings file

void Form1::load_radio_stations() {
    ini_file.SetUnicode(true);
    radio_stations.fill(kDefaultStation);
    const QString path = settings_file_path();
    if (!QFileInfo::exists(path)) return;
    sIniLoadFile(path);
    if (settings_load_failed_) {
        //: A message box: the settings file exists but cannot be read; %1 is its path.
        show_message(tr("Не удалось загрузить файл %1!").arg(settings_file_path()),
                     error_caption());
        return;
    }
    for (std::size_t k = 0; k < radio_stations.size(); ++k) {
        const QString text =
            sIniGetValue(QStringLiteral("stations"), station_key(k), QStringLiteral("90.3"));
        radio_stations[k] = parse_station(text.toStdString());
    }
}

void Form1::save_radio_stations() {
    for (std::size_t k = 0; k < radio_stations.size(); ++k) {
        sIniSetValue(QStringLiteral("stations"), station_key(k),
                     QString::fromStdString(station_text(radio_stations[k])));
    }
    // A file that could not be read at start is left as it is rather than replaced by defaults.
    if (settings_load_failed_) return;
    // The folder is made at the first save: a user's configuration folder may not exist yet.
    const std::string folder = file_system_name(settings_folder());
    if (!platform::create_folder_with_parents(folder) || !sIniSaveFile(settings_file_path())) {
        //: A message box: the settings could not be written at exit; %1 is the file's path.
        show_message(tr("Не удалось сохранить файл %1!").arg(settings_file_path()),
                     error_caption());
    }
}

} // namespace kv::app
