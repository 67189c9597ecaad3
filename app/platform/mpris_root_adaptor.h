// SPDX-License-Identifier: MIT
#pragma once
// org.mpris.MediaPlayer2: the player as an application, raised and quit from the desktop.

#include <QDBusAbstractAdaptor>
#include <QStringList>

namespace kv::app::platform {

// Answers the desktop's questions about the application with constants and passes its two slots on
// to the service's controls. Qt publishes it with the service object it is attached to, so it
// keeps nothing but a reference to that service.
class MprisService;

class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
  public:
    explicit MprisRootAdaptor(MprisService& service);

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Roadelle Radio"); }
    QString DesktopEntry() const { return QStringLiteral("org.roadelle.RoadelleRadio"); }
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

  public slots:
    void Raise();
    void Quit();

  private:
    // The service is also this object's QObject parent and deletes it, so no one else may own or
    // delete the adaptor.
    MprisService& service_;
};

} // namespace kv::app::platform
