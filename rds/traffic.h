// SPDX-License-Identifier: MIT
#pragma once
// Traffic as RDS tells it (IEC 62106): a station that carries traffic news sets TP, and sets TA
// while an announcement is on air; programme type 31 is the alarm. A station also tells of the
// traffic of other networks it names (EON, 14A and 14B groups).

#include "rds/station.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::rds {

inline constexpr std::uint8_t kAlarmPty = 31;

// An announcement on air: TA set while TP is set. Either flag known clear: none. Otherwise it is
// not known yet.
inline std::optional<bool> announcement_on_air(std::optional<bool> tp, std::optional<bool> ta) {
    if ((tp && !*tp) || (ta && !*ta)) return false;
    if (tp && ta) return true;
    return std::nullopt;
}

// What the tuned station tells of an other network's traffic.
struct OtherNetworkTraffic {
    std::uint16_t pi = 0;
    std::string ps; // empty while not received whole
    // Where to hear it from the tuned frequency (10 kHz units): its FM frequency mapped to the
    // tuned one, else the first FM frequency of its AF list; none while neither is known.
    std::optional<std::uint32_t> freq;
    bool tp = false;
    std::optional<bool> ta;
    friend bool operator==(const OtherNetworkTraffic&, const OtherNetworkTraffic&) = default;
};

// The other networks of `record`, in its order, as heard on `tuned_freq`.
std::vector<OtherNetworkTraffic> other_network_traffic(const StationRecord& record,
                                                       std::uint32_t tuned_freq);

} // namespace kv::rds
