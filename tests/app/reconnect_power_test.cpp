// SPDX-License-Identifier: MIT
#include "app/platform/power_notices.h"
#include "tests/app/window_fixture.h"
#include "tests/support/private_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include <sys/stat.h>

namespace kv::test {

extern const PrivateBus* g_system_bus;

namespace {

using namespace std::chrono_literals;

// ---- Reconnecting ----------------------------------------------------------------------------

class Reconnect : public WindowFixture {};

TEST_F(Reconnect, OpensAtTheFirstTickAfterTheTunerAppears) {
    model.set_plugged(false);
    auto& w = make_window();
    // Several ticks, since a failed attempt must leave the window ready to try again.
    for (int k = 0; k < 3; ++k) {
        w.check_radio_timer_Tick();
        w.radio_data_timer_Tick();
        EXPECT_FALSE(device->opened);
        EXPECT_EQ(w.freq_maskedTextBox->text(), " N/A");
    }
    EXPECT_FALSE(w.check_stations);
    model.set_plugged(true);
    w.check_radio_timer_Tick();
    EXPECT_TRUE(device->opened);
    EXPECT_TRUE(w.check_stations);
    w.radio_data_timer_Tick();
    EXPECT_EQ(w.freq_maskedTextBox->text(), "87.9 FM");
}

TEST_F(Reconnect, ARefusedBusFolderIsToldOnTheErrorStreamOnceForEachNewReason) {
    // The default bus folder, opened to everyone as another user could leave it.
    TempDir runtime;
    const std::string bus = runtime.file("kelvo-tuner-bus");
    ASSERT_EQ(::mkdir(bus.c_str(), 0700), 0);
    // Set apart from mkdir because the umask is taken off the mode given there: with umask 022,
    // asking for 0777 would leave 0755, and the folder would not be writable by others.
    ASSERT_EQ(::chmod(bus.c_str(), 0777), 0);
    // Replaced before make_window, so that the window is built over a device whose only backend is
    // the refused folder.
    device =
        std::make_unique<KVRadioDevice>(std::vector<std::shared_ptr<HidBackend>>{make_bus_backend(
                                            bus::BusDir{bus, bus::BusDirOrigin::Default})},
                                        std::make_unique<RecordingAudioGraph>(audio));
    auto& w = make_window();
    const std::string told = "roadelle-radio: the virtual bus folder is refused: " + bus +
                             " can be written by other users (mode 0777); it must be 0700\n";

    testing::internal::CaptureStderr();
    for (int k = 0; k < 3; ++k) w.check_radio_timer_Tick();
    // The whole captured text is compared, so three ticks with the same reason must give one line
    // and not three.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), told);
    EXPECT_FALSE(device->opened);
    EXPECT_TRUE(messages.empty()) << "the window shows no device error";

    // Mended, nothing more is told; spoilt again, it is told again.
    testing::internal::CaptureStderr();
    ASSERT_EQ(::chmod(bus.c_str(), 0700), 0);
    w.check_radio_timer_Tick();
    ASSERT_EQ(::chmod(bus.c_str(), 0777), 0);
    w.check_radio_timer_Tick();
    // This second tick on the spoilt folder must stay silent: the good tick above ended the first
    // refusal, the tick before this one told the new one, and this one only repeats it.
    w.check_radio_timer_Tick();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), told);
}

TEST_F(Reconnect, AnAudioPathThatFailsIsTriedAgainSilently) {
    audio->fail_build = true;
    auto& w = make_window();
    w.check_radio_timer_Tick();
    EXPECT_FALSE(device->opened);
    EXPECT_FALSE(w.check_stations);
    // The audio state is shared with the graph inside the device, so changing the flag is enough:
    // the same window and device succeed at the next tick.
    audio->fail_build = false;
    w.check_radio_timer_Tick();
    EXPECT_TRUE(device->opened);
}

TEST_F(Reconnect, ReopensAfterTheDeviceClosedItselfOnUnplug) {
    // Both settings go in before the tick that opens the radio. A poll every 1 ms keeps the wait
    // for ten failed polls short.
    device->run_status_thread = true;
    device->poll_period = 1ms;
    auto& w = make_window();
    w.check_radio_timer_Tick();
    ASSERT_TRUE(device->opened);
    const int opens = backend->opens;

    // Unplugged: ten failed polls and the status thread closes the radio.
    model.set_plugged(false);
    ASSERT_TRUE(pump_until([&] { return !device->opened; }));
    w.radio_data_timer_Tick();
    EXPECT_EQ(w.freq_maskedTextBox->text(), " N/A");
    w.check_radio_timer_Tick();
    EXPECT_FALSE(device->opened);

    // Plugged back in: the next check tick, at most 500 ms later, opens it again.
    model.set_plugged(true);
    w.check_radio_timer_Tick();
    EXPECT_TRUE(device->opened);
    // Counted from just after the first opening: the tick made while unplugged and the one that
    // reopened the radio add two backend opens together.
    EXPECT_EQ(backend->opens, opens + 2);
    // The ticks are made by hand here, so the 500 ms bound rests on this interval.
    EXPECT_EQ(w.check_radio_timer->interval(), 500);
    // While open, ticks leave it alone.
    w.check_radio_timer_Tick();
    EXPECT_EQ(backend->opens, opens + 2);
}

// ---- Power notices through logind on the private system bus -----------------------------------

// Sees PrepareForSleep on the same connection as the window, so once it has seen the signal the
// window has had it too.
class SleepSignalWatcher : public QObject {
    Q_OBJECT
  public:
    SleepSignalWatcher() {
        // The string form of connect needs the slot declared under Q_OBJECT, and so the moc
        // include at the end of the file.
        QDBusConnection::systemBus().connect(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
            this, SLOT(PrepareForSleep(bool)));
    }
    int seen = 0;

  public slots:
    void PrepareForSleep(bool) { ++seen; }
};

// The stand-in for logind, in a process of its own on the private system bus.
class FakeLogind {
  public:
    explicit FakeLogind(QStringList args = {}) {
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral(KV_FAKE_LOGIND), args);
        auto* iface = bus().interface();
        // waitForStarted tells only that the process runs; it takes the bus name later, so the
        // second wait is what makes calls to it possible. If the start fails, && skips that wait.
        running_ = process_.waitForStarted() &&
                   pump_until([&] { return iface->isServiceRegistered(LogindService).value(); });
    }
    ~FakeLogind() {
        process_.terminate();
        process_.waitForFinished();
        // Gone from the bus before the next test starts its own.
        pump_until([&] { return !bus().interface()->isServiceRegistered(LogindService).value(); });
    }
    bool running() const { return running_; }

    QVariant control(const QString& method, QVariantList args = {}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(LogindService, QStringLiteral("/org/kelvo/test"),
                                           QStringLiteral("org.kelvo.test.FakeLogind"), method);
        call.setArguments(args);
        QDBusMessage reply = bus().call(call);
        return reply.arguments().value(0);
    }
    unsigned active() { return control(QStringLiteral("ActiveInhibitors")).toUInt(); }
    unsigned requests() { return control(QStringLiteral("InhibitRequests")).toUInt(); }
    void prepare_for_sleep(bool start) { control(QStringLiteral("EmitPrepareForSleep"), {start}); }

    static QDBusConnection bus() { return QDBusConnection::systemBus(); }
    static inline const QString LogindService = QStringLiteral("org.freedesktop.login1");

  private:
    QProcess process_;
    bool running_ = false;
};

class PowerNotices : public WindowFixture {
  protected:
    void SetUp() override {
        if (!g_system_bus || g_system_bus->address().empty())
            GTEST_SKIP() << "dbus-daemon could not be started";
    }
    app::WindowPlatform platform_with_notices() {
        auto p = test_platform();
        p.power_notices = true;
        return p;
    }
};

TEST_F(PowerNotices, SuspendClosesTheRadioAndHoldsTheReconnectUntilResume) {
    FakeLogind logind;
    ASSERT_TRUE(logind.running());
    auto& w = make_window(platform_with_notices());
    ASSERT_NE(w.power_notices, nullptr);
    ASSERT_TRUE(pump_until([&] { return w.power_notices->listening(); }));
    EXPECT_EQ(logind.active(), 1u);
    // The four arguments of logind's Inhibit joined by bars: what, who, why and mode. A delay lock
    // postpones sleep for a while but cannot forbid it.
    EXPECT_EQ(logind.control(QStringLiteral("LastInhibit")).toString(),
              "sleep|Roadelle Radio|Closing the tuner before sleep|delay");
    w.check_radio_timer_Tick();
    ASSERT_TRUE(device->opened);

    logind.prepare_for_sleep(true);
    ASSERT_TRUE(pump_until([&] { return !device->opened; }));
    EXPECT_FALSE(w.should_check_radio);
    // The lock goes once the radio is closed: the machine may sleep.
    EXPECT_TRUE(pump_until([&] { return logind.active() == 0; }));
    // The tuner is still plugged in, so only should_check_radio keeps this tick from opening it
    // again.
    w.check_radio_timer_Tick();
    EXPECT_FALSE(device->opened);

    logind.prepare_for_sleep(false);
    ASSERT_TRUE(pump_until([&] { return w.should_check_radio; }));
    w.check_radio_timer_Tick();
    EXPECT_TRUE(device->opened);
    // Taken again for the next sleep.
    EXPECT_TRUE(pump_until([&] { return logind.active() == 1; }));
    EXPECT_EQ(logind.requests(), 2u);
}

TEST_F(PowerNotices, TheLockIsReleasedOnlyAfterTheSuspendWasHandled) {
    FakeLogind logind;
    ASSERT_TRUE(logind.running());
    std::vector<std::pair<std::uintptr_t, unsigned>> seen; // event, locks held while handling it
    app::platform::LogindPowerNotices notices(QDBusConnection::systemBus(),
                                              [&](const app::WindowMessage& m) {
                                                  EXPECT_EQ(m.msg, app::WM_POWERBROADCAST);
                                                  // Logind is asked from inside the handler: a count
                                                  // of 1 here shows the lock still held while the
                                                  // suspend is being handled.
                                                  seen.emplace_back(m.wparam, logind.active());
                                              });
    ASSERT_TRUE(pump_until([&] { return notices.holds_inhibitor(); }));
    logind.prepare_for_sleep(true);
    ASSERT_TRUE(pump_until([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0], std::make_pair(app::PBT_APMSUSPEND, 1u));
    EXPECT_FALSE(notices.holds_inhibitor());
    logind.prepare_for_sleep(false);
    ASSERT_TRUE(pump_until([&] { return seen.size() == 2 && notices.holds_inhibitor(); }));
    // Only the event is compared: the new lock may not have been granted yet when the resume is
    // handled.
    EXPECT_EQ(seen[1].first, app::PBT_APMRESUMEAUTOMATIC);
}

TEST_F(PowerNotices, LogindRefusingTheLockMeansNoNotices) {
    FakeLogind logind({QStringLiteral("--refuse")});
    ASSERT_TRUE(logind.running());
    auto& w = make_window(platform_with_notices());
    ASSERT_TRUE(pump_until([&] { return logind.requests() == 1; }));
    w.check_radio_timer_Tick();
    ASSERT_TRUE(device->opened);
    SleepSignalWatcher watcher;
    logind.prepare_for_sleep(true);
    ASSERT_TRUE(pump_until([&] { return watcher.seen == 1; }));
    // The watcher shows that the signal arrived; this lets events still queued run before checking
    // that nothing changed.
    QApplication::processEvents();
    EXPECT_FALSE(w.power_notices->listening());
    EXPECT_TRUE(device->opened);
    EXPECT_TRUE(w.should_check_radio);
}

TEST_F(PowerNotices, WithoutLogindOrWithoutABusNothingHappens) {
    // No logind on the bus: the request fails quietly.
    {
        auto& w = make_window(platform_with_notices());
        ASSERT_TRUE(w.power_notices->asking());
        ASSERT_TRUE(pump_until([&] { return !w.power_notices->asking(); }));
        EXPECT_FALSE(w.power_notices->listening());
        EXPECT_FALSE(w.power_notices->holds_inhibitor());
        form.reset();
    }
    // No bus at all.
    QDBusConnection dead = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/kelvo-no-bus"), QStringLiteral("dead"));
    ASSERT_FALSE(dead.isConnected());
    int calls = 0;
    app::platform::LogindPowerNotices notices(dead, [&](const app::WindowMessage&) { ++calls; });
    QApplication::processEvents();
    EXPECT_FALSE(notices.listening());
    EXPECT_EQ(calls, 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("dead"));
}

} // namespace
} // namespace kv::test

#include "reconnect_power_test.moc"
