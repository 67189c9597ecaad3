// SPDX-License-Identifier: MIT
#include "automation/message_loop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kv::automation {

namespace {

using std::chrono::milliseconds;

// Window handles are unique in the process, so a handle of another thread is never mistaken
// for one of this thread.
std::atomic<WindowHandle> next_window{1};

// Without a wake-up descriptor, work posted from other threads is noticed at this cadence.
constexpr milliseconds kPollWithoutWakeFd{50};

} // namespace

// Runs a thread's posted work and timers and keeps its list of windows. The public run functions
// differ only in the deadline or descriptor they hand to run_loop, which in each round looks at
// the quit flag, posted work, the descriptor and due timers, in that order, and sleeps in wait
// when nothing is left to do. Other threads touch only the posted list and the quit flag, both
// under mutex_, and wake the sleeping loop through an eventfd. Timers and windows have no lock and
// rely on staying on their own thread.
MessageLoop& MessageLoop::current() {
    thread_local MessageLoop loop;
    return loop;
}

MessageLoop::MessageLoop() : clock_(std::make_shared<base::SteadyClock>()) {
    epoch_ = clock_->now();
    // Non-blocking, so reading it in wait cannot hang the loop. If creation fails, wait falls back
    // to short sleeps.
    wake_fd_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
}

MessageLoop::~MessageLoop() = default;

std::uintptr_t MessageLoop::set_timer(WindowHandle window, std::uintptr_t event,
                                      std::uint32_t period_ms, TimerProc proc) {
    if (event == 0 || !proc) return 0;
    if (window != 0 && !is_window(window)) return 0;
    // A period of 0 would leave a timer due again at once, and run_pending would not come to an
    // end.
    const milliseconds period{std::max<std::uint32_t>(period_ms, 1)};
    // Replaces an existing entry whole, so a restart also resets the tick count and gives the
    // timer a new place among equal due times.
    timers_[{window, event}] = Timer{period, clock_->now() + period, proc, next_order_++};
    return event;
}

bool MessageLoop::kill_timer(WindowHandle window, std::uintptr_t event) {
    return timers_.erase({window, event}) > 0;
}

std::vector<MessageLoop::TimerInfo> MessageLoop::timers() const {
    std::vector<TimerInfo> out;
    for (const auto& [key, t] : timers_) out.push_back({key.first, key.second, t.period, t.ticks});
    return out;
}

WindowHandle MessageLoop::create_window(WindowHandle owner) {
    // An owner this thread does not know is replaced by none; the window is still created.
    if (owner != 0 && !is_window(owner)) owner = 0;
    const WindowHandle h = next_window.fetch_add(1);
    windows_.push_back({h, owner});
    return h;
}

bool MessageLoop::destroy_window(WindowHandle window) {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const Window& w) { return w.handle == window; });
    if (it == windows_.end()) return false;
    // Erased before the owned windows are handled, and their handles are collected first, because
    // the recursive calls below change windows_.
    windows_.erase(it);
    std::erase_if(timers_, [&](const auto& entry) { return entry.first.first == window; });
    std::vector<WindowHandle> owned;
    for (const Window& w : windows_)
        if (w.owner == window) owned.push_back(w.handle);
    for (WindowHandle h : owned) destroy_window(h);
    return true;
}

bool MessageLoop::enum_thread_windows(WindowEnumProc proc, std::intptr_t param) {
    // Works on a copy of the handles, so the callback may create or destroy windows. Windows
    // created meanwhile are not visited in this pass.
    std::vector<WindowHandle> handles;
    for (const Window& w : windows_) handles.push_back(w.handle);
    for (WindowHandle h : handles)
        if (!proc(h, param)) return false;
    return true;
}

WindowHandle MessageLoop::get_window_owner(WindowHandle window) const {
    for (const Window& w : windows_)
        if (w.handle == window) return w.owner;
    return 0;
}

bool MessageLoop::is_window(WindowHandle window) const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [&](const Window& w) { return w.handle == window; });
}

void MessageLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
    }
    // Written after the task is in the list. The eventfd stays readable until it is read, so a
    // wake-up that arrives just before the loop starts to poll is not lost.
    if (wake_fd_.valid()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd_.get(), &one, sizeof one);
    }
}

void MessageLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        // The flag stays set until a run_loop consumes it; run_pending does not look at it.
        quit_requested_ = true;
    }
    if (wake_fd_.valid()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd_.get(), &one, sizeof one);
    }
}

RunResult MessageLoop::run() {
    return run_loop(std::nullopt, -1);
}

RunResult MessageLoop::run_for(milliseconds duration) {
    return run_loop(clock_->now() + duration, -1);
}

RunResult MessageLoop::run_until_readable(int fd) {
    return run_loop(std::nullopt, fd);
}

void MessageLoop::run_pending() {
    // Returns to posted work after each timer tick, so tasks a callback posts run before the next
    // tick.
    for (;;) {
        if (run_posted()) continue;
        if (deliver_due_timer(clock_->now())) continue;
        return;
    }
}

void MessageLoop::set_clock(std::shared_ptr<base::Clock> clock) {
    clock_ = clock ? std::move(clock) : std::make_shared<base::SteadyClock>();
    epoch_ = clock_->now();
    // Due times from the old clock mean nothing on the new one, so each timer starts a full period
    // from its present.
    for (auto& [key, t] : timers_) t.due = epoch_ + t.period;
}

base::Clock::time_point MessageLoop::now() const {
    return clock_->now();
}

bool MessageLoop::run_posted() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(mutex_);
        // Takes the whole batch and releases the lock before running it, so a task can call post
        // or quit without deadlocking. What it posts goes into the next batch.
        tasks.swap(posted_);
    }
    for (auto& task : tasks) {
        try {
            task();
        } catch (...) {
            // Work posted to the loop reports its own failures; one that throws ends only itself.
        }
    }
    return !tasks.empty();
}

// Delivers at most one tick, from the timer with the earliest due time, so the caller can look at
// other work between ticks.
bool MessageLoop::deliver_due_timer(base::Clock::time_point now) {
    auto best = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.due > now) continue;
        if (best == timers_.end() || it->second.due < best->second.due ||
            (it->second.due == best->second.due && it->second.order < best->second.order))
            best = it;
    }
    if (best == timers_.end()) return false;

    Timer& t = best->second;
    t.due += t.period;
    // Adding the period to the old due time keeps the rhythm after a small delay. With a period of
    // 100, a tick due at 1000 and delivered at 1030 is next due at 1100; delivered at 1250, 1100
    // has already passed and the next is due at 1350.
    if (t.due <= now) t.due = now + t.period;
    ++t.ticks;
    // Name and callback are copied out because the callback may erase this very entry.
    const auto [window, event] = best->first;
    const TimerProc proc = t.proc;
    const auto time =
        static_cast<std::uint32_t>(std::chrono::duration_cast<milliseconds>(now - epoch_).count());
    // The callback may stop, restart or add timers, or run the loop itself; nothing of the table
    // is held across it.
    try {
        proc(window, kTimerMessage, event, time);
    } catch (...) {
        // A timer callback must not throw; if one does, only that tick ends.
    }
    return true;
}

std::optional<base::Clock::time_point> MessageLoop::next_due() const {
    std::optional<base::Clock::time_point> due;
    for (const auto& [key, t] : timers_)
        if (!due || t.due < *due) due = t.due;
    return due;
}

RunResult MessageLoop::run_loop(std::optional<base::Clock::time_point> deadline, int fd) {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (quit_requested_) {
                // Cleared here so that one quit ends one run; with nested runs the outer one goes
                // on.
                quit_requested_ = false;
                return RunResult::Quit;
            }
        }
        if (run_posted()) continue;
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            // A zero timeout only looks. End of file and errors also count as readable, since poll
            // reports them without being asked.
            if (::poll(&p, 1, 0) > 0) return RunResult::Readable;
        }
        const base::Clock::time_point now = clock_->now();
        if (deliver_due_timer(now)) continue;
        // Tested after the timers, so a tick due exactly at the deadline is still delivered.
        if (deadline && now >= *deadline) return RunResult::TimedOut;

        std::optional<base::Clock::time_point> wake = next_due();
        if (deadline && (!wake || *deadline < *wake)) wake = deadline;
        // When the clock can jump, the next round finds the timer due or the deadline reached
        // without any real waiting.
        if (wake && clock_->jump_to(*wake)) {
            wait(fd, milliseconds(0)); // only to notice posted work and input
            continue;
        }
        std::optional<milliseconds> timeout;
        if (wake) {
            const auto remaining = *wake > now ? *wake - now : base::Clock::duration::zero();
            // Rounded up, because a remainder of 0.4 ms cut to 0 would make the loop spin until
            // the time came.
            timeout = std::chrono::ceil<milliseconds>(remaining);
        }
        wait(fd, timeout);
    }
}

void MessageLoop::wait(int fd, std::optional<milliseconds> timeout) {
    pollfd fds[2];
    nfds_t n = 0;
    // The wake-up descriptor, when there is one, takes slot 0; the check after the poll depends on
    // that.
    if (wake_fd_.valid()) fds[n++] = {wake_fd_.get(), POLLIN, 0};
    if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    if (!wake_fd_.valid() && (!timeout || *timeout > kPollWithoutWakeFd))
        timeout = kPollWithoutWakeFd;
    // Capped to fit poll's int argument; waking early is harmless because run_loop works out the
    // time again. Without a timeout, -1 waits until a descriptor is ready.
    const int ms = timeout ? static_cast<int>(std::min<long long>(timeout->count(), 1 << 30)) : -1;
    int r;
    do {
        r = ::poll(fds, n, ms);
    } while (r < 0 && errno == EINTR);
    if (r > 0 && wake_fd_.valid() && (fds[0].revents & POLLIN)) {
        std::uint64_t count;
        // Reading resets the counter to zero; otherwise each later poll would return at once.
        [[maybe_unused]] auto rd = ::read(wake_fd_.get(), &count, sizeof count);
    }
}

} // namespace kv::automation
