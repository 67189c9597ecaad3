// SPDX-License-Identifier: MIT
// The hot keys on a real X server: a private Xvfb started here, key presses sent with XTEST from a
// second client, with and without the lock keys, and a combination another client already holds.

#include "app/platform/x11_hot_keys.h"
#include "tests/app/window_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/tied_child.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <csignal>
#include <fstream>
#include <initializer_list>
#include <sys/wait.h>
#include <unistd.h>

namespace kv::test {
namespace {

// A private X server on a display number it picks itself.
class XvfbServer {
  public:
    XvfbServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        // The server ends with the test process, however that ends, and keeps its output to
        // itself; it writes its display number into the pipe.
        pid_ = spawn_tied_child({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                 "-noreset", "-screen", "0", "320x240x24"},
                                "/dev/null", "/dev/null");
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return;
        }
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~XvfbServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Empty when the server did not come up.
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// Another client of the server: it types with XTEST and may hold grabs of its own.
class Keyboard {
  public:
    explicit Keyboard(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
    ~Keyboard() {
        if (d_) XCloseDisplay(d_);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;
    bool ok() const { return d_ != nullptr; }

    // Presses the modifiers, then the key, and lets go of all of them.
    void type(std::initializer_list<KeySym> modifiers, KeySym key) {
        for (KeySym m : modifiers) send(m, true);
        send(key, true);
        send(key, false);
        for (KeySym m : modifiers) send(m, false);
        XSync(d_, False);
    }
    void toggle(KeySym lock) { type({}, lock); }
    void grab(unsigned modifiers, KeySym key) {
        XGrabKey(d_, XKeysymToKeycode(d_, key), modifiers, DefaultRootWindow(d_), False,
                 GrabModeAsync, GrabModeAsync);
        XSync(d_, False);
    }

  private:
    void send(KeySym key, bool down) {
        XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, key), down ? True : False, CurrentTime);
    }
    Display* d_;
};

class HotKeysOnX : public WindowFixture {
  protected:
    // The window lets go of its grabs while the server still runs.
    ~HotKeysOnX() override { form.reset(); }
    void SetUp() override {
        ASSERT_FALSE(x.name().empty()) << "Xvfb did not start";
        keyboard = std::make_unique<Keyboard>(x.name());
        ASSERT_TRUE(keyboard->ok());
    }
    app::Form1& make_hot_key_window() {
        auto p = test_platform();
        p.hot_keys = true;
        p.hot_key_display = x.name();
        auto& w = make_window(std::move(p));
        EXPECT_TRUE(w.hot_keys_available());
        return w;
    }
    // Types a combination and waits until the window has seen the hot key.
    bool index_after(std::initializer_list<KeySym> mods, KeySym key, std::int32_t want) {
        keyboard->type(mods, key);
        return pump_until([&] { return form->curr_radio_station_index == want; });
    }

    XvfbServer x;
    std::unique_ptr<Keyboard> keyboard;
};

TEST_F(HotKeysOnX, TheDefaultsFireWhateverTheLockState) {
    auto& w = make_hot_key_window();
    // Ctrl+F2 is preset 1, Ctrl+F11 preset 10, the media key next track the next preset.
    EXPECT_TRUE(index_after({XK_Control_L}, XK_F2, 0));
    EXPECT_TRUE(index_after({XK_Control_L}, XK_F11, 9));
    EXPECT_TRUE(index_after({}, XF86XK_AudioNext, 0));
    EXPECT_TRUE(index_after({}, XF86XK_AudioPrev, 9));
    // Alt+Ctrl+Shift+1 seeks up: no preset is current afterwards.
    EXPECT_TRUE(index_after({XK_Alt_L, XK_Control_L, XK_Shift_L}, XK_1, -1));
    // Alt+4 raises the volume by the step.
    device->target_volume = 50;
    keyboard->type({XK_Alt_L}, XK_4);
    EXPECT_TRUE(pump_until([&] { return device->target_volume == 55; }));

    // NumLock on, then CapsLock too.
    keyboard->toggle(XK_Num_Lock);
    EXPECT_TRUE(index_after({XK_Control_L}, XK_F4, 2));
    keyboard->toggle(XK_Caps_Lock);
    EXPECT_TRUE(index_after({XK_Control_L}, XK_F5, 3));
    keyboard->toggle(XK_Num_Lock);
    EXPECT_TRUE(index_after({XK_Control_L}, XK_F6, 4));
    keyboard->toggle(XK_Caps_Lock);

    // A combination that is not a hot key does nothing: Shift+F2 is not Ctrl+F2.
    keyboard->type({XK_Shift_L}, XK_F2);
    keyboard->type({XK_Control_L}, XK_F7); // a marker that does arrive
    EXPECT_TRUE(pump_until([&] { return w.curr_radio_station_index == 5; }));
}

TEST_F(HotKeysOnX, AKeyFromTheFileTakesThePlaceOfTheDefault) {
    std::ofstream(config_path()) << "[global_hotkeys]\nseek_up_mod = 2\nseek_up_key = 112\n";
    auto& w = make_hot_key_window();
    w.curr_radio_station_index = 4;
    EXPECT_TRUE(index_after({XK_Control_L}, XK_F1, -1));
    // The default combination no longer seeks.
    w.curr_radio_station_index = 4;
    keyboard->type({XK_Alt_L, XK_Control_L, XK_Shift_L}, XK_1);
    keyboard->type({XK_Control_L}, XK_F3);
    EXPECT_TRUE(pump_until([&] { return w.curr_radio_station_index == 1; }));
}

TEST_F(HotKeysOnX, ACombinationHeldElsewhereIsSkippedSilently) {
    keyboard->grab(ControlMask, XK_F2);
    auto& w = make_hot_key_window();
    w.curr_radio_station_index = 7;
    keyboard->type({XK_Control_L}, XK_F2); // goes to the other client
    keyboard->type({XK_Control_L}, XK_F3);
    EXPECT_TRUE(pump_until([&] { return w.curr_radio_station_index == 1; }));
    // Its settings are still written back.
    w.close();
    std::ifstream in(config_path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("station_1_key = 113"), std::string::npos);
}

// On a Wayland session the X server is XWayland, which delivers grabbed keys only while one of its
// own windows has the focus: the window takes no grabs there and does not claim hot keys (without
// a portal on the session bus it has none).
TEST_F(HotKeysOnX, UnderXWaylandNoKeyIsGrabbed) {
    const std::pair<const char*, const char*> sessions[] = {
        {"XDG_SESSION_TYPE", "wayland"},
        {"WAYLAND_DISPLAY", "wayland-0"},
    };
    for (const auto& [name, value] : sessions) {
        ScopedEnv env;
        env.set(name, value);
        auto p = test_platform();
        p.hot_keys = true;
        p.hot_key_display = x.name();
        auto& w = make_window(std::move(p));
        EXPECT_FALSE(w.hot_keys_available()) << name;
        auto other = app::platform::X11HotKeys::open(x.name(), [](std::int32_t) {});
        ASSERT_NE(other, nullptr);
        EXPECT_TRUE(other->grab(109, 2, 113)) << name << ": Ctrl+F2 is free for others";
        other.reset();
        form.reset();
    }
}

TEST_F(HotKeysOnX, ClosingTheWindowReleasesTheGrabs) {
    make_hot_key_window();
    // While it lives, they are its own.
    {
        auto other = app::platform::X11HotKeys::open(x.name(), [](std::int32_t) {});
        ASSERT_NE(other, nullptr);
        EXPECT_FALSE(other->grab(109, 2, 113));
    }
    form.reset();
    // Another client may now take them.
    auto keys = app::platform::X11HotKeys::open(x.name(), [](std::int32_t) {});
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(keys->grab(109, 2, 113));
    EXPECT_TRUE(keys->grab(101, 7, '1'));
}

TEST(HotKeyTable, KeysOfEveryKind) {
    using app::platform::keysym_for_virtual_key;
    struct Case {
        std::uint32_t vk;
        unsigned long keysym;
    };
    const Case cases[] = {{'A', XK_a},
                          {'Z', XK_z},
                          {'0', XK_0},
                          {'9', XK_9},
                          {0x70, XK_F1},
                          {0x87, XK_F24},
                          {0x60, XK_KP_0},
                          {0x6B, XK_KP_Add},
                          {0x25, XK_Left},
                          {0x24, XK_Home},
                          {0x22, XK_Page_Down},
                          {0x2E, XK_Delete},
                          {0x20, XK_space},
                          {0x0D, XK_Return},
                          {0x1B, XK_Escape},
                          {0xBA, XK_semicolon},
                          {0xDE, XK_apostrophe},
                          {0xB0, XF86XK_AudioNext},
                          {0xAF, XF86XK_AudioRaiseVolume},
                          {0xB3, XF86XK_AudioPlay},
                          {0, 0},
                          {0xFF, 0},
                          {0x88, 0}};
    for (const auto& c : cases) EXPECT_EQ(keysym_for_virtual_key(c.vk), c.keysym) << c.vk;
}

TEST(HotKeysWithoutX, NoServerMeansNoHotKeysAndNoError) {
    EXPECT_EQ(app::platform::X11HotKeys::open("/nonexistent:0", [](std::int32_t) {}), nullptr);
}

} // namespace
} // namespace kv::test
