// SPDX-License-Identifier: MIT
#pragma once
// The emulated tuner's sound: a PulseAudio pipe source described as "KELVO Radio", fed with what
// the receiver would play (sim/receiver_sound.h), paced to real time. The source is
// loaded while the tuner is plugged in and unloaded when it is unplugged, so the capture device
// comes and goes with the tuner as a USB one does. A lost audio path reloads it.

#include "sim/receiver_sound.h"
#include "sim/tuner_model.h"

#include <chrono>
#include <memory>
#include <string>

namespace kv::sim {

class PipeSourceSound {
  public:
    // `fifo_dir` holds the pipe the source reads; `label` makes its names unique.
    PipeSourceSound(TunerModel& model, std::string fifo_dir, std::string label);
    ~PipeSourceSound();
    PipeSourceSound(const PipeSourceSound&) = delete;
    PipeSourceSound& operator=(const PipeSourceSound&) = delete;

    // Loads the source and starts playing. False, with a message, when the sound server does not
    // take the source.
    bool start(std::string* error);
    // Unloads the source.
    void stop();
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
