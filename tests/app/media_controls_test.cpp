// SPDX-License-Identifier: MIT
// The media controls (MPRIS) on the private session bus: a connection of its own, as a desktop's
// media applet has, reads the properties, calls the methods and hears PropertiesChanged from the
// window on the in-process emulated tuner.

#include "app/platform/mpris_service.h"
#include "rds/pty_table.h"
#include "tests/app/window_fixture.h"
#include "tests/support/private_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrl>

#include <fstream>

namespace kv::test {

// Drives the window's media player object over D-Bus from a second connection in the same process
// and checks replies, window state and announced changes. A test builds the window through the
// fixture and then a MediaClient, whose calls go out through the bus while the event loop is
// pumped so that the window can answer. Property reads are compared with the emulated tuner's
// state, and PropertiesChanged signals gather in the client's ChangeRecorder, mostly after a timer
// tick. The bus comes from this shared pointer, which may be null or carry an empty address, so it
// is checked before a client is built.
extern const PrivateBus* g_session_bus;

namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.roadelle_radio");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// What a Metadata value carries, in plain Qt types.
QVariantMap plain_map(const QVariant& v) {
    // Qt leaves a string-to-variant map inside a message as an undecoded QDBusArgument, so toMap()
    // alone would give an empty map. The other branch takes a map that is already decoded, and
    // anything that is not a map ends up empty.
    if (v.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    return v.toMap();
}

// The PropertiesChanged signals of the player, as heard.
class ChangeRecorder : public QObject {
    Q_OBJECT
  public:
    std::vector<QVariantMap> changes;

  public slots:
    // The name and parameter types must match the SLOT string in MediaClient, because the
    // connection is made by text and a mismatch shows only at run time. The same signal can come
    // for the root interface on this path, so the first argument is what filters it.
    void PropertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList&) {
        if (interface == kPlayer) changes.push_back(changed);
    }
};

// A client of the player on a connection of its own.
class MediaClient {
  public:
    // Qt keeps connections by name, and a second connectToBus with "media-client" would return the
    // first one. Only one MediaClient may therefore live at a time. The recorder is connected
    // here, so changes announced before the client exists are not recorded.
    MediaClient()
        : bus_(QDBusConnection::connectToBus(QString::fromStdString(g_session_bus->address()),
                                             QStringLiteral("media-client"))) {
        bus_.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), &recorder,
                     SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
    }
    // This drops the name from Qt's registry; the connection itself closes when bus_, the last
    // reference held here, is destroyed after this body. Without it the next test's client would
    // get this same connection back.
    ~MediaClient() { QDBusConnection::disconnectFromBus(QStringLiteral("media-client")); }
    MediaClient(const MediaClient&) = delete;
    MediaClient& operator=(const MediaClient&) = delete;

    bool connected() const { return bus_.isConnected(); }
    // This question goes to the bus daemon and not to the window, so it can block without pumping.
    // A failed query reads as false.
    bool owned() { return bus_.interface()->isServiceRegistered(kService).value(); }

    // Calls a method and lets the window's side answer meanwhile; the reply.
    QDBusMessage call(const QString& interface, const QString& method, QVariantList args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, interface, method);
        m.setArguments(args);
        // The player answers from this same thread. A blocking call would keep the window from
        // ever handling the request and would end in a timeout, hence the asynchronous call and
        // the pumping below.
        QDBusPendingCall pending = bus_.asyncCall(m);
        pump_until([&] { return pending.isFinished(); });
        // If the wait ended without an answer, this is an invalid message, and a refused call
        // gives an error message. Callers that compare the type with ReplyMessage treat both as
        // failure.
        return pending.reply();
    }
    QVariant get(const QString& interface, const QString& name) {
        // Get replies with one variant, which Qt hands over as a QDBusVariant to unwrap. An error
        // reply without that value gives an invalid QVariant, so a failed read shows up as a wrong
        // value in the caller's comparison.
        const QDBusMessage reply = call(kProperties, QStringLiteral("Get"), {interface, name});
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QVariantMap get_all(const QString& interface) {
        const QDBusMessage reply = call(kProperties, QStringLiteral("GetAll"), {interface});
        return plain_map(reply.arguments().value(0));
    }
    QVariantMap metadata() { return plain_map(get(kPlayer, QStringLiteral("Metadata"))); }
    QString status() { return get(kPlayer, QStringLiteral("PlaybackStatus")).toString(); }
    bool set(const QString& name, const QVariant& value) {
        // The value has to be wrapped in QDBusVariant to travel as a D-Bus variant. A bare double
        // would give the call a different signature from the one Set has.
        return call(kProperties, QStringLiteral("Set"),
                    {kPlayer, name, QVariant::fromValue(QDBusVariant(value))})
                   .type() == QDBusMessage::ReplyMessage;
    }
    bool player(const QString& method) {
        return call(kPlayer, method).type() == QDBusMessage::ReplyMessage;
    }

    ChangeRecorder recorder;

  private:
    QDBusConnection bus_;
};

class MediaControls : public WindowFixture {
  protected:
    void SetUp() override {
        // The null test comes first so that address() is not called without a bus. A skip in SetUp
        // keeps the test body from running, so the bodies can build a MediaClient without checking
        // again.
        if (!g_session_bus || g_session_bus->address().empty())
            GTEST_SKIP() << "dbus-daemon could not be started";
    }
    app::Form1& make_media_window(std::string art_file = {}) {
        auto p = test_platform();
        p.media_controls = true;
        p.media_art_file = std::move(art_file);
        return make_window(std::move(p));
    }
    // One refresh with the receiver's news of the last 100 ms.
    void refresh() {
        // The order matters: the clock moves first, the device then takes in what arrived during
        // that time, and the tick passes it on to the window. Tests that write radio_data by hand
        // call the tick alone.
        tuner_clock.advance(std::chrono::milliseconds(100));
        device->update_radio_data();
        form->radio_data_timer_Tick();
    }
};

TEST_F(MediaControls, TheNameIsOwnedWhileTheWindowLives) {
    make_media_window();
    MediaClient client;
    ASSERT_TRUE(client.connected());
    EXPECT_TRUE(client.owned());
    form.reset();
    // Ownership is asked again on each round, since the release has to reach the daemon before the
    // answer changes.
    EXPECT_TRUE(pump_until([&] { return !client.owned(); }));
}

TEST_F(MediaControls, FixedPropertiesOfBothInterfaces) {
    make_media_window();
    MediaClient client;
    struct Case {
        QString interface;
        const char* name;
        QVariant want;
    };
    // The three rates are equal because playback speed is fixed, and CanSeek is false alongside a
    // position that stays at 0.
    const Case cases[] = {
        {kRoot, "Identity", QStringLiteral("Roadelle Radio")},
        {kRoot, "DesktopEntry", QStringLiteral("org.roadelle.RoadelleRadio")},
        {kRoot, "CanQuit", true},
        {kRoot, "CanRaise", true},
        {kRoot, "HasTrackList", false},
        {kRoot, "SupportedUriSchemes", QStringList()},
        {kRoot, "SupportedMimeTypes", QStringList()},
        {kPlayer, "CanGoNext", true},
        {kPlayer, "CanGoPrevious", true},
        {kPlayer, "CanPlay", true},
        {kPlayer, "CanPause", true},
        {kPlayer, "CanControl", true},
        {kPlayer, "CanSeek", false},
        {kPlayer, "Rate", 1.0},
        {kPlayer, "MinimumRate", 1.0},
        {kPlayer, "MaximumRate", 1.0},
        {kPlayer, "Position", qlonglong{0}},
    };
    for (const Case& c : cases) {
        const QVariant got = client.get(c.interface, QString::fromLatin1(c.name));
        if (c.want.metaType() == QMetaType::fromType<QStringList>())
            EXPECT_EQ(got.toStringList(), c.want.toStringList()) << c.name;
        else
            EXPECT_EQ(got, c.want) << c.name;
    }
    // GetAll names every property of the player, as media applets read them.
    const QVariantMap all = client.get_all(kPlayer);
    for (const char* name :
         {"PlaybackStatus", "Metadata", "Volume", "Position", "Rate", "MinimumRate", "MaximumRate",
          "CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek", "CanControl"})
        EXPECT_TRUE(all.contains(QString::fromLatin1(name))) << name;
}

TEST_F(MediaControls, PlaybackStatusFollowsTheRadioAndTheMuteButton) {
    auto& w = make_media_window();
    MediaClient client;
    // The radio has not been opened yet, so there is no station to name and the track id is the
    // NoTrack path.
    EXPECT_EQ(client.status(), "Stopped");
    EXPECT_EQ(client.metadata().value("mpris:trackid").value<QDBusObjectPath>().path(),
              "/org/mpris/MediaPlayer2/TrackList/NoTrack");
    // Pausing a closed radio does nothing, as the Mute button does nothing then.
    EXPECT_TRUE(client.player("Pause"));
    EXPECT_EQ(w.mute_button->text(), "Mute");

    open_by_tick();
    EXPECT_EQ(client.status(), "Playing");
    struct Step {
        const char* method;
        const char* status;
        const char* button;
    };
    // The steps build on each other. The doubled Pause and Play show that neither is a toggle,
    // while PlayPause goes from Playing to Paused and back. Stop only mutes: the radio stays open,
    // so the status is Paused and not Stopped.
    const Step steps[] = {
        {"Pause", "Paused", "Unmute"},     {"Pause", "Paused", "Unmute"},
        {"Play", "Playing", "Mute"},       {"Play", "Playing", "Mute"},
        {"PlayPause", "Paused", "Unmute"}, {"PlayPause", "Playing", "Mute"},
        {"Stop", "Paused", "Unmute"},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(client.player(QString::fromLatin1(s.method))) << s.method;
        EXPECT_EQ(client.status(), s.status) << s.method;
        EXPECT_EQ(w.mute_button->text(), s.button) << s.method;
        EXPECT_EQ(device->muted, QString::fromLatin1(s.button) == "Unmute") << s.method;
    }

    // Stopped means a closed radio. The last step left the status at Paused, and closing the
    // device has to override that.
    device->CloseFMRadio();
    w.radio_data_timer_Tick();
    EXPECT_EQ(client.status(), "Stopped");
}

TEST_F(MediaControls, MetadataNamesTheStationThroughTheCodePage) {
    TempDir art_dir;
    const std::string art = art_dir.file("radio.svg");
    std::ofstream(art) << "<svg/>";
    make_media_window(art);
    MediaClient client;
    open_by_tick();
    // Title and artist fall back to other values while the texts are empty, so both must have
    // arrived before the metadata is read.
    ASSERT_TRUE(poll_until([&] {
        auto t = device->radio_data.texts();
        return !t.ps.empty() && !t.rt.empty();
    }));
    QVariantMap m = client.metadata();
    // The station part of the track id is the frequency in units of 10 kHz: 8790 is the 87.9 FM
    // seen in the album below.
    EXPECT_EQ(m.value("mpris:trackid").value<QDBusObjectPath>().path(),
              "/org/roadelle/RoadelleRadio/station/8790");
    // The whole radio text, not the window's 20 characters of it.
    EXPECT_EQ(m.value("xesam:title").toString(), "Roadelle FM - music for the road");
    EXPECT_EQ(m.value("xesam:artist").toStringList(), QStringList{"ROADELLE"});
    EXPECT_EQ(m.value("xesam:album").toString(), "87.9 FM");
    EXPECT_EQ(m.value("mpris:artUrl").toString(),
              QUrl::fromLocalFile(QString::fromStdString(art)).toString());

    // Cyrillic in the receiver's 8-bit code page; the radio text trimmed.
    device->radio_data.set_ps("\xD0\xC0\xC4\xC8\xCE \xC1\xCD");
    // Each byte is one letter, so the six bytes between the spaces become the six letters of the
    // expected title. They are not valid UTF-8 and must be converted before they go on the bus.
    device->radio_data.set_rt("  \xCF\xF0\xE8\xE2\xE5\xF2  ");
    m = client.metadata();
    EXPECT_EQ(m.value("xesam:title").toString(), "Привет");
    EXPECT_EQ(m.value("xesam:artist").toStringList(), QStringList{"РАДИО БН"});

    // Without a radio text the PS is the title; without either, the frequency.
    device->radio_data.set_rt("");
    // The title falls back from radio text to PS to frequency, and the artist from PS to
    // frequency. With both texts empty, title and artist are the same "87.9 FM".
    EXPECT_EQ(client.metadata().value("xesam:title").toString(), "РАДИО БН");
    device->radio_data.set_ps("");
    m = client.metadata();
    EXPECT_EQ(m.value("xesam:title").toString(), "87.9 FM");
    EXPECT_EQ(m.value("xesam:artist").toStringList(), QStringList{"87.9 FM"});
}

// While the station says a RadioText Plus item with a title runs, the item is the track; the
// programme type is the genre. The emulated station at 103.7 MHz tags its song's title.
TEST_F(MediaControls, TheRunningItemIsTheTrack) {
    auto& w = make_media_window();
    MediaClient client;
    open_by_tick();
    device->tune(10370);
    ASSERT_TRUE(poll_until([&] {
        const auto s = device->radio_data.station();
        return s.pty && s.rt_plus.item_running && !s.rt_plus.title.empty() &&
               !device->radio_data.texts().ps.empty();
    })) << "freq "
        << device->radio_data.freq << " changes " << device->radio_data.station_changes()
        << " text [" << device->radio_data.station().radio_text << "] title ["
        << device->radio_data.station().rt_plus.title << "]";
    w.radio_data_timer_Tick();
    const QString pty = QString::fromUtf8(std::string(rds::pty_name(11, rds::PtyTable::Rds)));
    QVariantMap m = client.metadata();
    EXPECT_EQ(m.value("xesam:title").toString(), "Highway Star");
    EXPECT_EQ(m.value("xesam:artist").toStringList(), QStringList{"ROCK ON"}); // no artist tag
    EXPECT_EQ(m.value("xesam:album").toString(), "ROCK ON");
    EXPECT_EQ(m.value("xesam:genre").toStringList(), QStringList{pty});

    // A new item, with an artist in the receiver's code page, is announced at the next refresh.
    client.recorder.changes.clear();
    // The whole record is copied, changed and put back, so the programme type and the running flag
    // stay as received. The copy is used again below to stop the item.
    rds::StationRecord record = device->radio_data.station();
    record.rt_plus.title = "Smoke on the Water";
    record.rt_plus.artist = "\xC4\xE8\xEF \xCF\xE5\xF0\xEF\xEB";
    device->radio_data.set_station(record);
    w.radio_data_timer_Tick();
    ASSERT_TRUE(pump_until([&] { return !client.recorder.changes.empty(); }));
    const QVariantMap announced = plain_map(client.recorder.changes.front().value("Metadata"));
    EXPECT_EQ(announced.value("xesam:title").toString(), "Smoke on the Water");
    EXPECT_EQ(announced.value("xesam:artist").toStringList(), QStringList{"Дип Перпл"});

    // Without a PS the album is the frequency; once the item stops, the metadata is as before.
    device->radio_data.set_ps("");
    w.radio_data_timer_Tick();
    EXPECT_EQ(client.metadata().value("xesam:album").toString(), "103.7 FM");
    // Only the flag changes; the record still holds "Smoke on the Water" and its artist. The title
    // going back to the full radio text shows that the flag decides, not the presence of a title.
    // The genre stays, since it comes from the programme type.
    record.rt_plus.item_running = false;
    device->radio_data.set_station(record);
    w.radio_data_timer_Tick();
    m = client.metadata();
    EXPECT_EQ(m.value("xesam:title").toString(), "Rock On 103.7 - now playing: Highway Star");
    EXPECT_EQ(m.value("xesam:artist").toStringList(), QStringList{"103.7 FM"});
    EXPECT_EQ(m.value("xesam:album").toString(), "103.7 FM");
    EXPECT_EQ(m.value("xesam:genre").toStringList(), QStringList{pty});
}

TEST_F(MediaControls, NoArtWithoutTheIconFile) {
    make_media_window(settings_dir.file("missing.svg"));
    MediaClient client;
    open_by_tick();
    // The key is left out altogether when the file does not exist, rather than sent with an empty
    // value.
    EXPECT_FALSE(client.metadata().contains("mpris:artUrl"));
}

TEST_F(MediaControls, VolumeIsTheWindowsVolume) {
    auto& w = make_media_window();
    MediaClient client;
    device->target_volume = 30;
    EXPECT_DOUBLE_EQ(client.get(kPlayer, "Volume").toDouble(), 0.3);
    struct Case {
        double written;
        std::int32_t volume;
    };
    // A written value is multiplied by 100, rounded to the nearest whole number and held within 0
    // to 100. So 0.996 becomes 99.6 and then 100, where cutting off would give 99, and 1.5 becomes
    // 150 and then 100. The closing 0.5 leaves the 50 that the text box and the settings file are
    // checked for.
    const Case cases[] = {{0.42, 42}, {1.5, 100}, {-0.2, 0}, {0.004, 0}, {0.996, 100}, {0.5, 50}};
    for (const Case& c : cases) {
        ASSERT_TRUE(client.set("Volume", c.written)) << c.written;
        EXPECT_EQ(device->target_volume, c.volume) << c.written;
    }
    // Shown by the next refresh, like a change from the buttons.
    w.radio_data_timer_Tick();
    EXPECT_EQ(w.volume_textBox->text(), "50%");
    // Written at close.
    w.close();
    std::ifstream in(config_path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("volume = 50"), std::string::npos);
}

TEST_F(MediaControls, NextAndPreviousStepThroughThePresets) {
    auto& w = make_media_window();
    radio_stations = {8790, 9030, 8790, 8790, 8790, 8790, 8790, 8790, 8790, 9520};
    MediaClient client;
    open_by_tick();
    // Eight of the ten presets hold 8790, so the frequency alone does not tell which one is
    // current. The index is set by hand to give the steps a known start: 0 to 1, back to 0, then
    // round to 9.
    w.curr_radio_station_index = 0;
    ASSERT_TRUE(client.player("Next"));
    EXPECT_EQ(w.curr_radio_station_index, 1);
    // The index has changed by the time the reply is in, but the tuner reaches the frequency
    // later, so this is polled.
    EXPECT_TRUE(poll_until([&] { return device->radio_data.freq == 9030; }));
    ASSERT_TRUE(client.player("Previous"));
    EXPECT_TRUE(poll_until([&] { return device->radio_data.freq == 8790; }));
    ASSERT_TRUE(client.player("Previous"));
    EXPECT_EQ(w.curr_radio_station_index, 9);
    EXPECT_TRUE(poll_until([&] { return device->radio_data.freq == 9520; }));
}

TEST_F(MediaControls, RaiseShowsTheWindowFromTheTray) {
    auto& w = make_media_window();
    MediaClient client;
    w.show();
    // The menu item toggles, so on a shown window it hides it. Raise must not toggle, which is why
    // it is called twice below.
    w.show_hide_ToolStripMenuItem_Click();
    ASSERT_FALSE(w.isVisible());
    ASSERT_TRUE(client.call(kRoot, "Raise").type() == QDBusMessage::ReplyMessage);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.show_hide_ToolStripMenuItem->text(), "Спрятать");
    // Raising a shown window leaves it shown.
    ASSERT_TRUE(client.call(kRoot, "Raise").type() == QDBusMessage::ReplyMessage);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MediaControls, QuitRunsTheClosingSequence) {
    auto& w = make_media_window();
    MediaClient client;
    open_by_tick();
    // The spy has to exist before Quit is sent, or a close that happens during the call would be
    // missed. The wait after the reply allows for a close that comes later.
    QSignalSpy closed(&w, &app::Form1::closed);
    ASSERT_TRUE(client.call(kRoot, "Quit").type() == QDBusMessage::ReplyMessage);
    EXPECT_TRUE(pump_until([&] { return closed.count() == 1; }));
    EXPECT_FALSE(device->opened);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(config_path())));
}

TEST_F(MediaControls, ChangesAreAnnouncedOncePerRefresh) {
    auto& w = make_media_window();
    MediaClient client;
    open_by_tick();
    refresh();
    ASSERT_TRUE(pump_until([&] { return !client.recorder.changes.empty(); }));
    // Opening: the status and the station.
    EXPECT_EQ(client.recorder.changes.front().value("PlaybackStatus").toString(), "Playing");
    EXPECT_TRUE(client.recorder.changes.front().contains("Metadata"));
    client.recorder.changes.clear();

    // A refresh without news says nothing: the next signal is the volume's alone.
    w.radio_data_timer_Tick();
    device->target_volume = 40;
    w.radio_data_timer_Tick();
    ASSERT_TRUE(pump_until([&] { return !client.recorder.changes.empty(); }));
    // The whole key list is compared, so a status or metadata entry sent along with the volume
    // would fail here.
    EXPECT_EQ(client.recorder.changes.front().keys(), QStringList{"Volume"});
    EXPECT_DOUBLE_EQ(client.recorder.changes.front().value("Volume").toDouble(), 0.4);
    client.recorder.changes.clear();

    // Mute, volume and a new PS between two refreshes: one signal with all three.
    ASSERT_TRUE(client.player("Pause"));
    // Pause and Set take effect at once but are not announced by themselves; they wait for the
    // next tick and go out together with the new PS.
    ASSERT_TRUE(client.set("Volume", 0.7));
    device->radio_data.set_ps("KELVO FM");
    w.radio_data_timer_Tick();
    w.radio_data_timer_Tick();
    device->target_volume = 10; // a marker after them
    w.radio_data_timer_Tick();
    // Silence cannot be waited for, so the volume of 10 serves as an end mark. If the second tick
    // had sent anything, that signal would stand at index 1 in place of the mark.
    ASSERT_TRUE(pump_until([&] { return client.recorder.changes.size() >= 2; }));
    // This refers into the recorder's vector, so the event loop must not run while it is in use:
    // another signal could make the vector grow and move its elements.
    const QVariantMap& first = client.recorder.changes[0];
    EXPECT_EQ(first.value("PlaybackStatus").toString(), "Paused");
    EXPECT_DOUBLE_EQ(first.value("Volume").toDouble(), 0.7);
    EXPECT_EQ(plain_map(first.value("Metadata")).value("xesam:artist").toStringList(),
              QStringList{"KELVO FM"});
    EXPECT_EQ(client.recorder.changes[1].keys(), QStringList{"Volume"});
}

// Without a session bus, or with the name held by another program, the window runs without
// media controls.
TEST(MprisService, NoBusOrATakenNameGivesNone) {
    // This is the platform's set of callbacks, not the fixture of the same name above.
    app::platform::MediaControls controls;
    controls.state = [] { return app::platform::MediaState{}; };
    {
        // The inner block destroys this connection object before its name is dropped, so no
        // reference to the failed connection is left.
        QDBusConnection nowhere = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/kelvo-no-bus"), QStringLiteral("nowhere"));
        EXPECT_EQ(app::platform::MprisService::start(nowhere, controls, {}), nullptr);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    // A plain return, because the half that needs no bus has already been checked.
    if (!g_session_bus || g_session_bus->address().empty()) return;
    QDBusConnection other = QDBusConnection::connectToBus(
        QString::fromStdString(g_session_bus->address()), QStringLiteral("other-player"));
    ASSERT_TRUE(other.registerService(kService));
    // The name is held by a different connection, so start cannot become its owner and must give
    // up. This relies on sessionBus() leading to the same bus as g_session_bus.
    EXPECT_EQ(app::platform::MprisService::start(QDBusConnection::sessionBus(), controls, {}),
              nullptr);
    QDBusConnection::disconnectFromBus(QStringLiteral("other-player"));
}

} // namespace
} // namespace kv::test

#include "media_controls_test.moc"
