// SPDX-License-Identifier: MIT
#pragma once
// The emulated tuner's sound: a PulseAudio pipe source described as "KELVO Radio", fed with what
// the receiver would play (sim/receiver_sound.h), paced to real time. The source is
// loaded while the tuner is plugged in and unloaded when it is unplugged, so the capture device
// comes and goes with the tuner as a USB one does. A lost audio path reloads it. The source names
// the tuner's report socket in its property "kelvo.tuner", so that a driver that opened this
// tuner plays this source and not another emulated tuner's.

#include "sim/receiver_sound.h"
#include "sim/tuner_model.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace kv::sim {

// An emulator's label as a part of the names it makes (its pipe, its sound server source, its
// USB gadget's folder): letters and digits kept, anything else '_'.
std::string safe_name(const std::string& label);

// Where the sound goes.
enum class SoundOutput : std::uint8_t {
    SoundServer, // a pipe source of the sound server, "KELVO Radio"
    // The pipe alone, for a reader of its own (an ALSA "file" PCM that reads it as a capture
    // device, where no sound server runs). A pipe cannot vanish under its reader as a device does:
    // unplugged, it carries silence, and a lost audio path leaves it as it is.
    PipeOnly,
};

class PipeSourceSound {
  public:
    // `fifo_dir` holds the pipe the source reads; `label` makes its names unique; `tuner_socket` is
    // the report socket of the tuner whose sound this is (none: the source names no tuner).
    PipeSourceSound(TunerModel& model, std::string fifo_dir, std::string label,
                    std::string tuner_socket = {}, SoundOutput output = SoundOutput::SoundServer);
    ~PipeSourceSound();
    PipeSourceSound(const PipeSourceSound&) = delete;
    PipeSourceSound& operator=(const PipeSourceSound&) = delete;

    // Loads the source and starts playing. False, with a message, when the sound server does not
    // take the source.
    bool start(std::string* error);
    // Unloads the source.
    void stop();
    // The pipe the sound is written into.
    std::string pipe_path() const;
    // The tuner was unplugged or plugged back in.
    void set_plugged(bool plugged);
    // The next 10 ms carry a loud 1 kHz burst in place of the radio's sound, to measure delays by.
    // Returns when the burst went into the pipe, in this process's steady clock.
    std::chrono::steady_clock::time_point click();

    // How the writer kept up since start(): the 10 ms chunks that went into the pipe later than
    // the capture device was due to play them (after a stall of the writer's thread), the latest
    // of them, and the chunks the pipe did not take whole (it was full).
    // Evidence for a gap that a listening test hears: one of these is the emulated tuner's, not the
    // audio path's.
    struct Timeliness {
        int late_chunks = 0;
        std::chrono::microseconds worst{0};
        int short_writes = 0;
        // The least sound the pipe held unread before a write, from a second after the source was
        // loaded; negative before it was first seen. PulseAudio's pipe source empties the pipe as
        // it fills, so this stays near zero there; PipeWire's (0.3.65) reads only what each period
        // takes, and near zero there means the capture device ran dry.
        std::chrono::microseconds least_unread{-1};
    };
    Timeliness timeliness() const;

    static constexpr int kRate = ReceiverSound::kRate;
    static constexpr const char* kDescription = "KELVO Radio";

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kv::sim
