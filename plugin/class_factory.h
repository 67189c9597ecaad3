// SPDX-License-Identifier: MIT
#pragma once
// The class object of RRRadio and the count of what the library keeps alive.

#include "automation/server.h"

namespace kv::plugin {

class RRRadioFactory final : public kv::automation::ClassFactory {
  public:
    RRRadioFactory();
    ~RRRadioFactory() override;
    kv::automation::Result<kv::automation::ObjectRef<kv::automation::Dispatch>>
    create_instance() override;
    const kv::automation::TypeLibraryDesc* type_library() const override;
};

// True while no RRRadio object and no class object of this library is alive.
bool can_unload();

} // namespace kv::plugin
