// SPDX-License-Identifier: MIT
#pragma once
// A private sound server for tests: a null sink as the default output in a runtime folder of its
// own, and a recorder of that sink's monitor, which is what a listener would hear. Starting it
// points this process (and the programs it starts) at the server through PULSE_SERVER. The server
// is PulseAudio, or PipeWire with wireplumber and pipewire-pulse on a session bus of their own.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace kv::test {

enum class SoundServer { PulseAudio, PipeWire };

class PrivateBus;

class PulseServer {
  public:
    explicit PulseServer(SoundServer kind = SoundServer::PulseAudio);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts the server and waits until it answers. False, with the reason, when it did not.
    bool start(std::string* error);
    void stop();
    static constexpr const char* kSink = "testsink";
    const std::string& dir() const { return dir_; }
    SoundServer kind() const { return kind_; }
    // The server's own processes (with PipeWire: pipewire, wireplumber and pipewire-pulse), for the
    // CPU time they spend.
    std::vector<pid_t> pids() const;
    // The programs `kind` needs that are not installed, by name; empty when all are there.
    static std::string missing_programs(SoundServer kind);

  private:
    bool start_pipewire(std::string* error);
    bool wait_until_it_answers(std::string* error);
    SoundServer kind_;
    std::string dir_;
    pid_t pid_ = -1;
    // With PipeWire: its session bus, and wireplumber and pipewire-pulse in the order started.
    std::unique_ptr<PrivateBus> bus_;
    std::vector<pid_t> helpers_;
    // The environment as it was before PipeWire's folders were set, put back by stop().
    std::vector<std::pair<std::string, std::string>> saved_env_;
    pid_t keep_alive_ = -1;
};

// One server shared by the tests of a suite: started in the suite's SetUpTestSuite, stopped in
// its TearDownTestSuite.
class SharedPulseServer {
  public:
    static bool start(std::string* error, SoundServer kind = SoundServer::PulseAudio) {
        server_ = std::make_unique<PulseServer>(kind);
        return server_->start(error);
    }
    // Keeps a server of `kind` running: the one there when it is of that kind, a new one if not.
    static bool ensure(SoundServer kind, std::string* error) {
        if (server_ && server_->kind() == kind) return true;
        server_.reset();
        if (start(error, kind)) return true;
        server_.reset();
        return false;
    }
    static void stop() { server_.reset(); }

  private:
    static inline std::unique_ptr<PulseServer> server_;
};

// Records the default sink's monitor (or the source `device`): its left channel, 16-bit samples at
// 48 kHz.
class Recorder {
  public:
    static constexpr int kRate = 48000;
    explicit Recorder(std::string file, std::string device = "");
    ~Recorder();
    // Starts recording and returns once the first samples came (at most 3 s).
    bool start();
    // Stops recording and returns the samples.
    std::vector<std::int16_t> stop();
    // When recording began, in this process's steady clock.
    std::chrono::steady_clock::time_point started() const { return started_; }

  private:
    std::string file_;
    std::string device_;
    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point started_;
    std::thread reader_;
    std::vector<char> bytes_;
    std::atomic<bool> received_{false}; // the first samples have come
};

// Analysis of a recording in windows of 10 ms (480 samples).
namespace sound {
inline constexpr std::size_t kWindow = 480;
std::vector<double> rms_windows(const std::vector<std::int16_t>& s);
// The strength of one frequency in a stretch of samples (Goertzel), as an amplitude.
double tone_strength(const std::int16_t* s, std::size_t n, double hz);

// The 5 ms windows, from `from_seconds` into a recording on, below half of a tone's `full_rms`.
struct Quiet {
    std::size_t count = 0;
    std::size_t gaps = 0;  // runs of two or more: 10 ms or longer without the tone
    double longest_ms = 0; // the longest such run
    std::string first_at;  // when the first dozen windows began, in seconds into the recording
    double least = 1e9;    // the level of the quietest window, and when it began
    double least_at = 0;
};
Quiet quiet_windows(const std::vector<std::int16_t>& s, double full_rms, double from_seconds = 0);
// The silences of a recording: runs of 5 ms windows whose level is below `threshold_rms`, in
// milliseconds, in the order heard (a run the recording ends in among them), with the count of
// quiet windows and of all windows.
struct Silences {
    std::vector<double> runs_ms;
    std::size_t quiet = 0;
    std::size_t windows = 0;
    double share_pct() const { return windows ? 100.0 * double(quiet) / double(windows) : 0; }
    // The runs, for a message: " 120 115 ...".
    std::string list() const;
};
Silences silences(const std::vector<std::int16_t>& s, double threshold_rms);
// The median level of the 10 ms windows of `rms` from `from` to `to` seconds into a recording; -1
// when none lie between.
double level(const std::vector<double>& rms, double from, double to);
// The levels every 50 ms, for the message of a failed check.
std::string trace(const std::vector<double>& rms);
} // namespace sound

} // namespace kv::test
