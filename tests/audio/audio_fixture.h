#pragma once
// The whole audio path as a listener hears it: an emulated tuner whose sound plays into a
// PulseAudio capture device "KELVO Radio", the driver's GStreamer graph, and a private PulseAudio
// server whose default output is a null sink that the test records.

#include "device/kv_radio_device.h"
#include "sim/sound.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback_backend.h"
#include "tests/support/pulse_suite.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

namespace kv::test {

class AudioPath : public WithSharedPulseServer<> {
  protected:
    // The tone's level at full volume in the recording.
    static constexpr double kFullRms = 0.3 * 32767 / 1.41421356;

    explicit AudioPath(bool with_sound = true)
        : model(sim::TunerOptions{}, clock),
          sound(model, dir.str(), "t" + std::to_string(++counter_)),
          backend(std::make_shared<LoopbackBackend>()), recorder(dir.file("rec.raw")) {
        backend->add(&model);
        if (with_sound) {
            std::string error;
            if (!sound.start(&error)) ADD_FAILURE() << error;
        }
        dev = std::make_unique<KVRadioDevice>(std::vector<std::shared_ptr<HidBackend>>{backend},
                                              make_gstreamer_audio_graph());
    }
    ~AudioPath() override {
        if (dev) dev->CloseFMRadio();
        dev.reset();
        sound.stop();
    }

    static void wait(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }
    // Opens the radio and waits until the fade-in has ended.
    void open_and_fade_in() {
        ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok) << dev->last_failure();
        ASSERT_TRUE(eventually([&] { return !dev->volume_ramp_active; }, std::chrono::seconds(5)));
        wait(std::chrono::milliseconds(150)); // what the output still holds
    }
    // The median level of the windows from `from` to `to` seconds into a recording.
    static double level(const std::vector<double>& rms, double from, double to) {
        auto a = static_cast<std::size_t>(from * 100),
             b = std::min(rms.size(), static_cast<std::size_t>(to * 100));
        if (a >= b) return -1;
        std::vector<double> part(rms.begin() + static_cast<std::ptrdiff_t>(a),
                                 rms.begin() + static_cast<std::ptrdiff_t>(b));
        std::nth_element(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(part.size() / 2),
                         part.end());
        return part[part.size() / 2];
    }

    // The levels every 50 ms, for the message of a failed check.
    static std::string trace(const std::vector<double>& rms) {
        std::string out = "levels every 50 ms:";
        for (std::size_t i = 0; i < rms.size(); i += 5) out += " " + std::to_string(int(rms[i]));
        return out;
    }

    static inline int counter_ = 0;
    TempDir dir;
    base::ScaledClock clock{1.0};
    sim::TunerModel model;
    sim::PipeSourceSound sound;
    std::shared_ptr<LoopbackBackend> backend;
    Recorder recorder;
    std::unique_ptr<KVRadioDevice> dev;
};

} // namespace kv::test
