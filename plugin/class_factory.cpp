// SPDX-License-Identifier: MIT
#include "plugin/class_factory.h"

#include "plugin/radio_object.h"

#include <atomic>

namespace kv::plugin {

namespace {
std::atomic<long> live_factories{0};
}

RRRadioFactory::RRRadioFactory() {
    ++live_factories;
}
RRRadioFactory::~RRRadioFactory() {
    --live_factories;
}

kv::automation::Result<ObjectRef<Dispatch>> RRRadioFactory::create_instance() {
    return guarded([]() -> kv::automation::Result<ObjectRef<Dispatch>> {
        return ObjectRef<Dispatch>(kv::automation::make_object<RRRadio>());
    });
}

const kv::automation::TypeLibraryDesc* RRRadioFactory::type_library() const {
    return &KelvoTypeLibrary();
}

bool can_unload() {
    return live_factories == 0 && RRRadio::live_objects() == 0;
}

} // namespace kv::plugin
