// SPDX-License-Identifier: MIT
// The audio path against the sound server's own loopback (module-loopback in its default setting),
// in one run on a private sound server, printed as a table:
//
//   delay    A loud burst written into the tuner's capture device "KELVO Radio" reaches the null
//            sink twice, through our path and through module-loopback from the same source; one
//            recording of the sink shows the distance between the two. module-loopback holds its
//            end-to-end delay at its setting (200 ms by default) by adapting its rate, so that
//            distance gives our delay as well. pipewire-pulse's module-loopback does not hold its
//            setting, so on PipeWire only the distance is printed.
//   CPU      What playing costs: this process's CPU time with the path playing less the same with
//            a path that plays nothing, plus what the server's processes spend above their idle.
//            The loopback's cost is the server's extra time with it loaded and our path silent.
//   gaps     Stretches of 10 ms or more at under half the tone's level in a minute of steady
//            playback, once as the machine is, once while two processes keep both cores busy;
//            through our path and through module-loopback, each beside a recording of the
//            capture device itself, so that a gap of the source is told from one of the path.
//   memory   Resident memory of roadelle-radio playing the emulated tuner, against an empty Qt
//            Widgets window that this program builds, with where the difference lies.
//
//   audio_latency_bench [--seconds N] [--path gstreamer|server|default] [--pipewire]
// N is the length of each gap measurement (60 unless given). The machine's load is printed with
// the figures: compare ratios within one run.

#include "device/kv_radio_device.h"
#include "sim/sound.h"
#include "tests/support/loopback_backend.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tied_child.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kv;
using namespace std::chrono_literals;

namespace {

double self_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Time on the CPU of a process's threads, in nanoseconds from the scheduler's own count: the
// clock ticks of /proc/PID/stat are too coarse for a server that does little.
double process_cpu_seconds(pid_t pid) {
    double sum = 0;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double ns = 0;
        if (in >> ns) sum += ns / 1e9;
    }
    return sum;
}

double server_cpu_seconds(const test::PulseServer& server) {
    double sum = 0;
    for (pid_t p : server.pids()) sum += process_cpu_seconds(p);
    return sum;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Start times of bursts (runs of 10 ms windows above half of full scale) in a recording.
std::vector<double> bursts(const std::vector<std::int16_t>& s) {
    std::vector<double> at;
    bool in = false;
    for (std::size_t i = 0; i + 480 <= s.size(); i += 96) {
        bool loud = test::sound::tone_strength(s.data() + i, 480, 1000.0) > 0.3 * 32767;
        if (loud && !in) at.push_back(double(i) / test::Recorder::kRate);
        in = loud;
    }
    return at;
}

struct Rig {
    explicit Rig(std::unique_ptr<AudioGraph> graph)
        : model(sim::TunerOptions{}, clock), sound(model, dir.str(), "bench"),
          backend(std::make_shared<test::LoopbackBackend>()) {
        backend->add(&model);
        std::string error;
        if (!sound.start(&error)) std::fprintf(stderr, "emulator sound: %s\n", error.c_str());
        dev = std::make_unique<KVRadioDevice>(std::vector<std::shared_ptr<HidBackend>>{backend},
                                              std::move(graph));
    }
    ~Rig() {
        dev->CloseFMRadio();
        dev.reset();
        sound.stop();
    }
    bool open() {
        if (dev->OpenFMRadio() == OpenResult::Ok) return true;
        std::fprintf(stderr, "the radio did not open: %s\n", dev->last_failure().c_str());
        return false;
    }
    test::TempDir dir;
    base::ScaledClock clock{1.0};
    sim::TunerModel model;
    sim::PipeSourceSound sound;
    std::shared_ptr<test::LoopbackBackend> backend;
    std::unique_ptr<KVRadioDevice> dev;
};

// module-loopback from the bench's capture device to the null sink, loaded while it lives.
struct ServerLoopback {
    ServerLoopback() {
        const std::string load =
            "pactl load-module module-loopback source=kelvo_radio_bench sink=" +
            std::string(test::PulseServer::kSink) + " 2>/dev/null";
        std::FILE* p = ::popen(load.c_str(), "r");
        if (p && std::fscanf(p, "%d", &module) != 1) module = -1;
        if (p) ::pclose(p);
    }
    ~ServerLoopback() {
        if (module >= 0) [[maybe_unused]]
            int r = std::system(("pactl unload-module " + std::to_string(module)).c_str());
    }
    int module = -1;
};

// Processes that keep every core busy at normal priority while they live.
struct BusyCores {
    explicit BusyCores(int n) {
        for (int i = 0; i < n; ++i) {
            pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long x = 0;
                for (;;) x = x + 1;
            }
            if (pid > 0) pids.push_back(pid);
        }
    }
    ~BusyCores() {
        for (pid_t p : pids) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
    }
    std::vector<pid_t> pids;
};

struct Cost {
    double self = 0, server = 0;
    double total() const { return self + server; }
};

// CPU spent over `seconds` of playing, once the path has settled.
Cost measure_cpu(const test::PulseServer& server, double seconds) {
    std::this_thread::sleep_for(2s);
    double s0 = self_cpu_seconds(), p0 = server_cpu_seconds(server);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return {self_cpu_seconds() - s0, server_cpu_seconds(server) - p0};
}

// Our delay in seconds, by bursts heard beside module-loopback's; negative when none was heard.
double measure_delay(Rig& rig) {
    ServerLoopback loopback;
    if (loopback.module < 0) {
        std::fprintf(stderr, "  module-loopback could not be loaded\n");
        return -1;
    }
    rig.dev->tune(10000);            // between stations: hiss, far below the bursts
    std::this_thread::sleep_for(5s); // the loopback settles on its delay
    std::vector<double> ours;
    for (int round = 0; round < 7; ++round) {
        test::Recorder rec(rig.dir.file("latency.raw"));
        rec.start();
        std::this_thread::sleep_for(500ms);
        rig.sound.click();
        std::this_thread::sleep_for(800ms);
        auto at = bursts(rec.stop());
        if (at.size() != 2) {
            std::fprintf(stderr, "  delay round %d: %zu bursts heard\n", round, at.size());
            continue;
        }
        ours.push_back(0.200 - (at[1] - at[0]));
    }
    if (ours.empty()) return -1;
    std::sort(ours.begin(), ours.end());
    return ours[ours.size() / 2];
}

struct Gaps {
    int count = 0;
    double longest_ms = 0;
};

// Gaps in a recording: runs of two or more 5 ms windows under half the tone's level; a count of -1
// when the recording is a second or more short.
Gaps gaps_in(const std::vector<std::int16_t>& s, double seconds) {
    const auto quiet = test::sound::quiet_windows(s, 0.3 * 32767 / 1.41421356);
    Gaps g{static_cast<int>(quiet.gaps), quiet.longest_ms};
    if (double(s.size()) < (seconds - 1) * test::Recorder::kRate) {
        std::fprintf(stderr, "  gaps: only %.1f s recorded\n", double(s.size()) / 48000);
        g.count = -1;
    }
    return g;
}

// Gaps in `seconds` of steady playback of a station's tone: in the output, and in the capture
// device itself recorded at the same time (a gap there is the source's, not the path's).
struct SteadyGaps {
    Gaps output, source;
};

SteadyGaps measure_gaps(Rig& rig, double seconds) {
    rig.dev->tune(9030); // 392 Hz
    std::this_thread::sleep_for(1500ms);
    test::Recorder out(rig.dir.file("steady.raw"));
    test::Recorder in(rig.dir.file("source.raw"), "kelvo_radio_bench");
    in.start();
    out.start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return {gaps_in(out.stop(), seconds), gaps_in(in.stop(), seconds)};
}

// The same as idle and with busy cores.
struct GapRuns {
    SteadyGaps calm, busy;
    std::string busy_load;
};

GapRuns measure_gap_runs(Rig& rig, double seconds) {
    GapRuns r;
    r.calm = measure_gaps(rig, seconds);
    BusyCores cores(2);
    std::this_thread::sleep_for(1s);
    r.busy = measure_gaps(rig, seconds);
    r.busy_load = load_average();
    return r;
}

// Resident memory of a process by where it lies: the main groups of shared libraries, the heap
// and the rest, in KiB.
std::map<std::string, long> resident_by_kind(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, long> out;
    std::string line, kind = "other";
    auto classify = [](const std::string& path) -> std::string {
        auto has = [&](const char* s) { return path.find(s) != std::string::npos; };
        if (path.empty()) return "anonymous (heap of threads, buffers)";
        if (has("[heap]")) return "heap";
        if (has("[stack")) return "stacks";
        if (has("gstreamer") || has("libgst")) return "GStreamer and its plug-ins";
        if (has("pulse")) return "libpulse";
        if (has("libQt6") || has("/qt6/")) return "Qt";
        if (has("libicu")) return "ICU";
        if (has("libstdc++") || has("libc.so") || has("libm.so") || has("ld-linux"))
            return "C and C++ runtime";
        if (has("roadelle-radio") || has("audio_latency_bench")) return "the program itself";
        if (has("glib") || has("gobject") || has("gio") || has("gmodule")) return "GLib";
        if (has("/usr/share/fonts") || has("fontconfig") || has("freetype") || has("harfbuzz"))
            return "fonts";
        return "other libraries and files";
    };
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17 &&
            line.find(':') > 20) {
            // "start-end perms offset dev inode   path"
            std::istringstream f(line);
            std::string range, perms, offset, device, inode, path;
            f >> range >> perms >> offset >> device >> inode;
            std::getline(f, path);
            path.erase(0, path.find_first_not_of(' '));
            kind = classify(path);
        } else if (line.rfind("Rss:", 0) == 0) {
            out[kind] += std::atol(line.c_str() + 4);
        }
    }
    return out;
}

bool wait_for(const std::function<bool()>& f, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!f()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

int run_program(const std::vector<std::string>& argv, const std::string& out) {
    pid_t p = test::spawn_tied_child(argv, out, "/dev/null");
    int status = 0;
    if (p <= 0 || ::waitpid(p, &status, 0) != p) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Memory {
    std::map<std::string, long> window, empty;
};

// roadelle-radio playing the emulated tuner on the private server, and an empty window.
Memory measure_memory(const std::string& self) {
    Memory m;
    test::TempDir dir;
    const std::string bus = dir.file("bus");
    std::filesystem::create_directories(bus);
    const std::string runtime = dir.file("run");
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    std::string old_runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    ::setenv("KELVO_TUNER_BUS", bus.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    pid_t sim = test::spawn_tied_child(
        {KV_BUILD_DIR "/sim/kelvo-tuner-sim", "--bus", bus, "--label", "rss", "--audio"},
        dir.file("sim.log"), dir.file("sim.err"));
    pid_t radio = -1, empty = -1;
    bool open = false;
    if (sim > 0 &&
        wait_for([&] { return std::filesystem::exists(bus + "/rss.8d88-0055.sock"); }, 5s)) {
        radio = test::spawn_tied_child({KV_BUILD_DIR "/app/roadelle-radio"}, dir.file("radio.log"),
                                       dir.file("radio.err"));
        open = wait_for(
            [&] {
                run_program({KV_BUILD_DIR "/sim/kelvo-tuner-sim", "--bus", bus, "--label", "rss",
                             "--send", "status"},
                            dir.file("status"));
                return read_file(dir.file("status")).find("client=1") != std::string::npos;
            },
            10s);
    }
    empty = test::spawn_tied_child({self, "--empty-window"}, "/dev/null", "/dev/null");
    std::this_thread::sleep_for(4s); // the fade-in done, the window drawn
    if (open && radio > 0) m.window = resident_by_kind(radio);
    if (empty > 0) m.empty = resident_by_kind(empty);
    for (pid_t p : {radio, empty, sim})
        if (p > 0) ::kill(p, SIGTERM), ::waitpid(p, nullptr, 0);
    if (old_runtime.empty())
        ::unsetenv("XDG_RUNTIME_DIR");
    else
        ::setenv("XDG_RUNTIME_DIR", old_runtime.c_str(), 1);
    return m;
}

int empty_window(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("empty"));
    w.resize(400, 300);
    w.show();
    return QApplication::exec();
}

long total(const std::map<std::string, long>& m) {
    long sum = 0;
    for (auto& [k, v] : m) sum += v;
    return sum;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--empty-window") == 0) return empty_window(argc, argv);
    double seconds = 60;
    std::string path = "default";
    auto server_kind = test::SoundServer::PulseAudio;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--path" && i + 1 < argc)
            path = argv[++i];
        else if (a == "--pipewire")
            server_kind = test::SoundServer::PipeWire;
        else {
            std::fprintf(stderr,
                         "usage: %s [--seconds N] [--path gstreamer|default] [--pipewire]\n",
                         argv[0]);
            return 2;
        }
    }
    std::function<std::unique_ptr<AudioGraph>()> make_path = [] {
        return make_default_audio_graph();
    };
    if (path == "gstreamer") make_path = [] { return make_gstreamer_audio_graph(); };

    test::PulseServer server(server_kind);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("path: %s, server: %s, load average at the start: %s\n", path.c_str(),
                server_kind == test::SoundServer::PipeWire ? "PipeWire" : "PulseAudio",
                load_average().c_str());
    std::fflush(stdout);

    const double cpu_seconds = 15;
    Cost idle, ours, loopback;
    {
        Rig rig(make_silent_audio_graph());
        if (!rig.open()) return 1;
        idle = measure_cpu(server, cpu_seconds);
        ServerLoopback with_loopback;
        if (with_loopback.module < 0) std::fprintf(stderr, "module-loopback could not be loaded\n");
        loopback = measure_cpu(server, cpu_seconds);
    }
    double delay = -1;
    GapRuns our_gaps, loop_gaps;
    {
        Rig rig(make_path());
        if (!rig.open()) return 1;
        ours = measure_cpu(server, cpu_seconds);
        delay = measure_delay(rig);
        our_gaps = measure_gap_runs(rig, seconds);
    }
    {
        // The server's loopback from the same capture device, our path silent.
        Rig rig(make_silent_audio_graph());
        if (!rig.open()) return 1;
        ServerLoopback with_loopback;
        if (with_loopback.module < 0) std::fprintf(stderr, "module-loopback could not be loaded\n");
        std::this_thread::sleep_for(3s);
        loop_gaps = measure_gap_runs(rig, seconds);
    }
    std::printf(
        "load average while the cores were kept busy: %s (our path), %s (module-loopback)\n",
        our_gaps.busy_load.c_str(), loop_gaps.busy_load.c_str());
    Memory memory = measure_memory(argv[0]);

    auto cost = [&](const Cost& c) { return Cost{c.self - idle.self, c.server - idle.server}; };
    Cost our_cost = cost(ours), loop_cost = cost(loopback);
    std::printf("\n| %-36s | %-22s | %-22s | %-6s | %-7s |\n", "", "our path", "module-loopback",
                "ratio", "goal");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(38, '-').c_str(), std::string(24, '-').c_str(),
                std::string(24, '-').c_str(), std::string(8, '-').c_str(),
                std::string(9, '-').c_str());
    if (server_kind == test::SoundServer::PulseAudio)
        std::printf("| %-36s | %19.0f ms | %19.0f ms | %6.2f | <= 0.35 |\n",
                    "delay, capture to output", delay * 1000, 200.0, delay / 0.200);
    else
        // pipewire-pulse's module-loopback does not hold 200 ms: only the difference is known.
        std::printf("| %-36s | %18.0f ms less than module-loopback | %6s | <= 0.35 |\n",
                    "delay, capture to output", (0.200 - delay) * 1000, "");
    // Each cost is over the idle baseline; one at or below it means the machine's own load moved
    // more than the path costs, and there is no ratio to give.
    char ratio[16] = "  n/a";
    if (loop_cost.total() > 0 && our_cost.total() > 0)
        std::snprintf(ratio, sizeof ratio, "%.2f", our_cost.total() / loop_cost.total());
    std::printf("| %-36s | %5.2f s (%.2f + %.2f) | %5.2f s (%.2f + %.2f) | %6s | <= 1.5  |\n",
                "CPU in 15 s (process + server)", our_cost.total(), our_cost.self, our_cost.server,
                loop_cost.total(), loop_cost.self, loop_cost.server, ratio);
    auto gap_row = [&](const char* when, const SteadyGaps& a, const SteadyGaps& b,
                       const char* goal) {
        auto cell = [](const SteadyGaps& g) {
            char text[64];
            std::snprintf(text, sizeof text, "%d, longest %.0f ms (%d)", g.output.count,
                          g.output.longest_ms, g.source.count);
            return std::string(text);
        };
        std::printf(
            "| %-36s | %22s | %22s | %6s | %-7s |\n",
            (std::string("gaps >= 10 ms in ") + std::to_string(int(seconds)) + " s, " + when)
                .c_str(),
            cell(a).c_str(), cell(b).c_str(), "", goal);
    };
    gap_row("as is", our_gaps.calm, loop_gaps.calm, "0");
    gap_row("cores busy", our_gaps.busy, loop_gaps.busy, "<= 3");
    std::printf(
        "(in brackets: the gaps in the capture device itself, recorded at the same time)\n");
    if (loop_cost.total() <= 0 || our_cost.total() <= 0)
        std::printf("(a CPU cost at or below the idle baseline: the load moved, measure again)\n");
    std::printf("\nresident memory: roadelle-radio playing %.1f MiB, empty Qt Widgets window %.1f "
                "MiB\n",
                double(total(memory.window)) / 1024, double(total(memory.empty)) / 1024);
    std::map<std::string, long> kinds;
    for (auto& [k, v] : memory.window) kinds[k] += 0;
    for (auto& [k, v] : memory.empty) kinds[k] += 0;
    for (auto& [k, v] : kinds) {
        long a = memory.window.count(k) ? memory.window.at(k) : 0;
        long b = memory.empty.count(k) ? memory.empty.at(k) : 0;
        std::printf("  %-40s %7.1f MiB %7.1f MiB %+7.1f MiB\n", k.c_str(), double(a) / 1024,
                    double(b) / 1024, double(a - b) / 1024);
    }
    bool ok = delay > 0 && our_gaps.calm.output.count >= 0 && our_gaps.busy.output.count >= 0 &&
              !memory.window.empty();
    return ok ? 0 : 1;
}
