// SPDX-License-Identifier: MIT
#include "app/entry.h"
#include "tests/app/window_fixture.h"

#include <fstream>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// Builds Form1 from the fixture's parts and checks it from the outside: places, texts, timers,
// tray, focus, closing and power messages. In most tests no timer runs, so the test calls the
// ticks and moves the clocks itself; two tests start the real timers and let the event loop run
// them. What a test does to the window or the driver ends at the emulated tuner, whose state is
// read back through `model`. A test that needs the radio on calls open_by_tick() after
// make_window(), since the tick belongs to the window. Loops that build a window per round drop it
// at the end of the round.
class Window : public WindowFixture {};

// A widget's own position is relative to its parent, often a flow panel. mapTo() adds up the
// offsets on the way to the window, so that all places compare in one set of coordinates. The
// widget must be inside `form`.
QRect rect_in_window(const app::Form1& form, const QWidget* w) {
    return QRect(w->mapTo(&form, QPoint(0, 0)), w->size());
}

TEST_F(Window, TitleSizeAndBorder) {
    auto& w = make_window();
    EXPECT_EQ(w.windowTitle(), "Roadelle Radio v1.13");
    EXPECT_EQ(w.size(), QSize(714, 292));
    EXPECT_EQ(w.minimumSize(), w.maximumSize()); // fixed: the user cannot drag the border
    // The outer width counts 6 pixels more than the client area: 714 + 6 = 720 here, and 894 + 6 =
    // 900 in the wide layout.
    EXPECT_EQ(w.outer_width(), 720);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(w.windowIcon().isNull());
    // An icon made from a file name is not null even if the file cannot be read, so a picture is
    // drawn from it as well.
    EXPECT_FALSE(w.windowIcon().pixmap(32, 32).toImage().isNull());
}

TEST_F(Window, ControlsAtTheirPlacesAndSizes) {
    auto& w = make_window();
    struct Expect {
        const char* name;
        QRect rect; // in the client area; a zero width or height is not checked
    };
    const Expect table[] = {
        {"flowLayoutPanel1", {12, 12, 0, 0}},
        {"program_service_textBox", {0, 0, 145, 41}},
        {"radiotext_textBox", {0, 0, 350, 41}},
        {"flowLayoutPanel2", {596, 77, 0, 0}},
        {"soft_stereo_label", {591, 118, 0, 0}},
        {"radio_controls_flowLayoutPanel", {12, 86, 0, 0}},
        {"seek_down_button", {0, 0, 85, 53}},
        {"tune_down_button", {0, 0, 85, 53}},
        {"freq_maskedTextBox", {0, 0, 180, 53}},
        {"tune_up_button", {0, 0, 85, 53}},
        {"seek_up_button", {0, 0, 85, 53}},
        {"station_buttons_flowLayoutPanel", {12, 172, 436, 115}},
        {"volume_textBox", {523, 177, 82, 41}},
        {"mute_button", {608, 174, 85, 53}},
        {"volume_down_button", {523, 227, 85, 53}},
        {"volume_up_button", {608, 227, 85, 53}},
        {"RSSI_textBox", {829, 48, 35, 20}},
        {"snr_textBox", {829, 74, 35, 20}},
        {"stereo_textBox", {829, 99, 35, 20}},
        {"stereo_pilot_textBox", {829, 125, 35, 20}},
        {"volume_numericUpDown", {741, 151, 0, 0}},
    };
    for (const auto& e : table) {
        auto* c = w.findChild<QWidget*>(e.name);
        ASSERT_NE(c, nullptr) << e.name;
        const QRect r = rect_in_window(w, c);
        // The width decides whether the size is compared, and x below whether the place is. So {0,
        // 0, 145, 41} checks a size alone, {12, 12, 0, 0} a place alone, and {12, 172, 436, 115}
        // both.
        if (e.rect.width() > 0) {
            EXPECT_EQ(r.size(), e.rect.size()) << e.name;
        }
        if (e.rect.x() > 0) {
            EXPECT_EQ(r.topLeft(), e.rect.topLeft()) << e.name;
        }
    }

    // Flow groups: members left to right in order; station buttons in two rows of five.
    auto x_of = [&](const char* name) {
        return rect_in_window(w, w.findChild<QWidget*>(name)).x();
    };
    EXPECT_LT(x_of("label4"), x_of("program_service_textBox"));
    EXPECT_LT(x_of("program_service_textBox"), x_of("label5"));
    EXPECT_LT(x_of("label5"), x_of("radiotext_textBox"));
    const QRect ps = rect_in_window(w, w.program_service_textBox);
    // right() is the last pixel inside the rectangle, not the one after it. With the field at x =
    // 100 and 145 wide, right() is 244, so the caption must start at 288 or later, which leaves 43
    // free pixels between them.
    EXPECT_GE(rect_in_window(w, w.label5).x() - ps.right(), 44);
    const char* order[] = {"seek_down_button", "tune_down_button", "freq_maskedTextBox",
                           "tune_up_button", "seek_up_button"};
    for (int k = 1; k < 5; ++k) EXPECT_LT(x_of(order[k - 1]), x_of(order[k]));
    for (int k = 0; k < 10; ++k) {
        auto* b = w.findChild<QPushButton*>(QStringLiteral("station_%1_button").arg(k + 1));
        ASSERT_NE(b, nullptr) << k;
        // The buttons touch, with no gaps: k % 5 is the column and k / 5 the row. For k = 7,
        // station_8_button, that gives x = 12 + 85 * 2 = 182 and y = 172 + 53 = 225.
        EXPECT_EQ(rect_in_window(w, b), QRect(12 + 85 * (k % 5), 172 + 53 * (k / 5), 85, 53)) << k;
    }
    // Five bars of 10 by 10 to 30, bottoms aligned.
    int bottom = -1;
    for (int k = 0; k < 5; ++k) {
        auto* bar = w.findChild<QWidget*>(QStringLiteral("snr_%1_panel").arg(k + 1));
        ASSERT_NE(bar, nullptr) << k;
        const QRect r = rect_in_window(w, bar);
        EXPECT_EQ(r.size(), QSize(10, 10 + 5 * k));
        // The first bar sets the line the others must stand on; -1 means that no bar has been seen
        // yet. The heights run 10, 15, 20, 25, 30, so the tops differ while the bottoms agree.
        if (bottom < 0) bottom = r.bottom();
        EXPECT_EQ(r.bottom(), bottom);
    }
    // The extra column lies right of the normal client area.
    for (const char* name : {"rssi_label", "snr_label", "blend_label", "stereo_pilot_label"})
        EXPECT_GE(x_of(name), 741) << name;
    // The field exists in the normal layout too, at x = 829 and thus past the client width of 714.
    // Only a wider window brings it into view.
    EXPECT_GE(x_of("RSSI_textBox"), w.width());
}

TEST_F(Window, TextsAndFonts) {
    auto& w = make_window();
    struct Expect {
        const char* name;
        const char* text; // null: not checked
        const char* family;
        int pixels; // at the 96 dpi the window was laid out for
        bool bold;
    };
    const Expect table[] = {
        {"label4", "PS :", "Liberation Sans", 29, false},
        {"label5", "RT :", "Liberation Sans", 29, false},
        {"program_service_textBox", nullptr, "Liberation Mono", 29, false},
        {"radiotext_textBox", nullptr, "Liberation Mono", 29, false},
        {"antenna_symbol_label", "Y", "Liberation Sans", 21, false},
        {"soft_stereo_label", "STEREO", "Liberation Sans", 21, false},
        {"seek_down_button", "<<", "Liberation Sans", 24, false},
        {"tune_down_button", "<", "Liberation Sans", 24, false},
        {"tune_up_button", ">", "Liberation Sans", 24, false},
        {"seek_up_button", ">>", "Liberation Sans", 24, false},
        {"freq_maskedTextBox", nullptr, "Liberation Sans", 40, false},
        {"station_1_button", nullptr, "Liberation Sans", 24, false},
        {"station_10_button", nullptr, "Liberation Sans", 24, false},
        {"volume_textBox", nullptr, "Liberation Sans", 29, false},
        {"mute_button", "Mute", "Liberation Sans", 19, false},
        {"volume_down_button", "-", "Liberation Mono", 27, true},
        {"volume_up_button", "+", "Liberation Mono", 27, true},
        {"volume_numericUpDown", nullptr, "Liberation Sans", 29, false},
        {"rssi_label", "Сила сигнала :", nullptr, 0, false},
        {"snr_label", "Сигнал/Шум :", nullptr, 0, false},
        {"blend_label", "Стерео :", nullptr, 0, false},
        {"stereo_pilot_label", "Пилот-тон :", nullptr, 0, false},
    };
    for (const auto& e : table) {
        auto* c = w.findChild<QWidget*>(e.name);
        ASSERT_NE(c, nullptr) << e.name;
        // A null text leaves out fields whose contents are not part of this check.
        if (e.text) {
            QString text;
            // QLabel and QPushButton have no common base with text(), so each is tried. A widget
            // of another type leaves the string empty and fails the comparison, so a row with a
            // text must name a label or a button.
            if (auto* l = qobject_cast<QLabel*>(c)) text = l->text();
            if (auto* b = qobject_cast<QPushButton*>(c)) text = b->text();
            EXPECT_EQ(text, QString::fromUtf8(e.text)) << e.name;
        }
        // A null family skips all three font checks, so the 0 pixels and `false` in the last four
        // rows are never compared.
        if (e.family) {
            EXPECT_EQ(c->font().family(), e.family) << e.name;
            EXPECT_EQ(c->font().pixelSize(), e.pixels) << e.name;
            EXPECT_EQ(c->font().bold(), e.bold) << e.name;
        }
    }
    // Every display field is read-only; the number box shows 100.
    for (auto* f : w.findChildren<QLineEdit*>()) {
        // findChildren() goes down through all levels and also finds the line edit inside the
        // number box. That one is left out, as the number box is asked itself below.
        if (f->parent() && qobject_cast<QSpinBox*>(f->parent())) continue;
        EXPECT_TRUE(f->isReadOnly()) << f->objectName().toStdString();
    }
    EXPECT_TRUE(w.volume_numericUpDown->isReadOnly());
    EXPECT_EQ(w.volume_numericUpDown->value(), 100);
}

TEST_F(Window, TimersAndTrayAsBuilt) {
    auto& w = make_window();
    const std::pair<const char*, int> timers[] = {
        {"radio_data_timer", 50}, {"rt_curr_index_timer", 250}, {"check_radio_timer", 500}};
    for (auto [name, period] : timers) {
        auto* t = w.findChild<QTimer*>(name);
        ASSERT_NE(t, nullptr) << name;
        // The period can be read from a timer that is not running, and test_platform() leaves
        // these stopped.
        EXPECT_EQ(t->interval(), period) << name;
    }
    EXPECT_EQ(w.radio_notifyIcon->toolTip(), "Roadelle Radio");
    EXPECT_EQ(w.radio_notifyIcon->contextMenu(), w.tray_contextMenuStrip);
    const auto actions = w.tray_contextMenuStrip->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->objectName(), "show_hide_ToolStripMenuItem");
    // No WindowTranslation is installed in this test, so the window shows its own Russian texts.
    EXPECT_EQ(actions[0]->text(), "Спрятать");
    EXPECT_EQ(actions[1]->objectName(), "traffic_ToolStripMenuItem");
    EXPECT_EQ(actions[1]->text(), "Дорожные сообщения");
    EXPECT_TRUE(actions[1]->isCheckable());
    EXPECT_FALSE(actions[1]->isChecked()) << "off by default";
    EXPECT_EQ(actions[2]->objectName(), "exit_ToolStripMenuItem");
    EXPECT_EQ(actions[2]->text(), "Выход");
}

TEST_F(Window, TimersStartWithTheMessageLoop) {
    auto p = test_platform();
    p.start_timers = true;
    auto& w = make_window(p);
    // Nothing ticks before the loop runs: the first reconnect is half a second after it starts.
    EXPECT_FALSE(w.check_radio_timer->isActive());
    EXPECT_FALSE(w.radio_data_timer->isActive());
    // One pass of the event loop is enough to start all three timers. It is far shorter than the
    // 500 ms of the reconnect timer, so the radio must still be closed right after it.
    QApplication::processEvents();
    EXPECT_TRUE(w.check_radio_timer->isActive());
    EXPECT_TRUE(w.radio_data_timer->isActive());
    EXPECT_TRUE(w.rt_curr_index_timer->isActive());
    EXPECT_FALSE(device->opened);
    // From here the real timer does the work: pump_until() waits up to about five seconds for a
    // tick due after half a second.
    EXPECT_TRUE(pump_until([&] { return device->opened.load(); }));
}

TEST_F(Window, MinimiseHidesAndTheTrayBringsItBack) {
    auto& w = make_window();
    w.show();
    ASSERT_TRUE(w.isVisible());
    w.showMinimized();
    QApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.show_hide_ToolStripMenuItem->text(), "Показать");

    // Left click on the tray icon: shown again, not minimised.
    w.radio_notifyIcon_MouseClick(Qt::LeftButton);
    EXPECT_TRUE(w.isVisible());
    // Being visible is not enough: a window shown again with its minimised state left on would
    // still be only on the taskbar.
    EXPECT_FALSE(w.isMinimized());
    EXPECT_EQ(w.show_hide_ToolStripMenuItem->text(), "Спрятать");

    // Other buttons do nothing; a left click hides.
    w.radio_notifyIcon_MouseClick(Qt::RightButton);
    w.radio_notifyIcon_MouseClick(Qt::MiddleButton);
    EXPECT_TRUE(w.isVisible());
    w.radio_notifyIcon_MouseClick(Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.show_hide_ToolStripMenuItem->text(), "Показать");

    // The first menu item toggles too.
    w.show_hide_ToolStripMenuItem->trigger();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.show_hide_ToolStripMenuItem->text(), "Спрятать");
    w.show_hide_ToolStripMenuItem->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.show_hide_ToolStripMenuItem->text(), "Показать");
}

TEST_F(Window, TheTrayIsLookedForAtTheMomentOfMinimising) {
    // The panel may go away or come after the start: what counts is whether it is there now.
    struct Case {
        // What the window is told while it is built and first shown; the other value applies from
        // just before it is minimised. A tray that is there both times is the case of the test
        // above.
        bool at_start;
        bool at_minimise;
    };
    for (const Case c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << c.at_start << " " << c.at_minimise);
        bool tray = c.at_start;
        auto p = test_platform();
        // The function holds a reference to `tray`, so the assignment further down changes the
        // answer for a window that already exists.
        p.tray_available = [&tray] { return tray; };
        auto& w = make_window(p);
        w.show();
        tray = c.at_minimise;
        w.showMinimized();
        QApplication::processEvents();
        if (c.at_minimise) {
            EXPECT_FALSE(w.isVisible());
            EXPECT_EQ(w.show_hide_ToolStripMenuItem->text(), "Показать");
        } else {
            // Without a tray, hidden would be out of reach: it stays minimised on the taskbar.
            EXPECT_TRUE(w.isVisible());
            EXPECT_TRUE(w.isMinimized());
            EXPECT_EQ(w.show_hide_ToolStripMenuItem->text(), "Спрятать");
        }
        // The window must go before `tray` does, because its platform still refers to that
        // variable of this round.
        form.reset();
    }
}

TEST_F(Window, HoldOnStereoSwitchesTheWideLayout) {
    auto& w = make_window();
    w.show();
    // Press and release are real mouse events, but the time between them is only what the window's
    // manual clock is moved by. A hold of ten seconds therefore takes no real time, and the limit
    // can be tested to the millisecond.
    auto hold = [&](std::chrono::milliseconds d, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(w.soft_stereo_label, button);
        clock.advance(d);
        QTest::mouseRelease(w.soft_stereo_label, button);
    };
    hold(2999ms);
    EXPECT_EQ(w.outer_width(), 720);
    // The length of a hold is kept even when it is too short to switch anything.
    EXPECT_EQ(w.advanced_info_hold_TimeSpan, std::chrono::milliseconds(2999));
    hold(5000ms, Qt::RightButton);
    EXPECT_EQ(w.outer_width(), 720);
    // The limit itself counts: 2999 ms did nothing, and exactly 3000 ms switches.
    hold(3000ms);
    EXPECT_EQ(w.outer_width(), 900);
    EXPECT_EQ(w.size(), QSize(894, 292));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    // The extra column is inside the window now.
    EXPECT_LE(rect_in_window(w, w.RSSI_textBox).right(), w.width());
    EXPECT_LE(rect_in_window(w, w.volume_numericUpDown).right(), w.width());
    hold(2999ms);
    EXPECT_EQ(w.outer_width(), 900);
    // The same hold switches back, and one long hold switches once: 10000 ms is more than three
    // times the limit, yet the layout changes a single time.
    hold(10000ms);
    EXPECT_EQ(w.outer_width(), 720);
    // The field has not moved. It starts at 829, inside the wide client area of 894 and outside
    // the normal one of 714.
    EXPECT_GT(rect_in_window(w, w.RSSI_textBox).left(), w.width());
}

TEST_F(Window, DisplayFieldsGiveTheFocusAway) {
    auto& w = make_window();
    w.show();
    w.activateWindow();
    // Qt reports a focus widget only for an active window, so the checks below mean nothing before
    // this has succeeded.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QWidget* fields[] = {w.freq_maskedTextBox, w.RSSI_textBox,         w.snr_textBox,
                         w.stereo_textBox,     w.stereo_pilot_textBox, w.program_service_textBox,
                         w.radiotext_textBox,  w.volume_textBox,       w.volume_numericUpDown};
    for (QWidget* f : fields) {
        // Each round starts from a button. Otherwise a field whose setFocus() had no effect would
        // pass, with the focus still on the caption from the round before.
        w.station_buttons[0]->setFocus();
        f->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(QApplication::focusWidget(), w.rssi_label) << f->objectName().toStdString();
    }
    // A button keeps it.
    w.station_buttons[3]->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), w.station_buttons[3]);
}

TEST_F(Window, TabWalksTheButtonsAndSkipsTheDisplayFields) {
    auto& w = make_window();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    std::vector<QWidget*> buttons = {w.seek_down_button, w.tune_down_button, w.tune_up_button,
                                     w.seek_up_button};
    buttons.insert(buttons.end(), w.station_buttons.begin(), w.station_buttons.end());
    buttons.insert(buttons.end(), {w.mute_button, w.volume_down_button, w.volume_up_button});
    // Sends the key to whatever has the focus at that moment, as many times as there are buttons,
    // and notes where each press leads. A display field in the chain would take one of the places
    // and make the lists differ.
    auto walk = [&](QWidget* from, Qt::Key key) {
        from->setFocus(Qt::OtherFocusReason);
        std::vector<QWidget*> seen;
        for (std::size_t k = 0; k < buttons.size(); ++k) {
            QTest::keyClick(QApplication::focusWidget(), key);
            seen.push_back(QApplication::focusWidget());
        }
        return seen;
    };
    // Forward from the last button wraps to the first and then visits every button once.
    EXPECT_EQ(walk(w.volume_up_button, Qt::Key_Tab), buttons);
    // From the caption the focus rule parks it on, Tab gets going again.
    EXPECT_EQ(walk(w.rssi_label, Qt::Key_Tab), buttons);
    // Backwards the same, in reverse.
    std::vector<QWidget*> reverse(buttons.rbegin(), buttons.rend());
    // The first step back from the first button wraps to the last one, so the walk ends on the
    // button it began with.
    EXPECT_EQ(walk(w.seek_down_button, Qt::Key_Backtab), reverse);
}

TEST_F(Window, ClosingClosesTheRadioSoTheTunerKeepsItsStation) {
    for (bool by_menu : {false, true}) {
        SCOPED_TRACE(by_menu ? "by Выход" : "by the close box");
        auto& w = make_window();
        w.show();
        open_by_tick();
        device->tune(10150);
        // The tuner's time has to move and status passes have to run before the driver reports the
        // new frequency. The close must come after that, as the flash check below expects this
        // very station.
        ASSERT_TRUE(poll_until([&] { return device->radio_data.freq == 10150; }));
        QSignalSpy closed(&w, &app::Form1::closed);
        if (by_menu)
            w.exit_ToolStripMenuItem->trigger();
        else
            w.close();
        EXPECT_FALSE(device->opened);
        EXPECT_EQ(model.flash_station(), 10150);
        EXPECT_FALSE(model.status().antenna);
        EXPECT_EQ(closed.count(), 1);
        // The closing sequence runs once.
        w.close();
        EXPECT_EQ(closed.count(), 1);
        // make_window() builds the new window before it lets go of the old one. Without this reset
        // two windows would share the driver for a moment in the second round.
        form.reset();
    }
}

TEST_F(Window, AFailedSaveAtCloseKeepsTheTunerClosedWhileItsMessageIsUp) {
    // The settings folder cannot be made: a file stands where its parent should be.
    std::ofstream(settings_dir.file("not-a-folder")) << "x";
    auto p = test_platform();
    p.settings_folder = settings_dir.file("not-a-folder/radio");
    p.show_message = nullptr; // the real modal message box, with its own event loop
    p.start_timers = true;
    p.clock = nullptr;
    // Nobody calls update_radio_data() in this test, so the driver's own thread has to run the
    // status passes.
    device->run_status_thread = true;
    // The radio opens by the reconnect timer; the station to be stored is tuned; then the window
    // is closed, and the message about the settings file stays up for three reconnect periods.
    constexpr auto kMessageUp = 1500ms;
    QString text;
    bool opened_during_message = false;
    // Queued before run_radio_window() is called and run from inside its event loop. A failed
    // ASSERT in here leaves only this function, not the whole test.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(pump_until([&] { return device->opened.load(); }));
        device->tune(10150);
        ASSERT_TRUE(pump_until([&] {
            // The test moves the tuner's clock by 20 ms at each check, while the status thread
            // picks up the result.
            tuner_clock.advance(20ms);
            return device->radio_data.freq == 10150;
        }));
        // A local timer is enough: the message box runs its loop inside close() below, so this
        // function has not returned and the timer goes on ticking for as long as the box is up.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // One sample that finds the radio open is remembered, whatever the later ones find.
            opened_during_message |= device->opened;
            // The empty text marks the first sight of the box, so its closing is arranged once and
            // not at every 20 ms tick. With `box` as the context, the call is dropped if the box
            // is gone by then.
            if (text.isEmpty()) {
                text = box->text();
                QTimer::singleShot(kMessageUp, box, [box] { box->accept(); });
            }
        });
        watch.start(20);
        // This window is made inside run_radio_window() and not by the fixture, so `form` is empty
        // and the window is looked up among the application's top-level ones.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<app::Form1*>(w); f && f->isVisible()) f->close();
    });
    TempDir lock_dir;
    const int code = app::run_radio_window({*device, radio_stat_deque, radio_stations, &ini_file},
                                           lock_dir.file("lock"), std::move(p));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text,
              QString::fromStdString("Не удалось сохранить файл " +
                                     settings_dir.file("not-a-folder/radio") + "/config.ini!"));
    EXPECT_FALSE(opened_during_message);
    EXPECT_FALSE(device->opened);
    // The samples could miss a short opening between two ticks; the count of opens over the whole
    // run cannot.
    EXPECT_EQ(backend->opens, 1);
    const auto tuner = model.status();
    EXPECT_FALSE(tuner.antenna);
    EXPECT_FALSE(tuner.powered);
    EXPECT_EQ(model.flash_station(), 10150);
}

TEST_F(Window, PowerMessagesSuspendAndResume) {
    struct Case {
        std::uintptr_t resume_event;
    };
    for (Case c : {Case{app::PBT_APMRESUMEAUTOMATIC}, Case{app::PBT_APMRESUMESUSPEND}}) {
        SCOPED_TRACE(c.resume_event);
        auto& w = make_window();
        open_by_tick();
        w.WndProc({app::WM_POWERBROADCAST, app::PBT_APMSUSPEND});
        EXPECT_FALSE(device->opened);
        EXPECT_FALSE(w.should_check_radio);
        // A reconnect tick during the suspend must leave the radio closed, or the timer would undo
        // the suspend at once.
        w.check_radio_timer_Tick();
        EXPECT_FALSE(device->opened);
        // Other events and other messages change nothing.
        w.WndProc({app::WM_POWERBROADCAST, 10});
        w.WndProc({app::WM_HOTKEY, 101});
        // The resume value under another message number: it counts only together with
        // WM_POWERBROADCAST. The tick after it would open the radio if any of these three had been
        // taken for a resume.
        w.WndProc({0x0010, app::PBT_APMRESUMEAUTOMATIC});
        w.check_radio_timer_Tick();
        EXPECT_FALSE(device->opened);
        w.WndProc({app::WM_POWERBROADCAST, c.resume_event});
        EXPECT_TRUE(w.should_check_radio);
        EXPECT_FALSE(device->opened); // the next check tick opens it
        w.check_radio_timer_Tick();
        EXPECT_TRUE(device->opened);
        EXPECT_TRUE(w.check_stations);
        // The driver outlives the window and is used again. It is closed here so that
        // open_by_tick() in the next round has a radio to open and does not pass on one left open.
        device->CloseFMRadio();
        form.reset();
    }
}

} // namespace
} // namespace kv::test
