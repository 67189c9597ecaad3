// SPDX-License-Identifier: MIT
#include "app/platform/power_notices.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>

namespace kv::app::platform {

LogindPowerNotices::LogindPowerNotices(QDBusConnection bus, Handler handler, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), handler_(std::move(handler)) {
    if (bus_.isConnected()) take_inhibitor();
}

void LogindPowerNotices::take_inhibitor() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Roadelle Radio")
         << QStringLiteral("Closing the tuner before sleep") << QStringLiteral("delay");
    // A counter rather than a flag, so asking() stays true until the last of several overlapping
    // requests is answered.
    ++asking_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* w) { on_inhibit_reply(w); });
}

void LogindPowerNotices::on_inhibit_reply(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    --asking_;
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    // A refusal after a wake-up leaves listening_ set: notices go on, but without a lock to delay
    // the sleep.
    if (reply.isError() || !reply.value().isValid()) return;
    // The reply keeps its own copy of the descriptor and closes it with the message; the lock
    // lasts as long as this copy is open.
    inhibitor_.reset(::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0));
    // Later locks come here too; the test keeps the signal from being connected twice.
    if (!inhibitor_.valid() || listening_) return;
    listening_ = bus_.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                              SLOT(PrepareForSleep(bool)));
}

void LogindPowerNotices::PrepareForSleep(bool start) {
    if (start) {
        if (handler_) handler_({WM_POWERBROADCAST, PBT_APMSUSPEND});
        // The radio is closed now: the machine may sleep.
        inhibitor_.reset();
    } else {
        if (handler_) handler_({WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC});
        take_inhibitor();
    }
}

} // namespace kv::app::platform
