// SPDX-License-Identifier: MIT
#pragma once
// modSharedTimer: the one timer callback all CTimer objects share, the search for the thread's
// window the timers are bound to, and the table of live timers through which a tick finds its
// CTimer.

#include "automation/message_loop.h"

#include <cstdint>

namespace kv::plugin {
class CTimer;
}

namespace kv::plugin::modSharedTimer {

// The message loop's timer callback: raises Timer on the live CTimer named by `idEvent`, holding
// a reference on it meanwhile; an identifier of no live timer is ignored.
void SharedTimerProc(kv::automation::WindowHandle hwnd, std::uint32_t uMsg, std::uintptr_t idEvent,
                     std::uint32_t dwTime);
// The first top-level window of the calling thread that has no owner, or 0.
kv::automation::WindowHandle FindThreadWindow();
// FindThreadWindow's enumeration callback; `lParam` points at the result.
bool ThreadWindowEnumProc(kv::automation::WindowHandle hwnd, std::intptr_t lParam);

// The live-timer table of the calling thread. add_live_timer returns the new timer's event
// identifier; identifiers are never reused.
std::uintptr_t add_live_timer(CTimer* timer);
void remove_live_timer(std::uintptr_t event_id);
CTimer* find_live_timer(std::uintptr_t event_id);

} // namespace kv::plugin::modSharedTimer
