// SPDX-License-Identifier: MIT
#pragma once
// A radio window on a driver on one in-process emulated tuner. Time is in the test's hands: the
// tuner's clock, the window's clock for holds, and the ticks, which the tests call themselves.

#include "app/radio_window.h"
#include "device/kv_radio_device.h"
#include "sim/tuner_model.h"
#include "tests/support/loopback_backend.h"
#include "tests/support/recording_audio_graph.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kv::test {

// Runs the event loop until `done` holds or about five seconds have passed; returns `done()`.
inline bool pump_until(const std::function<bool()>& done) {
    for (int k = 0; k < 500 && !done(); ++k) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class WindowFixture : public ::testing::Test {
  protected:
    // The emulated tuner with the default band unless the test gives its own.
    explicit WindowFixture(sim::TunerOptions options = {})
        : model(std::move(options), tuner_clock), backend(std::make_shared<LoopbackBackend>()),
          audio(std::make_shared<AudioCalls>()) {
        backend->add(&model);
        device = std::make_unique<KVRadioDevice>(std::vector<std::shared_ptr<HidBackend>>{backend},
                                                 std::make_unique<RecordingAudioGraph>(audio));
        // Status passes are run by the tests, one at a time, unless a test starts the thread.
        device->run_status_thread = false;
    }
    ~WindowFixture() override {
        form.reset();
        device->CloseFMRadio();
    }

    app::WindowPlatform test_platform() {
        app::WindowPlatform p;
        p.clock = &clock;
        p.tray_available = [] { return true; };
        p.power_notices = false;
        p.start_timers = false;
        p.code_page = "CP1251";
        p.settings_folder = settings_dir.str();
        p.program_folder = program_dir.str();
        p.show_message = [this](const QString& text, const QString& caption) {
            messages.emplace_back(text, caption);
        };
        p.play_sound = [this](const std::string& path) { sounds.push_back(path); };
        p.hot_keys = false;
        p.media_controls = false;
        return p;
    }

    // "config.ini" of the window, beside which it looks for "added.wav" first (then in
    // program_dir).
    std::string config_path() const { return settings_dir.file("config.ini"); }

    app::Form1& make_window() { return make_window(test_platform()); }
    app::Form1& make_window(app::WindowPlatform platform) {
        form = std::make_unique<app::Form1>(
            app::Form1::ProcessObjects{*device, radio_stat_deque, radio_stations, &ini_file},
            std::move(platform));
        return *form;
    }

    // One reconnect tick that must open the radio, then time for the receiver to settle.
    void open_by_tick() {
        form->check_radio_timer_Tick();
        ASSERT_TRUE(device->opened);
        tuner_clock.advance(std::chrono::milliseconds(100));
    }

    // Status passes with the tuner's time moving, until `done` holds (at most 60 s of the
    // tuner's time).
    bool poll_until(const std::function<bool()>& done) {
        for (int k = 0; k < 600 && !done(); ++k) {
            tuner_clock.advance(std::chrono::milliseconds(100));
            device->update_radio_data();
        }
        return done();
    }

    // The reports the tuner received, from the index-th on.
    std::vector<proto::Report> received_since(std::size_t index) const {
        auto all = model.received();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(index, all.size())), all.end()};
    }

    base::ManualClock tuner_clock;
    sim::TunerModel model;
    std::shared_ptr<LoopbackBackend> backend;
    std::shared_ptr<AudioCalls> audio;
    std::unique_ptr<KVRadioDevice> device;
    std::deque<app::radio_stat> radio_stat_deque;
    std::array<std::uint32_t, 10> radio_stations{};
    CSimpleIniA ini_file{false, false, false};
    TempDir settings_dir;
    TempDir program_dir; // the window's stand-in for the program's own folder
    std::vector<std::pair<QString, QString>> messages; // text, caption
    std::vector<std::string> sounds;                   // files played
    // The window's clock for holds; it starts an hour in, so no hold begins at the zero time.
    base::ManualClock clock{base::Clock::time_point(std::chrono::hours(1))};
    std::unique_ptr<app::Form1> form;
};

} // namespace kv::test
