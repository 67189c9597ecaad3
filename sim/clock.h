#pragma once
// The emulator's sense of time. The receiver's timing (a tune settles in about 60 ms, a seek moves
// about 60 ms per channel, RDS groups arrive every 87.6 ms) is measured on one of these, so tests
// can drive time by hand and a demo can run faster than life.

#include <atomic>
#include <chrono>

namespace kv::sim {

using Nanos = std::chrono::nanoseconds;

class Clock {
  public:
    virtual ~Clock() = default;
    // Emulated time since the clock started.
    virtual Nanos now() const = 0;
};

// Real time multiplied by a scale: 2.0 runs the receiver twice as fast as life.
class ScaledClock final : public Clock {
  public:
    explicit ScaledClock(double scale = 1.0)
        : scale_(scale), start_(std::chrono::steady_clock::now()) {}
    Nanos now() const override {
        auto real = std::chrono::steady_clock::now() - start_;
        return Nanos(static_cast<Nanos::rep>(static_cast<double>(Nanos(real).count()) * scale_));
    }
    double scale() const { return scale_; }

  private:
    double scale_;
    std::chrono::steady_clock::time_point start_;
};

// Time that moves only when told to.
class ManualClock final : public Clock {
  public:
    Nanos now() const override { return Nanos(now_.load()); }
    void advance(Nanos d) { now_ += d.count(); }

  private:
    std::atomic<Nanos::rep> now_{0};
};

} // namespace kv::sim
