// SPDX-License-Identifier: MIT
#pragma once
// What the receiver's audio output plays, 10 ms at a time, whichever output carries it (a sound
// server's pipe source, an ALSA device): the tuned station's tone, hiss between stations, silence
// with the antenna off or the receiver down; 48 kHz 16-bit stereo, both channels alike.

#include "sim/tuner_model.h"

#include <cstdint>
#include <random>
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

} // namespace kv::sim
