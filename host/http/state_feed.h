// SPDX-License-Identifier: MIT
#pragma once
// The radio screen's latest state, handed from the plug-in's thread to the HTTP threads that push
// it to the open pages.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace kv::host::http {

class StateFeed {
  public:
    struct Snapshot {
        std::uint64_t version = 0; // 0: nothing published yet
        std::string state;
    };

    // Any thread: a new state; waiters wake.
    void publish(std::string state);
    Snapshot latest() const;

    enum class Wait { Newer, TimedOut, Closed };
    // Waits up to `timeout` for a state newer than `seen`; on Newer, `out` holds it.
    Wait wait_newer(std::uint64_t seen, std::chrono::milliseconds timeout, Snapshot& out) const;
    // Wakes every waiter for good.
    void close();

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Snapshot latest_;
    bool closed_ = false;
};

} // namespace kv::host::http
