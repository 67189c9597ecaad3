// SPDX-License-Identifier: MIT
#include "app/platform/portal_shortcuts.h"

#include "app/platform/virtual_keys.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

namespace kv::app::platform {

namespace detail {
// One element of BindShortcuts' list: the id and the shortcut's properties, a (sa{sv}).
struct PortalShortcutEntry {
    QString id;
    QVariantMap properties;
};
} // namespace detail

} // namespace kv::app::platform

// The macro has to stand outside every namespace and before the type's first use in a QVariant,
// which is why the namespace is closed above and opened again below.
Q_DECLARE_METATYPE(kv::app::platform::detail::PortalShortcutEntry)

namespace kv::app::platform::detail {

// Writes the two fields as one D-Bus structure; without beginStructure they would go out as
// separate values. The order must match the reading operator's.
QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcutEntry& entry) {
    arg.beginStructure();
    arg << entry.id << entry.properties;
    arg.endStructure();
    return arg;
}

// Needed even though entries are only sent here: qDBusRegisterMetaType uses both operators.
const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcutEntry& entry) {
    arg.beginStructure();
    arg >> entry.id >> entry.properties;
    arg.endStructure();
    return arg;
}

} // namespace kv::app::platform::detail

namespace kv::app::platform {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Request tokens are unique for the whole process, which may make more than one session on the
// same connection over its life.
unsigned g_tokens = 0;

// The static's initialiser runs once per process, so each `start` may call this. The list is a
// type of its own and is registered after its element; BindShortcuts' argument could not be
// marshalled without them.
void register_types() {
    static const bool registered = [] {
        qDBusRegisterMetaType<detail::PortalShortcutEntry>();
        qDBusRegisterMetaType<QList<detail::PortalShortcutEntry>>();
        return true;
    }();
    (void)registered;
}

} // namespace

// Modifiers are written in a fixed order, with the key last: MOD_SHIFT | MOD_CONTROL and a key
// named "1" give "CTRL+SHIFT+1". Other modifier bits are ignored. An empty result, used as a
// preferred trigger, makes `bind` leave that property out.
QString shortcut_trigger(std::uint32_t fsModifiers, std::uint32_t vk) {
    const std::string key = keysym_name_for_virtual_key(vk);
    if (key.empty()) return {};
    QStringList parts;
    if (fsModifiers & MOD_CONTROL) parts << QStringLiteral("CTRL");
    if (fsModifiers & MOD_ALT) parts << QStringLiteral("ALT");
    if (fsModifiers & MOD_SHIFT) parts << QStringLiteral("SHIFT");
    if (fsModifiers & MOD_WIN) parts << QStringLiteral("LOGO");
    parts << QString::fromStdString(key);
    return parts.join(QLatin1Char('+'));
}

// Only sends the first request: the object returned is still Starting, and `session_response`
// carries on when the event loop delivers the answer. Shortcuts therefore have to be added before
// control goes back to the loop.
std::unique_ptr<PortalShortcuts> PortalShortcuts::start(QDBusConnection bus,
                                                        Callback on_activated) {
    if (!bus.isConnected()) return nullptr;
    register_types();
    std::unique_ptr<PortalShortcuts> portal(new PortalShortcuts(bus, std::move(on_activated)));
    QVariantMap options;
    // This token names the session; `request` draws another for the request object, so the first
    // `start` in a process uses 1 and 2.
    options.insert(QStringLiteral("session_handle_token"),
                   QStringLiteral("roadelle_radio_%1").arg(++g_tokens));
    portal->request(QStringLiteral("CreateSession"), {options},
                    SLOT(session_response(uint, QVariantMap)));
    return portal;
}

PortalShortcuts::PortalShortcuts(QDBusConnection bus, Callback on_activated)
    : bus_(std::move(bus)), on_activated_(std::move(on_activated)) {}

PortalShortcuts::~PortalShortcuts() {
    // Drops an unanswered call first, so its handler cannot run on an object being destroyed.
    // Close below is sent without waiting for an answer.
    pending_.reset();
    if (!session_handle_.isEmpty()) {
        bus_.send(QDBusMessage::createMethodCall(kPortalService, session_handle_,
                                                 QStringLiteral("org.freedesktop.portal.Session"),
                                                 QStringLiteral("Close")));
    }
}

// Once `bind` has begun, a shortcut is dropped without telling the caller.
void PortalShortcuts::add(Shortcut shortcut) {
    if (!bind_sent_) shortcuts_.push_back(std::move(shortcut));
}

// The last element of `args` must be the options map, so the list may not be empty. One request is
// followed at a time: the path, slot and watcher of the one before are overwritten, and its
// subscription must be dropped by then.
void PortalShortcuts::request(const QString& method, QList<QVariant> args,
                              const char* on_response) {
    // The request object's path: the unique name without its colon, dots as underscores.
    const QString token = QStringLiteral("roadelle_radio_%1").arg(++g_tokens);
    // With the unique name ":1.42" and token 2, the path ends in "/request/1_42/roadelle_radio_2".
    QString sender = bus_.baseService();
    sender.remove(QLatin1Char(':')).replace(QLatin1Char('.'), QLatin1Char('_'));
    request_path_ = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    response_slot_ = on_response;
    // Listening before the call: the portal may answer before the call returns.
    bus_.connect(QString(), request_path_, kRequestInterface, QStringLiteral("Response"), this,
                 response_slot_);

    // toMap returns a copy, so the map is put back once the token is in it.
    QVariantMap options = args.back().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    args.back() = options;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface, method);
    call.setArguments(args);
    // A Response can overtake the reply to its own call. The earlier watcher is then still waiting
    // when `bind` gets here, and replacing it discards that reply.
    pending_ = std::make_unique<QDBusPendingCallWatcher>(bus_.asyncCall(call));
    connect(pending_.get(), &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* watcher) {
                const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
                if (reply.isError()) {
                    give_up();
                    return;
                }
                // An older portal picks the path itself.
                const QString handle = reply.value().path();
                // Equal paths need no change. The state test keeps a late reply from subscribing
                // again after `bind_response` or `give_up` has cleared the path.
                if (handle != request_path_ && state_ == State::Starting) {
                    bus_.disconnect(QString(), request_path_, kRequestInterface,
                                    QStringLiteral("Response"), this, response_slot_);
                    request_path_ = handle;
                    bus_.connect(QString(), request_path_, kRequestInterface,
                                 QStringLiteral("Response"), this, response_slot_);
                }
            });
}

// Clearing the path makes a second call harmless. `session_handle_` is kept, so a session whose
// binding was refused is still closed by the destructor.
void PortalShortcuts::give_up() {
    if (!request_path_.isEmpty() && response_slot_) {
        bus_.disconnect(QString(), request_path_, kRequestInterface, QStringLiteral("Response"),
                        this, response_slot_);
    }
    request_path_.clear();
    state_ = State::Unavailable;
}

// Found at run time through the SLOT text in `start`: a changed name or parameter list must be
// changed there too, as the compiler does not notice a mismatch.
void PortalShortcuts::session_response(uint response, const QVariantMap& results) {
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // Documented as a string; taken as an object path too.
    session_handle_ = handle.metaType() == QMetaType::fromType<QDBusObjectPath>()
                          ? handle.value<QDBusObjectPath>().path()
                          : handle.toString();
    // The portal answers 0 for success; other values mean the request was cancelled or failed.
    if (response != 0 || session_handle_.isEmpty()) {
        give_up();
        return;
    }
    // Must come before `bind`, whose request overwrites the path and slot needed to disconnect.
    bus_.disconnect(QString(), request_path_, kRequestInterface, QStringLiteral("Response"), this,
                    response_slot_);
    // Subscribed ahead of the binding; `activated` discards what arrives before the state is
    // Bound.
    bus_.connect(QString(), kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
                 SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bind();
}

void PortalShortcuts::bind() {
    // Set before the list is read, which closes it to `add`: this is the session's one binding
    // call.
    bind_sent_ = true;
    QList<detail::PortalShortcutEntry> entries;
    for (const Shortcut& s : shortcuts_) {
        QVariantMap properties;
        properties.insert(QStringLiteral("description"), s.description);
        if (!s.preferred_trigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), s.preferred_trigger);
        entries.push_back({s.id, properties});
    }
    // The options map goes last, where `request` adds its token.
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_handle_)), QVariant::fromValue(entries),
             QString(), QVariantMap()},
            SLOT(bind_response(uint, QVariantMap)));
}

void PortalShortcuts::bind_response(uint response, const QVariantMap&) {
    if (response != 0) {
        give_up();
        return;
    }
    bus_.disconnect(QString(), request_path_, kRequestInterface, QStringLiteral("Response"), this,
                    response_slot_);
    // With no request awaited any more, a later `give_up` has nothing to disconnect.
    request_path_.clear();
    state_ = State::Bound;
}

// The signal comes from the portal's common path, not from one of the session's own, so the handle
// is compared to leave out activations of another session.
void PortalShortcuts::activated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                const QVariantMap&) {
    if (state_ == State::Bound && session.path() == session_handle_ && on_activated_)
        on_activated_(id);
}

} // namespace kv::app::platform
