// SPDX-License-Identifier: MIT
#pragma once
// The program as a media player of the desktop: MPRIS 2 on the session bus, under
// org.mpris.MediaPlayer2.roadelle_radio, object /org/mpris/MediaPlayer2, with the two standard
// interfaces. The desktop's media keys, its sound menu, phone companions and key mappers read the
// station from here and send play, pause, next and previous.
//
// The service holds no state of the radio: it reads what the window shows through `state` and
// acts through the window's own operations. `refresh`, called once a status refresh, announces
// whatever changed since the last one in a single PropertiesChanged signal. Everything runs on the
// thread that made it.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

namespace kv::app::platform {

// What the window shows, as far as a media player tells it.
struct MediaState {
    bool open = false;  // the radio is open
    bool muted = false; // the mute button offers "Unmute"
    std::int32_t freq = 0;
    QString frequency_text; // as the window writes it, "101.5 FM"
    QString ps;             // programme service name, trimmed; empty: none
    QString radio_text;     // the whole radio text, trimmed; empty: none
    QString item_title;     // the RadioText Plus item on air; empty: none
    QString item_artist;    // its artist; empty: none
    QString genre;          // the programme type's name; empty: none
    std::int32_t volume = 100;

    bool operator==(const MediaState&) const = default;
};

// The window's side of the player.
struct MediaControls {
    std::function<MediaState()> state;
    std::function<void()> quit;  // ends the program as closing the window does
    std::function<void()> raise; // shows and activates the window
    std::function<void()> next;
    std::function<void()> previous;
    std::function<void(bool muted)> set_muted;           // only while the radio is open
    std::function<void(std::int32_t volume)> set_volume; // 0..100
};

class MprisService : public QObject {
    Q_OBJECT
  public:
    static const QString kServiceName;
    static const QString kObjectPath;

    // Registers the object and takes the bus name; null when the bus is not connected or the
    // name is taken.
    static std::unique_ptr<MprisService> start(QDBusConnection bus, MediaControls controls,
                                               QString art_url);
    ~MprisService() override;
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // Sends one PropertiesChanged with every property changed since the last refresh; nothing
    // when none did.
    void refresh();

    // ---- For the two interfaces ----
    const MediaControls& controls() const { return controls_; }
    QString playback_status() const { return playback_status(controls_.state()); }
    QVariantMap metadata() const { return metadata(controls_.state()); }
    double volume() const { return controls_.state().volume / 100.0; }
    // Out of range is held at the nearer end; not a number does nothing.
    void set_volume(double volume);
    void play_pause();

  private:
    MprisService(QDBusConnection bus, MediaControls controls, QString art_url);
    static QString playback_status(const MediaState& s);
    QVariantMap metadata(const MediaState& s) const;

    QDBusConnection bus_;
    MediaControls controls_;
    QString art_url_;
    MediaState announced_;
    bool registered_ = false;
    bool owns_name_ = false;
};

} // namespace kv::app::platform
