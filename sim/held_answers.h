// SPDX-License-Identifier: MIT
#pragma once
// The answers of a slow tuner (the control channel's `slow`), held back by the transport that
// carries them: each is due its delay after its request, and none goes out before one held
// earlier.

#include "proto/kv_reports.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

namespace kv::sim {

class HeldAnswers {
  public:
    using Clock = std::chrono::steady_clock;

    void hold(const proto::Report& answer, std::chrono::milliseconds delay) {
        auto due = Clock::now() + delay;
        if (!held_.empty()) due = std::max(due, held_.back().due);
        held_.push_back({due, answer});
    }
    bool empty() const { return held_.empty(); }
    void clear() { held_.clear(); }
    // Takes out the answers due by now, oldest first.
    std::vector<proto::Report> take_due() {
        std::vector<proto::Report> due;
        const auto now = Clock::now();
        while (!held_.empty() && held_.front().due <= now) {
            due.push_back(held_.front().answer);
            held_.pop_front();
        }
        return due;
    }
    // How long a poll may wait: until the next answer is due, or for ever (-1).
    int poll_timeout_ms() const {
        if (held_.empty()) return -1;
        const auto left = held_.front().due - Clock::now();
        return static_cast<int>(
            std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }

  private:
    struct Held {
        Clock::time_point due;
        proto::Report answer;
    };
    std::deque<Held> held_;
};

} // namespace kv::sim
