// SPDX-License-Identifier: MIT
#include "app/platform/mpris_service.h"

#include "app/platform/mpris_player_adaptor.h"
#include "app/platform/mpris_root_adaptor.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kv::app::platform {

// Publishes the radio on the bus and translates between its state and MPRIS values. `start`
// attaches the adaptors, registers the object and then claims the name; the destructor undoes only
// the steps that succeeded. Reads ask the `state` callback afresh, while `refresh` compares a new
// snapshot with `announced_` and signals the difference.
const QString MprisService::kServiceName = QStringLiteral("org.mpris.MediaPlayer2.roadelle_radio");
const QString MprisService::kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

namespace {
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
} // namespace

std::unique_ptr<MprisService> MprisService::start(QDBusConnection bus, MediaControls controls,
                                                  QString art_url) {
    // `state` is the one mandatory callback: the constructor and the reads call it unchecked.
    if (!bus.isConnected() || !controls.state) return nullptr;
    std::unique_ptr<MprisService> service(
        new MprisService(std::move(bus), std::move(controls), std::move(art_url)));
    // Qt exports the adaptors it finds among the object's children, so both are attached before
    // registerObject; their parent deletes them.
    new MprisRootAdaptor(*service);
    new MprisPlayerAdaptor(*service);
    if (!service->bus_.registerObject(kObjectPath, service.get(), QDBusConnection::ExportAdaptors))
        return nullptr;
    service->registered_ = true;
    // The name comes last, so a client that sees it appear finds the object already there. On
    // failure the unique_ptr destroys the service, and the two flags tell the destructor how far
    // it got.
    if (!service->bus_.registerService(kServiceName)) return nullptr;
    service->owns_name_ = true;
    return service;
}

// The state at construction counts as announced. `controls_` is declared before `announced_` and
// so is already filled when it is called here.
MprisService::MprisService(QDBusConnection bus, MediaControls controls, QString art_url)
    : bus_(std::move(bus)), controls_(std::move(controls)), art_url_(std::move(art_url)),
      announced_(controls_.state()) {}

MprisService::~MprisService() {
    if (!registered_) return;
    if (owns_name_) bus_.unregisterService(kServiceName);
    bus_.unregisterObject(kObjectPath);
}

QString MprisService::playback_status(const MediaState& s) {
    if (!s.open) return QStringLiteral("Stopped");
    // Mute stands in for pause, matching `play_pause`, which toggles the mute.
    return s.muted ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

QVariantMap MprisService::metadata(const MediaState& s) const {
    QVariantMap m;
    if (!s.open) {
        m.insert(QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(
                     QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
        return m;
    }
    // The id follows the frequency alone, so a new song on the same station keeps it. A minus sign
    // is not allowed in an object path: a freq of -1 becomes 0.
    const QString track =
        QStringLiteral("/org/roadelle/RoadelleRadio/station/%1").arg(std::max(s.freq, 0));
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(track)));
    const QString station = s.ps.isEmpty() ? s.frequency_text : s.ps;
    if (!s.item_title.isEmpty()) {
        // The song the station tags: its title and artist, the station as the album.
        m.insert(QStringLiteral("xesam:title"), s.item_title);
        m.insert(QStringLiteral("xesam:artist"),
                 QStringList{s.item_artist.isEmpty() ? station : s.item_artist});
        m.insert(QStringLiteral("xesam:album"), station);
    } else {
        // With no song, radio text or ps, title, artist and album all fall back to the frequency
        // text, such as "101.5 FM".
        m.insert(QStringLiteral("xesam:title"), s.radio_text.isEmpty() ? station : s.radio_text);
        m.insert(QStringLiteral("xesam:artist"), QStringList{station});
        m.insert(QStringLiteral("xesam:album"), s.frequency_text);
    }
    if (!s.genre.isEmpty()) m.insert(QStringLiteral("xesam:genre"), QStringList{s.genre});
    if (!art_url_.isEmpty()) m.insert(QStringLiteral("mpris:artUrl"), art_url_);
    return m;
}

void MprisService::set_volume(double volume) {
    // NaN would pass through the clamp, and rounding it gives no usable integer. Otherwise 0.456
    // becomes 46 and 1.7 becomes 100.
    if (std::isnan(volume) || !controls_.set_volume) return;
    volume = std::clamp(volume, 0.0, 1.0);
    controls_.set_volume(static_cast<std::int32_t>(std::lround(volume * 100.0)));
}

void MprisService::play_pause() {
    const MediaState s = controls_.state();
    if (s.open && controls_.set_muted) controls_.set_muted(!s.muted);
}

void MprisService::refresh() {
    const MediaState now = controls_.state();
    if (now == announced_) return;
    QVariantMap changed;
    // Compares the derived words, not the flags: muting a closed radio leaves "Stopped" as it was
    // and adds nothing.
    if (playback_status(now) != playback_status(announced_))
        changed.insert(QStringLiteral("PlaybackStatus"), playback_status(now));
    if (now.open != announced_.open || now.freq != announced_.freq ||
        now.frequency_text != announced_.frequency_text || now.ps != announced_.ps ||
        now.radio_text != announced_.radio_text || now.item_title != announced_.item_title ||
        now.item_artist != announced_.item_artist || now.genre != announced_.genre)
        changed.insert(QStringLiteral("Metadata"), metadata(now));
    if (now.volume != announced_.volume)
        changed.insert(QStringLiteral("Volume"), now.volume / 100.0);
    announced_ = now;
    if (changed.isEmpty()) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The last argument lists properties changed without their values; it is empty because the new
    // values are in `changed`.
    signal << kPlayerInterface << changed << QStringList();
    bus_.send(signal);
}

} // namespace kv::app::platform
