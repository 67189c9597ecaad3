// SPDX-License-Identifier: MIT
#pragma once
// The station's clock as a listener reads it at a later moment.

#include "rds/station.h"

#include <chrono>
#include <string>

namespace kv::rds {

// The station's local time of day at `now`, "HH:MM": the time the clock group carried, moved on by
// the time since it was received (never back, should `now` lie before that), in the offset it
// named.
std::string clock_time_of_day(const ClockTime& clock, std::chrono::system_clock::time_point now);

} // namespace kv::rds
