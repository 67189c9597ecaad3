// SPDX-License-Identifier: MIT
#pragma once
// CTimer: periodic ticks for a windowless object. While Enabled is True and Interval is positive,
// the timer raises its Timer event every Interval milliseconds, on the thread that created it,
// through that thread's message loop.
//
// The system timer is bound to the thread's window that modSharedTimer::FindThreadWindow finds
// (or to the thread itself when there is none) under an event identifier that names this timer
// in the table of live timers; a tick looks the timer up there and so never reaches a timer that
// was destroyed. A CTimer is used and destroyed on the thread that created it.

#include "automation/message_loop.h"
#include "automation/object.h"
#include "automation/variant.h"

#include <cstdint>
#include <functional>

namespace kv::plugin {

class CTimer final : public kv::automation::Unknown {
  public:
    CTimer();
    ~CTimer() override;

    kv::automation::VariantBool get_Enabled() const { return enabled_value_; }
    void put_Enabled(kv::automation::VariantBool NewEnabled);
    std::int32_t get_Interval() const { return interval_value_; }
    void put_Interval(std::int32_t NewInterval);
    // Raises Timer.
    void RaiseTimer();

    // The holder's handler of the Timer event; an empty function disconnects it.
    void connect_Timer(std::function<void()> handler) { timer_handler_ = std::move(handler); }

    // The name of this timer towards the message loop.
    std::uintptr_t event_id() const { return event_id_; }

  private:
    std::uintptr_t timer_identifier_ = 0; // of the running system timer, 0 when stopped
    kv::automation::WindowHandle window_ = 0;
    kv::automation::VariantBool enabled_value_ = kv::automation::VariantBool::False;
    std::int32_t interval_value_ = 0;
    std::uintptr_t event_id_ = 0;
    std::function<void()> timer_handler_;
};

} // namespace kv::plugin
