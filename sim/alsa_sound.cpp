// SPDX-License-Identifier: MIT
#include "sim/alsa_sound.h"

#include "sim/receiver_sound.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace kv::sim {
namespace {

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

Pcm open_pcm(const std::string& device, std::string* error) {
    snd_pcm_t* raw = nullptr;
    int rc = snd_pcm_open(&raw, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    Pcm pcm(rc == 0 ? raw : nullptr);
    if (rc == 0)
        rc = snd_pcm_set_params(raw, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                ReceiverSound::kChannels, ReceiverSound::kRate, 1,
                                AlsaSound::kLatencyMicroseconds);
    if (rc != 0) {
        if (error)
            *error = "cannot play on the ALSA device " + device + " at " +
                     std::to_string(ReceiverSound::kRate) + " Hz: " + snd_strerror(rc);
        return nullptr;
    }
    return pcm;
}

} // namespace

struct AlsaSound::Impl : SoundWriterThread {
    TunerModel& model;
    std::string device;
    Pcm pcm; // the writer thread's once it runs

    Impl(TunerModel& m, std::string d) : model(m), device(std::move(d)) {}

    void loop() {
        raise_writer_priority();
        ReceiverSound receiver;
        std::vector<std::int16_t> frames;
        unsigned epoch = model.sound().audio_epoch;
        bool lost = false; // the device was closed for a lost audio path
        for (;;) {
            bool want;
            {
                std::unique_lock lock(mutex);
                // Unplugged: nothing to do until plugged in again.
                wake.wait(lock, [&] { return quit || want_plugged || pcm; });
                if (quit) break;
                want = want_plugged;
            }
            if (!want) {
                pcm.reset();
                continue;
            }
            SoundState s = model.sound();
            if (pcm && s.audio_epoch != epoch) {
                // The audio path was lost: the device goes away and comes back.
                pcm.reset();
                epoch = s.audio_epoch;
                lost = true;
            }
            if (!pcm) {
                std::string error;
                pcm = open_pcm(device, &error);
                if (!pcm) {
                    std::cerr << "kelvo-tuner-sim: " << error << "\n";
                    std::unique_lock lock(mutex);
                    wake.wait_for(lock, std::chrono::milliseconds(500), [&] { return quit; });
                    continue;
                }
                // Only now is the lost path reported to the driver, which then builds its own.
                if (lost) model.audio_path_restored();
                lost = false;
            }
            receiver.render(s, frames);
            // Blocks until the device has room: ALSA's clock paces the sound.
            snd_pcm_sframes_t n =
                snd_pcm_writei(pcm.get(), frames.data(), ReceiverSound::kChunkFrames);
            if (n < 0) n = snd_pcm_recover(pcm.get(), static_cast<int>(n), 1);
            if (n < 0) {
                std::cerr << "kelvo-tuner-sim: playing on " << device
                          << " failed: " << snd_strerror(static_cast<int>(n)) << "\n";
                pcm.reset();
            }
        }
        pcm.reset();
    }
};

AlsaSound::AlsaSound(TunerModel& model, std::string device)
    : impl_(std::make_unique<Impl>(model, std::move(device))) {}

AlsaSound::~AlsaSound() {
    stop();
}

bool AlsaSound::start(std::string* error) {
    auto& d = *impl_;
    if (d.running()) return true;
    // Opened here, so that a device that cannot play is said at once; and whoever opens an aloop
    // card first sets the rate of both its sides.
    d.pcm = open_pcm(d.device, error);
    if (!d.pcm) return false;
    d.model.attach_sound(true);
    d.start([&d] { d.loop(); });
    return true;
}

void AlsaSound::stop() {
    auto& d = *impl_;
    if (!d.running()) return;
    d.SoundWriterThread::stop();
    d.model.attach_sound(false);
}

void AlsaSound::set_plugged(bool plugged) {
    impl_->set_plugged(plugged);
}

} // namespace kv::sim
