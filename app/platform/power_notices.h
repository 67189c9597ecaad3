// SPDX-License-Identifier: MIT
#pragma once
// Suspend and resume notices from systemd-logind. logind announces a coming sleep with
// PrepareForSleep(true) on the system bus and the wake-up with PrepareForSleep(false); they reach
// the window as WM_POWERBROADCAST with PBT_APMSUSPEND and PBT_APMRESUMEAUTOMATIC.
//
// So that the tuner is closed before the machine sleeps, a delay inhibitor lock ("sleep",
// "delay") is held while the radio may be open: it is released only after the suspend notice has
// been handled, and taken again on resume. logind waits for the release (up to its
// InhibitDelayMaxSec) before it suspends.
//
// Without a system bus, or when logind refuses the first lock, there are no power notices and no
// error. Every call to logind is asynchronous: the window's thread never waits for the bus.

#include "app/window_message.h"
#include "base/unique_fd.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>

class QDBusPendingCallWatcher;

namespace kv::app::platform {

class LogindPowerNotices : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<void(const WindowMessage&)>;

    LogindPowerNotices(QDBusConnection bus, Handler handler, QObject* parent = nullptr);

    // PrepareForSleep is being followed (logind granted the first lock).
    bool listening() const { return listening_; }
    // A delay lock is held now.
    bool holds_inhibitor() const { return inhibitor_.valid(); }
    // A request for the lock is under way.
    bool asking() const { return asking_ > 0; }

    static constexpr const char* kService = "org.freedesktop.login1";
    static constexpr const char* kPath = "/org/freedesktop/login1";
    static constexpr const char* kInterface = "org.freedesktop.login1.Manager";

  private slots:
    void PrepareForSleep(bool start);

  private:
    void take_inhibitor();
    void on_inhibit_reply(QDBusPendingCallWatcher* watcher);

    QDBusConnection bus_;
    Handler handler_;
    base::UniqueFd inhibitor_;
    bool listening_ = false;
    int asking_ = 0;
};

} // namespace kv::app::platform
