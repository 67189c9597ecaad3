// SPDX-License-Identifier: MIT
#pragma once
// Waits, in real time, until a condition holds: for tests whose other side runs on its own thread.

#include <chrono>
#include <thread>

namespace kv::test {

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

} // namespace kv::test
