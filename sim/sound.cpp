// SPDX-License-Identifier: MIT
#include "sim/sound.h"

#include "base/unique_fd.h"
#include "proto/virtual_bus.h"
#include "sim/receiver_sound.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kv::sim {
namespace {

// Runs a program (no shell) and returns what it printed, or nullopt when it failed.
std::optional<std::string> run(const std::vector<std::string>& argv) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    base::UniqueFd read_end(ends[0]), write_end(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    write_end.reset();
    std::string text;
    if (rc == 0) {
        char buf[256];
        ssize_t n;
        while ((n = ::read(read_end.get(), buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(n));
    }
    read_end.reset();
    if (rc != 0) return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

} // namespace

std::string safe_name(const std::string& label) {
    std::string out;
    for (char c : label) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

struct PipeSourceSound::Impl : SoundWriterThread {
    TunerModel& model;
    std::string fifo_path;
    std::string source_name;
    std::string tuner_property; // the source's kelvo.tuner, empty for none
    SoundOutput output;

    bool click_wanted = false;
    std::chrono::steady_clock::time_point click_written;
    std::condition_variable click_done;
    Timeliness timeliness; // under `mutex`

    // Owned by the writer thread.
    int module = -1;
    std::chrono::steady_clock::time_point loaded_at;
    base::UniqueFd fifo;
    unsigned epoch = 0;
    ReceiverSound receiver;

    Impl(TunerModel& m, const std::string& dir, const std::string& label,
         const std::string& tuner_socket, SoundOutput out)
        : model(m), fifo_path(dir + "/" + safe_name(label) + ".audio"),
          source_name("kelvo_radio_" + safe_name(label)),
          tuner_property(tuner_socket.empty() ? std::string()
                                              : bus::tuner_socket_property(tuner_socket)),
          output(out) {}

    // The pipe alone, kept open for reading too, so that writing never fails for want of a reader
    // and a reader that comes opens it at once. It holds little more than the writer's lead.
    bool make_pipe(std::string* error) {
        ::unlink(fifo_path.c_str());
        if (::mkfifo(fifo_path.c_str(), 0600) != 0) {
            if (error) *error = "the pipe " + fifo_path + " could not be made";
            return false;
        }
        fifo.reset(::open(fifo_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (fifo.valid()) ::fcntl(fifo.get(), F_SETPIPE_SZ, 16384);
        loaded_at = std::chrono::steady_clock::now();
        return fifo.valid();
    }

    bool load(std::string* error) {
        if (output == SoundOutput::PipeOnly) return fifo.valid() || make_pipe(error);
        ::unlink(fifo_path.c_str());
        auto out =
            run({"pactl", "load-module", "module-pipe-source", "source_name=" + source_name,
                 "file=" + fifo_path, "format=s16le", "rate=" + std::to_string(kRate), "channels=2",
                 std::string("source_properties='device.description=\"") + kDescription + "\"" +
                     (tuner_property.empty() ? std::string()
                                             : std::string(" ") + bus::kTunerSocketProperty +
                                                   "=\"" + tuner_property + "\"") +
                     "'"});
        if (!out) {
            if (error)
                *error = "the sound server did not take the pipe source (is PulseAudio running?)";
            return false;
        }
        module = std::atoi(out->c_str());
        // The source reads the pipe from now on; writing never waits for it.
        fifo.reset(::open(fifo_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        loaded_at = std::chrono::steady_clock::now();
        return true;
    }

    void unload() {
        fifo.reset();
        if (module >= 0) run({"pactl", "unload-module", std::to_string(module)});
        module = -1;
        ::unlink(fifo_path.c_str());
    }

    void loop() {
        using clock = std::chrono::steady_clock;
        // The pipe is kept 60 ms ahead of real time, so that the writer's own scheduling delays
        // never leave the capture device without sound, as a USB device's would not. For the same
        // reason the writer asks for the lowest real-time priority, which no ordinary process
        // delays (a USB device's sound does not wait for the CPU either): at the highest ordinary
        // priority it fell up to 78 ms behind on a shared machine with two more processes keeping
        // both cores busy, the capture device ran dry and the loopback's delay grew by the stall.
        // (At real-time priority stalls of up to 47 ms were still seen there, with the model's
        // lock and the pipe's write each taking under 2 ms; their cause is not known.) Where
        // real-time scheduling is refused, the highest ordinary priority; a refusal of that is
        // ignored.
        constexpr auto kLead = std::chrono::milliseconds(60);
        raise_writer_priority();
        auto next = clock::now() - kLead;
        bool fresh = true; // the first chunk after a (re)start is due at once
        std::vector<std::int16_t> frames;
        bool plugged = output == SoundOutput::PipeOnly ? fifo.valid() : module >= 0;
        for (;;) {
            bool want;
            {
                std::unique_lock lock(mutex);
                wake.wait_until(lock, next, [&] { return quit || want_plugged != plugged; });
                if (quit) break;
                want = want_plugged;
            }
            if (want != plugged) {
                // A pipe of its own stays, and carries silence while unplugged.
                if (output != SoundOutput::PipeOnly) {
                    if (want)
                        load(nullptr);
                    else
                        unload();
                }
                plugged = want;
                next = clock::now() - kLead;
                fresh = true;
                continue;
            }
            SoundState s = model.sound();
            if (plugged && s.audio_epoch != epoch) {
                // The audio path was lost: the capture device goes away and comes back.
                epoch = s.audio_epoch;
                if (output != SoundOutput::PipeOnly) {
                    unload();
                    load(nullptr);
                }
                next = clock::now() - kLead;
                fresh = true;
                model.audio_path_restored();
            }
            if (plugged)
                receiver.render(s, frames);
            else
                frames.assign(std::size_t{ReceiverSound::kChunkFrames} * ReceiverSound::kChannels,
                              0);
            bool clicked = false;
            {
                std::lock_guard lock(mutex);
                if (click_wanted) {
                    for (std::size_t i = 0; i < frames.size() / 2; ++i)
                        frames[2 * i] = frames[2 * i + 1] = static_cast<std::int16_t>(
                            0.9 * 32767 * std::sin(2 * M_PI * 1000.0 * double(i) / kRate));
                    click_wanted = false;
                    clicked = true;
                }
            }
            const auto late =
                std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - next - kLead);
            bool whole = true;
            if (fifo.valid() && clock::now() - loaded_at > std::chrono::seconds(1)) {
                // What the source has not read yet: near nothing means the source ran dry.
                int unread = 0;
                if (::ioctl(fifo.get(), FIONREAD, &unread) == 0) {
                    const auto held = std::chrono::microseconds(std::int64_t(unread) * 1000000 /
                                                                (kRate * 2 * sizeof(std::int16_t)));
                    std::lock_guard lock(mutex);
                    if (timeliness.least_unread.count() < 0 || held < timeliness.least_unread)
                        timeliness.least_unread = held;
                }
            }
            if (fifo.valid()) {
                const auto bytes = frames.size() * sizeof(std::int16_t);
                whole = ::write(fifo.get(), frames.data(), bytes) == static_cast<ssize_t>(bytes);
            }
            if ((!fresh && late > std::chrono::milliseconds(1)) || !whole) {
                std::lock_guard lock(mutex);
                if (!fresh && late > std::chrono::milliseconds(1)) {
                    ++timeliness.late_chunks;
                    timeliness.worst = std::max(timeliness.worst, late);
                }
                if (!whole) ++timeliness.short_writes;
            }
            fresh = false;
            if (clicked) {
                std::lock_guard lock(mutex);
                click_written = clock::now();
                click_done.notify_all();
            }
            next += std::chrono::milliseconds(10);
            // After a stall (a slow sound server) start afresh instead of catching up in a burst.
            if (clock::now() - next > std::chrono::milliseconds(200)) {
                next = clock::now() - kLead;
                fresh = true;
            }
        }
        unload();
    }
};

PipeSourceSound::PipeSourceSound(TunerModel& model, std::string fifo_dir, std::string label,
                                 std::string tuner_socket, SoundOutput output)
    : impl_(std::make_unique<Impl>(model, fifo_dir, label, tuner_socket, output)) {}

std::string PipeSourceSound::pipe_path() const {
    return impl_->fifo_path;
}

PipeSourceSound::~PipeSourceSound() {
    stop();
}

bool PipeSourceSound::start(std::string* error) {
    auto& d = *impl_;
    if (d.running()) return true;
    d.epoch = d.model.sound().audio_epoch;
    if (!d.load(error)) return false;
    d.model.attach_sound(true);
    d.start([&d] { d.loop(); });
    return true;
}

void PipeSourceSound::stop() {
    auto& d = *impl_;
    if (!d.running()) return;
    d.SoundWriterThread::stop();
    d.model.attach_sound(false);
}

std::chrono::steady_clock::time_point PipeSourceSound::click() {
    auto& d = *impl_;
    std::unique_lock lock(d.mutex);
    auto asked = std::chrono::steady_clock::now();
    d.click_wanted = true;
    d.click_done.wait_for(lock, std::chrono::seconds(2), [&] { return d.click_written >= asked; });
    return d.click_written;
}

PipeSourceSound::Timeliness PipeSourceSound::timeliness() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->timeliness;
}

void PipeSourceSound::set_plugged(bool plugged) {
    impl_->set_plugged(plugged);
}

} // namespace kv::sim
