// SPDX-License-Identifier: MIT
#pragma once
// The radio window: status display, station and tuning buttons, volume block, the tray icon with
// its menu, the timers that refresh, scroll and reconnect, and the power notices.
//
// The window owns no radio logic: it calls the operations of the process's one KVRadioDevice and
// reads its public fields. Everything here runs on the window's thread.

#include "app/ini_store.h"
#include "app/radio_stat.h"
#include "app/station_text.h"
#include "app/traffic_decisions.h"
#include "app/window_message.h"
#include "base/clock.h"
#include "device/kv_radio_device.h"
#include "text/code_page.h"
#include "text/rds_charset.h"

#include <QColor>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTimer;

namespace kv::app {

class FlowGroup;
namespace platform {
class LogindPowerNotices;
class MprisPlayers;
class MprisService;
class PortalShortcuts;
class SoundPlayer;
class X11HotKeys;
struct MediaState;
} // namespace platform

// What the window takes from its surroundings.
struct WindowPlatform {
    const base::Clock* clock = nullptr; // null: the steady clock
    // Whether a system tray is there to hide the window into, asked at each minimise; unset:
    // whatever the desktop says at that moment.
    std::function<bool()> tray_available;
    bool power_notices = true; // follow logind on the system bus
    bool start_timers = true;  // run the three timers once the loop starts
    std::string code_page;     // empty: the system's 8-bit code page
    // Where "config.ini" is, and where "added.wav" is looked for first; empty: the folder
    // platform::choose_settings_folder picks for the program's folder and the environment.
    std::string settings_folder;
    // The program's own folder, where "added.wav" is looked for next; empty: the folder of the
    // running program.
    std::string program_folder;
    // Shows a message box; unset: a modal QMessageBox.
    std::function<void(const QString& text, const QString& caption)> show_message;
    // Plays a sound file without waiting for it; unset: GStreamer's playbin.
    std::function<void(const std::string& path)> play_sound;
    // Register the hot keys with the X server (the display named here, or $DISPLAY when empty).
    // On a Wayland session, or where no X server answers, through the desktop portal instead.
    bool hot_keys = true;
    std::string hot_key_display;
    // Offer the desktop's media controls (MPRIS) on the session bus.
    bool media_controls = true;
    // The picture the media controls show; empty: the installed icon, when there is one.
    std::string media_art_file;
};

class Form1 : public QWidget {
    Q_OBJECT
  public:
    // The process-wide objects the window works on; they outlive it.
    struct ProcessObjects {
        KVRadioDevice& radio_device;
        std::deque<radio_stat>& radio_stat_deque;
        std::array<std::uint32_t, 10>& radio_stations;
        CSimpleIniA* ini_file = nullptr; // null: a store of the window's own
    };

    using Platform = WindowPlatform;

    explicit Form1(ProcessObjects objects, Platform platform = {});
    ~Form1() override;

    // ---- Entry and window ----
    void radio_start();
    void radio_stop();
    void check_radio_timer_Tick();
    // Power notices here; every message is then left to the default handling, which for these
    // messages is nothing (Qt delivers its own window events separately).
    void WndProc(const WindowMessage& m);
    void show_or_hide();
    void remove_focus_from_textbox();
    void Form1_Resize();
    void Form1_FormClosed();
    // The closing sequence for a window whose display has gone away: nothing is drawn or shown
    // any more; a message it would show goes to the standard error output instead.
    void close_without_display();
    void radio_notifyIcon_MouseClick(Qt::MouseButton button);
    void show_hide_ToolStripMenuItem_Click();
    void exit_ToolStripMenuItem_Click();
    void soft_stereo_label_MouseDown(Qt::MouseButton button);
    void soft_stereo_label_MouseUp(Qt::MouseButton button);

    // Whether the hot keys work here: grabbed on an X server of an X11 session, or bound by the
    // desktop portal.
    bool hot_keys_available() const;

    // The window's width with its border, counted as the fixed single border of 3 pixels a side
    // the window was laid out for: 720 in the normal layout, 900 in the wide one.
    int outer_width() const;
    static constexpr int kBorder = 3;
    static constexpr int kClientWidth = 714;
    static constexpr int kClientHeight = 292;
    static constexpr int kNormalOuterWidth = 720;
    static constexpr int kWideOuterWidth = 900;

    // ---- Texts that stand for a state, in the window's language ----
    // The mute button's text is the mute state as the window sees it: mute_text() while the sound
    // is on (a click mutes), unmute_text() while it is muted.
    static QString mute_text();
    static QString unmute_text();
    // Whether the mute button shows the radio muted (it offers to unmute).
    bool muted_shown() const;
    // The first tray item: hide_text() while the window is shown, show_text() while it is hidden.
    static QString hide_text();
    static QString show_text();
    // The stereo pilot field of the wide layout: received or not.
    static QString pilot_yes_text();
    static QString pilot_no_text();
    // The caption of every message box the program shows.
    static QString error_caption();

    // ---- Live status display ----
    void radio_data_timer_Tick();
    void draw_snr(std::int32_t num);
    QString get_mini_string(const QString& rt_string) const;
    void rt_curr_index_timer_Tick();

    // ---- Presets and tuning ----
    void station_button_MouseDown(std::int32_t num);
    void station_button_MouseUp(std::int32_t num);
    void stations_butons_timer_Tick();
    void tune_to_radio_station(std::uint32_t num);
    void set_radio_station(std::int32_t n);
    void radio_seek_up();
    void radio_seek_down();
    void radio_tune_up();
    void radio_tune_down();
    void seek_up_button_Click();
    void seek_down_button_Click();
    void tune_top_button_Click();
    void tune_down_button_Click();
    void load_radio_stations();
    void save_radio_stations();

    // ---- Volume and mute ----
    void radio_set_volume(std::uint32_t volume);
    void change_volume(std::int32_t step);
    void volume_up_button_MouseDown();
    void volume_up_button_MouseUp();
    void volume_down_button_MouseDown();
    void volume_down_button_MouseUp();
    void volume_up_timer_Tick();
    void volume_down_timer_Tick();
    void mute_button_Click();
    void load_options();
    void save_options();

    // ---- Traffic announcements ----
    // The tray item: switches traffic announcements on or off, and ends one that plays.
    void traffic_ToolStripMenuItem_Click();
    // "traffic" and "traffic_volume" in the options: read at the start; "traffic" written back
    // at the end only when the user switched it.
    void load_traffic_options();
    void save_traffic_options();
    bool traffic_enabled = false;
    TrafficDecisions traffic_decisions;
    // What an announcement shows in the radio text field, and the station's tool tip without TP.
    QString traffic_text() const;
    QString alarm_text() const;
    QString no_traffic_programme_text() const;

    // ---- Hot keys ----
    void CreateGHK(const char* name, std::int32_t ghk_id, std::uint32_t& fsModifiers,
                   std::uint32_t& global_hot_key, std::uint32_t def_fsModifiers,
                   std::uint32_t def_global_hot_key);
    void CreateGlobalHotKeys();
    void SaveGHK(const char* name, std::uint32_t fsModifiers, std::uint32_t global_hot_key);
    void SaveGlobalHotKeys();
    // The action of a hot key's identifier; identifiers outside 101..118 do nothing.
    void run_hot_key(std::uintptr_t ghk_id);

    // ---- Settings file: "config.ini" in the ini store ----
    void sIniLoadFile(const QString& fileName);
    bool sIniSaveFile(const QString& fileName);
    QString sIniGetValue(const QString& section, const QString& key, const QString& defaultValue);
    void sIniSetValue(const QString& section, const QString& key, const QString& keyValue);
    // The folder "config.ini" lives in, and the file's full path.
    QString settings_folder() const;
    QString settings_file_path() const;
    // A path as the file system names it.
    static std::string file_system_name(const QString& name);

    // ---- Process-wide objects ----
    KVRadioDevice& radio_device;
    std::deque<radio_stat>& radio_stat_deque;
    std::array<std::uint32_t, 10>& radio_stations;

  private:
    std::unique_ptr<CSimpleIniA> own_ini_file_;

  public:
    CSimpleIniA& ini_file;

    // ---- Window state ----
    bool should_check_radio = true;
    bool check_stations = false;
    std::optional<base::Clock::time_point> advanced_info_press_DateTime;
    std::optional<base::Clock::time_point> advanced_info_hold_DateTime;
    std::optional<base::Clock::duration> advanced_info_hold_TimeSpan;
    std::int32_t curr_radio_station_index = -1;
    bool station_button_saved = false;
    std::int32_t volume_down_timer_count = 0;
    std::int32_t volume_up_timer_count = 0;
    std::int32_t station_button_num = 0;
    std::optional<base::Clock::time_point> station_button_press_DateTime;
    std::optional<base::Clock::time_point> station_button_hold_DateTime;
    std::optional<base::Clock::duration> station_button_hold_TimeSpan;
    std::int32_t volume_change_step = 5;

    // ---- Hot keys: for each action its name, identifier, defaults, and the values in force ----
    static constexpr const char* ghk_ini_section_name = "global_hotkeys";
    static constexpr const char* ghk_mod_name = "_mod";
    static constexpr const char* ghk_key_name = "_key";
    static constexpr const char* seek_up_name = "seek_up";
    static constexpr std::int32_t seek_up_ghk_id = 101;
    static constexpr std::uint32_t def_seek_up_fsModifiers = 7;
    static constexpr std::uint32_t def_seek_up_global_hot_key = 49;
    std::uint32_t seek_up_fsModifiers = def_seek_up_fsModifiers;
    std::uint32_t seek_up_global_hot_key = def_seek_up_global_hot_key;
    static constexpr const char* seek_down_name = "seek_down";
    static constexpr std::int32_t seek_down_ghk_id = 102;
    static constexpr std::uint32_t def_seek_down_fsModifiers = 7;
    static constexpr std::uint32_t def_seek_down_global_hot_key = 50;
    std::uint32_t seek_down_fsModifiers = def_seek_down_fsModifiers;
    std::uint32_t seek_down_global_hot_key = def_seek_down_global_hot_key;
    static constexpr const char* tune_up_name = "tune_up";
    static constexpr std::int32_t tune_up_ghk_id = 103;
    static constexpr std::uint32_t def_tune_up_fsModifiers = 7;
    static constexpr std::uint32_t def_tune_up_global_hot_key = 52;
    std::uint32_t tune_up_fsModifiers = def_tune_up_fsModifiers;
    std::uint32_t tune_up_global_hot_key = def_tune_up_global_hot_key;
    static constexpr const char* tune_down_name = "tune_down";
    static constexpr std::int32_t tune_down_ghk_id = 104;
    static constexpr std::uint32_t def_tune_down_fsModifiers = 7;
    static constexpr std::uint32_t def_tune_down_global_hot_key = 51;
    std::uint32_t tune_down_fsModifiers = def_tune_down_fsModifiers;
    std::uint32_t tune_down_global_hot_key = def_tune_down_global_hot_key;
    static constexpr const char* volume_up_name = "volume_up";
    static constexpr std::int32_t volume_up_ghk_id = 105;
    static constexpr std::uint32_t def_volume_up_fsModifiers = 1;
    static constexpr std::uint32_t def_volume_up_global_hot_key = 52;
    std::uint32_t volume_up_fsModifiers = def_volume_up_fsModifiers;
    std::uint32_t volume_up_global_hot_key = def_volume_up_global_hot_key;
    static constexpr const char* volume_down_name = "volume_down";
    static constexpr std::int32_t volume_down_ghk_id = 106;
    static constexpr std::uint32_t def_volume_down_fsModifiers = 1;
    static constexpr std::uint32_t def_volume_down_global_hot_key = 53;
    std::uint32_t volume_down_fsModifiers = def_volume_down_fsModifiers;
    std::uint32_t volume_down_global_hot_key = def_volume_down_global_hot_key;
    static constexpr const char* station_next_name = "station_next";
    static constexpr std::int32_t station_next_ghk_id = 107;
    static constexpr std::uint32_t def_station_next_fsModifiers = 0;
    static constexpr std::uint32_t def_station_next_global_hot_key = 176;
    std::uint32_t station_next_fsModifiers = def_station_next_fsModifiers;
    std::uint32_t station_next_global_hot_key = def_station_next_global_hot_key;
    static constexpr const char* station_prev_name = "station_prev";
    static constexpr std::int32_t station_prev_ghk_id = 108;
    static constexpr std::uint32_t def_station_prev_fsModifiers = 0;
    static constexpr std::uint32_t def_station_prev_global_hot_key = 177;
    std::uint32_t station_prev_fsModifiers = def_station_prev_fsModifiers;
    std::uint32_t station_prev_global_hot_key = def_station_prev_global_hot_key;
    static constexpr const char* station_1_name = "station_1";
    static constexpr std::int32_t station_1_ghk_id = 109;
    static constexpr std::uint32_t def_station_1_fsModifiers = 2;
    static constexpr std::uint32_t def_station_1_global_hot_key = 113;
    std::uint32_t station_1_fsModifiers = def_station_1_fsModifiers;
    std::uint32_t station_1_global_hot_key = def_station_1_global_hot_key;
    static constexpr const char* station_2_name = "station_2";
    static constexpr std::int32_t station_2_ghk_id = 110;
    static constexpr std::uint32_t def_station_2_fsModifiers = 2;
    static constexpr std::uint32_t def_station_2_global_hot_key = 114;
    std::uint32_t station_2_fsModifiers = def_station_2_fsModifiers;
    std::uint32_t station_2_global_hot_key = def_station_2_global_hot_key;
    static constexpr const char* station_3_name = "station_3";
    static constexpr std::int32_t station_3_ghk_id = 111;
    static constexpr std::uint32_t def_station_3_fsModifiers = 2;
    static constexpr std::uint32_t def_station_3_global_hot_key = 115;
    std::uint32_t station_3_fsModifiers = def_station_3_fsModifiers;
    std::uint32_t station_3_global_hot_key = def_station_3_global_hot_key;
    static constexpr const char* station_4_name = "station_4";
    static constexpr std::int32_t station_4_ghk_id = 112;
    static constexpr std::uint32_t def_station_4_fsModifiers = 2;
    static constexpr std::uint32_t def_station_4_global_hot_key = 116;
    std::uint32_t station_4_fsModifiers = def_station_4_fsModifiers;
    std::uint32_t station_4_global_hot_key = def_station_4_global_hot_key;
    static constexpr const char* station_5_name = "station_5";
    static constexpr std::int32_t station_5_ghk_id = 113;
    static constexpr std::uint32_t def_station_5_fsModifiers = 2;
    static constexpr std::uint32_t def_station_5_global_hot_key = 117;
    std::uint32_t station_5_fsModifiers = def_station_5_fsModifiers;
    std::uint32_t station_5_global_hot_key = def_station_5_global_hot_key;
    static constexpr const char* station_6_name = "station_6";
    static constexpr std::int32_t station_6_ghk_id = 114;
    static constexpr std::uint32_t def_station_6_fsModifiers = 2;
    static constexpr std::uint32_t def_station_6_global_hot_key = 118;
    std::uint32_t station_6_fsModifiers = def_station_6_fsModifiers;
    std::uint32_t station_6_global_hot_key = def_station_6_global_hot_key;
    static constexpr const char* station_7_name = "station_7";
    static constexpr std::int32_t station_7_ghk_id = 115;
    static constexpr std::uint32_t def_station_7_fsModifiers = 2;
    static constexpr std::uint32_t def_station_7_global_hot_key = 119;
    std::uint32_t station_7_fsModifiers = def_station_7_fsModifiers;
    std::uint32_t station_7_global_hot_key = def_station_7_global_hot_key;
    static constexpr const char* station_8_name = "station_8";
    static constexpr std::int32_t station_8_ghk_id = 116;
    static constexpr std::uint32_t def_station_8_fsModifiers = 2;
    static constexpr std::uint32_t def_station_8_global_hot_key = 120;
    std::uint32_t station_8_fsModifiers = def_station_8_fsModifiers;
    std::uint32_t station_8_global_hot_key = def_station_8_global_hot_key;
    static constexpr const char* station_9_name = "station_9";
    static constexpr std::int32_t station_9_ghk_id = 117;
    static constexpr std::uint32_t def_station_9_fsModifiers = 2;
    static constexpr std::uint32_t def_station_9_global_hot_key = 121;
    std::uint32_t station_9_fsModifiers = def_station_9_fsModifiers;
    std::uint32_t station_9_global_hot_key = def_station_9_global_hot_key;
    static constexpr const char* station_10_name = "station_10";
    static constexpr std::int32_t station_10_ghk_id = 118;
    static constexpr std::uint32_t def_station_10_fsModifiers = 2;
    static constexpr std::uint32_t def_station_10_global_hot_key = 122;
    std::uint32_t station_10_fsModifiers = def_station_10_fsModifiers;
    std::uint32_t station_10_global_hot_key = def_station_10_global_hot_key;

    // Radio text display.
    QString rt_string;
    QString prev_rt_string;
    QString rt_mini_string;
    std::int32_t rt_curr_index = 0;
    // The scrolling pause: ticks left in it, and whether one is due at the start of the text.
    std::int32_t i = 15;
    bool rt_stop_at_zero = true;
    const QColor snr_color_active;
    const QColor snr_color_inactive;
    static constexpr std::int32_t max_snr = 30;

    // ---- Controls, timers, tray ----
    FlowGroup* flowLayoutPanel1 = nullptr;
    QLabel* label4 = nullptr;
    QLineEdit* program_service_textBox = nullptr;
    QLabel* label5 = nullptr;
    QLineEdit* radiotext_textBox = nullptr;

    FlowGroup* flowLayoutPanel2 = nullptr;
    QLabel* antenna_symbol_label = nullptr;
    std::array<QWidget*, 5> snr_panels{}; // snr_1_panel .. snr_5_panel

    QLabel* soft_stereo_label = nullptr;

    FlowGroup* radio_controls_flowLayoutPanel = nullptr;
    QPushButton* seek_down_button = nullptr;
    QPushButton* tune_down_button = nullptr;
    QLineEdit* freq_maskedTextBox = nullptr;
    QPushButton* tune_up_button = nullptr;
    QPushButton* seek_up_button = nullptr;

    FlowGroup* station_buttons_flowLayoutPanel = nullptr;
    std::array<QPushButton*, 10> station_buttons{}; // station_1_button .. station_10_button

    QLineEdit* volume_textBox = nullptr;
    QPushButton* mute_button = nullptr;
    QPushButton* volume_down_button = nullptr;
    QPushButton* volume_up_button = nullptr;

    QLabel* rssi_label = nullptr;
    QLineEdit* RSSI_textBox = nullptr;
    QLabel* snr_label = nullptr;
    QLineEdit* snr_textBox = nullptr;
    QLabel* blend_label = nullptr;
    QLineEdit* stereo_textBox = nullptr;
    QLabel* stereo_pilot_label = nullptr;
    QLineEdit* stereo_pilot_textBox = nullptr;
    QSpinBox* volume_numericUpDown = nullptr;

    QTimer* radio_data_timer = nullptr;
    QTimer* rt_curr_index_timer = nullptr;
    QTimer* check_radio_timer = nullptr;
    QTimer* stations_butons_timer = nullptr;
    QTimer* volume_up_timer = nullptr;
    QTimer* volume_down_timer = nullptr;

    QSystemTrayIcon* radio_notifyIcon = nullptr;
    QMenu* tray_contextMenuStrip = nullptr;
    QAction* show_hide_ToolStripMenuItem = nullptr;
    QAction* traffic_ToolStripMenuItem = nullptr;
    QAction* exit_ToolStripMenuItem = nullptr;

    platform::LogindPowerNotices* power_notices = nullptr;
    // The desktop's other media players, paused for an announcement.
    platform::MprisPlayers* other_players = nullptr;

  signals:
    // The closing sequence has run: the program may end.
    void closed();

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build_controls();
    void build_tray();
    void start_timers();
    void stop_timers();
    void set_outer_width(int width);
    void show_message(const QString& text, const QString& caption);
    // Registers one hot key with the system; a refusal is silent.
    void register_hot_key(std::int32_t ghk_id, std::uint32_t fsModifiers,
                          std::uint32_t global_hot_key);
    void play_sound(const std::string& path);
    // The desktop's side: the hot keys' path (X11 grabs or the portal) and the media controls.
    void open_hot_keys();
    void bind_portal_hot_key(std::int32_t ghk_id, std::uint32_t fsModifiers,
                             std::uint32_t global_hot_key);
    void start_media_controls(const std::string& art_file);
    platform::MediaState media_state();
    // The tool tips and the media player's item and genre, from the station record when the
    // driver's count of its changes moved since the last look.
    void refresh_station(const kv_radio_data& status);
    void clear_station();
    // The station's tool tip, with the mark of a station without traffic programme.
    void show_station_tool_tip();

    // Traffic announcements: a look at the radio for the decisions, and their steps carried out.
    TrafficLook traffic_look() const;
    void refresh_traffic();
    void run_traffic(const TrafficSteps& steps);
    // The user tuned: an announcement ends.
    void traffic_user_tuned();
    // The user pressed the mute button: an announcement ends early.
    void traffic_user_muted();
    // Mute or unmute for an announcement, as the mute button does.
    void set_muted_for_traffic(bool muted);
    // The tuned station's part of the look, from the station record.
    TrafficLook traffic_station_;
    QString station_tool_tip_;
    bool traffic_changed_ = false;

    base::SteadyClock steady_clock_;
    const base::Clock& clock_;
    std::function<bool()> tray_available_;
    text::CodePage code_page_;
    // How the station's texts are read: "rds_charset" of the settings file over code_page_.
    text::RdsTextReader rds_text_;
    std::optional<std::uint64_t> station_changes_seen_; // none: the station is not shown
    std::optional<RtPlusItem> rt_plus_item_;
    QString programme_type_;
    bool closed_ = false;
    bool display_lost_ = false;
    // The last refusal of a place to look for the tuner written to the error stream, so that a
    // refused bus folder is told once, not at every reconnect attempt.
    std::string reported_refusal_;
    std::string program_folder_;
    std::string settings_folder_;
    std::function<void(const QString&, const QString&)> show_message_;
    std::function<void(const std::string&)> play_sound_;
    // The settings file could not be read at start: it is not replaced at close.
    bool settings_load_failed_ = false;
    std::unique_ptr<platform::SoundPlayer> sound_player_;
    // The hot keys' connection to the X server, made at the first registration.
    bool hot_keys_enabled_;
    std::string hot_key_display_;
    bool hot_keys_tried_ = false;
    std::unique_ptr<platform::X11HotKeys> hot_keys_;
    std::unique_ptr<platform::PortalShortcuts> portal_hot_keys_;
    std::unique_ptr<platform::MprisService> media_controls_;
};

} // namespace kv::app
