// SPDX-License-Identifier: MIT
#include "host/http/state_feed.h"

namespace kv::host::http {

// Holds one state under a mutex and numbers each publication, so a reader that passes the last
// version it saw sleeps until a newer one is there; states replaced in between are skipped.
void StateFeed::publish(std::string state) {
    {
        std::lock_guard lock(mutex_);
        latest_.state = std::move(state);
        ++latest_.version;
    }
    changed_.notify_all();
}

StateFeed::Snapshot StateFeed::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

StateFeed::Wait StateFeed::wait_newer(std::uint64_t seen, std::chrono::milliseconds timeout,
                                      Snapshot& out) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return closed_ || latest_.version > seen; });
    // Closing wins over a newer state, and out is written only for Newer.
    if (closed_) return Wait::Closed;
    if (latest_.version <= seen) return Wait::TimedOut;
    out = latest_;
    return Wait::Newer;
}

void StateFeed::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

} // namespace kv::host::http
