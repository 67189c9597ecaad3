// SPDX-License-Identifier: MIT
#pragma once
// System-wide hot keys through the desktop portal (org.freedesktop.portal.GlobalShortcuts), the
// way a Wayland desktop offers them: a shortcuts session is asked for, the shortcuts are bound to
// it in one call with the combinations the program would like as preferred triggers, and the
// desktop then reports each activation by the shortcut's id. The desktop may let the user bind
// other combinations; the program never learns them and needs not.
//
// Every step is asynchronous: the portal answers each request with a Response signal on a request
// object whose path is made from the bus's unique name and a token of ours. No portal, a portal
// without this interface, or a refusal at any step leaves the object unavailable, silently.
// Everything runs on the thread that made it.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QDBusObjectPath;
class QDBusPendingCallWatcher;

namespace kv::app::platform {

// The portal's form of a combination ("CTRL+ALT+SHIFT+1", "ALT+4", "XF86AudioNext") from
// RegisterHotKey's modifier bits and a virtual-key code; empty when the key has no keysym.
QString shortcut_trigger(std::uint32_t fsModifiers, std::uint32_t vk);

class PortalShortcuts : public QObject {
    Q_OBJECT
  public:
    struct Shortcut {
        QString id;
        QString description;
        QString preferred_trigger; // empty: none, the user picks one
    };
    using Callback = std::function<void(const QString& id)>;
    enum class State { Starting, Bound, Unavailable };

    // Asks the portal on `bus` for a session; null when the bus is not connected. The shortcuts
    // added before the session is ready are bound in one call once it is; the portal takes one
    // such call a session, so later ones are not bound.
    static std::unique_ptr<PortalShortcuts> start(QDBusConnection bus, Callback on_activated);
    ~PortalShortcuts() override;
    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;

    void add(Shortcut shortcut);
    State state() const { return state_; }

  private slots:
    void session_response(uint response, const QVariantMap& results);
    void bind_response(uint response, const QVariantMap& results);
    void activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                   const QVariantMap& options);

  private:
    PortalShortcuts(QDBusConnection bus, Callback on_activated);
    // Calls `method` of the portal, which answers on a request object: `on_response` (a slot's
    // signature) hears its Response. An error answer to the call itself gives up.
    void request(const QString& method, QList<QVariant> args, const char* on_response);
    void bind();
    void give_up();

    QDBusConnection bus_;
    Callback on_activated_;
    State state_ = State::Starting;
    std::vector<Shortcut> shortcuts_;
    bool bind_sent_ = false;
    QString session_handle_;
    QString request_path_; // the request object whose Response is awaited
    const char* response_slot_ = nullptr;
    std::unique_ptr<QDBusPendingCallWatcher> pending_;
    unsigned next_token_ = 0;
};

} // namespace kv::app::platform
