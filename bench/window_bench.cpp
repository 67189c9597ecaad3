// SPDX-License-Identifier: MIT
// What one status refresh of the radio window costs on the window's thread: the radio open on the
// in-process emulator, a station with RDS on display, the text scrolling. At 20 refreshes a second,
// a refresh of T microseconds costs T / 500 percent of a core.

#include "app/radio_window.h"
#include "sim/tuner_model.h"
#include "tests/support/loopback_backend.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace std::chrono_literals;

struct Rig {
    kv::base::ManualClock clock;
    kv::sim::TunerModel model{{}, clock};
    std::shared_ptr<kv::test::LoopbackBackend> backend =
        std::make_shared<kv::test::LoopbackBackend>();
    std::unique_ptr<kv::KVRadioDevice> device;
    std::deque<kv::app::radio_stat> deque;
    std::array<std::uint32_t, 10> stations{};
    std::unique_ptr<kv::app::Form1> form;

    Rig() {
        backend->add(&model);
        device = std::make_unique<kv::KVRadioDevice>(
            std::vector<std::shared_ptr<kv::HidBackend>>{backend}, kv::make_silent_audio_graph());
        device->run_status_thread = false;
        kv::app::WindowPlatform p;
        p.power_notices = false;
        p.start_timers = false;
        p.tray_available = [] { return true; };
        form = std::make_unique<kv::app::Form1>(
            kv::app::Form1::ProcessObjects{*device, deque, stations}, p);
        form->show();
        form->check_radio_timer_Tick();
        for (int k = 0; k < 200 && device->radio_data.texts().rt.empty(); ++k) {
            clock.advance(100ms);
            device->update_radio_data();
        }
    }
    ~Rig() {
        form.reset();
        device->CloseFMRadio();
    }
};

void BM_StatusRefresh(benchmark::State& state) {
    Rig rig;
    if (!rig.device->opened || rig.device->radio_data.texts().rt.empty()) {
        state.SkipWithError("the radio did not open with RDS");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        rig.form->radio_data_timer_Tick();
        if (++n % 5 == 0) rig.form->rt_curr_index_timer_Tick(); // one scroll step per 250 ms
        QApplication::processEvents();                          // paint what changed
    }
}
BENCHMARK(BM_StatusRefresh)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
