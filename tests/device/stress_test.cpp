// SPDX-License-Identifier: MIT
// Everything at once: the window's thread tuning, seeking, stepping, muting, closing and
// reopening as fast as it can, the status thread polling, a reader copying the status, and the
// tuner unplugged and plugged back in. Meant for the tsan preset; it also runs in the others.

#include "device/kv_radio_device.h"
#include "sim/bus_server.h"
#include "tests/support/recording_audio_graph.h"
#include "tests/support/temp_dir.h"

#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <random>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// An emulated tuner on a virtual bus of its own, and a driver that gives up on an exchange after
// 100 ms and polls every millisecond.
class Stress : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        dev.exchange_timeout = 100ms;
        dev.poll_period = 1ms;
    }

    TempDir dir;
    base::ScaledClock clock{20.0};
    sim::TunerModel model{sim::TunerOptions{}, clock};
    sim::BusServer server{model, dir.str(), "stress"};
    KVRadioDevice dev{{make_bus_backend(dir.str())},
                      std::make_unique<RecordingAudioGraph>(std::make_shared<AudioCalls>())};
};

TEST_F(Stress, TuningPollingUnpluggingAndReopeningTogether) {
    const auto run_for = 3s;
    std::atomic<bool> stop{false};
    std::atomic<long> actions{0}, opens{0}, reads{0}, plugs{0};

    auto window = std::async(std::launch::async, [&] {
        std::mt19937 rng(1);
        while (!stop) {
            if (!dev.opened) {
                if (dev.OpenFMRadio() == OpenResult::Ok) ++opens;
                continue;
            }
            switch (rng() % 9) {
            case 0:
                dev.tune(8750 + 10 * (rng() % 200));
                break;
            case 1:
                dev.seek_up();
                break;
            case 2:
                dev.seek_down();
                break;
            case 3:
                dev.tune_up(10);
                break;
            case 4:
                dev.tune_down(10);
                break;
            case 5:
                dev.mute();
                break;
            case 6:
                dev.unmute();
                break;
            case 7:
                dev.target_volume = static_cast<int>(rng() % 101);
                break;
            default:
                if (rng() % 20 == 0) dev.CloseFMRadio();
                break;
            }
            ++actions;
        }
        dev.CloseFMRadio();
    });
    auto reader = std::async(std::launch::async, [&] {
        while (!stop) {
            auto texts = dev.radio_data.texts();
            long sum = dev.radio_data.freq + dev.radio_data.rssi + dev.radio_data.snr +
                       static_cast<long>(texts.ps.size() + texts.rt.size()) + dev.firmware_version;
            (void)sum;
            ++reads;
            std::this_thread::sleep_for(200us);
        }
    });
    auto plugger = std::async(std::launch::async, [&] {
        while (!stop) {
            std::this_thread::sleep_for(150ms);
            server.unplug();
            std::this_thread::sleep_for(50ms);
            server.replug();
            ++plugs;
        }
    });

    std::this_thread::sleep_for(run_for);
    stop = true;
    for (auto* f : {&window, &reader, &plugger}) {
        if (f->wait_for(30s) != std::future_status::ready) {
            std::cerr << "deadlock: a thread did not finish within 30 s\n";
            std::abort();
        }
    }
    EXPECT_FALSE(dev.opened);
    EXPECT_FALSE(dev.opening);
    EXPECT_FALSE(dev.closing);
    EXPECT_EQ(dev.hid_handle, nullptr);
    EXPECT_FALSE(dev.radio_data_thread_handle.joinable());
    EXPECT_GT(opens, 1);
    EXPECT_GT(actions, 100);
    EXPECT_GT(plugs, 3);
    std::cout << "opens " << opens << ", actions " << actions << ", reads " << reads << ", unplugs "
              << plugs << "\n";
}

// The window mutes and unmutes while the status thread closes the radio on an unplug: the close
// clears the mute flag that the window is reading and writing.
TEST_F(Stress, MutingWhileTheStatusThreadClosesOnAnUnplug) {
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(dev.OpenFMRadio(), OpenResult::Ok) << "round " << round;
        auto window = std::async(std::launch::async, [&] {
            while (dev.opened) {
                dev.mute();
                dev.unmute();
            }
        });
        std::this_thread::sleep_for(5ms);
        server.unplug();
        ASSERT_EQ(window.wait_for(10s), std::future_status::ready)
            << "round " << round << ": the status thread did not close the radio";
        window.get();
        EXPECT_FALSE(dev.muted) << "round " << round << ": a closed radio is unmuted";
        server.replug();
    }
}

} // namespace
} // namespace kv::test
