// SPDX-License-Identifier: MIT
// Traffic announcements on the window, with the in-process emulated tuner and media players of the
// test's own on the private session bus: one that plays, one paused before, one that refuses to
// pause and one that leaves the bus in the middle, beside the radio's own player.

#include "app/platform/mpris_players.h"
#include "rds/traffic.h"
#include "tests/app/window_fixture.h"
#include "tests/support/private_bus.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <fstream>
#include <sstream>

namespace kv::test {

// The window, its decisions and its D-Bus calls run together here against an emulated tuner, whose
// model the tests change to start and end announcements. tick() moves simulated time by 100 ms and
// runs one refresh, while the replies of the fake players arrive in real time and are waited for
// separately. A test opens the window, adds players, switches a flag in the model and then
// compares the players' counters with the device's volume, mute and frequency. The fixtures
// further down replace the band with one whose TA flickers and one with linked stations.
extern const PrivateBus* g_session_bus;

namespace {

using namespace std::chrono_literals;

// A media player on a connection and a thread of its own, as another program on the desktop is:
// it answers also while the window's thread waits for it.
class FakePlayer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
  public:
    FakePlayer(const QString& name, const QString& status, bool refuses_pause = false)
        : connection_name_(QStringLiteral("fake-player-") + name),
          playing_(status == QStringLiteral("Playing")), refuses_pause_(refuses_pause) {
        // The object moves to its own thread before anything is invoked on it. The blocking call
        // below then runs there and returns when the name is on the bus; without the move it would
        // wait for its own thread and never return.
        moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            this,
            [this, name] {
                // The connection has a name of its own, so each player is a separate peer on the
                // bus with its own unique address. The object is registered before the service
                // name, so whoever sees the name can already call it.
                auto bus = QDBusConnection::connectToBus(
                    QString::fromStdString(g_session_bus->address()), connection_name_);
                bus.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), this,
                                   QDBusConnection::ExportAllSlots |
                                       QDBusConnection::ExportAllProperties);
                registered_ = bus.registerService(app::platform::MprisPlayers::kPrefix + name);
            },
            Qt::BlockingQueuedConnection);
    }
    ~FakePlayer() override {
        // Leaving comes first because it is a blocking call into the thread and needs its event
        // loop. After quit() nobody would answer it. wait() then makes sure the thread has ended
        // before the QThread member is destroyed.
        leave();
        thread_.quit();
        thread_.wait();
    }
    FakePlayer(const FakePlayer&) = delete;
    FakePlayer& operator=(const FakePlayer&) = delete;

    bool registered() const { return registered_; }
    // Called on the player's thread for a D-Bus property read and on the test's thread by the
    // checks, which is why playing_ is atomic.
    QString playback_status() const {
        return playing_ ? QStringLiteral("Playing") : QStringLiteral("Paused");
    }
    // Leaves the bus, as a player that quits does.
    void leave() {
        QMetaObject::invokeMethod(
            this, [this] { QDBusConnection::disconnectFromBus(connection_name_); },
            Qt::BlockingQueuedConnection);
    }

    // Counted on the player's thread and read by the test, and counted even when the pause is
    // refused, so a test can tell a player that was not asked from one that said no.
    std::atomic<int> pauses{0};
    std::atomic<int> plays{0};

  public slots:
    void Pause() {
        ++pauses;
        if (refuses_pause_) {
            // The caller gets a D-Bus error in place of the normal reply, and playing_ stays true,
            // so the player still reports "Playing" afterwards.
            sendErrorReply(QDBusError::NotSupported, QStringLiteral("this stream cannot pause"));
            return;
        }
        playing_ = false;
    }
    void Play() {
        ++plays;
        playing_ = true;
    }

  private:
    QThread thread_;
    QString connection_name_;
    std::atomic<bool> playing_;
    bool refuses_pause_;
    // A plain bool is enough: it is written once, inside the blocking call of the constructor,
    // which returns after the write.
    bool registered_ = false;
};

class TrafficWindow : public WindowFixture {
  protected:
    explicit TrafficWindow(sim::TunerOptions options = {}) : WindowFixture(std::move(options)) {}
    void SetUp() override {
        // The pointer is tested before the address is read. A skip in SetUp() also keeps the
        // test's body from running, so the bodies can count on a bus.
        if (!g_session_bus || g_session_bus->address().empty())
            GTEST_SKIP() << "dbus-daemon could not be started";
    }

    // The window with traffic on, the volume at 30 and the radio open on the band's first station
    // (with TP), with its flags received.
    app::Form1& open_window(const std::string& options = "traffic = 1\nvolume = 30\n") {
        // The stream is a temporary and is closed at the end of this statement, so the options are
        // on disk before make_window() creates the window that reads them.
        std::ofstream(config_path()) << "[options]\n" << options;
        auto p = test_platform();
        p.media_controls = true; // the radio's own player, which must not be paused
        auto& w = make_window(std::move(p));
        open_by_tick();
        // Without TP a TA starts nothing, so the tests wait for it here. EXPECT is used because an
        // ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(tick_until([&] { return station().tp == true; }));
        return w;
    }
    rds::StationRecord station() const { return device->radio_data.station(); }

    // One status refresh 100 ms on, with the window's D-Bus calls answered meanwhile.
    void tick() {
        // Both clocks move by the same amount, and the device takes in its radio data before the
        // window's timer handler runs, so the window looks at what has arrived up to this moment.
        tuner_clock.advance(100ms);
        clock.advance(100ms);
        device->update_radio_data();
        form->radio_data_timer_Tick();
        QApplication::processEvents();
    }
    // Refreshes until `done` holds, at most `limit` of the tuner's time.
    bool tick_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        // The condition is tested before a tick, so nothing advances if it holds already. The
        // default 5 s allow at most 50 refreshes.
        for (auto t = 0ms; t < limit && !done(); t += 100ms) tick();
        return done();
    }
    // Until every call to the players has been answered.
    bool players_answered() {
        return pump_until([&] { return form->other_players->calls_out() == 0; });
    }
    bool playing() const { return form->traffic_decisions.playing() != app::Announcement::None; }
    void announce(bool on) {
        ASSERT_TRUE(model.set_traffic_announcement(8790, on));
        // The flag is set in the tuner's model and has to travel as RDS data to the window, hence
        // the wait for the decisions to follow. The players are waited for last, so their counters
        // are settled when a test reads them.
        ASSERT_TRUE(tick_until([&] { return playing() == on; }));
        ASSERT_TRUE(players_answered());
    }
};

TEST_F(TrafficWindow, AnAnnouncementPausesThePlayingPlayersRaisesTheRadioAndGivesAllBack) {
    auto& w = open_window();
    // The click comes before the announcement, so the radio has a mute to lift and to restore. The
    // button names what a click would do: "Mute" means that the radio is sounding now.
    w.mute_button_Click(); // the user listens to the music, the radio muted
    FakePlayer music(QStringLiteral("music"), QStringLiteral("Playing"));
    FakePlayer paused(QStringLiteral("paused"), QStringLiteral("Paused"));
    FakePlayer refuser(QStringLiteral("refuser"), QStringLiteral("Playing"), true);
    FakePlayer leaver(QStringLiteral("leaver"), QStringLiteral("Playing"));
    for (auto* p : {&music, &paused, &refuser, &leaver}) ASSERT_TRUE(p->registered());

    announce(true);
    EXPECT_EQ(music.playback_status(), "Paused");
    EXPECT_EQ(paused.pauses, 0) << "a player paused before is not asked";
    EXPECT_EQ(refuser.pauses, 1);
    EXPECT_EQ(leaver.playback_status(), "Paused");
    EXPECT_EQ(w.mute_button->text(), "Mute") << "the radio is unmuted for it";
    EXPECT_FALSE(device->muted);
    EXPECT_EQ(device->target_volume, 70);
    EXPECT_EQ(w.radiotext_textBox->text(), "Дорожные сообщения");
    EXPECT_TRUE(device->af_paused);

    // It goes while it is paused by the radio, so at the end there is nobody left to play again,
    // and this must not hold up the others.
    leaver.leave();
    announce(false);
    EXPECT_EQ(music.playback_status(), "Playing");
    EXPECT_EQ(music.plays, 1);
    EXPECT_EQ(paused.plays, 0);
    EXPECT_EQ(paused.playback_status(), "Paused");
    EXPECT_EQ(refuser.plays, 0) << "it did not pause, so it is not played again";
    EXPECT_EQ(leaver.plays, 0);
    EXPECT_EQ(w.mute_button->text(), "Unmute") << "muted again, as it was";
    EXPECT_TRUE(device->muted);
    EXPECT_EQ(device->target_volume, 30);
    EXPECT_FALSE(device->af_paused);
    // The station's own text comes back only as it is received again, so it is waited for and not
    // expected at once.
    EXPECT_TRUE(tick_until([&] { return w.radiotext_textBox->text().startsWith("Roadelle"); }));
}

TEST_F(TrafficWindow, TheUserEndsItEarlyByTheMuteButtonOrTheTrayItem) {
    struct Case {
        const char* how;
        std::function<void(app::Form1&)> end;
        bool muted_after;
        bool traffic_after;
    };
    const Case cases[] = {
        {"mute button", [](app::Form1& w) { w.mute_button_Click(); }, true, true},
        {"tray item", [](app::Form1& w) { w.traffic_ToolStripMenuItem->trigger(); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto& w = open_window();
        FakePlayer music(QStringLiteral("music"), QStringLiteral("Playing"));
        announce(true);
        ASSERT_EQ(music.pauses, 1);
        c.end(w);
        // No tick has run since the click, so the end must come from the handler itself and not
        // from the next refresh.
        EXPECT_FALSE(playing());
        ASSERT_TRUE(players_answered());
        EXPECT_EQ(music.plays, 1);
        EXPECT_EQ(device->target_volume, 30);
        EXPECT_EQ(device->muted, c.muted_after);
        EXPECT_EQ(w.traffic_enabled, c.traffic_after);
        EXPECT_EQ(w.traffic_ToolStripMenuItem->isChecked(), c.traffic_after);
        // The same announcement goes on on air, and does not start again.
        for (int k = 0; k < 30; ++k) tick();
        EXPECT_FALSE(playing());
        EXPECT_EQ(music.pauses, 1);
        // The model, the device and the settings are shared by both rounds, so each is put back
        // before the next window opens. form.reset() destroys the window that `w` refers to, and
        // `w` must not be used after it.
        ASSERT_TRUE(model.set_traffic_announcement(8790, false));
        form.reset();
        device->CloseFMRadio();
        ini_file.Reset();
    }
}

TEST_F(TrafficWindow, ClosingDuringItKeepsTheUsersVolumeInTheFileAndPlaysTheMusicAgain) {
    auto& w = open_window();
    FakePlayer music(QStringLiteral("music"), QStringLiteral("Playing"));
    announce(true);
    ASSERT_EQ(device->target_volume, 70);
    // No events are processed between this call and the check below, so the players' Play calls
    // must have been answered by the time close() returns.
    w.close();
    // Played again before the window is gone, without its event loop, which ends with it.
    EXPECT_EQ(music.plays, 1);
    std::ifstream in(config_path(), std::ios::binary);
    std::stringstream file;
    file << in.rdbuf();
    // The raised 70 must not be saved as the user's volume. open_window() wrote the line with a
    // bare "\n", so finding "\r\n", in a file read as binary, also shows that the window has
    // written it anew.
    EXPECT_NE(file.str().find("volume = 30\r\n"), std::string::npos) << file.str();
}

TEST_F(TrafficWindow, TheAlarmPlaysWithTrafficOffAndShowsItself) {
    // The options leave out the traffic key, which leaves traffic off. Three seconds of TA must
    // then do nothing before PTY 31 is set on the same station.
    auto& w = open_window("volume = 30\n");
    ASSERT_FALSE(w.traffic_enabled);
    ASSERT_TRUE(model.set_traffic_announcement(8790, true));
    for (int k = 0; k < 30; ++k) tick();
    EXPECT_FALSE(playing()) << "traffic is off";
    ASSERT_TRUE(model.set_programme_type(8790, 31));
    ASSERT_TRUE(tick_until([&] { return playing(); }));
    EXPECT_EQ(form->traffic_decisions.playing(), app::Announcement::Alarm);
    EXPECT_EQ(w.radiotext_textBox->text(), "Тревога");
    EXPECT_EQ(device->target_volume, 70);
    // TA is still set at this point. With traffic off it cannot carry the announcement on, so the
    // end of PTY 31 is the end of playing.
    ASSERT_TRUE(model.set_programme_type(8790, 10));
    ASSERT_TRUE(tick_until([&] { return !playing(); }));
    EXPECT_EQ(device->target_volume, 30);
}

TEST_F(TrafficWindow, AStationWithoutTrafficProgrammeIsMarkedAfterTenSeconds) {
    auto& w = open_window();
    w.set_radio_station(0); // 90.3, without TP
    ASSERT_TRUE(tick_until([&] { return station().tp == false; }));
    // Nine seconds are too early for the mark. The two seconds after the first check take the
    // count past ten, and the mark then stands on a line of its own ahead of the rest of the
    // tooltip.
    for (int k = 0; k < 90; ++k) tick();
    EXPECT_FALSE(w.program_service_textBox->toolTip().startsWith("Нет дорожных сообщений"));
    for (int k = 0; k < 20; ++k) tick();
    EXPECT_TRUE(w.program_service_textBox->toolTip().startsWith("Нет дорожных сообщений\n"))
        << w.program_service_textBox->toolTip().toStdString();
    // Traffic off: no mark.
    w.traffic_ToolStripMenuItem->trigger();
    tick();
    EXPECT_FALSE(w.program_service_textBox->toolTip().startsWith("Нет дорожных сообщений"));
}

// A station with TP whose TA flips with every group (a loop of seven 0A groups, so that the last
// group of each batch the driver reads is now one, now the other).
sim::TunerOptions flickering_band() {
    sim::Station st;
    st.freq = 9420;
    st.rssi = 50;
    st.snr = 30;
    std::vector<sim::RdsGroup> groups;
    for (int i = 0; i < 7; ++i) {
        // In block B of a 0A group 0x0010 is the TA bit and the lowest two bits number the
        // segment: i = 2 gives 0x041A with TA set, i = 3 gives 0x040B with it clear. Seven is odd,
        // so i = 6 and the following i = 0 both have TA set and the pattern shifts by one with
        // each loop.
        const auto ta = static_cast<std::uint16_t>(i % 2 == 0 ? 0x0010 : 0);
        groups.push_back(
            {{0xA001, static_cast<std::uint16_t>(0x0408 | ta | (i % 4)), 0xE0CD, 0x4142}, {}});
    }
    st.rds_replay = std::make_shared<std::vector<sim::RdsGroup>>(groups);
    sim::TunerOptions options;
    options.band = {st};
    return options;
}

class TrafficWindowFlicker : public TrafficWindow {
  protected:
    TrafficWindowFlicker() : TrafficWindow(flickering_band()) {}
};

TEST_F(TrafficWindowFlicker, ATaThatFlipsWithEveryGroupPausesTheMusicOnceAtMost) {
    open_window();
    FakePlayer music(QStringLiteral("music"), QStringLiteral("Playing"));
    int changes = 0;
    int starts = 0;
    std::optional<bool> last;
    bool was_playing = false;
    for (int k = 0; k < 300; ++k) { // 30 s
        tick();
        // The calls are settled at every refresh, so a pause asked for in this tick is already
        // counted when the totals are compared.
        ASSERT_TRUE(players_answered());
        const auto ta = station().ta;
        // The flag may not have been received at first, so a change counts only between two known
        // values.
        if (ta && last && *ta != *last) ++changes;
        last = ta;
        if (playing() && !was_playing) ++starts;
        was_playing = playing();
    }
    // Guards the test itself: if the batches happened to end on the same value each time, the
    // limits below would hold without a flicker ever reaching the window.
    EXPECT_GT(changes, 10) << "the flag the window saw did not flicker";
    EXPECT_LE(starts, 1);
    EXPECT_LE(music.pauses, 1);
    // While an announcement is still playing, one pause has no matching play yet: 1 pause and 0
    // plays. Once it is over the two are equal, also when it never started and both are 0.
    EXPECT_EQ(music.plays, music.pauses - (playing() ? 1 : 0));
}

// 94.2 names two other networks: 103.7, and 99.9, whose frequency carries another programme than
// the one 94.2 announces there (a recording with PI 8201).
sim::TunerOptions linked_band() {
    sim::Station home;
    home.freq = 9420;
    home.pi = 0xA001;
    home.ps = "HOME    ";
    home.rt = {"Home"};
    home.tp = true;
    home.eon = {10370, 9990};
    // Copied from home and so with TP set as well. Its list of other networks is emptied, and
    // `wrong` copies that in turn, so 94.2 is the one station that names others.
    sim::Station other = home;
    other.freq = 10370;
    other.pi = 0xB077;
    other.ps = "OTHER 77";
    other.rt = {"Other"};
    other.eon = {};
    sim::Station wrong = other;
    wrong.freq = 9990;
    wrong.pi = 0xB099;
    wrong.ps = "WRONG   ";
    // The recording is what is heard on 99.9, and its blocks carry PI 8201, while the station's pi
    // of B099 is what 94.2 tells about it. The two must stay different for the radio to refuse the
    // station.
    wrong.rds_replay = std::make_shared<std::vector<sim::RdsGroup>>(std::vector<sim::RdsGroup>{
        {{0x8201, 0x0408, 0xE0CD, 0x4E50}, {}}, {{0x8201, 0x0409, 0xE0CD, 0x2020}, {}}});
    sim::TunerOptions options;
    options.band = {home, other, wrong};
    return options;
}

class TrafficWindowLinked : public TrafficWindow {
  protected:
    TrafficWindowLinked() : TrafficWindow(linked_band()) {}
    std::uint16_t tuned() { return model.status().freq; }
    // Until 94.2 has told where both networks are heard.
    bool networks_known() {
        return tick_until(
            [&] {
                // The size is checked before the two entries are read. A frequency has to be known
                // because a TA for a network without one leads nowhere, and since it reaches the
                // window piece by piece the wait is longer than usual.
                const auto on = rds::other_network_traffic(station(), 9420);
                return on.size() == 2 && on[0].freq && on[1].freq;
            },
            40s);
    }
};

TEST_F(TrafficWindowLinked, ALinkedStationsAnnouncementIsPlayedThereAndTheRadioComesBack) {
    auto& w = open_window();
    FakePlayer music(QStringLiteral("music"), QStringLiteral("Playing"));
    ASSERT_TRUE(networks_known());
    ASSERT_TRUE(model.set_traffic_announcement(10370, true));
    // tuned() asks the tuner's model, not the window, so this sees the real move to 103.7. Playing
    // starts later, when the PI there has been received, and is therefore waited for separately.
    EXPECT_TRUE(tick_until([&] { return tuned() == 10370; }, 2s));
    ASSERT_TRUE(tick_until(
        [&] { return w.traffic_decisions.playing() == app::Announcement::OtherNetwork; }));
    ASSERT_TRUE(players_answered());
    EXPECT_EQ(music.playback_status(), "Paused");
    EXPECT_FALSE(device->muted);
    EXPECT_EQ(device->target_volume, 70);
    EXPECT_TRUE(device->af_paused);

    ASSERT_TRUE(model.set_traffic_announcement(10370, false));
    // Back on 94.2 the radio must sound again without a click from the user: the mute that covers
    // the change of station is lifted, and the volume returns from 70 to 30.
    EXPECT_TRUE(tick_until([&] { return tuned() == 9420; }, 2s));
    ASSERT_TRUE(players_answered());
    EXPECT_EQ(music.playback_status(), "Playing");
    EXPECT_FALSE(device->muted);
    EXPECT_EQ(w.mute_button->text(), "Mute");
    EXPECT_EQ(device->target_volume, 30);
    EXPECT_FALSE(device->af_paused);
}

TEST_F(TrafficWindowLinked, ALinkedStationWithAnotherPiOnItsFrequencyIsRefusedAndRests) {
    open_window();
    FakePlayer music(QStringLiteral("music"), QStringLiteral("Playing"));
    ASSERT_TRUE(networks_known());
    ASSERT_TRUE(model.set_traffic_announcement(9990, true));
    ASSERT_TRUE(tick_until([&] { return tuned() == 9990; }, 2s));
    // The trip has to end by itself, as TA for 99.9 remains set in the model. Hearing PI 8201
    // where B099 was announced is what sends the radio home.
    EXPECT_TRUE(tick_until([&] { return tuned() == 9420; }, 3s)) << "back at once";
    // Its TA stays set, and for a while the radio stays home.
    for (int k = 0; k < 100; ++k) {
        tick();
        ASSERT_EQ(tuned(), 9420) << k;
    }
    ASSERT_TRUE(players_answered());
    // The players are paused once the other station is confirmed, which never happened here, so
    // the music has played through the whole detour.
    EXPECT_EQ(music.pauses, 0);
    EXPECT_FALSE(device->muted);
}

TEST_F(TrafficWindowLinked, ClosingTheWindowWhileAwayKeepsTheHomeStationInTheTuner) {
    auto& w = open_window();
    ASSERT_TRUE(networks_known());
    ASSERT_TRUE(model.set_traffic_announcement(10370, true));
    ASSERT_TRUE(tick_until(
        [&] { return w.traffic_decisions.playing() == app::Announcement::OtherNetwork; }));
    // Closed in the middle of the announcement, with the tuner on 103.7. The way home has to come
    // before the radio is shut, or the tuner would keep 103.7 as its station.
    w.close();
    EXPECT_EQ(model.flash_station(), 9420);
}

} // namespace
} // namespace kv::test

#include "traffic_window_test.moc"
