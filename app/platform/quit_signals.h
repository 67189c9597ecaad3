// SPDX-License-Identifier: MIT
#pragma once
// SIGTERM, SIGINT and SIGHUP close the window the way its close box does, so the radio is closed
// properly (the tuner keeps its station) when the session ends or the program is stopped from a
// terminal. The signal handler only writes a byte into a pipe; the window's thread reads it.

#include "base/unique_fd.h"

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace kv::app::platform {

class QuitOnSignals : public QObject {
    Q_OBJECT
  public:
    // At most one at a time in a process.
    explicit QuitOnSignals(std::function<void()> on_signal, QObject* parent = nullptr);
    ~QuitOnSignals() override;

  private:
    void drain();

    std::function<void()> on_signal_;
    base::UniqueFd read_end_;
    base::UniqueFd write_end_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace kv::app::platform
