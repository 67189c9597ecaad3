// SPDX-License-Identifier: MIT
#include "base/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace kv::base {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, MovesOnlyWhenToldAndNeverBack) {
    ManualClock clock(Clock::time_point(1h));
    EXPECT_EQ(clock.now(), Clock::time_point(1h));
    clock.advance(250ms);
    EXPECT_EQ(clock.now(), Clock::time_point(1h + 250ms));
    EXPECT_TRUE(clock.jump_to(Clock::time_point(2h)));
    EXPECT_EQ(clock.now(), Clock::time_point(2h));
    // A time point already past leaves the clock where it is.
    EXPECT_TRUE(clock.jump_to(Clock::time_point(1h)));
    EXPECT_EQ(clock.now(), Clock::time_point(2h));
}

TEST(RealTimeClocks, CannotJumpAndRunAtTheirScale) {
    SteadyClock steady;
    EXPECT_FALSE(steady.jump_to(steady.now() + 1h));
    ScaledClock fast(50.0);
    EXPECT_FALSE(fast.jump_to(Clock::time_point(1h)));
    // It starts at the zero time point and runs 50 times as fast as life: a sleep of at least
    // 20 ms is at least a second on it.
    const auto start = fast.now();
    EXPECT_LT(start.time_since_epoch(), 1s);
    std::this_thread::sleep_for(20ms);
    EXPECT_GE(fast.now() - start, 1s);
}

} // namespace
} // namespace kv::base
