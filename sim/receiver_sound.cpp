// SPDX-License-Identifier: MIT
#include "sim/receiver_sound.h"

#include <algorithm>
#include <cmath>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kv::sim {

// On silence or a gain of zero or less, the zeroed chunk stands and phase_ is left alone, so a
// later tone resumes from there.
void ReceiverSound::render(const SoundState& s, std::vector<std::int16_t>& frames) {
    frames.assign(std::size_t{kChunkFrames} * kChannels, 0);
    if (s.kind == SoundState::Kind::Silence || s.gain <= 0) return;
    std::normal_distribution<double> hiss(0.0, 0.05);
    for (int i = 0; i < kChunkFrames; ++i) {
        double v;
        if (s.kind == SoundState::Kind::Tone) {
            v = 0.3 * std::sin(phase_);
            phase_ += 2 * M_PI * s.tone_hz / kRate;
            // Keeps the phase small over long runs; at 1000 Hz it wraps every 48 samples.
            if (phase_ > 2 * M_PI) phase_ -= 2 * M_PI;
        } else {
            v = hiss(noise_);
        }
        // Hiss has no upper bound, so the clamp must precede the cast to stay within 16 bits; a
        // tone at gain 1 peaks near 9830.
        auto sample = static_cast<std::int16_t>(std::clamp(v * s.gain, -1.0, 1.0) * 32767);
        frames[2 * i] = frames[2 * i + 1] = sample;
    }
}

void raise_writer_priority() {
    sched_param realtime{};
    realtime.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
    if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &realtime) != 0) {
        // Linux keeps nice values per thread, so the thread id confines this to the caller.
        [[maybe_unused]] int r =
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -20);
    }
}

// Call only when not running, since assigning over a joinable std::thread terminates the program.
void SoundWriterThread::start(std::function<void()> loop) {
    quit = false;
    want_plugged = true;
    thread_ = std::thread(std::move(loop));
}

void SoundWriterThread::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex);
        quit = true;
    }
    wake.notify_all();
    // Joined with the mutex released, because the loop needs it to see quit.
    thread_.join();
}

void SoundWriterThread::set_plugged(bool plugged) {
    {
        std::lock_guard lock(mutex);
        want_plugged = plugged;
    }
    wake.notify_all();
}

} // namespace kv::sim
