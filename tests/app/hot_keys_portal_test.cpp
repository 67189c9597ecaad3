// SPDX-License-Identifier: MIT
// The hot keys on a Wayland session: bound through a stand-in for the desktop portal, in a process
// of its own on the private session bus, which records what it was asked to bind and announces
// activations as the desktop would.

#include "app/platform/portal_shortcuts.h"
#include "tests/app/window_fixture.h"
#include "tests/support/private_bus.h"
#include "tests/support/scoped_env.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>

#include <fstream>

namespace kv::test {

// Tests the hot keys from the conversion of Windows key codes to the portal's trigger text,
// through binding and activation, to portals that are absent or refuse. FakePortal starts the
// helper process and queries it over the session bus, while HotKeysOnWayland sets the environment
// and builds windows with hot keys switched on. The helper has to be running before the window is
// made, since the window asks for its session at that point. Answers and activations arrive as
// D-Bus signals, so the tests run the event loop until an effect shows, or for a fixed span when
// none may come.
extern const PrivateBus* g_session_bus;

namespace {

using namespace std::chrono_literals;

// Runs the event loop for a while, for answers that must not come.
void pump_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        // Pauses between rounds so that the wait does not keep a processor busy.
        std::this_thread::sleep_for(5ms);
    }
}

class FakePortal {
  public:
    explicit FakePortal(QStringList args = {}) {
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral(KV_FAKE_PORTAL), args);
        auto* iface = bus().interface();
        // A started process is not enough: the helper claims its bus name last, after its objects
        // are registered, so seeing the name means that calls will be answered. A constructor
        // cannot use ASSERT, so the outcome is kept for running().
        running_ = process_.waitForStarted() &&
                   pump_until([&] { return iface->isServiceRegistered(kService).value(); });
    }
    // Waits for the name to disappear as well as for the process to end. Otherwise the next
    // FakePortal could take the old registration for its own and report running too early.
    ~FakePortal() {
        process_.terminate();
        process_.waitForFinished();
        // Gone from the bus before the next test starts its own.
        pump_until([&] { return !bus().interface()->isServiceRegistered(kService).value(); });
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;
    bool running() const { return running_; }

    // Blocks until the helper replies. A method that returns nothing, such as Activate, gives an
    // invalid QVariant, because value(0) on an empty list yields a default. Activate sends its
    // signal before that reply, but the window still needs the event loop to receive it.
    QVariant control(const QString& method, QVariantList args = {}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, QStringLiteral("/org/kelvo/test"),
                                           QStringLiteral("org.kelvo.test.FakePortal"), method);
        call.setArguments(args);
        return bus().call(call).arguments().value(0);
    }
    QStringList bound() { return control(QStringLiteral("Bound")).toStringList(); }
    QStringList calls() { return control(QStringLiteral("Calls")).toStringList(); }
    unsigned closed_sessions() { return control(QStringLiteral("ClosedSessions")).toUInt(); }
    void activate(const QString& id) { control(QStringLiteral("Activate"), {id}); }

    static QDBusConnection bus() { return QDBusConnection::sessionBus(); }
    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");

  private:
    QProcess process_;
    bool running_ = false;
};

TEST(ShortcutTrigger, WindowsCodesInThePortalsForm) {
    using app::platform::shortcut_trigger;
    struct Case {
        std::uint32_t mods;
        std::uint32_t vk;
        const char* want;
    };
    // The modifiers are bits: 1 is ALT, 2 CTRL, 4 SHIFT and 8 LOGO, so 7 gives CTRL+ALT+SHIFT
    // whatever the order of the bits. Function keys count up from 112 for F1, letters come out in
    // lower case, and a code without a key gives an empty text even with a modifier held.
    const Case cases[] = {
        {7, '1', "CTRL+ALT+SHIFT+1"},
        {1, '4', "ALT+4"},
        {2, 113, "CTRL+F2"},
        {2, 112, "CTRL+F1"},
        {0, 176, "XF86AudioNext"},
        {0, 177, "XF86AudioPrev"},
        {0, 0xAF, "XF86AudioRaiseVolume"},
        {8 | 4, 'A', "SHIFT+LOGO+a"},
        {2, 0xBA, "CTRL+semicolon"},
        {1, 0x61, "ALT+KP_1"},
        {2, 0x07, ""}, // a code without a key
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortcut_trigger(c.mods, c.vk), QString::fromLatin1(c.want))
            << c.mods << "/" << c.vk;
}

class HotKeysOnWayland : public WindowFixture {
  protected:
    void SetUp() override {
        if (!g_session_bus || g_session_bus->address().empty())
            GTEST_SKIP() << "dbus-daemon could not be started";
        env.set("XDG_SESSION_TYPE", "wayland");
        env.set("DISPLAY", nullptr);
    }
    app::Form1& make_portal_window() {
        auto p = test_platform();
        p.hot_keys = true;
        return make_window(std::move(p));
    }

    ScopedEnv env;
};

TEST_F(HotKeysOnWayland, TheEighteenActionsAreBoundWithTheirCombinations) {
    // Has to be written before the window is made. Modifier 2 with key 112 becomes CTRL+F1; the
    // other seventeen actions are not in the file and so show their defaults.
    std::ofstream(config_path()) << "[global_hotkeys]\nseek_up_mod = 2\nseek_up_key = 112\n";
    FakePortal portal;
    ASSERT_TRUE(portal.running());
    auto& w = make_portal_window();
    ASSERT_TRUE(pump_until([&] { return w.hot_keys_available(); }));
    EXPECT_EQ(portal.calls(), (QStringList{"CreateSession", "BindShortcuts"}));

    const std::pair<const char*, const char*> want[] = {
        {"seek_up", "CTRL+F1"},
        {"seek_down", "CTRL+ALT+SHIFT+2"},
        {"tune_up", "CTRL+ALT+SHIFT+4"},
        {"tune_down", "CTRL+ALT+SHIFT+3"},
        {"volume_up", "ALT+4"},
        {"volume_down", "ALT+5"},
        {"station_next", "XF86AudioNext"},
        {"station_prev", "XF86AudioPrev"},
        {"station_1", "CTRL+F2"},
        {"station_2", "CTRL+F3"},
        {"station_3", "CTRL+F4"},
        {"station_4", "CTRL+F5"},
        {"station_5", "CTRL+F6"},
        {"station_6", "CTRL+F7"},
        {"station_7", "CTRL+F8"},
        {"station_8", "CTRL+F9"},
        {"station_9", "CTRL+F10"},
        {"station_10", "CTRL+F11"},
    };
    const QStringList bound = portal.bound();
    ASSERT_EQ(bound.size(), 18);
    for (std::size_t k = 0; k < 18; ++k) {
        // The helper joins id, trigger and description with bars, so a description containing a
        // bar would break the count of three.
        const QStringList fields = bound[static_cast<qsizetype>(k)].split('|');
        ASSERT_EQ(fields.size(), 3);
        EXPECT_EQ(fields[0], want[k].first);
        EXPECT_EQ(fields[1], want[k].second) << want[k].first;
        EXPECT_FALSE(fields[2].isEmpty()) << want[k].first << " has a description";
    }

    // The settings file keeps the stored combinations.
    w.close();
    // Read after the close, so that anything saved on closing is included. The file must still
    // hold the Windows numbers, not the portal's trigger text.
    std::ifstream in(config_path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("seek_up_mod = 2"), std::string::npos);
    EXPECT_NE(text.find("seek_up_key = 112"), std::string::npos);
}

TEST_F(HotKeysOnWayland, AnActivationRunsItsAction) {
    FakePortal portal;
    ASSERT_TRUE(portal.running());
    auto& w = make_portal_window();
    ASSERT_TRUE(pump_until([&] { return w.hot_keys_available(); }));
    open_by_tick();
    w.radio_data_timer_Tick();
    ASSERT_EQ(device->radio_data.freq, 8790);

    // seek_up seeks: no preset is current, and the receiver moves on to the next station.
    w.curr_radio_station_index = 4;
    portal.activate("seek_up");
    ASSERT_TRUE(pump_until([&] { return w.curr_radio_station_index == -1; }));
    EXPECT_TRUE(poll_until([&] { return device->radio_data.freq == 9030; }));

    portal.activate("station_3");
    // Station ids count from 1 and the index from 0, so station_3 selects index 2.
    EXPECT_TRUE(pump_until([&] { return w.curr_radio_station_index == 2; }));
    // One volume_up adds 5, taking 50 to 55.
    device->target_volume = 50;
    portal.activate("volume_up");
    EXPECT_TRUE(pump_until([&] { return device->target_volume == 55; }));
    // An id of no action does nothing; the marker after it arrives.
    portal.activate("nonsense");
    // Signals from one sender arrive in order, so once index 4 shows, the unknown id has been
    // dealt with too. The volume is then checked to be still 55.
    portal.activate("station_5");
    EXPECT_TRUE(pump_until([&] { return w.curr_radio_station_index == 4; }));
    EXPECT_EQ(device->target_volume, 55);

    // The session ends with the window.
    form.reset();
    EXPECT_TRUE(pump_until([&] { return portal.closed_sessions() == 1; }));
}

TEST_F(HotKeysOnWayland, WithoutAWorkingPortalThereAreNoHotKeys) {
    struct Case {
        const char* what;
        std::optional<QStringList> portal_args; // unset: no portal at all
        QStringList calls;                      // what the portal sees
    };
    // The second case records no calls, as the helper then owns the name but leaves the portal
    // object unregistered. A refused session must stop the sequence before BindShortcuts.
    const Case cases[] = {
        {"no portal", std::nullopt, {}},
        {"no GlobalShortcuts", QStringList{"--no-shortcuts"}, {}},
        {"session refused", QStringList{"--refuse-session"}, {"CreateSession"}},
        {"binding refused", QStringList{"--refuse-bind"}, {"CreateSession", "BindShortcuts"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<FakePortal> portal;
        if (c.portal_args) {
            portal = std::make_unique<FakePortal>(*c.portal_args);
            ASSERT_TRUE(portal->running()) << c.what;
        }
        auto& w = make_portal_window();
        if (portal && !c.calls.isEmpty()) {
            ASSERT_TRUE(pump_until([&] { return portal->calls() == c.calls; })) << c.what;
        }
        // The helper records a call before it answers, so the refusal may still be on its way when
        // the list matches. An absence cannot be waited for, hence the fixed span.
        pump_for(300ms);
        EXPECT_FALSE(w.hot_keys_available()) << c.what;
        if (portal) {
            // station_1 would set the index to 0, so a 7 that stays shows that the activation was
            // ignored. A helper that refuses still keeps the session path it made up, so the
            // signal names the very session the window asked for.
            w.curr_radio_station_index = 7;
            portal->activate("station_1");
            pump_for(300ms);
            EXPECT_EQ(w.curr_radio_station_index, 7) << c.what;
        }
        // The window goes before the portal, which is destroyed at the end of the pass, and the
        // next case starts with neither.
        form.reset();
    }
}

} // namespace
} // namespace kv::test
