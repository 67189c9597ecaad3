// SPDX-License-Identifier: MIT
#include "plugin/timer.h"

#include "plugin/shared_timer.h"

namespace kv::plugin {

using kv::automation::is_true;
using kv::automation::MessageLoop;
using kv::automation::VariantBool;

// Drives a periodic tick through the thread's message loop, with the object registered under an
// event identifier from construction to destruction. Changes to either property go through
// put_Enabled, which stops a running timer before starting another.
CTimer::CTimer() {
    enabled_value_ = VariantBool::False;
    interval_value_ = 0;
    window_ = modSharedTimer::FindThreadWindow();
    event_id_ = modSharedTimer::add_live_timer(this);
}

CTimer::~CTimer() {
    MessageLoop::current().kill_timer(window_, timer_identifier_);
    modSharedTimer::remove_live_timer(event_id_);
}

void CTimer::put_Enabled(VariantBool NewEnabled) {
    MessageLoop& loop = MessageLoop::current();
    if (is_true(enabled_value_)) {
        loop.kill_timer(window_, timer_identifier_);
        timer_identifier_ = 0;
    }
    enabled_value_ = NewEnabled;
    // Enabled with an interval of 0 is remembered but starts nothing; a later positive interval
    // starts it.
    if (interval_value_ > 0 && is_true(NewEnabled))
        timer_identifier_ =
            loop.set_timer(window_, event_id_, static_cast<std::uint32_t>(interval_value_),
                           modSharedTimer::SharedTimerProc);
}

void CTimer::put_Interval(std::int32_t NewInterval) {
    if (NewInterval < 0) return;
    interval_value_ = NewInterval;
    // Re-applying the current state restarts a running timer with the new interval, and 0 stops
    // it.
    put_Enabled(enabled_value_);
}

void CTimer::RaiseTimer() {
    // A copy: the handler may disconnect itself or release this timer.
    if (auto handler = timer_handler_) handler();
}

} // namespace kv::plugin
