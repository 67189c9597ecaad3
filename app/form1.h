#pragma once
// The radio window: status display, station and tuning buttons, volume block, the tray icon with
// its menu, the timers that refresh, scroll and reconnect, and the power notices.
//
// The window owns no radio logic: it calls the operations of the process's one KVRadioDevice and
// reads its public fields. Everything here runs on the window's thread.

#include "app/clock.h"
#include "app/radio_stat.h"
#include "app/window_message.h"
#include "device/kv_radio_device.h"
#include "text/code_page.h"

#include <QColor>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <array>
#include <cstdint>
#include <deque>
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
}

// What the window takes from its surroundings.
struct WindowPlatform {
    const Clock* clock = nullptr;       // null: the steady clock
    std::optional<bool> tray_available; // unset: whatever the desktop says
    bool power_notices = true;          // follow logind on the system bus
    bool start_timers = true;           // run the three timers once the loop starts
    std::string code_page;              // empty: the system's 8-bit code page
};

class Form1 : public QWidget {
    Q_OBJECT
  public:
    // The process-wide objects the window works on; they outlive it.
    struct ProcessObjects {
        KVRadioDevice& radio_device;
        std::deque<radio_stat>& radio_stat_deque;
        std::array<std::uint32_t, 10>& radio_stations;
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
    void radio_notifyIcon_MouseClick(Qt::MouseButton button);
    void show_hide_ToolStripMenuItem_Click();
    void exit_ToolStripMenuItem_Click();
    void soft_stereo_label_MouseDown(Qt::MouseButton button);
    void soft_stereo_label_MouseUp(Qt::MouseButton button);

    // The window's width with its border, counted as the fixed single border of 3 pixels a side
    // the window was laid out for: 720 in the normal layout, 900 in the wide one.
    int outer_width() const;
    static constexpr int kBorder = 3;
    static constexpr int kClientWidth = 714;
    static constexpr int kClientHeight = 292;
    static constexpr int kNormalOuterWidth = 720;
    static constexpr int kWideOuterWidth = 900;

    // ---- Live status display ----
    void radio_data_timer_Tick();
    void draw_snr(std::int32_t num);
    QString get_mini_string(const QString& rt_string) const;
    void rt_curr_index_timer_Tick();

    // ---- Presets ----
    void tune_to_radio_station(std::uint32_t num);
    void set_radio_station(std::int32_t n);

    // ---- Settings file and hot keys (not kept yet: these do nothing so far) ----
    void load_radio_stations();
    void CreateGlobalHotKeys();
    void load_options();
    void save_options();
    void SaveGlobalHotKeys();
    void save_radio_stations();

    // ---- Process-wide objects ----
    KVRadioDevice& radio_device;
    std::deque<radio_stat>& radio_stat_deque;
    std::array<std::uint32_t, 10>& radio_stations;

    // ---- Window state ----
    bool should_check_radio = true;
    bool check_stations = false;
    std::optional<Clock::time_point> advanced_info_press_DateTime;
    std::optional<Clock::time_point> advanced_info_hold_DateTime;
    std::optional<Clock::duration> advanced_info_hold_TimeSpan;
    std::int32_t curr_radio_station_index = -1;
    bool station_button_saved = false;
    std::int32_t volume_down_timer_count = 0;
    std::int32_t volume_up_timer_count = 0;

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

    QSystemTrayIcon* radio_notifyIcon = nullptr;
    QMenu* tray_contextMenuStrip = nullptr;
    QAction* show_hide_ToolStripMenuItem = nullptr;
    QAction* exit_ToolStripMenuItem = nullptr;

    platform::LogindPowerNotices* power_notices = nullptr;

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
    void set_outer_width(int width);

    SteadyClock steady_clock_;
    const Clock& clock_;
    bool tray_available_;
    text::CodePage code_page_;
    bool closed_ = false;
};

} // namespace kv::app
