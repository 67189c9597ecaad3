// SPDX-License-Identifier: MIT
#pragma once
// Where "now" comes from, for code that measures holds, timer periods or the receiver's timing.
// A monotonic clock: the wall clock being set changes nothing. Tests drive a ManualClock by hand;
// code that waits for a time point asks the clock to jump there first, and only waits when the
// clock follows real time.

#include <atomic>
#include <chrono>

namespace kv::base {

class Clock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    // Moves the time forward to `t` instead of waiting for it; false when this clock follows real
    // time, and the caller has to wait.
    virtual bool jump_to(time_point) { return false; }
};

// The steady clock itself.
class SteadyClock final : public Clock {
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
};

// Real time since the clock was made, multiplied by a scale (2.0 runs twice as fast as life).
// Its time starts at the zero time point, so now().time_since_epoch() is the time it has run.
class ScaledClock final : public Clock {
  public:
    explicit ScaledClock(double scale = 1.0)
        : scale_(scale), start_(std::chrono::steady_clock::now()) {}
    time_point now() const override {
        const auto real = std::chrono::steady_clock::now() - start_;
        return time_point(duration(
            static_cast<duration::rep>(static_cast<double>(duration(real).count()) * scale_)));
    }
    double scale() const { return scale_; }

  private:
    double scale_;
    std::chrono::steady_clock::time_point start_;
};

// Time that moves only when told to: by advance(), or by jump_to() from code that would wait.
// Read from any thread; moved by one at a time.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(time_point start = {}) : now_(start.time_since_epoch().count()) {}
    time_point now() const override { return time_point(duration(now_.load())); }
    bool jump_to(time_point t) override {
        auto current = now_.load();
        const auto wanted = t.time_since_epoch().count();
        while (wanted > current && !now_.compare_exchange_weak(current, wanted)) {
        }
        return true;
    }
    void advance(duration d) { now_ += d.count(); }

  private:
    std::atomic<duration::rep> now_;
};

} // namespace kv::base
