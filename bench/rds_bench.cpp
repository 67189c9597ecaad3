// SPDX-License-Identifier: MIT
// Status polling and RDS: how soon a station's name shows after a tune at the real RDS rate, what
// one poll pass costs, and how fast groups are decoded.

#include "device/kv_radio_device.h"
#include "proto/si47xx.h"
#include "rds/station_decoder.h"
#include "sim/rds.h"
#include "tests/support/loopback_backend.h"
#include "tests/support/rds_captures.h"

#include <benchmark/benchmark.h>
#include <thread>

namespace {

using namespace kv;
using namespace std::chrono_literals;

struct Rig {
    template <class C> explicit Rig(C& clock) : model(sim::TunerOptions{}, clock) {
        auto lb = std::make_shared<test::LoopbackBackend>();
        lb->add(&model);
        dev = std::make_unique<KVRadioDevice>(std::vector<std::shared_ptr<HidBackend>>{lb},
                                              make_silent_audio_graph());
    }
    sim::TunerModel model;
    std::unique_ptr<KVRadioDevice> dev;
};

// Tune, then wait for the status thread to publish the new station's name; the receiver runs on
// real time. The floor is the FIFO threshold: 8 groups of 87.6 ms.
void BM_TuneToNamePublished(benchmark::State& state) {
    base::ScaledClock clock(1.0);
    Rig rig(clock);
    if (rig.dev->OpenFMRadio() != OpenResult::Ok) state.SkipWithError("no tuner");
    const std::uint32_t stations[] = {9030, 10150, 10370, 8790};
    std::size_t i = 0;
    for (auto _ : state) {
        std::uint32_t f = stations[i++ % 4];
        auto t0 = std::chrono::steady_clock::now();
        rig.dev->tune(f);
        while (rig.dev->radio_data.texts().ps.empty()) std::this_thread::sleep_for(1ms);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["floor_ms"] = 8 * sim::kRdsGroupSeconds * 1000;
    rig.dev->CloseFMRadio();
}
BENCHMARK(BM_TuneToNamePublished)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

// One pass of the status poll: without RDS waiting, and with the 8-group drain.
void BM_PollPass(benchmark::State& state) {
    base::ManualClock clock;
    Rig rig(clock);
    rig.dev->run_status_thread = false;
    if (rig.dev->OpenFMRadio() != OpenResult::Ok) state.SkipWithError("no tuner");
    const bool with_rds = state.range(0) == 1;
    for (auto _ : state) {
        if (with_rds) {
            state.PauseTiming();
            clock.advance(702ms);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(rig.dev->update_radio_data());
    }
    rig.dev->CloseFMRadio();
}
BENCHMARK(BM_PollPass)->ArgName("rds")->Arg(0)->Arg(1);

// RDS groups decoded per second, from a real broadcast.
void BM_DecodeGroups(benchmark::State& state) {
    std::string error;
    auto groups = sim::read_rds_spy_log(std::string(KV_RDS_CAPTURES) + "/ca-ce5c.spy", &error);
    if (!groups) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::array<std::uint8_t, 16>> answers;
    for (const auto& g : *groups) {
        std::array<std::uint8_t, si47::kResponseSize> r{};
        si47::put_rds_group(r.data(), g.block, g.errors);
        answers.push_back(r);
    }
    KVRadioDevice dev({}, make_silent_audio_graph());
    for (auto _ : state)
        for (const auto& r : answers) dev.decode_rds_group(r.data());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * answers.size()));
}
BENCHMARK(BM_DecodeGroups);

// The station decoder alone, per group, on a broadcast with RT+, AF lists and clock time.
void BM_StationDecoder(benchmark::State& state) {
    std::string error;
    auto groups =
        sim::read_rds_spy_log(std::string(KV_RDS_CAPTURES) + "/it-5213-rtplus-12a.spy", &error);
    if (!groups) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<rds::Group> input;
    for (const auto& g : *groups) input.push_back(test::decoder_group(g));
    rds::StationDecoder decoder(10590);
    const auto now = std::chrono::system_clock::now();
    for (auto _ : state)
        for (const auto& g : input) benchmark::DoNotOptimize(decoder.decode(g, now));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_StationDecoder);

} // namespace
