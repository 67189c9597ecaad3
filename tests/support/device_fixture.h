// SPDX-License-Identifier: MIT
#pragma once
// A driver on one in-process emulated tuner, with time in the test's hands.

#include "device/kv_radio_device.h"
#include "sim/tuner_model.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback_backend.h"
#include "tests/support/recording_audio_graph.h"

#include <gtest/gtest.h>
#include <thread>

namespace kv::test {

class DeviceFixture : public ::testing::Test {
  protected:
    explicit DeviceFixture(sim::TunerOptions options = {})
        : model(std::move(options), clock), backend(std::make_shared<LoopbackBackend>()),
          audio(std::make_shared<AudioCalls>()) {
        backend->add(&model);
        dev = std::make_unique<KVRadioDevice>(std::vector<std::shared_ptr<HidBackend>>{backend},
                                              std::make_unique<RecordingAudioGraph>(audio));
        // Exchanges are checked one by one here; the status thread's tests start it themselves.
        dev->run_status_thread = false;
        dev->fade_step = std::chrono::milliseconds(0);
    }

    // Opens the radio and lets the receiver settle on its first station.
    void open() {
        ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok) << dev->last_failure();
        settle();
    }
    void settle() { clock.advance(std::chrono::milliseconds(100)); }

    // The reports the tuner received, from the index-th on.
    std::vector<proto::Report> received_since(std::size_t index) const {
        auto all = model.received();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(index, all.size())), all.end()};
    }

    base::ManualClock clock;
    sim::TunerModel model;
    std::shared_ptr<LoopbackBackend> backend;
    std::shared_ptr<AudioCalls> audio;
    std::unique_ptr<KVRadioDevice> dev;
};

} // namespace kv::test
