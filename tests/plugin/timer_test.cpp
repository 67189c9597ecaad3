// SPDX-License-Identifier: MIT
// CTimer and modSharedTimer: when ticks come, what stops and restarts them, and ticks that find
// their timer gone.

#include "plugin/shared_timer.h"
#include "plugin/timer.h"
#include "plugin_fixture.h"

namespace kv::plugin::test {
namespace {

// Checks when timer ticks arrive, using the loop's own clock so that expected times are exact
// milliseconds. The tests set Interval and Enabled on a CTimer, run the loop, and compare the
// ticks its handler saw, sometimes with the system timers the loop still holds. A tick travels
// from the loop through SharedTimerProc, which finds the timer by its event id. Handlers that
// disable, destroy or throw cover what may happen while that delivery is still in progress.
class TimerTest : public PluginFixture {
  protected:
    void SetUp() override {
        PluginFixture::SetUp();
        start = loop.now();
    }

    // Connects a handler that records the tick times, in ms since the test began.
    void record_ticks(CTimer& timer) {
        timer.connect_Timer([this] { tick_times.push_back(elapsed()); });
    }
    // Measured from start on the loop's clock and cut to whole milliseconds, so the numbers do not
    // depend on how fast the test runs.
    int elapsed() const {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(loop.now() - start).count());
    }
    // Takes a point in time since start, not a duration: run_until(1200) at 700 runs the loop for
    // 500 ms. A point already passed would give a negative duration.
    void run_until(int ms) { loop.run_for(std::chrono::milliseconds(ms - elapsed())); }

    base::Clock::time_point start;
    std::vector<int> tick_times;
};

// A change of one property at a given time. The steps of a scenario must be in ascending time,
// since the loop runs up to each one before applying it.
struct Step {
    int at;        // ms
    char property; // 'I' Interval, 'E' Enabled
    std::int32_t value;
};

struct Scenario {
    const char* what;
    std::vector<Step> steps;
    int until;
    std::vector<int> ticks;
};

TEST_F(TimerTest, TicksFollowEnabledAndInterval) {
    // A restart counts from the change, not from the last tick: enabling again at 700 with
    // interval 500 gives 1200 and 1700, and a new interval of 300 at 700 gives 1000, 1300 and
    // 1600. The ignored -5 leaves 1000 and 1500 in place.
    const Scenario scenarios[] = {
        {"interval 500, enabled", {{0, 'I', 500}, {0, 'E', -1}}, 1600, {500, 1000, 1500}},
        {"disabling stops the ticks at once",
         {{0, 'I', 500}, {0, 'E', -1}, {1200, 'E', 0}},
         3000,
         {500, 1000}},
        {"enabled with interval 0 waits for a positive interval",
         {{0, 'E', -1}, {700, 'I', 1000}},
         3000,
         {1700, 2700}},
        {"an interval alone does not start", {{0, 'I', 500}}, 2000, {}},
        {"a negative interval changes nothing",
         {{0, 'I', 500}, {0, 'E', -1}, {700, 'I', -5}},
         1600,
         {500, 1000, 1500}},
        {"enabling a running timer restarts its period",
         {{0, 'I', 500}, {0, 'E', -1}, {700, 'E', -1}},
         2000,
         {500, 1200, 1700}},
        {"a new interval restarts the period",
         {{0, 'I', 500}, {0, 'E', -1}, {700, 'I', 300}},
         1700,
         {500, 1000, 1300, 1600}},
        {"interval 0 stops a running timer",
         {{0, 'I', 500}, {0, 'E', -1}, {700, 'I', 0}},
         3000,
         {500}},
        {"any non-zero Enabled counts as True", {{0, 'I', 400}, {0, 'E', 1}}, 900, {400, 800}},
    };
    for (const auto& s : scenarios) {
        // Moves the zero point, because the loop's clock runs on from one scenario to the next and
        // the tables count from 0.
        start = loop.now();
        tick_times.clear();
        // Lives for one pass of the loop, so its destruction at the end of the pass is what must
        // remove its system timer.
        auto timer = make_object<CTimer>();
        record_ticks(*timer);
        for (const Step& step : s.steps) {
            run_until(step.at);
            if (step.property == 'I')
                timer->put_Interval(step.value);
            else
                timer->put_Enabled(static_cast<VariantBool>(step.value));
        }
        run_until(s.until);
        EXPECT_EQ(tick_times, s.ticks) << s.what;
    }
    // Every timer stopped its system timer when it went.
    EXPECT_TRUE(loop.timers().empty());
}

TEST_F(TimerTest, PropertiesReadBackWhatWasStoredAndNegativeIntervalsAreIgnored) {
    auto timer = make_object<CTimer>();
    EXPECT_EQ(timer->get_Enabled(), VariantBool::False);
    EXPECT_EQ(timer->get_Interval(), 0);
    timer->put_Interval(250);
    // Dropped whole rather than stored as 0 or as 5, so the 250 set just before it is still read
    // back.
    timer->put_Interval(-5);
    timer->put_Enabled(VariantBool::True);
    EXPECT_EQ(timer->get_Interval(), 250);
    EXPECT_EQ(timer->get_Enabled(), VariantBool::True);
}

TEST_F(TimerTest, DisablingInsideTheHandlerStopsFurtherTicks) {
    auto timer = make_object<CTimer>();
    int ticks = 0;
    timer->connect_Timer([&] {
        ++ticks;
        timer->put_Enabled(VariantBool::False);
    });
    timer->put_Interval(100);
    timer->put_Enabled(VariantBool::True);
    // Time for ten ticks at 100 ms, so a count of 1 shows that the disabling took effect from
    // within the handler.
    loop.run_for(1000ms);
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(loop.timers().empty());
}

TEST_F(TimerTest, DestroyingTheTimerInsideItsOwnHandlerIsSafe) {
    auto timer = make_object<CTimer>();
    int ticks = 0;
    // Captures by reference, so the handler holds no reference of its own to the timer and the
    // reset inside it drops the last one. The delivery code must survive its timer disappearing
    // before the handler returns.
    timer->connect_Timer([&] {
        ++ticks;
        timer.reset(); // the holder lets go of its only reference
    });
    timer->put_Interval(100);
    timer->put_Enabled(VariantBool::True);
    loop.run_for(1000ms);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer);
    EXPECT_TRUE(loop.timers().empty());
}

TEST_F(TimerTest, ATickForADestroyedTimerReachesNoTimer) {
    auto gone = make_object<CTimer>();
    // Taken while the timer exists, to stand for a tick that was already on its way when the timer
    // went.
    const std::uintptr_t stale = gone->event_id();
    gone.reset();

    auto live = make_object<CTimer>();
    int ticks = 0;
    live->connect_Timer([&] { ++ticks; });
    // An id must not be handed out again to the next timer, or a late tick for the old one would
    // fire the new one's handler.
    EXPECT_NE(live->event_id(), stale);

    modSharedTimer::SharedTimerProc(0, kTimerMessage, stale, 0);
    EXPECT_EQ(ticks, 0);
    // The live timer was not enabled and has no interval, yet it ticks: delivery depends on the id
    // alone.
    modSharedTimer::SharedTimerProc(0, kTimerMessage, live->event_id(), 0);
    EXPECT_EQ(ticks, 1);
}

TEST_F(TimerTest, ATimerIsBoundToTheFirstUnownedWindowAndTicksWithoutOne) {
    EXPECT_EQ(modSharedTimer::FindThreadWindow(), 0u);
    auto windowless = make_object<CTimer>();
    record_ticks(*windowless);
    windowless->put_Interval(300);
    windowless->put_Enabled(VariantBool::True);

    const WindowHandle main = loop.create_window();
    const WindowHandle owned = loop.create_window(main);
    EXPECT_EQ(modSharedTimer::FindThreadWindow(), main);
    auto bound = make_object<CTimer>();
    record_ticks(*bound);
    bound->put_Interval(500);
    bound->put_Enabled(VariantBool::True);

    ASSERT_EQ(loop.timers().size(), 2u);
    for (const auto& t : loop.timers())
        EXPECT_EQ(t.window, t.event == bound->event_id() ? main : 0u);
    run_until(1000);
    // Two periods merged: 300, 600 and 900 come from the timer without a window, 500 and 1000 from
    // the bound one.
    EXPECT_EQ(tick_times, (std::vector<int>{300, 500, 600, 900, 1000}));

    // The enumeration callback passes over owned windows and stops at the first unowned one.
    WindowHandle found = 0;
    // True asks the enumeration to go on and False ends it. The second argument carries the
    // address of the result, which is written only for the unowned window.
    EXPECT_TRUE(
        modSharedTimer::ThreadWindowEnumProc(owned, reinterpret_cast<std::intptr_t>(&found)));
    EXPECT_EQ(found, 0u);
    EXPECT_FALSE(
        modSharedTimer::ThreadWindowEnumProc(main, reinterpret_cast<std::intptr_t>(&found)));
    EXPECT_EQ(found, main);

    // The timers go first, so neither is still bound when the window is destroyed.
    bound.reset();
    windowless.reset();
    loop.destroy_window(main);
}

TEST_F(TimerTest, AHandlerThatThrowsEndsOnlyItsTick) {
    auto timer = make_object<CTimer>();
    int ticks = 0;
    timer->connect_Timer([&] {
        ++ticks;
        throw std::runtime_error("handler failed");
    });
    timer->put_Interval(100);
    timer->put_Enabled(VariantBool::True);
    loop.run_for(350ms);
    // Ticks at 100, 200 and 300 ms: the exception neither escapes from run_for() nor disables the
    // timer.
    EXPECT_EQ(ticks, 3);
}

} // namespace
} // namespace kv::plugin::test
