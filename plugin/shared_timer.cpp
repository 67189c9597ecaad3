// SPDX-License-Identifier: MIT
#include "plugin/shared_timer.h"

#include "plugin/timer.h"

#include <unordered_map>

namespace kv::plugin::modSharedTimer {

namespace {

using kv::automation::MessageLoop;
using kv::automation::WindowHandle;

struct LiveTimers {
    std::unordered_map<std::uintptr_t, CTimer*> timers;
    // Counts up from 1 without reusing ids, so a late tick for a removed timer finds nothing
    // instead of reaching a newer one.
    std::uintptr_t next_id = 1;
};

LiveTimers& live_timers() {
    thread_local LiveTimers table;
    return table;
}

} // namespace

std::uintptr_t add_live_timer(CTimer* timer) {
    LiveTimers& t = live_timers();
    const std::uintptr_t id = t.next_id++;
    t.timers.emplace(id, timer);
    return id;
}

void remove_live_timer(std::uintptr_t event_id) {
    live_timers().timers.erase(event_id);
}

CTimer* find_live_timer(std::uintptr_t event_id) {
    auto& timers = live_timers().timers;
    auto it = timers.find(event_id);
    return it == timers.end() ? nullptr : it->second;
}

void SharedTimerProc(WindowHandle, std::uint32_t, std::uintptr_t idEvent, std::uint32_t) {
    CTimer* timer = find_live_timer(idEvent);
    if (!timer) return;
    // The reference keeps the timer alive even when its holder lets go of it in the handler.
    kv::automation::ObjectRef<CTimer> hold(timer);
    try {
        hold->RaiseTimer();
    } catch (...) {
        // A handler that fails ends its own tick; the timer keeps running.
    }
}

WindowHandle FindThreadWindow() {
    WindowHandle found = 0;
    MessageLoop::current().enum_thread_windows(ThreadWindowEnumProc,
                                               reinterpret_cast<std::intptr_t>(&found));
    return found;
}

bool ThreadWindowEnumProc(WindowHandle hwnd, std::intptr_t lParam) {
    // Returning true continues the enumeration; the first window without an owner is stored and
    // ends it.
    if (MessageLoop::current().get_window_owner(hwnd) != 0) return true;
    *reinterpret_cast<WindowHandle*>(lParam) = hwnd;
    return false;
}

} // namespace kv::plugin::modSharedTimer
