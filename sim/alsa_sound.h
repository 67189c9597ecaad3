// SPDX-License-Identifier: MIT
#pragma once
// The emulated tuner's sound played on an ALSA device, such as the playback side of the kernel's
// loopback card (snd-aloop), whose capture side then carries the tuner's sound as a USB tuner's
// capture device would: what the receiver plays (sim/receiver_sound.h), paced by the device.
// While the tuner is unplugged the device is closed and the capture side hears silence; a lost
// audio path closes and opens it again.

#include "sim/tuner_model.h"

#include <memory>
#include <string>

namespace kv::sim {

class AlsaSound {
  public:
    // `device` is an ALSA PCM name, such as "plughw:Loopback,0,0".
    AlsaSound(TunerModel& model, std::string device);
    ~AlsaSound();
    AlsaSound(const AlsaSound&) = delete;
    AlsaSound& operator=(const AlsaSound&) = delete;

    // Opens the device (48 kHz, 16-bit, stereo) and starts playing. False, with ALSA's reason, when
    // the device cannot be opened so.
    bool start(std::string* error);
    void stop();
    // The tuner was unplugged or plugged back in.
    void set_plugged(bool plugged);

    // How long ALSA may hold what was written before it plays.
    static constexpr unsigned kLatencyMicroseconds = 100000;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kv::sim
