// SPDX-License-Identifier: MIT
#pragma once
// The whole audio path as a listener hears it: an emulated tuner whose sound plays into a capture
// device "KELVO Radio", the driver's audio path (the GStreamer graph or the loopback inside the
// sound server), and a private sound server (PulseAudio, or PipeWire with pipewire-pulse) whose
// default output is a null sink that the test records.

#include "device/kv_radio_device.h"
#include "sim/sound.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback_backend.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace kv::test {

using sound::level;
using sound::trace;

// Which audio path plays, on which sound server.
struct AudioCase {
    enum class Path { GStreamer, InServer, Default } path;
    SoundServer server = SoundServer::PulseAudio;
};

inline std::unique_ptr<AudioGraph> make_audio_path(AudioCase::Path path) {
    switch (path) {
    case AudioCase::Path::GStreamer:
        return make_gstreamer_audio_graph();
    case AudioCase::Path::InServer:
        return make_server_loopback_audio_graph();
    case AudioCase::Path::Default:
        break;
    }
    return make_default_audio_graph();
}

inline std::string audio_case_name(const ::testing::TestParamInfo<AudioCase>& info) {
    static const char* const paths[] = {"GStreamer", "InServer", "Default"};
    return std::string(paths[static_cast<int>(info.param.path)]) +
           (info.param.server == SoundServer::PipeWire ? "OnPipeWire" : "");
}

// Both paths on PulseAudio, and the default path once on PipeWire.
inline const AudioCase kAudioCases[] = {
    {AudioCase::Path::GStreamer},
    {AudioCase::Path::InServer},
    {AudioCase::Path::Default, SoundServer::PipeWire},
};

class AudioPath : public ::testing::TestWithParam<AudioCase> {
  public:
    static void TearDownTestSuite() { SharedPulseServer::stop(); }
    // The tone's level at full volume in the recording.
    static constexpr double kFullRms = 0.3 * 32767 / 1.41421356;

  protected:
    explicit AudioPath(bool with_sound = true, std::optional<AudioCase::Path> path = {},
                       sim::Band band = sim::default_band())
        : model(options_with(std::move(band)), clock),
          sound(model, dir.str(), "t" + std::to_string(++counter_)),
          capture_device("kelvo_radio_t" + std::to_string(counter_)),
          backend(std::make_shared<LoopbackBackend>()), recorder(dir.file("rec.raw")) {
        backend->add(&model);
        const SoundServer server = path ? SoundServer::PulseAudio : GetParam().server;
        skip_ = PulseServer::missing_programs(server);
        if (!skip_.empty()) return;
        std::string error;
        if (!SharedPulseServer::ensure(server, &error)) {
            ADD_FAILURE() << error;
            return;
        }
        if (with_sound && !sound.start(&error)) ADD_FAILURE() << error;
        dev = std::make_unique<KVRadioDevice>(std::vector<std::shared_ptr<HidBackend>>{backend},
                                              make_audio_path(path ? *path : GetParam().path));
    }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << "not installed here: " << skip_;
        ASSERT_NE(dev, nullptr) << "the sound server did not start";
    }
    ~AudioPath() override {
        if (dev) dev->CloseFMRadio();
        dev.reset();
        sound.stop();
    }

    static void wait(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }
    static sim::TunerOptions options_with(sim::Band band) {
        sim::TunerOptions options;
        options.band = std::move(band);
        return options;
    }
    // Opens the radio and waits until the fade-in has ended.
    void open_and_fade_in() {
        ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok) << dev->last_failure();
        ASSERT_TRUE(eventually([&] { return !dev->volume_ramp_active; }, std::chrono::seconds(5)));
        wait(std::chrono::milliseconds(150)); // what the output still holds
    }

    // How the emulated tuner's writer kept up, for the message of a failed check: a gap it made is
    // not the audio path's.
    std::string writer_timeliness() const {
        auto t = sound.timeliness();
        return "the emulated tuner wrote " + std::to_string(t.late_chunks) +
               " chunks late (the latest " + std::to_string(t.worst.count() / 1000.0) +
               " ms) and " + std::to_string(t.short_writes) +
               " not whole; the pipe held at least " +
               std::to_string(t.least_unread.count() / 1000.0) + " ms unread";
    }

    static inline int counter_ = 0;
    std::string skip_; // the sound server's programs that are missing
    TempDir dir;
    base::ScaledClock clock{1.0};
    sim::TunerModel model;
    sim::PipeSourceSound sound;
    std::string capture_device; // the source that `sound` plays into
    std::shared_ptr<LoopbackBackend> backend;
    Recorder recorder;
    std::unique_ptr<KVRadioDevice> dev;
};

} // namespace kv::test
