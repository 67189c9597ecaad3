// SPDX-License-Identifier: MIT
#pragma once
// What the receiver's audio output plays, 10 ms at a time, whichever output carries it (a sound
// server's pipe source, an ALSA device): the tuned station's tone, hiss between stations, silence
// with the antenna off or the receiver down; 48 kHz 16-bit stereo, both channels alike.

#include "sim/tuner_model.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace kv::sim {

class ReceiverSound {
  public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;
    // Frames in one chunk of 10 ms.
    static constexpr int kChunkFrames = kRate / 100;

    // The next 10 ms for the state `s`, interleaved, into `frames` (made kChunkFrames * kChannels
    // long). A tone goes on where the previous chunk left it.
    void render(const SoundState& s, std::vector<std::int16_t>& frames);

  private:
    double phase_ = 0;
    std::mt19937 noise_{7};
};

// Asks for the lowest real-time priority for the calling thread, the one that writes the sound:
// no ordinary process delays it then, as nothing delays a USB device's sound. Where real-time
// scheduling is refused, the highest ordinary priority; a refusal of that is ignored.
void raise_writer_priority();

// The thread that writes the sound of an output and what its owner tells it: to quit, and whether
// the tuner is plugged in. The writer's loop waits on `wake` under `mutex` and reads the flags
// there; it starts with the tuner plugged in. Its owner stops it before anything the loop uses
// goes away.
class SoundWriterThread {
  public:
    bool running() const { return thread_.joinable(); }
    // Starts `loop` on a thread of its own, the tuner plugged in.
    void start(std::function<void()> loop);
    // Tells the loop to quit and waits for it; nothing when it does not run.
    void stop();
    void set_plugged(bool plugged);

    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;        // under `mutex`
    bool want_plugged = true; // under `mutex`

  private:
    std::thread thread_;
};

} // namespace kv::sim
