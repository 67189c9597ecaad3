// SPDX-License-Identifier: MIT
// Following alternative frequencies: how long one check keeps the output silent, and how soon
// after the crossing of two transmitters the radio moves, over several drives. The emulated tuner
// is in this process but reached over the virtual bus's sockets, with the status thread running.

#include "device/kv_radio_device.h"
#include "sim/bus_server.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>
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

// One check after the other at the receiver's own pace: 94.2 weak, its AF 95.0 another
// programme. The time is the silence of each check (ramp down, tune, PI wait, tune back, ramp up).
void BM_AfCheckSilence(benchmark::State& state) {
    DriveRig rig(
        {station(9420, 0xD3C3, "ROADELLE", 22, {9500}), station(9500, 0xC201, "DECOY", 50, {})},
        1.0);
    rig.dev->af_settings.weak_for = 0ms;
    rig.dev->af_settings.check_spacing = 300ms;
    rig.dev->af_settings.failed_rest = 0ms;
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
        sim::Band band = {station(9420, 0xD3C3, "ROADELLE", 45, {10230, 9500}),
                          station(9500, 0xC201, "DECOY", 50, {}),
                          station(10230, 0xD3C3, "ROADELLE", 10, {9420})};
        band[0].route = {{start, 45}, {start + 20, 5}};
        band[2].route = {{start, 10}, {start + 20, 40}};
        const double crossing = start + 35.0 / 3.5;
        DriveRig rig(std::move(band), 4.0);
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

} // namespace
