// SPDX-License-Identifier: MIT
#include "app/radio_window.h"

#include "app/flow_group.h"
#include "app/platform/mpris_players.h"
#include "app/platform/mpris_service.h"
#include "app/platform/portal_shortcuts.h"
#include "app/platform/power_notices.h"
#include "app/platform/settings_location.h"
#include "app/platform/sound_player.h"
#include "app/platform/x11_hot_keys.h"
#include "base/version.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QTimer>

#include <cmath>
#include <cstdio>

// The icons are compiled into this library; a static library's resources are registered by hand.
static void register_icons() {
    // The macro declares an external function, so it has to be expanded outside any namespace;
    // within kv::app it would refer to a function that does not exist and the program would not
    // link.
    Q_INIT_RESOURCE(icons);
}

namespace kv::app {

namespace {

// The window was laid out at 96 dots per inch; fonts are sized in pixels from their point sizes
// at that resolution, so text and controls keep their proportions on any screen.
QFont design_font(const char* family, double points, bool bold = false) {
    QFont f(QString::fromLatin1(family));
    // 22 points become 29.33 and so 29 pixels; 8.25 points become exactly 11.
    f.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
    f.setBold(bold);
    return f;
}

// Liberation Sans stands in for "Microsoft Sans Serif" and "Arial", Liberation Mono for
// "Courier New": same metrics.
constexpr const char* kSans = "Liberation Sans";
constexpr const char* kMono = "Liberation Mono";

// Draws the SVG afresh at each size, so the small tray sizes are rendered from the vector shape
// and not scaled down from a large bitmap.
QIcon svg_icon(const QString& resource) {
    QSvgRenderer renderer(resource);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        // A new pixmap's contents are undefined; without the fill, whatever the drawing leaves
        // uncovered would show garbage.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        // The painter has to let go of the pixmap before the icon takes its copy.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QLabel* make_label(QWidget* parent, const char* name, const QString& text, const QFont& font) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(font);
    // No Qt layout manages these labels, so the size must be fitted to the text and font here,
    // after both are set.
    l->adjustSize();
    return l;
}

QLineEdit* make_field(QWidget* parent, const char* name, QSize size, const QFont& font) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setReadOnly(true);
    f->setFont(font);
    f->setFixedSize(size);
    f->setTextMargins(0, 0, 0, 0);
    return f;
}

QPushButton* make_button(QWidget* parent, const char* name, const QString& text, QSize size,
                         const QFont& font) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(font);
    b->setFixedSize(size);
    return b;
}

// The timer comes back stopped; a period is set, but nothing ticks until somebody calls start.
QTimer* make_timer(QObject* parent, const char* name, int period_ms) {
    auto* t = new QTimer(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setInterval(period_ms);
    t->setTimerType(Qt::PreciseTimer);
    return t;
}

} // namespace

Form1::Form1(ProcessObjects objects, Platform platform)
    : radio_device(objects.radio_device), radio_stat_deque(objects.radio_stat_deque),
      radio_stations(objects.radio_stations),
      own_ini_file_(objects.ini_file ? nullptr
                                     : std::make_unique<CSimpleIniA>(false, false, false)),
      ini_file(objects.ini_file ? *objects.ini_file : *own_ini_file_),
      snr_color_active(palette().color(QPalette::Active, QPalette::WindowText)),
      snr_color_inactive(palette().color(QPalette::Active, QPalette::Midlight)),
      clock_(platform.clock ? *platform.clock : steady_clock_),
      tray_available_(platform.tray_available
                          ? std::move(platform.tray_available)
                          : [] { return QSystemTrayIcon::isSystemTrayAvailable(); }),
      code_page_([&] {
          if (!platform.code_page.empty()) {
              if (auto cp = text::CodePage::open(platform.code_page)) return std::move(*cp);
          }
          return text::CodePage::system();
      }()),
      rds_text_(text::RdsCharset::Auto, code_page_),
      program_folder_(platform.program_folder.empty()
                          ? QCoreApplication::applicationDirPath().toStdString()
                          : platform.program_folder),
      settings_folder_(platform.settings_folder.empty()
                           ? platform::choose_settings_folder(
                                 program_folder_, platform::process_settings_environment())
                           : platform.settings_folder),
      show_message_(std::move(platform.show_message)), play_sound_(std::move(platform.play_sound)),
      hot_keys_enabled_(platform.hot_keys), hot_key_display_(platform.hot_key_display) {
    setObjectName(QStringLiteral("Form1"));
    register_icons();
    build_controls();
    build_tray();
    other_players = new platform::MprisPlayers(QDBusConnection::sessionBus(), this);

    load_radio_stations();
    CreateGlobalHotKeys();
    load_options();

    station_button_saved = false;
    rt_curr_index = 0;
    should_check_radio = true;
    curr_radio_station_index = -1;
    check_stations = false;
    volume_down_timer_count = 0;
    volume_up_timer_count = 0;

    radio_data_timer_Tick();
    if (platform.media_controls) start_media_controls(platform.media_art_file);

    if (platform.power_notices) {
        power_notices = new platform::LogindPowerNotices(
            QDBusConnection::systemBus(), [this](const WindowMessage& m) { WndProc(m); }, this);
    }
    // The timers start with the message loop, so the first reconnect comes half a second after
    // the loop has started and nothing ticks before it.
    if (platform.start_timers) QTimer::singleShot(0, this, [this] { start_timers(); });
}

Form1::~Form1() = default;

void Form1::build_controls() {
    setWindowTitle(QStringLiteral("Roadelle Radio v") +
                   QString::fromUtf8(kVersion.data(), static_cast<qsizetype>(kVersion.size())));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setWindowIcon(svg_icon(QStringLiteral(":/icons/roadelle-radio.svg")));

    // PS and RT.
    flowLayoutPanel1 = new FlowGroup(this, FlowGroup::RowAlign::Center);
    flowLayoutPanel1->setObjectName(QStringLiteral("flowLayoutPanel1"));
    //: The caption of the station's name (RDS programme service), as wide as it is in Russian.
    label4 = make_label(flowLayoutPanel1, "label4", tr("PS :"), design_font(kSans, 22));
    program_service_textBox =
        make_field(flowLayoutPanel1, "program_service_textBox", {145, 41}, design_font(kMono, 22));
    //: The caption of the scrolling radio text (RDS), as wide as it is in Russian.
    label5 = make_label(flowLayoutPanel1, "label5", tr("RT :"), design_font(kSans, 22));
    radiotext_textBox =
        make_field(flowLayoutPanel1, "radiotext_textBox", {350, 41}, design_font(kMono, 22));
    flowLayoutPanel1->add(label4);
    flowLayoutPanel1->add(program_service_textBox);
    flowLayoutPanel1->add(label5, QMargins(44, 3, 3, 3));
    flowLayoutPanel1->add(radiotext_textBox);
    flowLayoutPanel1->relayout();
    flowLayoutPanel1->move(12, 12);

    // Antenna and signal bars.
    flowLayoutPanel2 = new FlowGroup(this, FlowGroup::RowAlign::Bottom);
    flowLayoutPanel2->setObjectName(QStringLiteral("flowLayoutPanel2"));
    antenna_symbol_label = make_label(flowLayoutPanel2, "antenna_symbol_label", QStringLiteral("Y"),
                                      design_font(kSans, 16));
    flowLayoutPanel2->add(antenna_symbol_label);
    for (int k = 0; k < 5; ++k) {
        auto* bar = new QWidget(flowLayoutPanel2);
        bar->setObjectName(QStringLiteral("snr_%1_panel").arg(k + 1));
        bar->setFixedSize(10, 10 + 5 * k);
        bar->setAutoFillBackground(true);
        snr_panels[static_cast<std::size_t>(k)] = bar;
        flowLayoutPanel2->add(bar);
    }
    flowLayoutPanel2->relayout();
    flowLayoutPanel2->move(596, 77);

    //: Lit while the station comes in stereo; at most as wide as in Russian.
    soft_stereo_label = make_label(this, "soft_stereo_label", tr("STEREO"), design_font(kSans, 16));
    soft_stereo_label->move(591, 118);
    soft_stereo_label->installEventFilter(this);

    // Tuning buttons and the frequency.
    radio_controls_flowLayoutPanel = new FlowGroup(this);
    radio_controls_flowLayoutPanel->setObjectName(QStringLiteral("radio_controls_flowLayoutPanel"));
    const QFont tune_font = design_font(kSans, 18);
    seek_down_button = make_button(radio_controls_flowLayoutPanel, "seek_down_button",
                                   QStringLiteral("<<"), {85, 53}, tune_font);
    tune_down_button = make_button(radio_controls_flowLayoutPanel, "tune_down_button",
                                   QStringLiteral("<"), {85, 53}, tune_font);
    freq_maskedTextBox = make_field(radio_controls_flowLayoutPanel, "freq_maskedTextBox", {180, 53},
                                    design_font(kSans, 30));
    tune_up_button = make_button(radio_controls_flowLayoutPanel, "tune_up_button",
                                 QStringLiteral(">"), {85, 53}, tune_font);
    seek_up_button = make_button(radio_controls_flowLayoutPanel, "seek_up_button",
                                 QStringLiteral(">>"), {85, 53}, tune_font);
    for (QWidget* w :
         {static_cast<QWidget*>(seek_down_button), static_cast<QWidget*>(tune_down_button),
          static_cast<QWidget*>(freq_maskedTextBox), static_cast<QWidget*>(tune_up_button),
          static_cast<QWidget*>(seek_up_button)})
        radio_controls_flowLayoutPanel->add(w);
    radio_controls_flowLayoutPanel->relayout();
    radio_controls_flowLayoutPanel->move(12, 86);

    // Station buttons: two rows of five.
    station_buttons_flowLayoutPanel = new FlowGroup(this);
    station_buttons_flowLayoutPanel->setObjectName(
        QStringLiteral("station_buttons_flowLayoutPanel"));
    station_buttons_flowLayoutPanel->set_fixed_area({436, 115});
    for (int k = 0; k < 10; ++k) {
        const QByteArray name = QStringLiteral("station_%1_button").arg(k + 1).toLatin1();
        auto* b = make_button(station_buttons_flowLayoutPanel, name.constData(), QString(),
                              {85, 53}, tune_font);
        station_buttons[static_cast<std::size_t>(k)] = b;
        station_buttons_flowLayoutPanel->add(b, QMargins());
    }
    station_buttons_flowLayoutPanel->relayout();
    station_buttons_flowLayoutPanel->move(12, 172);

    // Volume block.
    volume_textBox = make_field(this, "volume_textBox", {82, 41}, design_font(kSans, 22));
    volume_textBox->move(523, 177);
    mute_button = make_button(this, "mute_button", mute_text(), {85, 53}, design_font(kSans, 14));
    mute_button->move(608, 174);
    volume_down_button = make_button(this, "volume_down_button", QStringLiteral("-"), {85, 53},
                                     design_font(kMono, 20, true));
    volume_down_button->move(523, 227);
    volume_up_button = make_button(this, "volume_up_button", QStringLiteral("+"), {85, 53},
                                   design_font(kMono, 20, true));
    volume_up_button->move(608, 227);

    // Extra information, right of the normal client area: seen only in the wide layout.
    const QFont caption_font = design_font(kSans, 8.25);
    const QFont small_field_font = design_font(kSans, 8.25);
    struct Row {
        QLabel*& label;
        const char* label_name;
        QString caption;
        QLineEdit*& field;
        const char* field_name;
        int y;
    };
    // The captions of the wide layout's column: each must end before its field, 88 pixels from
    // where it starts.
    Row rows[] = {
        //: Wide layout: the signal strength (RSSI). At most 88 pixels at 11 pixels high.
        {rssi_label, "rssi_label", tr("Сила сигнала :"), RSSI_textBox, "RSSI_textBox", 48},
        //: Wide layout: the signal-to-noise ratio. At most 88 pixels at 11 pixels high.
        {snr_label, "snr_label", tr("Сигнал/Шум :"), snr_textBox, "snr_textBox", 74},
        //: Wide layout: the stereo blend in percent. At most 88 pixels at 11 pixels high.
        {blend_label, "blend_label", tr("Стерео :"), stereo_textBox, "stereo_textBox", 99},
        //: Wide layout: whether the stereo pilot tone is received. At most 88 pixels at 11 pixels
        //: high.
        {stereo_pilot_label, "stereo_pilot_label", tr("Пилот-тон :"), stereo_pilot_textBox,
         "stereo_pilot_textBox", 125},
    };
    for (auto& r : rows) {
        r.label = make_label(this, r.label_name, r.caption, caption_font);
        r.label->move(741, r.y + 3);
        r.field = make_field(this, r.field_name, {35, 20}, small_field_font);
        r.field->move(864 - 35, r.y);
    }
    volume_numericUpDown = new QSpinBox(this);
    volume_numericUpDown->setObjectName(QStringLiteral("volume_numericUpDown"));
    volume_numericUpDown->setReadOnly(true);
    volume_numericUpDown->setRange(0, 100);
    volume_numericUpDown->setValue(100);
    volume_numericUpDown->setFont(design_font(kSans, 22));
    volume_numericUpDown->setFixedSize(864 - 741, 41);
    volume_numericUpDown->move(741, 151);

    // The focus rule: no display field keeps the focus. They take none from the keyboard either,
    // so Tab walks the buttons; one that gets it some other way hands it on to rssi_label.
    for (QWidget* w :
         {static_cast<QWidget*>(freq_maskedTextBox), static_cast<QWidget*>(RSSI_textBox),
          static_cast<QWidget*>(snr_textBox), static_cast<QWidget*>(stereo_textBox),
          static_cast<QWidget*>(stereo_pilot_textBox),
          static_cast<QWidget*>(program_service_textBox), static_cast<QWidget*>(radiotext_textBox),
          static_cast<QWidget*>(volume_textBox), static_cast<QWidget*>(volume_numericUpDown)}) {
        w->setFocusPolicy(Qt::NoFocus);
        w->installEventFilter(this);
    }

    radio_data_timer = make_timer(this, "radio_data_timer", 50);
    rt_curr_index_timer = make_timer(this, "rt_curr_index_timer", 250);
    check_radio_timer = make_timer(this, "check_radio_timer", 500);
    connect(radio_data_timer, &QTimer::timeout, this, [this] { radio_data_timer_Tick(); });
    connect(rt_curr_index_timer, &QTimer::timeout, this, [this] { rt_curr_index_timer_Tick(); });
    connect(check_radio_timer, &QTimer::timeout, this, [this] { check_radio_timer_Tick(); });
    stations_butons_timer = make_timer(this, "stations_butons_timer", 100);
    volume_up_timer = make_timer(this, "volume_up_timer", 1000);
    volume_down_timer = make_timer(this, "volume_down_timer", 1000);
    connect(stations_butons_timer, &QTimer::timeout, this,
            [this] { stations_butons_timer_Tick(); });
    connect(volume_up_timer, &QTimer::timeout, this, [this] { volume_up_timer_Tick(); });
    connect(volume_down_timer, &QTimer::timeout, this, [this] { volume_down_timer_Tick(); });

    // Tuning, stations, volume: the station and volume buttons act on button down and up, for
    // any mouse button.
    connect(seek_down_button, &QPushButton::clicked, this, [this] { seek_down_button_Click(); });
    connect(seek_up_button, &QPushButton::clicked, this, [this] { seek_up_button_Click(); });
    connect(tune_down_button, &QPushButton::clicked, this, [this] { tune_down_button_Click(); });
    connect(tune_up_button, &QPushButton::clicked, this, [this] { tune_top_button_Click(); });
    connect(mute_button, &QPushButton::clicked, this, [this] { mute_button_Click(); });
    for (QPushButton* b : station_buttons) b->installEventFilter(this);
    volume_up_button->installEventFilter(this);
    volume_down_button->installEventFilter(this);
}

void Form1::build_tray() {
    tray_contextMenuStrip = new QMenu(this);
    tray_contextMenuStrip->setObjectName(QStringLiteral("tray_contextMenuStrip"));
    show_hide_ToolStripMenuItem = tray_contextMenuStrip->addAction(hide_text());
    show_hide_ToolStripMenuItem->setObjectName(QStringLiteral("show_hide_ToolStripMenuItem"));
    traffic_ToolStripMenuItem = tray_contextMenuStrip->addAction(traffic_text());
    traffic_ToolStripMenuItem->setObjectName(QStringLiteral("traffic_ToolStripMenuItem"));
    traffic_ToolStripMenuItem->setCheckable(true);
    //: Tray menu: ends the program.
    exit_ToolStripMenuItem = tray_contextMenuStrip->addAction(tr("Выход"));
    exit_ToolStripMenuItem->setObjectName(QStringLiteral("exit_ToolStripMenuItem"));
    connect(show_hide_ToolStripMenuItem, &QAction::triggered, this,
            [this] { show_hide_ToolStripMenuItem_Click(); });
    connect(exit_ToolStripMenuItem, &QAction::triggered, this,
            [this] { exit_ToolStripMenuItem_Click(); });
    connect(traffic_ToolStripMenuItem, &QAction::triggered, this,
            [this] { traffic_ToolStripMenuItem_Click(); });

    radio_notifyIcon = new QSystemTrayIcon(svg_icon(QStringLiteral(":/icons/tray.svg")), this);
    radio_notifyIcon->setObjectName(QStringLiteral("radio_notifyIcon"));
    radio_notifyIcon->setToolTip(QStringLiteral("Roadelle Radio"));
    radio_notifyIcon->setContextMenu(tray_contextMenuStrip);
    connect(radio_notifyIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // The right button opens the menu by itself.
                if (reason == QSystemTrayIcon::Trigger)
                    radio_notifyIcon_MouseClick(Qt::LeftButton);
                else if (reason == QSystemTrayIcon::MiddleClick)
                    radio_notifyIcon_MouseClick(Qt::MiddleButton);
            });
    radio_notifyIcon->show();
}

void Form1::start_timers() {
    // The call is queued by the constructor, so the window may have been closed before it runs;
    // starting then would undo stop_timers.
    if (closed_) return;
    radio_data_timer->start();
    rt_curr_index_timer->start();
    check_radio_timer->start();
}

void Form1::stop_timers() {
    for (QTimer* t : {radio_data_timer, rt_curr_index_timer, check_radio_timer,
                      stations_butons_timer, volume_up_timer, volume_down_timer})
        t->stop();
}

// ---------------------------------------------------------------------------------------------
// Texts that stand for a state

//: The mute button while the sound is on: a click mutes. 85 pixels wide, 19 pixels high.
QString Form1::mute_text() {
    return tr("Mute");
}

//: The mute button while the sound is muted: a click brings it back. 85 pixels wide, 19 pixels
//: high.
QString Form1::unmute_text() {
    return tr("Unmute");
}

bool Form1::muted_shown() const {
    return mute_button->text() == unmute_text();
}

//: The caption of every message box of the program.
QString Form1::error_caption() {
    return tr("Ошибка!");
}

//: Tray menu while the window is shown: hides it into the tray.
QString Form1::hide_text() {
    return tr("Спрятать");
}

//: Tray menu while the window is hidden: shows it again.
QString Form1::show_text() {
    return tr("Показать");
}

// ---------------------------------------------------------------------------------------------
// Opening, closing, reconnecting

void Form1::radio_start() {
    // A failed open leaves check_stations as it was, and check_radio_timer tries again half a
    // second later.
    if (radio_device.OpenFMRadio() == OpenResult::Ok) check_stations = true;
    // The window shows no device error; a place it would not look for the tuner (a bus folder
    // that is not this user's own) goes to the error stream, once for each new reason.
    if (const std::string refusal = radio_device.last_refusal(); refusal != reported_refusal_) {
        // The empty reason is remembered too. With the reasons A, A, empty, A on successive tries,
        // A is printed twice: at the first and at the last.
        reported_refusal_ = refusal;
        if (!refusal.empty()) std::fprintf(stderr, "roadelle-radio: %s\n", refusal.c_str());
    }
}

void Form1::radio_stop() {
    // An announcement ends first: the volume and the desktop's players are given back, and a
    // radio away on an other network goes home, so that the tuner keeps the user's station.
    for (const TrafficStep& s : traffic_decisions.radio_closing(traffic_look())) {
        run_traffic({s});
        // The poll that would read the frequency back does not come any more.
        if (s.kind == TrafficStepKind::Tune)
            radio_device.radio_data.freq = static_cast<std::int32_t>(s.value);
    }
    radio_device.CloseFMRadio();
}

void Form1::check_radio_timer_Tick() {
    // An open device is left alone, and while should_check_radio is down, as during sleep or after
    // closing, a closed one stays closed.
    if (should_check_radio && !radio_device.opened) radio_start();
}

void Form1::WndProc(const WindowMessage& m) {
    switch (m.msg) {
    case WM_POWERBROADCAST:
        if (m.wparam == PBT_APMSUSPEND) {
            // The flag goes down before the device is closed, so that later ticks do not reopen it
            // while the machine is going to sleep.
            should_check_radio = false;
            radio_stop();
        } else if (m.wparam == PBT_APMRESUMEAUTOMATIC || m.wparam == PBT_APMRESUMESUSPEND) {
            // Resuming only raises the flag; the next tick of check_radio_timer does the opening.
            // Getting both resume notices for one wake-up is therefore harmless.
            should_check_radio = true;
        }
        break;
    case WM_HOTKEY:
        // For WM_HOTKEY, wparam carries the hot key's identifier.
        run_hot_key(m.wparam);
        break;
    default:
        break;
    }
}

void Form1::Form1_FormClosed() {
    // From here on nothing may open the radio again, also not while a message about the settings
    // file waits for its answer in an event loop of its own.
    stop_timers();
    should_check_radio = false;
    radio_stop();
    // The program ends after this: no answer of a player would be read any more.
    other_players->resume_paused_and_wait();
    save_options();
    SaveGlobalHotKeys();
    save_radio_stations();
}

// Closes the radio and saves everything as closeEvent does, but leaves the tray icon alone and
// does not emit closed(). display_lost_ is set before the saving starts, so the steps run from
// here can already tell that no display is left. A second call, or a call after a normal close,
// does nothing.
void Form1::close_without_display() {
    if (closed_) return;
    closed_ = true;
    display_lost_ = true;
    Form1_FormClosed();
}

void Form1::closeEvent(QCloseEvent* event) {
    event->accept();
    if (closed_) return;
    // Set before the saving, since a message box there may run an event loop in which a second
    // close event arrives; that one then returns early and nothing is saved twice.
    closed_ = true;
    Form1_FormClosed();
    radio_notifyIcon->hide();
    // Comes last, so whoever listens finds the device closed and the settings already dealt with.
    emit closed();
}

// ---------------------------------------------------------------------------------------------
// Showing and hiding

void Form1::show_or_hide() {
    setVisible(!isVisible());
    if (isVisible()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        raise();
        activateWindow();
        show_hide_ToolStripMenuItem->setText(hide_text());
    } else {
        show_hide_ToolStripMenuItem->setText(show_text());
    }
}

void Form1::radio_notifyIcon_MouseClick(Qt::MouseButton button) {
    if (button == Qt::LeftButton) show_or_hide();
}

void Form1::show_hide_ToolStripMenuItem_Click() {
    show_or_hide();
}

void Form1::exit_ToolStripMenuItem_Click() {
    // Qt sends the close event to a hidden window as well, so leaving through the tray menu saves
    // in the same way as the title bar's button.
    close();
}

void Form1::Form1_Resize() {
    // Hidden, the window comes back only through the tray icon: without a tray it stays
    // minimised instead. The panel may have come or gone since the start: asked now.
    if (isMinimized() && tray_available_()) {
        hide();
        show_hide_ToolStripMenuItem->setText(show_text());
    }
}

void Form1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // After the change is complete: a minimise that Qt carries out itself shows the window
    // again right after announcing the new state.
    if (event->type() == QEvent::WindowStateChange)
        QMetaObject::invokeMethod(
            this, [this] { Form1_Resize(); }, Qt::QueuedConnection);
}

// A label shows no cursor or selection, so focus parked there is invisible. rssi_label itself has
// no event filter, which keeps the hand-over from triggering itself again.
void Form1::remove_focus_from_textbox() {
    rssi_label->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------------
// The wide layout

int Form1::outer_width() const {
    return width() + 2 * kBorder;
}

// The exact inverse of outer_width: after setting kWideOuterWidth, outer_width returns
// kWideOuterWidth again. The toggle in soft_stereo_label_MouseUp compares for equality and relies
// on this.
void Form1::set_outer_width(int width) {
    setFixedSize(width - 2 * kBorder, kClientHeight);
}

void Form1::soft_stereo_label_MouseDown(Qt::MouseButton button) {
    if (button == Qt::LeftButton) advanced_info_press_DateTime = clock_.now();
}

void Form1::soft_stereo_label_MouseUp(Qt::MouseButton button) {
    // Only a left release with a recorded press counts; without that check the subtraction below
    // would read an empty optional.
    if (button != Qt::LeftButton || !advanced_info_press_DateTime) return;
    advanced_info_hold_DateTime = clock_.now();
    advanced_info_hold_TimeSpan = *advanced_info_hold_DateTime - *advanced_info_press_DateTime;
    // A hold of 2999 ms does nothing, one of 3000 ms switches the layout. The switch happens on
    // release, not when the three seconds are up.
    if (*advanced_info_hold_TimeSpan < std::chrono::milliseconds(3000)) return;
    // Any width other than these two is left unchanged.
    if (outer_width() == kNormalOuterWidth)
        set_outer_width(kWideOuterWidth);
    else if (outer_width() == kWideOuterWidth)
        set_outer_width(kNormalOuterWidth);
}

// Sees the events of the watched widgets before they do and calls the matching handler. Each path
// ends in the base class's filter, which does not consume the event, so buttons still draw
// themselves pressed and send their own signals.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Qt delivers the second press of a quick double click as MouseButtonDblClick. Counting it as
    // a press keeps downs and ups paired: press, release, double click, release gives two full
    // clicks.
    const bool down = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    const bool up = type == QEvent::MouseButtonRelease;
    for (std::size_t k = 0; k < station_buttons.size(); ++k) {
        if (watched != station_buttons[k]) continue;
        // Stations are numbered from 1, as in the object names: station_buttons[0] is station 1
        // and station_buttons[9] is station 10.
        if (down)
            station_button_MouseDown(static_cast<std::int32_t>(k + 1));
        else if (up)
            station_button_MouseUp(static_cast<std::int32_t>(k + 1));
        return QWidget::eventFilter(watched, event);
    }
    if (watched == volume_up_button) {
        if (down)
            volume_up_button_MouseDown();
        else if (up)
            volume_up_button_MouseUp();
        return QWidget::eventFilter(watched, event);
    }
    if (watched == volume_down_button) {
        if (down)
            volume_down_button_MouseDown();
        else if (up)
            volume_down_button_MouseUp();
        return QWidget::eventFilter(watched, event);
    }
    if (watched == soft_stereo_label) {
        if (event->type() == QEvent::MouseButtonPress)
            soft_stereo_label_MouseDown(static_cast<QMouseEvent*>(event)->button());
        else if (event->type() == QEvent::MouseButtonRelease)
            soft_stereo_label_MouseUp(static_cast<QMouseEvent*>(event)->button());
    } else if (event->type() == QEvent::FocusIn) {
        // Station and volume buttons have returned above, so the focus events that get here come
        // from the display fields; buttons can keep the focus and stay usable from the keyboard.
        remove_focus_from_textbox();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kv::app
