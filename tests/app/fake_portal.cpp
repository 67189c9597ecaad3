// SPDX-License-Identifier: MIT
// A stand-in for xdg-desktop-portal's GlobalShortcuts on a private session bus: it owns
// org.freedesktop.portal.Desktop, answers CreateSession and BindShortcuts with their Response
// signals on the request objects the callers' tokens name, as the portal does, and on request
// announces an activation.
//
//   fake_portal [--refuse-session | --refuse-bind | --no-shortcuts]
//     --refuse-session   CreateSession's Response carries 1 (the user said no)
//     --refuse-bind      BindShortcuts' Response carries 2 (failed)
//     --no-shortcuts     owns the name but serves no GlobalShortcuts interface
//
// Control, for the tests, on /org/kelvo/test (interface org.kelvo.test.FakePortal):
//   Bound() -> as            "id|preferred_trigger|description" of each shortcut bound, in order
//   Calls() -> as            the portal methods called, in order
//   Activate(s)              sends Activated for the shortcut id on the last session
//   ClosedSessions() -> u    Session.Close calls received

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDateTime>

#include <cstdio>

namespace {

const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

enum class Mode { Normal, RefuseSession, RefuseBind, NoShortcuts };

} // namespace

class Portal : public QDBusVirtualObject {
    Q_OBJECT
  public:
    explicit Portal(Mode mode) : mode_(mode) {}
    QStringList bound;
    QStringList calls;
    QString session;
    unsigned closed = 0;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QDBusConnection bus = connection;
        if (message.interface() == QStringLiteral("org.freedesktop.portal.Session") &&
            message.member() == QStringLiteral("Close")) {
            ++closed;
            bus.send(message.createReply());
            return true;
        }
        if (message.path() != kPortalPath || message.interface() != kShortcuts) return false;
        calls << message.member();
        const QList<QVariant> args = message.arguments();
        // The request object: the caller's unique name, without the colon and with its dots as
        // underscores, and the caller's token.
        QString sender = message.service();
        sender.remove(QLatin1Char(':')).replace(QLatin1Char('.'), QLatin1Char('_'));
        const auto options = [&](int index) {
            return qdbus_cast<QVariantMap>(args.value(index).value<QDBusArgument>());
        };
        if (message.member() == QStringLiteral("CreateSession")) {
            const QVariantMap o = options(0);
            const QString request = kPortalPath + "/request/" + sender + "/" +
                                    o.value(QStringLiteral("handle_token")).toString();
            session = kPortalPath + "/session/" + sender + "/" +
                      o.value(QStringLiteral("session_handle_token")).toString();
            bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            respond(bus, request, mode_ == Mode::RefuseSession ? 1 : 0,
                    {{QStringLiteral("session_handle"), session}});
            return true;
        }
        if (message.member() == QStringLiteral("BindShortcuts")) {
            const QVariantMap o = options(3);
            const QString request = kPortalPath + "/request/" + sender + "/" +
                                    o.value(QStringLiteral("handle_token")).toString();
            if (args.value(0).value<QDBusObjectPath>().path() != session) {
                bus.send(message.createErrorReply(QDBusError::InvalidArgs,
                                                  QStringLiteral("no such session")));
                return true;
            }
            const QDBusArgument list = args.value(1).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap properties;
                list.beginStructure();
                list >> id >> properties;
                list.endStructure();
                bound << id + "|" +
                             properties.value(QStringLiteral("preferred_trigger")).toString() +
                             "|" + properties.value(QStringLiteral("description")).toString();
            }
            list.endArray();
            bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            respond(bus, request, mode_ == Mode::RefuseBind ? 2 : 0, {});
            return true;
        }
        bus.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        return true;
    }

  private:
    static void respond(QDBusConnection& bus, const QString& request, uint code,
                        const QVariantMap& results) {
        QDBusMessage signal = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << code << results;
        bus.send(signal);
    }

    Mode mode_;
};

class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kelvo.test.FakePortal")
  public:
    explicit Control(Portal& portal) : portal_(portal) {}

  public slots:
    QStringList Bound() { return portal_.bound; }
    QStringList Calls() { return portal_.calls; }
    uint ClosedSessions() { return portal_.closed; }
    void Activate(const QString& id) {
        QDBusMessage signal =
            QDBusMessage::createSignal(kPortalPath, kShortcuts, QStringLiteral("Activated"));
        // Before any session, one that was never made.
        const QString session = portal_.session.isEmpty()
                                    ? kPortalPath + QStringLiteral("/session/none")
                                    : portal_.session;
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id
               << static_cast<qulonglong>(QDateTime::currentMSecsSinceEpoch()) << QVariantMap();
        QDBusConnection::sessionBus().send(signal);
    }

  private:
    Portal& portal_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Mode mode = Mode::Normal;
    const QByteArray option = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (option == "--refuse-session") mode = Mode::RefuseSession;
    if (option == "--refuse-bind") mode = Mode::RefuseBind;
    if (option == "--no-shortcuts") mode = Mode::NoShortcuts;
    QDBusConnection bus = QDBusConnection::sessionBus();
    Portal portal(mode);
    Control control(portal);
    const bool served =
        (mode == Mode::NoShortcuts ||
         bus.registerVirtualObject(kPortalPath, &portal, QDBusConnection::SubPath)) &&
        bus.registerObject(QStringLiteral("/org/kelvo/test"), &control,
                           QDBusConnection::ExportAllSlots) &&
        bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    if (!served) {
        std::fprintf(stderr, "fake_portal: cannot serve on the session bus\n");
        return 1;
    }
    return QCoreApplication::exec();
}

#include "fake_portal.moc"
