// SPDX-License-Identifier: MIT
// The driver's exchanges and open sequence against the in-process emulated tuner, directly
// (loopback) and over the virtual bus's sockets.

#include "device/kv_radio_device.h"
#include "proto/si47xx.h"
#include "sim/bus_server.h"
#include "tests/support/loopback_backend.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kv;

// Builds a driver over one emulated tuner, reached by direct calls or, when `bus` is true, through
// a bus server in a temporary directory. One benchmark opens the radio once and times single
// status commands; the other times the open itself on each pass.
struct Rig {
    explicit Rig(bool bus) : model(sim::TunerOptions{}, clock) {
        std::vector<std::shared_ptr<HidBackend>> backends;
        if (bus) {
            server = std::make_unique<sim::BusServer>(model, dir.str(), "bench");
            std::string error;
            server->start(&error);
            backends.push_back(make_bus_backend(dir.str()));
        } else {
            auto lb = std::make_shared<test::LoopbackBackend>();
            lb->add(&model);
            backends.push_back(lb);
        }
        dev = std::make_unique<KVRadioDevice>(backends, make_silent_audio_graph());
    }
    // Destruction runs in reverse order, so the device goes first, then the server, and only then
    // the model, clock and directory they were built on. The clock must also stay ahead of the
    // model, whose constructor takes it.
    test::TempDir dir;
    base::ManualClock clock;
    sim::TunerModel model;
    std::unique_ptr<sim::BusServer> server;
    std::unique_ptr<KVRadioDevice> dev;
};

void BM_ReceiverExchange(benchmark::State& state) {
    Rig rig(state.range(0) == 1);
    if (rig.dev->OpenFMRadio() != OpenResult::Ok) state.SkipWithError("no tuner");
    std::uint8_t resp[16];
    for (auto _ : state) {
        bool ok = rig.dev->Si47_send_command(resp, si47::FM_RSQ_STATUS, 0x00);
        benchmark::DoNotOptimize(ok);
    }
    rig.dev->CloseFMRadio();
}
// Argument 0 runs over the loopback, 1 over the bus.
BENCHMARK(BM_ReceiverExchange)->ArgName("bus")->Arg(0)->Arg(1);

void BM_OpenSequence(benchmark::State& state) {
    Rig rig(state.range(0) == 1);
    for (auto _ : state) {
        if (rig.dev->OpenFMRadio() != OpenResult::Ok) state.SkipWithError("no tuner");
        // The close has to run on each pass so that the next open starts from a closed device, but
        // its time is left out.
        state.PauseTiming();
        rig.dev->CloseFMRadio();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenSequence)->ArgName("bus")->Arg(0)->Arg(1);

} // namespace
