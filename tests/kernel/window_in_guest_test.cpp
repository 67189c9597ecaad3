// SPDX-License-Identifier: MIT
// The radio window on the kernel's own drivers, run inside the tests' guest (run_in_guest.sh; it
// fails anywhere else): the emulated tuner is a USB device on dummy_hcd, found through hidapi on
// the hidraw node that usbhid made, its sound the capture side of the kernel's loopback card, shown
// by a private PulseAudio as "KELVO Radio". The window runs as in use, on Qt's offscreen platform
// with its own timers, the status thread and the sound server's loopback; the tests unplug the
// tuner for real (the gadget unbound) and listen to the sink.

#include "app/radio_window.h"
#include "base/unique_fd.h"
#include "device/kv_radio_device.h"
#include "sim/band.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tied_child.h"

#include <QApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace kv::test {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The tone at full volume in the recording.
constexpr double kFullRms = 0.3 * 32767 / 1.41421356;
constexpr const char* kLoopbackPlayback = "plughw:Loopback,0,0";
constexpr const char* kLoopbackCapture = "hw:Loopback,1,0";

// Runs a program to its end; true when it exited with 0.
bool run(const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
    const pid_t pid = spawn_tied_child(argv, out, out);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The hidraw node of the tuner (vendor 8d88, product 0055 on USB), or empty while there is none.
std::string tuner_node() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/sys/class/hidraw", ec)) {
        std::ifstream uevent(e.path() / "device/uevent");
        for (std::string line; std::getline(uevent, line);)
            if (line == "HID_ID=0003:00008D88:00000055")
                return "/dev/" + e.path().filename().string();
    }
    return {};
}

// The descriptors this process holds, each with what it names.
std::vector<std::string> open_descriptors() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code lec;
        out.push_back(e.path().filename().string() + " -> " +
                      fs::read_symlink(e.path(), lec).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += "  " + l + "\n";
    return s;
}

// The median of the 10 ms levels from `from` to `to` seconds into a recording.
double level(const std::vector<double>& rms, double from, double to) {
    auto a = static_cast<std::size_t>(std::max(0.0, from) * 100);
    auto b = std::min(rms.size(), static_cast<std::size_t>(to * 100));
    if (a >= b) return -1;
    std::vector<double> part(rms.begin() + static_cast<std::ptrdiff_t>(a),
                             rms.begin() + static_cast<std::ptrdiff_t>(b));
    std::nth_element(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(part.size() / 2),
                     part.end());
    return part[part.size() / 2];
}

std::string trace(const std::vector<double>& rms) {
    std::string out = "levels every 50 ms:";
    for (std::size_t i = 0; i < rms.size(); i += 5) out += " " + std::to_string(int(rms[i]));
    return out;
}

// What a listener hears of a start of the sound: silence, then a fade-in that begins quietly and
// rises to the full level in about a second, then the full level. Expects it in `samples`.
void expect_fade_in(const std::vector<std::int16_t>& samples, int tone_hz) {
    const auto rms = sound::rms_windows(samples);
    SCOPED_TRACE(trace(rms));
    const auto onset =
        std::find_if(rms.begin(), rms.end(), [](double r) { return r > kFullRms * 0.003; });
    ASSERT_NE(onset, rms.end()) << "no sound at all";
    ASSERT_GT(onset - rms.begin(), 10) << "sound from the start: no silence before the fade-in";
    const auto top = std::find_if(onset, rms.end(), [](double r) { return r > kFullRms * 0.9; });
    ASSERT_NE(top, rms.end()) << "never reached the full level";
    // The first sound is quiet: the fade-in starts at -40 dB.
    EXPECT_LT(*(onset + 1), kFullRms * 0.1);
    // About a second (100 steps of 9 ms); longer in the guest, whose processor is emulated and
    // where each step's level goes to the sound server: 2.15 s was seen with another guest running.
    const double rise = double(top - onset) / 100.0;
    EXPECT_GT(rise, 0.5) << "the sound came at once, without a fade-in";
    EXPECT_LT(rise, 4.0);
    const double top_at = double(top - rms.begin()) / 100;
    EXPECT_NEAR(level(rms, top_at + 0.2, top_at + 0.7), kFullRms, kFullRms * 0.1);
    // And it is the station's tone.
    const auto at = static_cast<std::size_t>((top_at + 0.2) * Recorder::kRate);
    ASSERT_LT(at + 4800, samples.size());
    EXPECT_GT(sound::tone_strength(samples.data() + at, 4800, tone_hz), kFullRms)
        << "not the station's " << tone_hz << " Hz";
}

class GuestWindow : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        if (!fs::exists("/sys/class/udc/dummy_udc.0")) {
            setup_failure_ = "no dummy_hcd here: run this inside tests/kernel/run_in_guest.sh";
            return;
        }
        work_ = std::make_unique<TempDir>();
        ::setenv("KELVO_TUNER_BUS", work_->file("bus").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", work_->str().c_str(), 1);
        fs::create_directories(work_->file("bus"));
        // The emulated tuner first: whoever opens the loopback card first sets its rate.
        sim_ = spawn_tied_child({KELVO_TUNER_SIM_PATH, "--usb-gadget", "--alsa-sound",
                                 kLoopbackPlayback, "--bus", work_->file("bus"), "--label", "usb",
                                 "--flash", work_->file("flash")},
                                work_->file("sim.out"), work_->file("sim.err"));
        if (sim_ <= 0 || !wait_for([] { return !tuner_node().empty(); }, 15s)) {
            setup_failure_ = "the emulated tuner's hidraw node did not appear";
            return;
        }
        server_ = std::make_unique<PulseServer>();
        std::string error;
        if (!server_->start(&error)) {
            setup_failure_ = "PulseAudio did not start: " + error;
            return;
        }
        // The loopback card's capture side as the tuner's capture device, named as a USB tuner's
        // is.
        if (!run({"pactl", "load-module", "module-alsa-source",
                  std::string("device=") + kLoopbackCapture, "source_name=kelvo_radio",
                  "rate=48000", "channels=2",
                  "source_properties='device.description=\"KELVO Radio\"'"},
                 work_->file("pactl.out"))) {
            setup_failure_ = "PulseAudio did not take the loopback card's capture side";
            return;
        }
        device_ = std::make_unique<KVRadioDevice>();
        app::WindowPlatform platform;
        platform.power_notices = false;
        platform.hot_keys = false;
        platform.media_controls = false;
        platform.settings_folder = work_->str();
        platform.program_folder = work_->str();
        platform.show_message = [](const QString& text, const QString&) {
            ADD_FAILURE() << "a message box: " << text.toStdString();
        };
        platform.play_sound = [](const std::string&) {};
        form_ = std::make_unique<app::Form1>(
            app::Form1::ProcessObjects{*device_, stat_deque_, stations_, nullptr},
            std::move(platform));
        recorder_ = std::make_unique<Recorder>(work_->file("opening.raw"));
        recorder_->start();
        form_->show();
    }
    static void TearDownTestSuite() {
        form_.reset();
        if (device_) device_->CloseFMRadio();
        device_.reset();
        recorder_.reset();
        if (sim_ > 0) {
            ::kill(sim_, SIGTERM);
            int status = 0;
            ::waitpid(sim_, &status, 0);
        }
        server_.reset();
        work_.reset();
    }

  protected:
    void SetUp() override { ASSERT_EQ(setup_failure_, "") << setup_failure_; }

    // Runs the window's event loop until `done` holds or `limit` has passed; returns `done()`.
    static bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = Steady::now() + limit;
        while (!done() && Steady::now() < deadline) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }
    static void pump(std::chrono::milliseconds time) {
        wait_for([] { return false; }, time);
    }
    static std::string shown_frequency() { return form_->freq_maskedTextBox->text().toStdString(); }
    static bool shown_open() { return device_->opened && shown_frequency() != " N/A"; }
    static bool shown_closed() { return shown_frequency() == " N/A"; }
    // One command on the emulated tuner's control socket, and its answer; straight on the socket,
    // so that the time of an unplug is not that of starting a program.
    static std::string control(const std::string& command) {
        const std::string path = work_->file("bus/usb.ctl");
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof addr.sun_path));
        base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return "(cannot reach the control socket)";
        const std::string line = command + "\n";
        if (::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
            return "(not sent)";
        std::string answer;
        char c;
        while (::recv(fd.get(), &c, 1, 0) == 1 && c != '\n') answer += c;
        return answer;
    }
    static int station_tone(std::uint32_t freq) {
        for (const auto& s : sim::default_band())
            if (s.freq == freq) return s.tone_hz;
        return 0;
    }
    // Unplugs the tuner and waits until the window shows the radio closed; how long that took.
    static std::chrono::milliseconds unplug() {
        const auto t0 = Steady::now();
        EXPECT_EQ(control("unplug"), "ok");
        EXPECT_TRUE(wait_for(shown_closed, 5s)) << "still shows " << shown_frequency();
        return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - t0);
    }
    static void replug() {
        EXPECT_EQ(control("replug"), "ok");
        EXPECT_TRUE(wait_for(shown_open, 20s))
            << "not open again: " << device_->last_failure() << "; shows " << shown_frequency();
    }

    static inline std::string setup_failure_;
    static inline std::unique_ptr<TempDir> work_;
    static inline pid_t sim_ = -1;
    static inline std::unique_ptr<PulseServer> server_;
    static inline std::unique_ptr<KVRadioDevice> device_;
    static inline std::deque<app::radio_stat> stat_deque_;
    static inline std::array<std::uint32_t, 10> stations_{};
    static inline std::unique_ptr<app::Form1> form_;
    static inline std::unique_ptr<Recorder> recorder_;
};

TEST_F(GuestWindow, FindsTheTunerOnItsHidrawNodeOpensItAndFadesItsSoundIn) {
    ASSERT_TRUE(wait_for(shown_open, 30s))
        << "not open: " << device_->last_failure() << "; shows " << shown_frequency();
    EXPECT_EQ(shown_frequency(), "87.9 FM");
    // Until the fade-in has ended, and a while at the full level.
    ASSERT_TRUE(wait_for([] { return !device_->volume_ramp_active; }, 10s));
    pump(1500ms);
    expect_fade_in(recorder_->stop(), station_tone(8790));
}

TEST_F(GuestWindow, AnUnplugShowsTheClosedRadioWithinASecondAndTheReplugFadesInAgain) {
    ASSERT_TRUE(wait_for(shown_open, 30s));
    const auto took = unplug();
    std::cout << "the closed radio showed " << took.count() << " ms after the unplug\n";
    EXPECT_LE(took, 1000ms) << "the closed radio showed only after " << took.count() << " ms";
    EXPECT_FALSE(device_->opened);
    EXPECT_EQ(tuner_node(), "") << "the node is still there";
    pump(500ms); // the sound has gone
    Recorder recorder(work_->file("replug.raw"));
    ASSERT_TRUE(recorder.start());
    replug();
    ASSERT_TRUE(wait_for([] { return !device_->volume_ramp_active; }, 10s));
    pump(1500ms);
    expect_fade_in(recorder.stop(), station_tone(8790));
}

TEST_F(GuestWindow, TenUnplugsInARowLeaveNoDescriptorBehind) {
    ASSERT_TRUE(wait_for(shown_open, 30s));
    const auto before = open_descriptors();
    const auto on_node = [](const std::vector<std::string>& fds) {
        return std::count_if(fds.begin(), fds.end(), [](const std::string& fd) {
            return fd.find("-> /dev/hidraw") != std::string::npos;
        });
    };
    EXPECT_GE(on_node(before), 1) << "the open radio holds no hidraw node:\n" << joined(before);
    std::chrono::milliseconds longest{0};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE("unplug " + std::to_string(i + 1));
        longest = std::max(longest, unplug());
        const auto closed = open_descriptors();
        EXPECT_EQ(on_node(closed), 0) << "still open on the gone node:\n" << joined(closed);
        replug();
    }
    std::cout << "the closed radio showed at most " << longest.count() << " ms after an unplug\n";
    // The node comes back under its own name only when nothing holds the old one.
    EXPECT_EQ(tuner_node(), "/dev/hidraw0");
    const auto after = open_descriptors();
    EXPECT_EQ(after.size(), before.size()) << "before:\n"
                                           << joined(before) << "after:\n"
                                           << joined(after);
}

} // namespace
} // namespace kv::test

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kelvo-no-bus", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
