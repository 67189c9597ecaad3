// SPDX-License-Identifier: MIT
// The radio window on the kernel's own drivers, run inside the tests' guest (run_in_guest.sh; it
// fails anywhere else): the emulated tuner is a USB device on dummy_hcd, found through hidapi on
// the hidraw node that usbhid made, its sound the capture side of the kernel's loopback card, shown
// by a private PulseAudio as "KELVO Radio". The window runs as in use, on Qt's offscreen platform
// with its own timers, the status thread and the sound server's loopback; the tests unplug the
// tuner for real (the gadget unbound) and listen to the sink.

#include "app/radio_window.h"
#include "device/kv_radio_device.h"
#include "tests/kernel/guest_fixture.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace kv::test {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

class GuestWindow : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        setup_failure_ = outside_the_guest();
        if (!setup_failure_.empty()) return;
        work_ = std::make_unique<TempDir>();
        ::setenv("KELVO_TUNER_BUS", work_->file("bus").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", work_->str().c_str(), 1);
        fs::create_directories(work_->file("bus"));
        // The emulated tuner first: whoever opens the loopback card first sets its rate.
        sim_ = spawn_tied_child({KELVO_TUNER_SIM_PATH, "--usb-gadget", "--alsa-sound",
                                 kTunerPlayback, "--bus", work_->file("bus"), "--label", "usb",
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
                  std::string("device=") + kTunerCapture, "source_name=kelvo_radio", "rate=48000",
                  "channels=2", "source_properties='device.description=\"KELVO Radio\"'"},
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
    static std::string control(const std::string& command) {
        return test::control(work_->file("bus/usb.ctl"), command);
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
