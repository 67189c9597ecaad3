// SPDX-License-Identifier: MIT
#include "app/platform/quit_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kv::app::platform {

namespace {

// Turns SIGTERM, SIGINT and SIGHUP into a callback on the event loop. The handler only writes a
// byte to a non-blocking pipe; the notifier then wakes `drain`, which empties it and calls
// `on_signal_`. The descriptor is process-wide, so one instance can be served at a time.
volatile std::sig_atomic_t g_write_fd = -1;
constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};

extern "C" void on_quit_signal(int) {
    // write may change errno under the code the signal interrupted.
    const int saved = errno;
    const char byte = 1;
    if (g_write_fd >= 0) {
        [[maybe_unused]] const auto n = ::write(g_write_fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

QuitOnSignals::QuitOnSignals(std::function<void()> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_end_.reset(fds[0]);
    write_end_.reset(fds[1]);
    g_write_fd = write_end_.get();
    notifier_ = new QSocketNotifier(read_end_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
    if (!write_end_.valid()) return;
    // Default actions return before the descriptor is withdrawn and the pipe closed.
    for (int sig : kSignals) ::signal(sig, SIG_DFL);
    g_write_fd = -1;
}

// Signals that arrive before the loop wakes are merged into one callback.
void QuitOnSignals::drain() {
    char buf[16];
    bool any = false;
    while (::read(read_end_.get(), buf, sizeof buf) > 0) any = true;
    if (any && on_signal_) on_signal_();
}

} // namespace kv::app::platform
