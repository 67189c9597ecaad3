// SPDX-License-Identifier: MIT
#include "tests/support/pulse_server.h"
#include "tests/support/private_bus.h"
#include "tests/support/tied_child.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kv::test {
namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::string& out_file = "",
            bool quiet = false) {
    return spawn_tied_child(argv, out_file, quiet ? "/dev/null" : "");
}

// Standard output is dropped; what the program says on standard error goes to `log`.
pid_t spawn_logged(const std::vector<std::string>& argv, const std::string& log) {
    return spawn_tied_child(argv, "/dev/null", log);
}

// Where the servers write what they log, at a level that shows what their loopbacks do, when the
// environment asks for it (KV_TEST_SOUND_SERVER_LOG=DIR, to look into a failed listening test);
// empty otherwise.
std::string log_dir() {
    const char* dir = std::getenv("KV_TEST_SOUND_SERVER_LOG");
    return dir ? dir : "";
}

void end(pid_t& pid, int sig) {
    if (pid <= 0) return;
    ::kill(pid, sig);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

} // namespace

PulseServer::PulseServer(SoundServer kind) : kind_(kind) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvpulse-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) dir_ = tmpl;
}

PulseServer::~PulseServer() {
    stop();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string PulseServer::missing_programs(SoundServer kind) {
    std::vector<std::string> needed = {"pactl", "pacat", "parec"};
    if (kind == SoundServer::PulseAudio) {
        needed.push_back("pulseaudio");
    } else {
        for (const char* p : {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon"})
            needed.push_back(p);
    }
    std::string missing;
    for (const auto& p : needed)
        if (find_program(p).empty()) missing += (missing.empty() ? "" : ", ") + p;
    return missing;
}

std::vector<pid_t> PulseServer::pids() const {
    std::vector<pid_t> out;
    if (pid_ > 0) out.push_back(pid_);
    for (pid_t p : helpers_)
        if (p > 0) out.push_back(p);
    return out;
}

bool PulseServer::start(std::string* error) {
    if (dir_.empty()) {
        if (error) *error = "no temporary folder";
        return false;
    }
    if (auto missing = missing_programs(kind_); !missing.empty()) {
        if (error) *error = "not installed: " + missing;
        return false;
    }
    if (kind_ == SoundServer::PipeWire) return start_pipewire(error);
    const std::string socket = dir_ + "/native";
    std::filesystem::create_directories(dir_ + "/home");
    std::ofstream(dir_ + "/default.pa")
        << "load-module module-native-protocol-unix socket=" << socket << " auth-anonymous=1\n"
        << "load-module module-null-sink sink_name=" << kSink << " rate=48000 channels=2\n"
        << "set-default-sink " << kSink
        << "\n"
        // Recordings of the monitor stay there when capture
        // devices come and go.
        << "set-default-source " << kSink << ".monitor\n";
    // The server and everything that talks to it keep to this folder.
    ::setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
    ::setenv("PULSE_STATE_PATH", (dir_ + "/home").c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    ::setenv("PULSE_COOKIE", (dir_ + "/home/cookie").c_str(), 1);
    std::vector<std::string> argv = {"pulseaudio",
                                     "-n",
                                     "-F",
                                     dir_ + "/default.pa",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--disable-shm=yes",
                                     "--log-level=error"};
    if (const auto logs = log_dir(); !logs.empty()) {
        argv.back() = "--log-level=debug";
        argv.push_back("--log-time=1");
        argv.push_back("--log-target=newfile:" + logs + "/pulseaudio.log");
    }
    pid_ = spawn(argv);
    if (pid_ <= 0) {
        if (error) *error = "pulseaudio could not be started";
        return false;
    }
    return wait_until_it_answers(error);
}

// PipeWire, its session manager and its PulseAudio server, all on a session bus of their own and
// in this runtime folder, so that nothing of the user's session is touched.
bool PulseServer::start_pipewire(std::string* error) {
    for (const char* sub : {"/config", "/state", "/data"})
        std::filesystem::create_directories(dir_ + sub);
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                             "XDG_DATA_HOME", "DBUS_SESSION_BUS_ADDRESS"})
        if (const char* value = std::getenv(name))
            saved_env_.emplace_back(name, value);
        else
            saved_env_.emplace_back(name, std::string(1, '\0'));
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    ::unsetenv("PIPEWIRE_REMOTE");
    ::unsetenv("PULSE_RUNTIME_PATH");
    ::unsetenv("PULSE_STATE_PATH");
    ::unsetenv("PULSE_COOKIE");
    ::setenv("PULSE_SERVER", ("unix:" + dir_ + "/pulse/native").c_str(), 1);
    bus_ = std::make_unique<PrivateBus>("session");
    if (bus_->address().empty()) {
        if (error) *error = "the session bus for PipeWire did not start";
        stop();
        return false;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    const std::string logs = log_dir().empty() ? dir_ : log_dir();
    if (!log_dir().empty()) ::setenv("PIPEWIRE_DEBUG", "3", 1);
    pid_ = spawn_logged({"pipewire"}, logs + "/pipewire.log");
    for (int i = 0; i < 100 && !std::filesystem::exists(dir_ + "/pipewire-0"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    helpers_.push_back(spawn_logged({"wireplumber"}, logs + "/wireplumber.log"));
    helpers_.push_back(spawn_logged({"pipewire-pulse"}, logs + "/pipewire-pulse.log"));
    if (pid_ <= 0 || helpers_[0] <= 0 || helpers_[1] <= 0) {
        if (error) *error = "pipewire, wireplumber or pipewire-pulse could not be started";
        stop();
        return false;
    }
    return wait_until_it_answers(error);
}

bool PulseServer::wait_until_it_answers(std::string* error) {
    for (int i = 0; i < 100; ++i) {
        pid_t probe = spawn({"pactl", "info"}, dir_ + "/probe.out", true);
        int status = 0;
        if (probe > 0) ::waitpid(probe, &status, 0);
        if (probe > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            if (kind_ == SoundServer::PipeWire) {
                // PipeWire starts with no output at all: the null sink is made here.
                // pipewire-pulse answers the load before the sink is there to be named the
                // default (refused now and then on a busy machine): naming it is tried again for
                // up to two seconds.
                for (const std::vector<std::string>& cmd :
                     {std::vector<std::string>{"pactl", "load-module", "module-null-sink",
                                               std::string("sink_name=") + kSink, "rate=48000",
                                               "channels=2"},
                      {"pactl", "set-default-sink", kSink},
                      {"pactl", "set-default-source", std::string(kSink) + ".monitor"}}) {
                    bool done = false;
                    for (int attempt = 0; attempt < 20 && !done; ++attempt) {
                        if (attempt > 0)
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        pid_t p = spawn(cmd, dir_ + "/setup.out", true);
                        int st = 0;
                        if (p > 0) ::waitpid(p, &st, 0);
                        done = p > 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0;
                        if (cmd[1] == "load-module") break; // again could make a second sink
                    }
                    if (!done) {
                        if (error) *error = "pipewire-pulse refused: " + cmd[1] + " " + cmd[2];
                        stop();
                        return false;
                    }
                }
            }
            // A null sink with nothing playing into it renders nothing, and its monitor records
            // nothing either. A stream of silence keeps it running, so recordings are continuous.
            // It asks for a long latency, so that the path under test sets the server's period as
            // it does in use: PipeWire runs its whole graph at the shortest period any stream asks
            // for, and at the 20 ms this stream once asked for that was 256 samples (5.3 ms), a
            // period its graph now and then missed on a busy machine, dropping exactly 256 samples
            // of the loopback's output (heard as a dip in the fade-in) while the capture device
            // itself kept every sample.
            keep_alive_ =
                spawn({"pacat", "-p", "--raw", "--format=s16le", "--rate=48000", "--channels=2",
                       "--latency-msec=200", "--client-name=keep-alive", "/dev/zero"});
            // Wait until the monitor really records in real time.
            for (int j = 0; j < 20 && keep_alive_ > 0; ++j) {
                Recorder check(dir_ + "/check.raw");
                if (!check.start()) break;
                // PipeWire takes up to 150 ms to start delivering.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                if (check.stop().size() > Recorder::kRate / 5) return true;
            }
            if (error) *error = "the stream that keeps the null sink running did not start";
            stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (error) *error = "the sound server did not answer";
    stop();
    return false;
}

void PulseServer::stop() {
    end(keep_alive_, SIGTERM);
    // pipewire-pulse and wireplumber before pipewire, the bus last.
    for (auto it = helpers_.rbegin(); it != helpers_.rend(); ++it) end(*it, SIGTERM);
    helpers_.clear();
    end(pid_, SIGTERM);
    bus_.reset();
    for (const auto& [name, value] : saved_env_) {
        if (value == std::string(1, '\0'))
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    saved_env_.clear();
}

Recorder::Recorder(std::string file, std::string device)
    : file_(std::move(file)), device_(std::move(device)) {}
Recorder::~Recorder() {
    end(pid_, SIGTERM);
    if (reader_.joinable()) reader_.join();
}

bool Recorder::start() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<std::string> argv = {"parec",
                                     "-d",
                                     device_.empty() ? std::string(PulseServer::kSink) + ".monitor"
                                                     : device_,
                                     "--raw",
                                     "--format=s16le",
                                     "--rate=48000",
                                     "--channels=2",
                                     "--latency-msec=50"};
    started_ = std::chrono::steady_clock::now();
    pid_ = spawn_tied_child(argv, "", "", out[1]);
    ::close(out[1]);
    if (pid_ <= 0) {
        ::close(out[0]);
        return false;
    }
    received_ = false;
    reader_ = std::thread([this, fd = out[0]] {
        char buf[8192];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) {
                bytes_.insert(bytes_.end(), buf, buf + n);
                received_ = true;
            }
        ::close(fd);
    });
    // Returns once the recording has begun: on a busy machine parec took up to 350 ms to deliver
    // its first samples on PipeWire, and a test that waited 500 ms for a recording got 150 ms.
    for (int i = 0; i < 600 && !received_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

std::vector<std::int16_t> Recorder::stop() {
    end(pid_, SIGINT); // parec writes out what it holds when interrupted
    if (reader_.joinable()) reader_.join();
    // Recorded in stereo and kept the left channel: servers mix down to mono differently
    // (PipeWire adds the channels where PulseAudio averages them).
    std::vector<std::int16_t> samples(bytes_.size() / 4);
    for (std::size_t i = 0; i < samples.size(); ++i)
        std::memcpy(&samples[i], bytes_.data() + 4 * i, 2);
    bytes_.clear();
    return samples;
}

namespace sound {

std::vector<double> rms_windows(const std::vector<std::int16_t>& s) {
    std::vector<double> out;
    for (std::size_t i = 0; i + kWindow <= s.size(); i += kWindow) {
        double sum = 0;
        for (std::size_t j = 0; j < kWindow; ++j) sum += double(s[i + j]) * s[i + j];
        out.push_back(std::sqrt(sum / kWindow));
    }
    return out;
}

double level(const std::vector<double>& rms, double from, double to) {
    auto a = static_cast<std::size_t>(std::max(0.0, from) * 100);
    auto b = std::min(rms.size(), static_cast<std::size_t>(std::max(0.0, to) * 100));
    if (a >= b) return -1;
    std::vector<double> part(rms.begin() + static_cast<std::ptrdiff_t>(a),
                             rms.begin() + static_cast<std::ptrdiff_t>(b));
    std::nth_element(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(part.size() / 2),
                     part.end());
    return part[part.size() / 2];
}

std::string trace(const std::vector<double>& rms) {
    std::string out = "levels every 50 ms:";
    for (std::size_t i = 0; i < rms.size(); i += 5) out += " " + std::to_string(int(rms[i]));
    return out;
}

double tone_strength(const std::int16_t* s, std::size_t n, double hz) {
    const double w = 2 * M_PI * hz / Recorder::kRate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double s0 = s[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(n);
}

Quiet quiet_windows(const std::vector<std::int16_t>& s, double full_rms, double from_seconds) {
    constexpr std::size_t kQuietWindow = 240;
    Quiet q;
    std::size_t run = 0;
    auto close = [&] {
        q.longest_ms = std::max(q.longest_ms, run >= 2 ? double(run) * 5.0 : 0.0);
        run = 0;
    };
    for (auto i = static_cast<std::size_t>(from_seconds * Recorder::kRate);
         i + kQuietWindow <= s.size(); i += kQuietWindow) {
        double sum = 0;
        for (std::size_t j = 0; j < kQuietWindow; ++j) sum += double(s[i + j]) * s[i + j];
        const double level = std::sqrt(sum / kQuietWindow), at = double(i) / Recorder::kRate;
        if (level < full_rms * 0.5) {
            if (++q.count <= 12) q.first_at += " " + std::to_string(at).substr(0, 6);
            if (++run == 2) ++q.gaps;
        } else {
            close();
        }
        if (level < q.least) q.least = level, q.least_at = at;
    }
    close();
    return q;
}

Silences silences(const std::vector<std::int16_t>& s, double threshold_rms) {
    constexpr std::size_t kFive = Recorder::kRate / 200;
    Silences out;
    std::size_t run = 0;
    for (std::size_t i = 0; i + kFive <= s.size(); i += kFive, ++out.windows) {
        double sum = 0;
        for (std::size_t j = i; j < i + kFive; ++j) sum += double(s[j]) * s[j];
        if (std::sqrt(sum / kFive) < threshold_rms) {
            ++run;
            ++out.quiet;
        } else if (run > 0) {
            out.runs_ms.push_back(5.0 * double(run));
            run = 0;
        }
    }
    if (run > 0) out.runs_ms.push_back(5.0 * double(run));
    return out;
}

std::string Silences::list() const {
    std::string all;
    for (double r : runs_ms) all += " " + std::to_string(int(r));
    return all;
}

} // namespace sound
} // namespace kv::test
