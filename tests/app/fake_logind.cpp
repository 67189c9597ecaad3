// SPDX-License-Identifier: MIT
// A stand-in for systemd-logind on a private system bus: it owns org.freedesktop.login1, hands
// out inhibitor locks as logind does (a pipe whose read end it watches; the lock ends when every
// copy of the write end is closed) and, on request, announces sleep and wake-up.
//
//   fake_logind [--refuse]     --refuse answers every Inhibit with AccessDenied
//
// Control, for the tests, on /org/kelvo/test (interface org.kelvo.test.FakeLogind):
//   EmitPrepareForSleep(b)     sends PrepareForSleep(b) from the logind name
//   ActiveInhibitors() -> u    locks handed out and not yet released
//   InhibitRequests() -> u     Inhibit calls received
//   LastInhibit() -> s         "what|who|why|mode" of the last call

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

class Manager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
  public:
    explicit Manager(bool refuse) : refuse_(refuse) {}
    unsigned active = 0;
    unsigned requests = 0;
    QString last;

  public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        ++requests;
        last = what + "|" + who + "|" + why + "|" + mode;
        if (refuse_) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Permission denied"));
            return {};
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("pipe"));
            return {};
        }
        ++active;
        auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, notifier, fd = fds[0]] {
            char buf[16];
            if (::read(fd, buf, sizeof buf) > 0) return;
            // End of file: every copy of the write end is closed.
            notifier->setEnabled(false);
            notifier->deleteLater();
            ::close(fd);
            --active;
        });
        QDBusUnixFileDescriptor handed(fds[1]); // keeps a copy of its own
        ::close(fds[1]);
        return handed;
    }

  private:
    bool refuse_;
};

class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kelvo.test.FakeLogind")
  public:
    explicit Control(Manager& manager) : manager_(manager) {}

  public slots:
    void EmitPrepareForSleep(bool start) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << start;
        QDBusConnection::systemBus().send(signal);
    }
    uint ActiveInhibitors() { return manager_.active; }
    uint InhibitRequests() { return manager_.requests; }
    QString LastInhibit() { return manager_.last; }

  private:
    Manager& manager_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool refuse = argc > 1 && QByteArray(argv[1]) == "--refuse";
    QDBusConnection bus = QDBusConnection::systemBus();
    Manager manager(refuse);
    Control control(manager);
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerObject(QStringLiteral("/org/kelvo/test"), &control,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::fprintf(stderr, "fake_logind: cannot serve on the system bus\n");
        return 1;
    }
    return QCoreApplication::exec();
}

#include "fake_logind.moc"
