// SPDX-License-Identifier: MIT
#pragma once
// Traffic announcements and the alarm: when one starts and ends, what the window does about it,
// and which of the desktop's media players it pauses and plays again. Pure: the window hands in
// what it sees at each status refresh and carries out the steps that come back, in their order;
// the time is the caller's.
//
// An announcement plays when the tuned station sends the alarm programme type (PTY 31, whatever
// the switch), or, with traffic on, sets TA while it has TP, or an other network it names has TP
// and sets TA: the radio then goes to that network's frequency, confirms its PI and comes back at
// the end. It ends when its flag clears, when the user tunes, ends it (the mute button, the tray
// item) or switches traffic off, when the radio closes, and after five minutes at most. An
// announcement that the user, the time limit or the switch ended does not start again until its
// flag has been seen clear; one that comes back within half a minute of its end must hold for
// three seconds first, so that a flag that flickers does not pause and play the desktop's music
// again and again.

#include "base/clock.h"
#include "rds/station.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kv::app {

// An other network the tuned station names (EON), as far as the tuned station's groups tell it.
struct OtherNetworkLook {
    std::uint16_t pi = 0;
    // Where to hear it from here: its frequency mapped to the tuned one, else the first of its AF
    // list, 10 kHz units; none while neither is known.
    std::optional<std::uint32_t> freq;
    bool tp = false;
    std::optional<bool> ta;
    friend bool operator==(const OtherNetworkLook&, const OtherNetworkLook&) = default;
};

// One look at the radio, as the window takes it at a status refresh.
struct TrafficLook {
    base::Clock::time_point now{};
    bool traffic_on = false; // the switch
    bool open = false;       // the radio is open
    std::uint32_t freq = 0;  // tuned, 10 kHz units
    // The tuned station; a flag not received yet is none.
    std::optional<std::uint16_t> pi;
    std::optional<std::uint8_t> pty;
    std::optional<bool> tp;
    std::optional<bool> ta;
    std::vector<OtherNetworkLook> others;
    std::int32_t volume = 0; // the radio's volume 0..100
    bool muted = false;      // as the mute button shows it
};

enum class TrafficStepKind : std::uint8_t {
    PausePlayers,  // every other media player that is playing gets Pause
    Mute,          // as the mute button does, without it counting as the user's
    Unmute,        //
    SetVolume,     // the radio's volume to `value`
    Tune,          // the receiver to `value` (10 kHz units)
    ResumePlayers, // each player paused at the start gets Play
};

struct TrafficStep {
    TrafficStepKind kind;
    std::uint32_t value = 0;
    friend bool operator==(const TrafficStep&, const TrafficStep&) = default;
};
using TrafficSteps = std::vector<TrafficStep>;

// What plays.
enum class Announcement : std::uint8_t { None, Alarm, Traffic, OtherNetwork };

class TrafficDecisions {
  public:
    static constexpr auto kLongest = std::chrono::minutes(5);
    // How long a network tuned for its announcement has to show its PI.
    static constexpr auto kPiWait = std::chrono::milliseconds(2500);
    // A network whose frequency carried another PI is not tried again for this long.
    static constexpr auto kRest = std::chrono::minutes(1);
    // The tuned station without TP this long, with traffic on: "no traffic programme".
    static constexpr auto kNoTrafficProgramme = std::chrono::seconds(10);
    // An announcement's flag set again this soon after its end must hold for kSteady first.
    static constexpr auto kFlickerWindow = std::chrono::seconds(30);
    static constexpr auto kSteady = std::chrono::seconds(3);

    explicit TrafficDecisions(std::int32_t traffic_volume = 70) : traffic_volume_(traffic_volume) {}

    // The volume an announcement is raised to when the radio plays lower (never lowered).
    void set_traffic_volume(std::int32_t volume) { traffic_volume_ = volume; }
    std::int32_t traffic_volume() const { return traffic_volume_; }

    // A status refresh: what to do now.
    TrafficSteps look(const TrafficLook& look);
    // The user tuned, sought or stepped (look as after it): an announcement ends, and the radio
    // stays where the user went.
    TrafficSteps user_tuned(const TrafficLook& look);
    // The user ended the announcement early (look as after the click).
    TrafficSteps user_ended(const TrafficLook& look);
    // The window closes the radio (look as before): an announcement ends, and the radio goes
    // back to its station if it is away, so that the station the tuner keeps is the user's.
    TrafficSteps radio_closing(const TrafficLook& look);

    // What plays now; None also while the radio is on its way to an other network.
    Announcement playing() const { return phase_ == Phase::Playing ? kind_ : Announcement::None; }
    // An announcement plays or the radio is on its way to or back from one: no AF checks.
    bool busy() const { return phase_ != Phase::Idle; }
    // At the last look, traffic was on and the tuned station had been without TP for ten seconds.
    bool no_traffic_programme() const { return no_traffic_programme_; }

  private:
    enum class Phase : std::uint8_t { Idle, Switching, Playing };
    enum class End : std::uint8_t {
        FlagCleared,
        User,
        UserTuned,
        Closing, // the window closes the radio
        Closed,  // the radio is found closed
        TimeUp,
        Refused
    };

    // What is known of one source of announcements.
    struct Source {
        std::optional<base::Clock::time_point> set_since; // its flag set, continuously
        bool spent = false; // ended by the user or the time: not again until seen clear
        std::optional<base::Clock::time_point> ended;
    };
    static void observe(Source& s, std::optional<bool> on, base::Clock::time_point now);
    static bool may_start(const Source& s, base::Clock::time_point now);
    Source& source_playing();

    TrafficSteps start_playing(const TrafficLook& look, Announcement kind);
    TrafficSteps start_switching(const TrafficLook& look, const OtherNetworkLook& network);
    TrafficSteps begin(const TrafficLook& look);
    TrafficSteps finish(const TrafficLook& look, End why);
    TrafficSteps look_idle(TrafficLook look);
    TrafficSteps look_switching(const TrafficLook& look);
    TrafficSteps look_playing(const TrafficLook& look);

    std::int32_t traffic_volume_;
    Phase phase_ = Phase::Idle;
    Announcement kind_ = Announcement::None;
    base::Clock::time_point started_{};
    // The other network being tuned for or played, where it is, and the station to go back to.
    std::uint16_t other_pi_ = 0;
    std::uint32_t other_freq_ = 0;
    std::uint32_t home_ = 0;
    // What the announcement found, and what it set: given back at the end unless the user has
    // changed it since.
    std::int32_t volume_before_ = 0;
    bool muted_before_ = false;
    std::optional<std::int32_t> volume_set_;
    std::optional<bool> muted_set_;
    bool players_paused_ = false;

    Source alarm_;
    Source traffic_;
    std::map<std::uint16_t, Source> others_;
    std::map<std::uint16_t, base::Clock::time_point> resting_until_;
    // Where the other networks were heard from a tuned frequency, by that frequency and their
    // PI: the record starts afresh with every tune, also the one back from an announcement, and
    // the station's 14A groups take a while to tell it again.
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::uint32_t> heard_on_;
    static constexpr std::size_t kMostHeard = 256;
    std::optional<base::Clock::time_point> without_tp_since_;
    bool no_traffic_programme_ = false;
};

// The tuned station's part of a look (PI, PTY, TP, TA and the other networks it names, heard from
// `into.freq`), from its record; the rest of `into` is left as it is.
void take_station(TrafficLook& into, const rds::StationRecord& record);

// ---- Which players ----

// A media player on the session bus: its name (org.mpris.MediaPlayer2.mpv), the connection that
// owns it, and its PlaybackStatus ("Playing", "Paused", "Stopped").
struct MediaPlayer {
    std::string name;
    std::string owner;
    std::string status;
    friend bool operator==(const MediaPlayer&, const MediaPlayer&) = default;
};

// The players to pause at the start: every one that is Playing, but the radio's own (owned by
// `own_owner`).
std::vector<MediaPlayer> players_to_pause(const std::vector<MediaPlayer>& players,
                                          const std::string& own_owner);

// The players to play again at the end: of those paused, each that is still there, by the same
// connection, and still Paused; a player gone, replaced or since played or stopped by the user is
// left alone.
std::vector<MediaPlayer> players_to_resume(const std::vector<MediaPlayer>& paused,
                                           const std::vector<MediaPlayer>& now);

} // namespace kv::app
