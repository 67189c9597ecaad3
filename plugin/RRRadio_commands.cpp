// RRRadio::ProcessCommand: the host's command words.
//
// The command vocabulary needs an open radio, which the plug-in cannot have yet; so no command is
// taken: every call returns 0 and leaves the command to the host.

#include "plugin/RRRadio.h"

namespace KelvoRR {

Result<std::int16_t> RRRadio::ProcessCommand(std::string& CMD, ObjectRef<Dispatch>& frm) {
    (void)CMD;
    (void)frm;
    return guarded([&]() -> Result<std::int16_t> {
        auto active = get_IsActive();
        if (!active) return active.error();
        return std::int16_t{0};
    });
}

} // namespace KelvoRR
