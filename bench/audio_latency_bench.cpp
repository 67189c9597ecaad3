// The audio path's delay, measured side by side with PulseAudio's module-loopback in its default
// setting, and the CPU time the audio path costs while playing.
//
// A private PulseAudio server plays both into its null sink: the tuner's capture device "KELVO
// Radio" through our GStreamer graph, and the same device through module-loopback. A loud burst
// written into the capture device reaches the sink twice, and one recording of the sink shows the
// distance between the two. module-loopback holds its end-to-end delay at its setting (200 ms by
// default) by adapting its rate, so that distance gives our delay as well. The CPU time is the
// process's with the graph playing, less the same with a graph that plays nothing.

#include "device/kv_radio_device.h"
#include "sim/sound.h"
#include "tests/support/loopback_backend.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

using namespace kv;
using namespace std::chrono_literals;

namespace {

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Start times of bursts (runs of 10 ms windows above half of full scale) in a recording.
std::vector<double> bursts(const std::vector<std::int16_t>& s) {
    std::vector<double> at;
    bool in = false;
    for (std::size_t i = 0; i + 48 <= s.size(); i += 48) {
        double sum = 0;
        for (std::size_t j = 0; j < 48; ++j) sum += double(s[i + j]) * s[i + j];
        bool loud = std::sqrt(sum / 48) > 0.45 * 32767;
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
    test::TempDir dir;
    base::ScaledClock clock{1.0};
    sim::TunerModel model;
    sim::PipeSourceSound sound;
    std::shared_ptr<test::LoopbackBackend> backend;
    std::unique_ptr<KVRadioDevice> dev;
};

} // namespace

int main() {
    test::PulseServer pulse;
    std::string error;
    if (!pulse.start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // CPU time of 20 s of playing, with and without the graph.
    double cpu[2];
    for (int with_graph = 0; with_graph < 2; ++with_graph) {
        Rig rig(with_graph ? make_gstreamer_audio_graph() : make_silent_audio_graph());
        if (rig.dev->OpenFMRadio() != OpenResult::Ok) return 1;
        std::this_thread::sleep_for(2s);
        double c0 = cpu_seconds();
        std::this_thread::sleep_for(20s);
        cpu[with_graph] = cpu_seconds() - c0;
    }
    std::printf("cpu: %.3f s in 20 s with the graph playing, %.3f s without; the audio path costs "
                "%.2f%% of a core\n",
                cpu[1], cpu[0], (cpu[1] - cpu[0]) / 20 * 100);

    // Delay, side by side with module-loopback.
    Rig rig(make_gstreamer_audio_graph());
    if (rig.dev->OpenFMRadio() != OpenResult::Ok) return 1;
    std::FILE* p =
        ::popen("pactl load-module module-loopback source=kelvo_radio_bench sink=testsink", "r");
    int module = -1;
    if (!p || std::fscanf(p, "%d", &module) != 1) return 1;
    ::pclose(p);
    std::this_thread::sleep_for(5s); // the loopback settles on its delay
    std::vector<double> ours;
    for (int round = 0; round < 7; ++round) {
        test::Recorder rec(rig.dir.file("latency.raw"));
        rec.start();
        std::this_thread::sleep_for(500ms);
        auto written = rig.sound.click();
        std::this_thread::sleep_for(800ms);
        auto at = bursts(rec.stop());
        if (at.size() != 2) {
            std::fprintf(stderr, "round %d: %zu bursts heard\n", round, at.size());
            continue;
        }
        double since = std::chrono::duration<double>(written - rec.started()).count();
        double diff = at[1] - at[0];
        ours.push_back(0.200 - diff);
        std::printf("round %d: ours %.0f ms after the write, loopback %.0f ms after ours (recorder "
                    "offset included: %.0f ms, %.0f ms)\n",
                    round, (0.200 - diff) * 1000, diff * 1000, (at[0] - since) * 1000,
                    (at[1] - since) * 1000);
    }
    std::system(("pactl unload-module " + std::to_string(module)).c_str());
    if (ours.empty()) return 1;
    std::sort(ours.begin(), ours.end());
    double median = ours[ours.size() / 2];
    std::printf("latency: ours %.0f ms, module-loopback 200 ms (its default), ratio %.2f (goal "
                "below 0.40)\n",
                median * 1000, median / 0.200);
    return 0;
}
