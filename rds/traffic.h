// SPDX-License-Identifier: MIT
#pragma once
// Traffic as RDS tells it (IEC 62106): a station that carries traffic news sets TP, and sets TA
// while an announcement is on air; programme type 31 is the alarm.

#include <cstdint>
#include <optional>

namespace kv::rds {

inline constexpr std::uint8_t kAlarmPty = 31;

// An announcement on air: TA set while TP is set. Either flag known clear: none. Otherwise it is
// not known yet.
inline std::optional<bool> announcement_on_air(std::optional<bool> tp, std::optional<bool> ta) {
    if ((tp && !*tp) || (ta && !*ta)) return false;
    if (tp && ta) return true;
    return std::nullopt;
}

} // namespace kv::rds
