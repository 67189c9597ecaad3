// SPDX-License-Identifier: MIT
#pragma once
// When the X server goes away under the program, Qt's xcb platform and Xlib (the hot keys' own
// connection) both end the process at once with exit(1), from inside the event loop: no window
// event, no return from the loop. While a ClosingAtExit lives, such an exit first runs the closing
// it was given, so the radio is closed and the settings are written; the exit code stays non-zero.
// The closing runs at most once, on the thread that called exit(), and must not talk to the X
// server.

#include <functional>

namespace kv::app::platform {

class ClosingAtExit {
  public:
    // At most one at a time in a process.
    explicit ClosingAtExit(std::function<void()> closing);
    ~ClosingAtExit();
    ClosingAtExit(const ClosingAtExit&) = delete;
    ClosingAtExit& operator=(const ClosingAtExit&) = delete;
};

} // namespace kv::app::platform
