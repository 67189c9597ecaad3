#pragma once
// Where the window takes "now" from for the holds it measures. A monotonic clock: a hold is not
// lengthened or shortened by the wall clock being set while the button is down.

#include <chrono>

namespace kv::app {

class Clock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;
    virtual ~Clock() = default;
    virtual time_point now() const = 0;
};

class SteadyClock final : public Clock {
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
};

} // namespace kv::app
