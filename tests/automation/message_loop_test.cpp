// SPDX-License-Identifier: MIT
// The thread's message loop: timers on a manual clock, posted work, quitting, waiting for input,
// and the thread's windows.

#include "automation/message_loop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace kv::automation {
namespace {

using namespace std::chrono_literals;

// What the timer callbacks saw, for the callbacks are plain functions.
struct Tick {
    WindowHandle window;
    std::uintptr_t event;
    // Milliseconds on the loop's clock; with the fixture's manual clock a first tick of a 500 ms
    // timer shows 500.
    std::uint32_t time;
};
std::vector<Tick> ticks;
// An optional extra step for a test, run inside the timer callback, so it can stop timers, quit
// the loop or throw.
std::function<void(const Tick&)> on_tick;

void record(WindowHandle window, std::uint32_t message, std::uintptr_t event, std::uint32_t time) {
    EXPECT_EQ(message, kTimerMessage);
    // Stored before on_tick runs, so a tick is counted even when on_tick throws.
    ticks.push_back({window, event, time});
    if (on_tick) on_tick(ticks.back());
}

class LoopTest : public ::testing::Test {
  protected:
    // The loop belongs to the thread and the records are globals, so both outlive a test and have
    // to be reset here.
    void SetUp() override {
        ticks.clear();
        on_tick = nullptr;
        loop.set_clock(clock);
    }
    // Clears what a test left in the thread's loop, or its timers would tick in the next test.
    // on_tick is dropped too, because it may refer to locals of the finished test.
    void TearDown() override {
        for (const auto& t : loop.timers()) loop.kill_timer(t.window, t.event);
        for (WindowHandle w : windows) loop.destroy_window(w);
        loop.set_clock(nullptr);
        on_tick = nullptr;
    }

    std::vector<std::uint32_t> times_of(std::uintptr_t event) const {
        std::vector<std::uint32_t> out;
        for (const auto& t : ticks)
            if (t.event == event) out.push_back(t.time);
        return out;
    }

    MessageLoop& loop = MessageLoop::current();
    std::shared_ptr<base::ManualClock> clock = std::make_shared<base::ManualClock>();
    std::vector<WindowHandle> windows;
};

TEST_F(LoopTest, TimersTickAtTheirPeriodsInDueOrder) {
    ASSERT_EQ(loop.set_timer(0, 7, 500, record), 7u);
    ASSERT_EQ(loop.set_timer(0, 8, 300, record), 8u);
    // The run covers 1500 ms on the manual clock, and a timer due exactly at the end still ticks.
    EXPECT_EQ(loop.run_for(1500ms), RunResult::TimedOut);
    EXPECT_EQ(times_of(7), (std::vector<std::uint32_t>{500, 1000, 1500}));
    EXPECT_EQ(times_of(8), (std::vector<std::uint32_t>{300, 600, 900, 1200, 1500}));
    // At 1500 both were due; the older timer went first.
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_EQ(ticks[ticks.size() - 2].event, 7u);
    EXPECT_EQ(ticks.back().event, 8u);
}

TEST_F(LoopTest, StartingAgainUnderTheSameNameRestartsTheTimer) {
    loop.set_timer(0, 7, 500, record);
    loop.run_for(300ms);
    // The second start at 300 counts its period afresh: the next ticks come at 800 and 1300, not
    // at 500 and 1000. It replaces the timer, so only one is left.
    loop.set_timer(0, 7, 500, record);
    loop.run_for(1000ms);
    EXPECT_EQ(times_of(7), (std::vector<std::uint32_t>{800, 1300}));
    ASSERT_EQ(loop.timers().size(), 1u);
    EXPECT_EQ(loop.timers()[0].ticks, 2u);
}

TEST_F(LoopTest, ATimerThatFellBehindTicksOnceAndKeepsItsPeriod) {
    loop.set_timer(0, 7, 500, record);
    clock->advance(2200ms); // the thread was busy elsewhere
    loop.run_pending();
    // The periods that ended at 500, 1000, 1500 and 2000 are made up for by a single tick. The
    // next period counts from that tick, so it ends at 2700, not 2500.
    EXPECT_EQ(times_of(7), (std::vector<std::uint32_t>{2200}));
    loop.run_for(500ms);
    EXPECT_EQ(times_of(7), (std::vector<std::uint32_t>{2200, 2700}));
}

TEST_F(LoopTest, ACallbackMayStopItsOwnTimerAndOthers) {
    loop.set_timer(0, 7, 100, record);
    loop.set_timer(0, 8, 100, record);
    on_tick = [&](const Tick& t) {
        // At 200 both timers are due and 7 goes first, as the older. It stops 8 before its turn,
        // so 8 has only its tick at 100, although it was already due.
        if (t.event == 7 && t.time == 200) {
            EXPECT_TRUE(loop.kill_timer(0, 7));
            EXPECT_TRUE(loop.kill_timer(0, 8));
        }
    };
    loop.run_for(1000ms);
    EXPECT_EQ(times_of(7), (std::vector<std::uint32_t>{100, 200}));
    EXPECT_EQ(times_of(8), (std::vector<std::uint32_t>{100}));
    EXPECT_TRUE(loop.timers().empty());
    // Stopping a timer that is gone reports false.
    EXPECT_FALSE(loop.kill_timer(0, 7));
}

TEST_F(LoopTest, ACallbackThatThrowsEndsOnlyItsTick) {
    loop.set_timer(0, 7, 100, record);
    on_tick = [](const Tick&) { throw std::runtime_error("tick failed"); };
    EXPECT_EQ(loop.run_for(300ms), RunResult::TimedOut);
    // Ticks at 100, 200 and 300: the exception neither ends the run nor stops the timer.
    EXPECT_EQ(times_of(7).size(), 3u);
}

TEST_F(LoopTest, PostedWorkRunsBeforeDueTimersAndQuitEndsTheRun) {
    loop.set_timer(0, 7, 100, record);
    // Makes the timer due before anything is posted, so the order seen below comes from the loop's
    // preference and not from the time.
    clock->advance(100ms);
    std::vector<std::string> order;
    loop.post([&] { order.push_back("posted"); });
    on_tick = [&](const Tick&) {
        order.push_back("tick");
        loop.quit();
    };
    EXPECT_EQ(loop.run(), RunResult::Quit);
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "tick"}));
}

TEST_F(LoopTest, WorkPostedFromAnotherThreadWakesAWaitingLoop) {
    loop.set_clock(nullptr); // really wait: nothing else would end run()
    // The quit is called from the posted work, so it runs on the thread of the waiting loop.
    // Should the post come before run() starts, the work is still there to be found.
    std::thread other([&] { loop.post([&] { loop.quit(); }); });
    EXPECT_EQ(loop.run(), RunResult::Quit);
    other.join();
}

TEST_F(LoopTest, WaitingForInputKeepsTheTimersTicking) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    loop.set_timer(0, 7, 100, record);
    // Nothing is readable until the third tick writes a byte, so the wait can end only if timers
    // tick during it.
    on_tick = [&](const Tick& t) {
        if (t.time == 300) {
            ASSERT_EQ(::write(fds[1], "x", 1), 1);
        }
    };
    EXPECT_EQ(loop.run_until_readable(fds[0]), RunResult::Readable);
    EXPECT_EQ(times_of(7), (std::vector<std::uint32_t>{100, 200, 300}));
    ::close(fds[1]);
    ::close(fds[0]);
}

TEST_F(LoopTest, WindowsAreEnumeratedInOrderWithTheirOwners) {
    const WindowHandle a = loop.create_window();
    const WindowHandle b = loop.create_window(a);
    const WindowHandle c = loop.create_window();
    windows = {a, b, c};
    EXPECT_EQ(loop.get_window_owner(b), a);
    // A handle of 0 means that the window has no owner.
    EXPECT_EQ(loop.get_window_owner(c), 0u);

    std::vector<WindowHandle> seen;
    // The callback is a plain function without captures, so the address of the result travels
    // through the integer parameter.
    auto collect = [](WindowHandle w, std::intptr_t p) {
        reinterpret_cast<std::vector<WindowHandle>*>(p)->push_back(w);
        return true;
    };
    EXPECT_TRUE(loop.enum_thread_windows(collect, reinterpret_cast<std::intptr_t>(&seen)));
    EXPECT_EQ(seen, (std::vector<WindowHandle>{a, b, c}));

    auto stop_at_first = [](WindowHandle w, std::intptr_t p) {
        *reinterpret_cast<WindowHandle*>(p) = w;
        return false;
    };
    WindowHandle first = 0;
    // Returning false from the callback ends the enumeration, and the call passes that false on.
    EXPECT_FALSE(loop.enum_thread_windows(stop_at_first, reinterpret_cast<std::intptr_t>(&first)));
    EXPECT_EQ(first, a);

    // Destroying a window stops its timers and destroys the windows it owns.
    ASSERT_EQ(loop.set_timer(b, 7, 100, record), 7u);
    // The same event number on another window is a separate timer, so this one must survive the
    // end of b.
    ASSERT_EQ(loop.set_timer(c, 7, 100, record), 7u);
    EXPECT_TRUE(loop.destroy_window(a));
    EXPECT_EQ(loop.get_window_owner(b), 0u);
    ASSERT_EQ(loop.timers().size(), 1u);
    EXPECT_EQ(loop.timers()[0].window, c);
    // b went together with its owner a, so there is nothing left to destroy.
    EXPECT_FALSE(loop.destroy_window(b));
}

TEST_F(LoopTest, TimersNeedANameAndAWindowOfThisThread) {
    // 0 is the value that reports a refused timer, so it cannot serve as a timer's name here.
    EXPECT_EQ(loop.set_timer(0, 0, 100, record), 0u);
    EXPECT_EQ(loop.set_timer(0xFFFFFFF0u, 7, 100, record), 0u);
    WindowHandle elsewhere = 0;
    // Joined at once, so the handle is set before it is used; it names a window made by another
    // thread's loop, which this loop must refuse.
    std::thread([&] { elsewhere = MessageLoop::current().create_window(); }).join();
    EXPECT_EQ(loop.set_timer(elsewhere, 7, 100, record), 0u);
    EXPECT_TRUE(loop.timers().empty());
}

} // namespace
} // namespace kv::automation
