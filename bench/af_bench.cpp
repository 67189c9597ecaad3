// SPDX-License-Identifier: MIT
// Following alternative frequencies. On the driver's own clock: how long one check keeps the sound
// down, and how soon after the crossing of two transmitters the radio moves, over several drives;
// the emulated tuner is in this process but reached over the virtual bus's sockets, with the
// status thread running. At the output of a private sound server, in real time: the share of
// silence in two minutes of a weak area where nothing is better, and a drive's time to the better
// transmitter with its silence in all.

#include "device/kv_radio_device.h"
#include "sim/bus_server.h"
#include "sim/sound.h"
#include "tests/audio/af_bands.h"
#include "tests/support/loopback_backend.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <thread>

namespace {

using namespace kv;
using namespace std::chrono_literals;

sim::Station station(std::uint16_t freq, std::uint16_t pi, const char* ps, int rssi,
                     std::vector<std::uint16_t> af) {
    sim::Station s;
    s.freq = freq;
    s.pi = pi;
    s.ps = ps;
    s.ps.resize(8, ' ');
    s.rt = {"On the road"};
    s.rssi = rssi;
    s.snr = rssi > 15 ? rssi - 15 : 3;
    s.af = std::move(af);
    return s;
}

// A drive: 94.2 falls 2 dB/s from 45 dBuV from `start` on, 102.3 rises 1.5 dB/s from 10, a decoy
// with another PI on 95.0 in between. They cross 10 s after `start`.
sim::Band crossing_band(double start) {
    sim::Band band = {station(9420, 0xD3C3, "ROADELLE", 45, {10230, 9500}),
                      station(9500, 0xC201, "DECOY", 50, {}),
                      station(10230, 0xD3C3, "ROADELLE", 10, {9420})};
    band[0].route = {{start, 45}, {start + 20, 5}};
    band[2].route = {{start, 10}, {start + 20, 40}};
    return band;
}
constexpr double kCrossingAfter = 35.0 / 3.5;

struct DriveRig {
    DriveRig(sim::Band band, double scale)
        : clock(scale), model(sim::TunerOptions{std::move(band), {}, 0x13, 5}, clock),
          server(model, dir.str(), "af") {
        std::string error;
        ok = server.start(&error);
        dev = std::make_unique<KVRadioDevice>(
            std::vector<std::shared_ptr<HidBackend>>{make_bus_backend(dir.str())},
            make_silent_audio_graph());
        dev->af_clock = &clock;
    }
    ~DriveRig() {
        if (dev->opened) dev->CloseFMRadio();
    }
    double seconds() const {
        return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
    }
    test::TempDir dir;
    base::ScaledClock clock;
    sim::TunerModel model;
    sim::BusServer server;
    std::unique_ptr<KVRadioDevice> dev;
    bool ok = false;
};

// One check after the other at the receiver's own pace: 94.2 weak, its AF 95.0 the programme and
// no better. The time is the silence of each check as the driver counts it (ramp down, tune,
// measure, tune back, ramp up).
void BM_AfCheckSilence(benchmark::State& state) {
    DriveRig rig({station(9420, 0xD3C3, "ROADELLE", 22, {9500}),
                  station(9500, 0xD3C3, "ROADELLE", 22, {9420})},
                 1.0);
    rig.dev->af_settings.weak_for = 0ms;
    rig.dev->af_settings.check_spacing = 300ms;
    rig.dev->af_settings.first_rest = 0ms;
    rig.dev->af_settings.longest_rest = 0ms;
    if (!rig.ok || rig.dev->OpenFMRadio() != OpenResult::Ok) {
        state.SkipWithError("no tuner");
        return;
    }
    std::int64_t longest = 0;
    for (auto _ : state) {
        const std::uint32_t checks = rig.dev->radio_data.af_checks;
        const std::int64_t muted = rig.dev->radio_data.af_muted_us;
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (rig.dev->radio_data.af_checks == checks && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        if (rig.dev->radio_data.af_checks == checks) {
            state.SkipWithError("no check within 10 s");
            break;
        }
        const std::int64_t one = rig.dev->radio_data.af_muted_us - muted;
        longest = std::max(longest, one);
        state.SetIterationTime(static_cast<double>(one) / 1e6);
    }
    state.counters["longest_ms"] = static_cast<double>(longest) / 1000;
}
BENCHMARK(BM_AfCheckSilence)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Whole drives on a clock four times as fast as life: 94.2 falls 2 dB/s from 45 dBuV, 102.3
// rises 1.5 dB/s from 10 (a decoy on 95.0 in between); each drive starts its fall a little
// later, so the checks meet the crossing at another moment of their spacing. The time is from
// the crossing to the switch, in the receiver's seconds.
void BM_AfCrossingToSwitch(benchmark::State& state) {
    int drive = 0;
    double worst = 0;
    for (auto _ : state) {
        const double start = 5 + 0.7 * drive++;
        const double crossing = start + kCrossingAfter;
        DriveRig rig(crossing_band(start), 4.0);
        rig.dev->poll_period = 25ms;
        rig.dev->af_ramp_step = 1ms;
        if (!rig.ok || rig.dev->OpenFMRadio() != OpenResult::Ok) {
            state.SkipWithError("no tuner");
            return;
        }
        double switched = -1;
        while (rig.seconds() < start + 30 && switched < 0) {
            if (rig.dev->radio_data.af_switches > 0) switched = rig.seconds();
            std::this_thread::sleep_for(2ms);
        }
        if (switched < 0) {
            state.SkipWithError("no switch");
            return;
        }
        worst = std::max(worst, switched - crossing);
        state.SetIterationTime(switched - crossing);
    }
    state.counters["worst_s"] = worst;
}
BENCHMARK(BM_AfCrossingToSwitch)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(6);

// The emulated tuner in this process with its sound on a private sound server (PulseAudio), the
// radio playing it through the default path at volume 60, and the server's output recorded.
struct SinkRig {
    explicit SinkRig(sim::Band band)
        : model(sim::TunerOptions{std::move(band), {}, 0x13, 5}, clock),
          sound(model, dir.str(), "afbench"), backend(std::make_shared<test::LoopbackBackend>()),
          recorder(dir.file("out.raw")) {
        static test::PulseServer server;
        static const bool started = server.start(&error);
        if (!started) return;
        backend->add(&model);
        if (!sound.start(&error)) return;
        dev = std::make_unique<KVRadioDevice>(std::vector<std::shared_ptr<HidBackend>>{backend},
                                              make_default_audio_graph());
        dev->af_clock = &clock;
        dev->target_volume = 60;
        if (dev->OpenFMRadio() != OpenResult::Ok) {
            error = dev->last_failure();
            return;
        }
        while (dev->volume_ramp_active) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(150ms);
        ok = recorder.start();
        if (!ok) error = "the output could not be recorded";
    }
    ~SinkRig() {
        if (dev) dev->CloseFMRadio();
        dev.reset();
        sound.stop();
    }
    double seconds() const {
        return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
    }
    // The silences of a recording: runs of 5 ms windows below 5 % of the tone's level at
    // volume 60.
    static test::sound::Silences silences(const std::vector<std::int16_t>& s) {
        return test::sound::silences(s, 0.05 * 0.3 * 32767 / std::sqrt(2.0) * 0.6);
    }

    test::TempDir dir;
    base::ScaledClock clock{1.0};
    sim::TunerModel model;
    sim::PipeSourceSound sound;
    std::shared_ptr<test::LoopbackBackend> backend;
    test::Recorder recorder;
    std::unique_ptr<KVRadioDevice> dev;
    std::string error;
    bool ok = false;
};

// Two minutes where nothing is better: 94.2 and 102.3 carry the programme, each the other's AF,
// both at 22 dBuV / 8 dB. The time is the silence in all; the counters its share of the two
// minutes, the longest silence and the checks.
void BM_AfWeakAreaAtTheSink(benchmark::State& state) {
    for (auto _ : state) {
        SinkRig rig(test::weak_area_band());
        if (!rig.ok) {
            state.SkipWithError(("no sound: " + rig.error).c_str());
            return;
        }
        std::this_thread::sleep_for(120s);
        const auto samples = rig.recorder.stop();
        const auto silent = SinkRig::silences(samples);
        double total = 0, longest = 0;
        for (double r : silent.runs_ms) total += r, longest = std::max(longest, r);
        state.SetIterationTime(total / 1000);
        state.counters["share_pct"] = silent.share_pct();
        state.counters["longest_ms"] = longest;
        state.counters["checks"] = double(rig.dev->radio_data.af_checks.load());
        state.counters["switches"] = double(rig.dev->radio_data.af_switches.load());
    }
}
BENCHMARK(BM_AfWeakAreaAtTheSink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A drive in real time: 94.2 falls 2 dB/s from 45 dBuV after 5 s, 102.3 rises 1.5 dB/s from 10,
// a decoy on 95.0 in between; they cross at 15 s. The time is from the crossing to the switch, in
// the receiver's seconds; the counters the silence at the output in all, from the start of the
// sound to two seconds after the switch, and the driver's own count.
void BM_AfDriveAtTheSink(benchmark::State& state) {
    double worst_silence = 0;
    for (auto _ : state) {
        const double crossing = 5 + kCrossingAfter;
        SinkRig rig(crossing_band(5));
        if (!rig.ok) {
            state.SkipWithError(("no sound: " + rig.error).c_str());
            return;
        }
        double switched = -1;
        while (rig.seconds() < 40 && switched < 0) {
            if (rig.dev->radio_data.af_switches > 0) switched = rig.seconds();
            std::this_thread::sleep_for(2ms);
        }
        std::this_thread::sleep_for(2s);
        const auto samples = rig.recorder.stop();
        if (switched < 0) {
            state.SkipWithError("no switch");
            return;
        }
        double total = 0;
        for (double r : SinkRig::silences(samples).runs_ms) total += r;
        worst_silence = std::max(worst_silence, total);
        state.SetIterationTime(switched - crossing);
        state.counters["silence_ms"] = total;
        state.counters["worst_silence_ms"] = worst_silence;
        state.counters["driver_ms"] = double(rig.dev->radio_data.af_muted_us) / 1000;
        state.counters["switches"] = double(rig.dev->radio_data.af_switches.load());
    }
}
BENCHMARK(BM_AfDriveAtTheSink)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

} // namespace
