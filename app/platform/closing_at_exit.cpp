// SPDX-License-Identifier: MIT
#include "app/platform/closing_at_exit.h"

#include <cstdlib>
#include <mutex>

namespace kv::app::platform {

namespace {

std::mutex g_mutex;
std::function<void()> g_closing;

extern "C" void run_closing_at_exit() {
    std::function<void()> closing;
    {
        std::lock_guard lock(g_mutex);
        closing.swap(g_closing);
    }
    if (closing) closing();
}

} // namespace

ClosingAtExit::ClosingAtExit(std::function<void()> closing) {
    // Registered once per process; it finds nothing to do while no guard lives.
    static const bool registered = std::atexit(run_closing_at_exit) == 0;
    (void)registered;
    std::lock_guard lock(g_mutex);
    g_closing = std::move(closing);
}

ClosingAtExit::~ClosingAtExit() {
    std::lock_guard lock(g_mutex);
    g_closing = nullptr;
}

} // namespace kv::app::platform
