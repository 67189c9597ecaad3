// SPDX-License-Identifier: MIT
#include "app/platform/mpris_players.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QStringList>

namespace kv::app::platform {

// Pauses other media players on the given bus and later has the same ones play again.
// pause_playing() lists the bus names, asks each player for its status and sends Pause to those
// players_to_pause() picks; the ones that accept wait in paused_ for resume_paused(). These calls
// are asynchronous, and round_ ties each answer to the pause it belongs to, so late answers from
// an earlier round are dropped. resume_paused_and_wait() does the resuming with blocking calls
// instead.
const QString MprisPlayers::kPrefix = QStringLiteral("org.mpris.MediaPlayer2.");

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage player_call(const std::string& destination, const QString& interface,
                         const QString& method) {
    return QDBusMessage::createMethodCall(QString::fromStdString(destination), kObjectPath,
                                          interface, method);
}

} // namespace

MprisPlayers::MprisPlayers(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

// Without a connection the call is dropped and answered never runs. An error or a timeout does
// reach answered, as a message that is not a ReplyMessage, so callers that care have to look at
// the type.
void MprisPlayers::send(const QDBusMessage& call,
                        std::function<void(const QDBusMessage&)> answered) {
    if (!bus_.isConnected()) return;
    ++calls_out_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallLimitMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, answered = std::move(answered)] {
                // Deleted later, not here, because the watcher is still emitting the signal that
                // runs this lambda.
                watcher->deleteLater();
                answered(watcher->reply());
                // Taken off after answered has run: a follow-up call sent from inside it is
                // counted first (1, 2, then 1), so the count does not touch 0 in the middle of a
                // chain.
                --calls_out_;
            });
}

std::optional<MediaPlayer> MprisPlayers::status_from(const MediaPlayer& player,
                                                     const QDBusMessage& reply) {
    // A player that went away, or that is no player, answers with an error: not there.
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    MediaPlayer now = player;
    // The answer comes from the connection that owns the name now.
    now.owner = reply.service().toStdString();
    // A reply without the expected variant gives an empty status here, not a failure.
    now.status =
        reply.arguments().value(0).value<QDBusVariant>().variant().toString().toStdString();
    return now;
}

namespace {

QDBusMessage status_call(const MediaPlayer& player) {
    // Once the owner is known the question goes to that connection, so a player that has since
    // taken over the name is not mistaken for the one that was paused.
    QDBusMessage get = player_call(player.owner.empty() ? player.name : player.owner, kProperties,
                                   QStringLiteral("Get"));
    get.setArguments({kPlayerInterface, QStringLiteral("PlaybackStatus")});
    return get;
}

} // namespace

void MprisPlayers::get_status(const MediaPlayer& player,
                              std::function<void(const std::optional<MediaPlayer>& now)> answered) {
    send(status_call(player), [player, answered = std::move(answered)](const QDBusMessage& reply) {
        answered(status_from(player, reply));
    });
}

void MprisPlayers::forget(const MediaPlayer& player) {
    std::erase(asked_, player);
}

void MprisPlayers::pause_playing() {
    // The new number makes answers still due from the previous round fall away, and with the lists
    // cleared the players paused in that round are no longer remembered.
    const std::uint64_t round = ++round_;
    paused_.clear();
    asked_.clear();
    resume_wanted_ = false;
    const std::string own = bus_.baseService().toStdString();
    send(QDBusMessage::createMethodCall(
             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames")),
         [this, round, own](const QDBusMessage& names) {
             if (round != round_ || names.type() != QDBusMessage::ReplyMessage) return;
             for (const QString& name : names.arguments().value(0).toStringList()) {
                 if (!name.startsWith(kPrefix)) continue;
                 // Each player is asked and paused on its own, so that one slow to answer holds
                 // up no other.
                 get_status({name.toStdString(), {}, {}}, [this, round, own](
                                                              const std::optional<MediaPlayer>& p) {
                     if (round != round_ || !p || players_to_pause({*p}, own).empty()) return;
                     // Noted before Pause is sent, so that resume_paused_and_wait() also covers a
                     // player whose answer is still on its way.
                     asked_.push_back(*p);
                     send(player_call(p->owner, kPlayerInterface, QStringLiteral("Pause")),
                          [this, round, p = *p](const QDBusMessage& reply) {
                              if (round != round_) return;
                              if (reply.type() != QDBusMessage::ReplyMessage) {
                                  forget(p); // it refused: nothing to give back
                                  return;
                              }
                              // The end came before this answer did.
                              if (resume_wanted_)
                                  play_if_paused(p);
                              else
                                  paused_.push_back(p);
                          });
                 });
             }
         });
}

// Asks for the status afresh, since the player may have changed or gone since it was paused;
// players_to_resume() decides from both states. The round is captured but not raised, so a
// pause_playing() that starts in between cancels the resume.
void MprisPlayers::play_if_paused(const MediaPlayer& player) {
    const std::uint64_t round = round_;
    get_status(player, [this, round, player](const std::optional<MediaPlayer>& now) {
        if (round != round_) return;
        forget(player);
        if (!now) return;
        for (const MediaPlayer& p : players_to_resume({player}, {*now}))
            send(player_call(p.owner, kPlayerInterface, QStringLiteral("Play")),
                 [](const QDBusMessage&) {});
    });
}

// A player whose Pause is still unanswered is not in paused_ yet; the flag makes its answer go
// straight to play_if_paused() instead of into a list already gone through.
void MprisPlayers::resume_paused() {
    resume_wanted_ = true;
    for (const MediaPlayer& p : paused_) play_if_paused(p);
    paused_.clear();
}

void MprisPlayers::resume_paused_and_wait() {
    // Raised first, so that asynchronous answers arriving later do nothing and no player is
    // resumed a second time.
    ++round_;
    // Takes asked_ rather than paused_, because it also holds the players that have not answered
    // their Pause or their status check yet.
    const std::vector<MediaPlayer> asked = std::move(asked_);
    asked_.clear();
    paused_.clear();
    if (!bus_.isConnected()) return;
    for (const MediaPlayer& player : asked) {
        // QDBus::Block waits without running an event loop. Each call can take up to kCallLimitMs
        // and the players are handled in turn, so three silent ones hold the caller for up to
        // three times that limit.
        const auto now =
            status_from(player, bus_.call(status_call(player), QDBus::Block, kCallLimitMs));
        if (!now) continue;
        for (const MediaPlayer& p : players_to_resume({player}, {*now}))
            bus_.call(player_call(p.owner, kPlayerInterface, QStringLiteral("Play")), QDBus::Block,
                      kCallLimitMs);
    }
}

} // namespace kv::app::platform
