// SPDX-License-Identifier: MIT
#pragma once
// The per-thread message loop: posted work, timers and thread windows.
//
// Every thread has its own loop, MessageLoop::current(), created at first use. Timers and windows
// belong to the thread that made them; timer callbacks run only on that thread, from inside run(),
// run_for(), run_until_readable() or run_pending(), one at a time between posted work: a tick
// never interrupts other code. A timer that falls behind is not made up: its next tick comes a
// full period after the late one.
//
// A timer is named by the pair (window, event identifier); window 0 stands for the thread itself,
// and the event identifier is kept as given in both cases, so a callback can always map the event
// identifier back to what started the timer. Starting a timer under a name already in use
// restarts it with the new period. Destroying a window stops its timers.
//
// post() and quit() may be called from any thread; everything else only on the loop's thread.
//
// Time comes from a base::Clock. The default is the steady clock; a base::ManualClock makes the
// loop jump from one due timer to the next instead of waiting, so tests run hours of ticks in no
// time.

#include "base/clock.h"
#include "base/unique_fd.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kv::automation {

using WindowHandle = std::uint32_t;
// (window, message, event identifier, milliseconds since the loop started)
using TimerProc = void (*)(WindowHandle window, std::uint32_t message, std::uintptr_t event,
                           std::uint32_t time);
inline constexpr std::uint32_t kTimerMessage = 0x0113;
// Called once per window; returns whether the enumeration goes on.
using WindowEnumProc = bool (*)(WindowHandle window, std::intptr_t param);

enum class RunResult { Quit, TimedOut, Readable };

class MessageLoop {
  public:
    static MessageLoop& current();

    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;
    ~MessageLoop();

    // Starts (or restarts) the timer (window, event): `proc` every `period_ms` (at least 1).
    // Returns `event`, or 0 when `event` is 0 or `window` is not a window of this thread.
    std::uintptr_t set_timer(WindowHandle window, std::uintptr_t event, std::uint32_t period_ms,
                             TimerProc proc);
    // Stops the timer; false when there was none of that name.
    bool kill_timer(WindowHandle window, std::uintptr_t event);

    struct TimerInfo {
        WindowHandle window;
        std::uintptr_t event;
        std::chrono::milliseconds period;
        std::uint64_t ticks; // delivered since it was (re)started
    };
    std::vector<TimerInfo> timers() const;

    // A top-level window of this thread, owned by `owner` (0 for none). Handles are never reused.
    WindowHandle create_window(WindowHandle owner = 0);
    // Destroys the window, the windows it owns and their timers.
    bool destroy_window(WindowHandle window);
    // Calls `proc` for each window of this thread in the order they were created, until it
    // returns false. Returns whether every window was visited.
    bool enum_thread_windows(WindowEnumProc proc, std::intptr_t param);
    // The window's owner; 0 for none or for a window this thread does not know.
    WindowHandle get_window_owner(WindowHandle window) const;

    void post(std::function<void()> task);
    // Makes the innermost run that is running (or the next one to start) return Quit.
    void quit();

    RunResult run();
    RunResult run_for(std::chrono::milliseconds duration);
    // Runs until `fd` can be read (or is at its end, or failed): Readable; or until quit().
    RunResult run_until_readable(int fd);
    // Runs posted work and the timers due now, without waiting.
    void run_pending();

    // Null restores the steady clock. Timers keep their periods; their next ticks are counted
    // from the new clock's present.
    void set_clock(std::shared_ptr<base::Clock> clock);
    base::Clock::time_point now() const;

  private:
    MessageLoop();
    RunResult run_loop(std::optional<base::Clock::time_point> deadline, int fd);
    bool run_posted();
    bool deliver_due_timer(base::Clock::time_point now);
    std::optional<base::Clock::time_point> next_due() const;
    void wait(int fd, std::optional<std::chrono::milliseconds> timeout);
    bool is_window(WindowHandle window) const;

    struct Timer {
        std::chrono::milliseconds period;
        base::Clock::time_point due;
        TimerProc proc;
        std::uint64_t order; // ties between equal due times go to the older timer
        std::uint64_t ticks = 0;
    };
    struct Window {
        WindowHandle handle;
        WindowHandle owner;
    };

    std::shared_ptr<base::Clock> clock_;
    base::Clock::time_point epoch_;
    std::map<std::pair<WindowHandle, std::uintptr_t>, Timer> timers_;
    std::uint64_t next_order_ = 0;
    std::vector<Window> windows_;

    base::UniqueFd wake_fd_;
    std::mutex mutex_;
    std::vector<std::function<void()>> posted_;
    bool quit_requested_ = false; // under mutex_
};

} // namespace kv::automation
