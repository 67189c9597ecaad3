// SPDX-License-Identifier: MIT
// Late-bound calls of RRRadio.ReturnLabel, as the host makes them many times a second: by member
// name each time, and by a dispatch identifier looked up once. The direct call through the dual
// interface's method table is the baseline.

#include "automation/create_object.h"
#include "automation/dispatch_object.h"
#include "plugin/radio_object.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kv::automation;

// The plug-in with a host object, so that its creation reads no class registry.
struct Plugin {
    ClassRegistration host =
        register_class_object("RideRunner.SDK", {}, make_object<HostFactory>());
    ObjectRef<kv::plugin::RRRadio> radio = make_object<kv::plugin::RRRadio>();

    struct HostFactory final : ClassFactory {
        Result<ObjectRef<Dispatch>> create_instance() override {
            return ObjectRef<Dispatch>(make_object<DispatchObject>());
        }
    };
};

void BM_ReturnLabelByName(benchmark::State& state) {
    Plugin p;
    Dispatch* obj = p.radio.get();
    for (auto _ : state) {
        Variant args[2] = {"frequency", ""};
        auto r = invoke_by_name(obj, "ReturnLabel", kCallOrGet, args);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ReturnLabelByName);

void BM_ReturnLabelByDispatchId(benchmark::State& state) {
    Plugin p;
    Dispatch* obj = p.radio.get();
    const DispId id = *obj->id_of_name("ReturnLabel");
    for (auto _ : state) {
        Variant args[2] = {"frequency", ""};
        auto r = obj->invoke(id, kCallOrGet, args);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ReturnLabelByDispatchId);

void BM_ReturnLabelThroughTheInterface(benchmark::State& state) {
    Plugin p;
    kv::plugin::_RRRadio& radio = *p.radio;
    for (auto _ : state) {
        std::string label = "frequency", format;
        auto r = radio.ReturnLabel(label, format);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ReturnLabelThroughTheInterface);

} // namespace
