// SPDX-License-Identifier: MIT
// The window under the locale this process was started with, its language installed as the
// program's main() installs it, with a private session bus for its media controls. ctest starts it
// once per locale (LANG, LC_ALL, LANGUAGE as the case sets them) with the language the window must
// then speak: --expect=ru, en or de.
//
// Every text is read off the window as it shows it, and each one has to fit the place the window
// was laid out for, with the texts of every state (muted or not, pilot tone or none).

#include "app/entry.h"
#include "app/flow_group.h"
#include "app/platform/instance_lock.h"
#include "app/window_language.h"
#include "tests/app/window_fixture.h"
#include "tests/support/private_bus.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

// Failures show the texts as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace kv::test {
namespace {

// What the window says in one language. The Russian texts are the window's own, as written.
struct Texts {
    const char* closed_frequency;
    const char* mute;
    const char* unmute;
    const char* pilot_yes;
    const char* pilot_no;
    const char* ps_caption;
    const char* rt_caption;
    const char* stereo;
    const char* signal_caption;
    const char* snr_caption;
    const char* blend_caption;
    const char* pilot_caption;
    const char* hide;
    const char* show;
    const char* exit;
    const char* caption;
    const char* already_running;
    const char* cannot_save; // %1: the file
    const char* station_tip; // the PS field's tool tip for the station below
    const char* item_tip;    // the RT field's tool tip for its item
    const char* copy;        // Qt's own: a field's context menu
    const char* traffic;     // the tray item, and the RT field during an announcement
    const char* alarm;       // the RT field during the alarm
    const char* no_traffic;  // the PS field's tool tip, first line, for a station without TP
};

const Texts kRussian{
    " N/A",
    "Mute",
    "Unmute",
    "ДА",
    "НЕТ",
    "PS :",
    "RT :",
    "STEREO",
    "Сила сигнала :",
    "Сигнал/Шум :",
    "Стерео :",
    "Пилот-тон :",
    "Спрятать",
    "Показать",
    "Выход",
    "Ошибка!",
    "Программа Roadelle Radio уже запущена!",
    "Не удалось сохранить файл %1!",
    "PI: D3E5\nСтрана: Germany (DE)",
    "Исполнитель: Deep Purple\nНазвание: Highway Star",
    "&Копировать",
    "Дорожные сообщения",
    "Тревога",
    "Нет дорожных сообщений",
};

const Texts kEnglish{
    " N/A",
    "Mute",
    "Unmute",
    "YES",
    "NO",
    "PS :",
    "RT :",
    "STEREO",
    "Signal strength :",
    "Signal/Noise :",
    "Stereo :",
    "Pilot tone :",
    "Hide",
    "Show",
    "Exit",
    "Error!",
    "Roadelle Radio is already running!",
    "Could not save the file %1!",
    "PI: D3E5\nCountry: Germany (DE)",
    "Artist: Deep Purple\nTitle: Highway Star",
    "&Copy",
    "Traffic news",
    "Alarm",
    "No traffic programme",
};

const Texts kGerman{
    " N/A",
    "Ton aus",
    "Ton an",
    "JA",
    "NEIN",
    "PS :",
    "RT :",
    "STEREO",
    "Signalstärke :",
    "Signal/Rausch :",
    "Stereo :",
    "Pilotton :",
    "Ausblenden",
    "Anzeigen",
    "Beenden",
    "Fehler!",
    "Roadelle Radio läuft bereits!",
    "Die Datei %1 konnte nicht gespeichert werden!",
    "PI: D3E5\nLand: Germany (DE)",
    "Interpret: Deep Purple\nTitel: Highway Star",
    "&Kopieren",
    "Verkehrsfunk",
    "Alarm",
    "Kein Verkehrsfunk",
};

const Texts* g_expected = nullptr;
const PrivateBus* g_session_bus = nullptr;

// The width a field gives its text: inside the frame, less the margins and the line edit's own
// two pixels a side.
int text_room(const QLineEdit* field) {
    QStyleOptionFrame option;
    option.initFrom(field);
    option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
    const QRect contents =
        field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    const QMargins margins = field->textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * 2;
}

int text_room(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
}

template <typename Widget> void expect_fits(const Widget* w, const QString& text) {
    EXPECT_LE(w->fontMetrics().horizontalAdvance(text), text_room(w))
        << '"' << text.toStdString() << "\" in " << w->objectName().toStdString();
}

class TranslatedWindow : public WindowFixture {
  protected:
    const Texts& want = *g_expected;
};

TEST_F(TranslatedWindow, ShowsItsTextsInTheLanguageAndEachFitsItsPlace) {
    auto& w = make_window();
    ASSERT_FALSE(device->opened);
    EXPECT_EQ(w.freq_maskedTextBox->text(), want.closed_frequency);
    EXPECT_EQ(w.mute_button->text(), want.mute);
    EXPECT_EQ(w.stereo_pilot_textBox->text(), want.pilot_no);
    EXPECT_EQ(w.label4->text(), want.ps_caption);
    EXPECT_EQ(w.label5->text(), want.rt_caption);
    EXPECT_EQ(w.soft_stereo_label->text(), want.stereo);
    EXPECT_EQ(w.rssi_label->text(), want.signal_caption);
    EXPECT_EQ(w.snr_label->text(), want.snr_caption);
    EXPECT_EQ(w.blend_label->text(), want.blend_caption);
    EXPECT_EQ(w.stereo_pilot_label->text(), want.pilot_caption);
    EXPECT_EQ(w.show_hide_ToolStripMenuItem->text(), want.hide);
    EXPECT_EQ(w.exit_ToolStripMenuItem->text(), want.exit);
    EXPECT_EQ(w.traffic_ToolStripMenuItem->text(), want.traffic);
    EXPECT_EQ(w.traffic_text(), want.traffic);
    EXPECT_EQ(w.alarm_text(), want.alarm);
    EXPECT_EQ(w.no_traffic_programme_text(), want.no_traffic);
    // Qt's own texts of its controls, from the system's Qt translations (qt6-translations-l10n).
    const std::unique_ptr<QMenu> menu(w.radiotext_textBox->createStandardContextMenu());
    QStringList items;
    for (const QAction* a : menu->actions()) items << a->text();
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const QString& t) {
        return t.startsWith(want.copy);
    })) << items.join(" | ").toStdString();
    // The texts that are data stay as they are.
    EXPECT_EQ(w.radio_notifyIcon->toolTip(), "Roadelle Radio");
    EXPECT_EQ(w.windowTitle(), "Roadelle Radio v1.13");

    // Every state's text, as the window has it, in its field or on its button.
    expect_fits(w.freq_maskedTextBox, w.freq_maskedTextBox->text());
    expect_fits(w.mute_button, app::Form1::mute_text());
    expect_fits(w.mute_button, app::Form1::unmute_text());
    expect_fits(w.stereo_pilot_textBox, app::Form1::pilot_yes_text());
    expect_fits(w.stereo_pilot_textBox, app::Form1::pilot_no_text());
    expect_fits(w.radiotext_textBox, w.traffic_text());
    expect_fits(w.radiotext_textBox, w.alarm_text());
    // The captions: the wide column's end before their fields; the PS and RT row and the STEREO
    // label within the normal layout's client area.
    for (auto [label, field] : {std::pair{w.rssi_label, w.RSSI_textBox},
                                {w.snr_label, w.snr_textBox},
                                {w.blend_label, w.stereo_textBox},
                                {w.stereo_pilot_label, w.stereo_pilot_textBox}}) {
        EXPECT_LT(label->geometry().right(), field->geometry().left())
            << label->text().toStdString();
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    }
    const QRect normal_area(0, 0, app::Form1::kClientWidth, app::Form1::kClientHeight);
    EXPECT_TRUE(normal_area.contains(w.soft_stereo_label->geometry()));
    EXPECT_TRUE(normal_area.contains(
        w.radiotext_textBox->geometry().translated(w.flowLayoutPanel1->pos())));

    // The tray menu's first item says which way it switches.
    w.show();
    w.show_or_hide();
    EXPECT_EQ(w.show_hide_ToolStripMenuItem->text(), want.show);
    w.show_or_hide();
    EXPECT_EQ(w.show_hide_ToolStripMenuItem->text(), want.hide);
}

TEST_F(TranslatedWindow, MutesAndUnmutesByItsOwnTexts) {
    auto& w = make_window();
    open_by_tick();
    w.radio_data_timer_Tick();
    EXPECT_EQ(w.mute_button->text(), want.mute);
    QTest::mouseClick(w.mute_button, Qt::LeftButton);
    EXPECT_TRUE(device->muted);
    EXPECT_EQ(w.mute_button->text(), want.unmute);
    QTest::mouseClick(w.mute_button, Qt::LeftButton);
    EXPECT_FALSE(device->muted);
    EXPECT_EQ(w.mute_button->text(), want.mute);

    // The pilot tone's field, live.
    device->radio_data.stereo = true;
    w.radio_data_timer_Tick();
    EXPECT_EQ(w.stereo_pilot_textBox->text(), want.pilot_yes);
}

// The media controls read the mute state off the button, and set it through it, in any language.
TEST_F(TranslatedWindow, TheMediaControlsKnowTheMuteStateByTheTranslatedTexts) {
    if (!g_session_bus || g_session_bus->address().empty())
        GTEST_SKIP() << "dbus-daemon could not be started";
    auto p = test_platform();
    p.media_controls = true;
    auto& w = make_window(std::move(p));
    open_by_tick();
    w.radio_data_timer_Tick();
    QDBusConnection client = QDBusConnection::connectToBus(
        QString::fromStdString(g_session_bus->address()), QStringLiteral("media-client"));
    const auto call = [&](const QString& interface, const QString& method, QVariantList args) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QStringLiteral("org.mpris.MediaPlayer2.roadelle_radio"),
            QStringLiteral("/org/mpris/MediaPlayer2"), interface, method);
        m.setArguments(args);
        QDBusPendingCall pending = client.asyncCall(m);
        pump_until([&] { return pending.isFinished(); });
        return pending.reply();
    };
    const QString player = QStringLiteral("org.mpris.MediaPlayer2.Player");
    const auto status = [&] {
        return call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                    {player, QStringLiteral("PlaybackStatus")})
            .arguments()
            .value(0)
            .value<QDBusVariant>()
            .variant()
            .toString();
    };
    EXPECT_EQ(status(), "Playing");
    QTest::mouseClick(w.mute_button, Qt::LeftButton);
    EXPECT_EQ(status(), "Paused");
    call(player, QStringLiteral("Play"), {});
    EXPECT_FALSE(device->muted);
    EXPECT_EQ(w.mute_button->text(), want.mute);
    call(player, QStringLiteral("Pause"), {});
    EXPECT_TRUE(device->muted);
    EXPECT_EQ(w.mute_button->text(), want.unmute);
    form.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("media-client"));
}

TEST_F(TranslatedWindow, ToolTipsNameTheStationInTheLanguage) {
    auto& w = make_window();
    open_by_tick();
    rds::StationRecord record;
    record.pi = 0xD3E5;
    record.ecc = 0xE0;
    record.rt_plus.item_running = true;
    record.rt_plus.title = "Highway Star";
    record.rt_plus.artist = "Deep Purple";
    device->radio_data.set_station(record);
    w.radio_data_timer_Tick();
    EXPECT_EQ(w.program_service_textBox->toolTip(), want.station_tip);
    EXPECT_EQ(w.radiotext_textBox->toolTip(), want.item_tip);
}

TEST_F(TranslatedWindow, MessageBoxesSpeakTheLanguage) {
    // A save that fails: config.ini is a folder that is not empty.
    auto& w = make_window();
    std::filesystem::create_directory(config_path());
    std::ofstream(config_path() + "/keep") << "x";
    w.save_radio_stations();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first,
              QString::fromUtf8(want.cannot_save).arg(QString::fromStdString(config_path())));
    EXPECT_EQ(messages[0].second, want.caption);
    form.reset();

    // A second copy: the program's own message box.
    TempDir dir;
    const std::string lock_path = dir.file("roadelle-radio.lock");
    auto running = app::platform::InstanceLock::acquire(lock_path);
    QString text, caption;
    QTimer::singleShot(0, [&] {
        pump_until([] { return QApplication::activeModalWidget() != nullptr; });
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        caption = box->windowTitle();
        box->accept();
    });
    EXPECT_EQ(app::run_radio_window({*device, radio_stat_deque, radio_stations, &ini_file},
                                    lock_path, test_platform()),
              0);
    EXPECT_EQ(text, want.already_running);
    EXPECT_EQ(caption, want.caption);
}

} // namespace
} // namespace kv::test

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
    // The media controls' session bus, private; no system bus (no power notices are asked for).
    kv::test::PrivateBus session_bus("session");
    session_bus.export_as("DBUS_SESSION_BUS_ADDRESS");
    kv::test::g_session_bus = &session_bus;
    ::testing::InitGoogleTest(&argc, argv);
    const char* expect = nullptr;
    for (int k = 1; k < argc; ++k)
        if (std::strncmp(argv[k], "--expect=", 9) == 0) expect = argv[k] + 9;
    if (!expect) {
        std::fprintf(stderr, "usage: %s --expect=ru|en|de\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    // As the program's main() does.
    const kv::app::WindowTranslation translation(kv::app::WindowTranslation::system_language());
    if (!translation.error().isEmpty()) {
        std::fprintf(stderr, "%s\n", translation.error().toLocal8Bit().constData());
        return 1;
    }
    const QString code = kv::app::language_code(translation.language());
    std::printf("the window's language: %s (the locale's languages: %s)\n", qPrintable(code),
                qPrintable(QLocale::system().uiLanguages().join(QLatin1Char(','))));
    if (code != QLatin1String(expect)) {
        std::fprintf(stderr, "the locale gave the window %s, not %s\n", qPrintable(code), expect);
        return 1;
    }
    kv::test::g_expected = code == QLatin1String("en")   ? &kv::test::kEnglish
                           : code == QLatin1String("de") ? &kv::test::kGerman
                                                         : &kv::test::kRussian;
    return RUN_ALL_TESTS();
}
