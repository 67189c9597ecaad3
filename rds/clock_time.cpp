// SPDX-License-Identifier: MIT
#include "rds/clock_time.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace kv::rds {

std::string clock_time_of_day(const ClockTime& clock, std::chrono::system_clock::time_point now) {
    const auto since =
        std::chrono::duration_cast<std::chrono::seconds>(now - clock.received).count();
    // A clock set back after reception makes `since` negative; counting it as 0 keeps the
    // station's time from running backwards.
    const std::int64_t local = clock.utc_seconds + std::max<std::int64_t>(since, 0) +
                               std::int64_t{clock.offset_minutes} * 60;
    // `%` keeps the sign of a negative time, so a day is added and reduced again: -14400 becomes
    // 72000, which prints as "20:00".
    const std::int64_t of_day = (local % 86400 + 86400) % 86400;
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(of_day / 3600),
                  static_cast<int>(of_day / 60 % 60));
    return text;
}

} // namespace kv::rds
