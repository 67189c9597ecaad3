// SPDX-License-Identifier: MIT
#pragma once
// The desktop's other media players, as MPRIS 2 names them on the session bus
// (org.mpris.MediaPlayer2.*): paused for a traffic announcement and played again after it.
//
// Every call is made without waiting for its answer, each with a time limit of its own, so that a
// player that hangs holds up neither the window nor the other players. Which players to pause and
// which to play again is decided by players_to_pause and players_to_resume (traffic_decisions.h).
// Everything runs on the thread that made it.

#include "app/traffic_decisions.h"

#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QDBusMessage;

namespace kv::app::platform {

class MprisPlayers : public QObject {
    Q_OBJECT
  public:
    // The players on `bus`; the radio's own player is the one this connection owns.
    explicit MprisPlayers(QDBusConnection bus, QObject* parent = nullptr);

    // Pauses every other player that is playing now, and keeps which ones it paused: a player
    // whose Pause fails is not kept.
    void pause_playing();
    // Plays again those it paused that are still there and still paused. A pause still unanswered
    // is played again as soon as it is answered.
    void resume_paused();
    // The same for every player it paused (or asked to pause) and has not played again yet, each
    // call waited for here, for at most kCallLimitMs: the program is about to end, and its event
    // loop would read no answer any more. Answers to the calls made before are then ignored.
    void resume_paused_and_wait();

    // Calls sent and not answered yet.
    int calls_out() const { return calls_out_; }

    static constexpr int kCallLimitMs = 1000;
    static const QString kPrefix; // "org.mpris.MediaPlayer2."

  private:
    // Sends `call` and hands its answer (a reply or an error) to `answered`.
    void send(const QDBusMessage& call, std::function<void(const QDBusMessage&)> answered);
    // The player's status now, or none when it does not answer (gone, or no player).
    void get_status(const MediaPlayer& player,
                    std::function<void(const std::optional<MediaPlayer>& now)> answered);
    static std::optional<MediaPlayer> status_from(const MediaPlayer& player,
                                                  const QDBusMessage& reply);
    void play_if_paused(const MediaPlayer& player);
    void forget(const MediaPlayer& player);

    QDBusConnection bus_;
    std::vector<MediaPlayer> paused_;
    // Every player asked to pause in this round and not played again (or left alone) yet.
    std::vector<MediaPlayer> asked_;
    // Bumped by every pause_playing, so that answers to an earlier one are told apart.
    std::uint64_t round_ = 0;
    bool resume_wanted_ = false;
    int calls_out_ = 0;
};

} // namespace kv::app::platform
