// SPDX-License-Identifier: MIT
#pragma once
// The call letters of a North American station, from its PI by the RBDS rule (NRSC-4-B, annex D):
// four letters computed from K or W and the PI, the three-letter stations by their table, the
// nationally linked networks by name. Only meaningful where the RBDS table applies.

#include <cstdint>
#include <optional>
#include <string>

namespace kv::rds {

struct CallLetters {
    std::string letters; // "WDBO", "KEX", "NPR-1" (UTF-8)
    // A PI 0x1000..0x1FFF: the rule gives K letters, but such PIs are also in use otherwise
    // (redsea's "callsign_uncertain").
    bool uncertain = false;
    friend bool operator==(const CallLetters&, const CallLetters&) = default;
};

// nullopt for a PI the rule gives no letters for.
std::optional<CallLetters> call_letters(std::uint16_t pi);

} // namespace kv::rds
