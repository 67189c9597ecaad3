/*
 * Creates RRRadio objects through a factory and counts the live factories; can_unload() is true
 * only when that count and RRRadio::live_objects() are both zero.
 */
#include "plugin/KelvoServer.h"

#include "plugin/RRRadio.h"

#include <atomic>

namespace KelvoRR {

namespace {
// Atomic, so factories on different threads can change it together.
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

} // namespace KelvoRR
