// SPDX-License-Identifier: MIT
#pragma once
// The station record as one line of JSON, with the field names of the RDS decoder redsea wherever
// it has the field, so that the tools that read redsea's output read ours.

#include "rds/station.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kv::rds {

// Turns the station's 8-bit characters into UTF-8.
using ToUtf8 = std::function<std::string(std::string_view)>;

// `group` is the group that changed `record`; `tuned_freq` the receiver's frequency in 10 kHz
// units (0 leaves it out). Only what has been received is written. No line break at the end.
std::string station_json(const Group& group, const StationRecord& record, std::uint32_t tuned_freq,
                         const ToUtf8& to_utf8);

// `text` as a JSON string, quotes included: quotes, backslashes and control characters escaped,
// everything else (UTF-8 included) as it is.
std::string json_string(std::string_view text);

} // namespace kv::rds
