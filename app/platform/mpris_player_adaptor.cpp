// SPDX-License-Identifier: MIT
#include "app/platform/mpris_player_adaptor.h"

#include "app/platform/mpris_service.h"

namespace kv::app::platform {

// Forwards the D-Bus player interface to the MprisService and keeps no state of its own.
// Properties are read from the service at each call; commands go to its methods or to the
// callbacks in controls(). Being a child of the service, the adaptor is deleted along with it.
MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service), service_(service) {}

QString MprisPlayerAdaptor::PlaybackStatus() const {
    return service_.playback_status();
}

QVariantMap MprisPlayerAdaptor::Metadata() const {
    return service_.metadata();
}

double MprisPlayerAdaptor::Volume() const {
    return service_.volume();
}

void MprisPlayerAdaptor::setVolume(double volume) {
    service_.set_volume(volume);
}

void MprisPlayerAdaptor::Next() {
    // With no callback set the command does nothing, and the caller gets no error; Previous, Pause
    // and Play are guarded the same way.
    if (service_.controls().next) service_.controls().next();
}

void MprisPlayerAdaptor::Previous() {
    if (service_.controls().previous) service_.controls().previous();
}

void MprisPlayerAdaptor::Pause() {
    // Asks for mute outright rather than toggling it, so a repeated Pause does not bring the sound
    // back.
    if (service_.controls().set_muted) service_.controls().set_muted(true);
}

void MprisPlayerAdaptor::PlayPause() {
    service_.play_pause();
}

// A radio cannot be stopped and started again where it was: stopping silences it, as pausing.
void MprisPlayerAdaptor::Stop() {
    Pause();
}

void MprisPlayerAdaptor::Play() {
    if (service_.controls().set_muted) service_.controls().set_muted(false);
}

void MprisPlayerAdaptor::Seek(qlonglong) {}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath&, qlonglong) {}

void MprisPlayerAdaptor::OpenUri(const QString&) {}

} // namespace kv::app::platform
