// SPDX-License-Identifier: MIT
// The station's clock as the page shows it, read some time after the clock group came.

#include "rds/clock_time.h"

#include <gtest/gtest.h>

namespace kv::rds {
namespace {

using namespace std::chrono_literals;

TEST(ClockTimeOfDay, MovesOnFromTheGroupInTheStationsOffset) {
    // 09:30:00 UTC, received at some moment of the machine's clock.
    const std::int64_t utc = 20000 * std::int64_t{86400} + 9 * 3600 + 30 * 60;
    const auto received = std::chrono::system_clock::time_point(std::chrono::hours(500000));
    const struct {
        int offset_minutes;
        std::chrono::seconds read_after;
        const char* shown;
    } cases[] = {
        {0, 0s, "09:30"},          {60, 0s, "10:30"}, // Central European time
        {60, 5min, "10:35"},                          // read five minutes after the group came
        {60, 59s, "10:30"},                           // the minute is not rounded up
        {-330, 0s, "04:00"},                          // an offset of -5 h 30
        {-600, 0s, "23:30"},                          // a negative offset back past midnight
        {840, 0s, "23:30"},                           // +14 h
        {900, 0s, "00:30"},                           // past midnight forward
        {60, -2min, "10:30"},      // a machine clock set back meanwhile: not moved back
        {0, 15h + 31min, "01:01"}, // read the next day
    };
    for (const auto& c : cases) {
        ClockTime clock;
        clock.utc_seconds = utc;
        clock.offset_minutes = c.offset_minutes;
        clock.received = received;
        EXPECT_EQ(clock_time_of_day(clock, received + c.read_after), c.shown)
            << c.offset_minutes << " min, read after " << c.read_after.count() << " s";
    }
}

} // namespace
} // namespace kv::rds
