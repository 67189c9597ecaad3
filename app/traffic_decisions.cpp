// SPDX-License-Identifier: MIT
#include "app/traffic_decisions.h"

#include "rds/traffic.h"

#include <algorithm>

namespace kv::app {

namespace {

// An unknown programme type gives an empty answer, not false: observe() then changes nothing and
// look_playing() does not take the alarm for over.
std::optional<bool> alarm_on(const TrafficLook& look) {
    if (!look.pty) return std::nullopt;
    return *look.pty == rds::kAlarmPty;
}

std::optional<bool> traffic_on_air(const TrafficLook& look) {
    return rds::announcement_on_air(look.tp, look.ta);
}

std::optional<bool> traffic_on_air(const OtherNetworkLook& network) {
    return rds::announcement_on_air(network.tp, network.ta);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The sources

void TrafficDecisions::observe(Source& s, std::optional<bool> on, base::Clock::time_point now) {
    if (!on) return; // no news
    if (!*on) {
        // A flag seen clear is what makes the source ready again: it forgets the old start and
        // lifts the spent mark that finish() left.
        s.set_since.reset();
        s.spent = false;
        return;
    }
    // Only the first look that finds the flag set is timed; overwriting it at later looks would
    // keep may_start() from ever measuring a steady flag.
    if (!s.set_since) s.set_since = now;
}

bool TrafficDecisions::may_start(const Source& s, base::Clock::time_point now) {
    if (s.spent || !s.set_since) return false;
    // Soon after an end the flag must stay set for kSteady before it counts, so a flickering flag
    // does not restart the announcement at once. Later than that, or before any end, the first
    // look with it set is enough.
    if (s.ended && now - *s.ended < kFlickerWindow) return now - *s.set_since >= kSteady;
    return true;
}

TrafficDecisions::Source& TrafficDecisions::source_playing() {
    switch (kind_) {
    case Announcement::Alarm:
        return alarm_;
    case Announcement::OtherNetwork:
        return others_[other_pi_];
    case Announcement::Traffic:
    case Announcement::None:
        break;
    }
    return traffic_;
}

// ---------------------------------------------------------------------------------------------
// Looks

TrafficSteps TrafficDecisions::look(const TrafficLook& look) {
    if (!look.open) {
        without_tp_since_.reset();
        no_traffic_programme_ = false;
        return phase_ == Phase::Idle ? TrafficSteps{} : finish(look, End::Closed);
    }
    // Expired rests go before look_idle() runs, as it takes mere presence in the map for resting.
    std::erase_if(resting_until_, [&](const auto& r) { return r.second <= look.now; });
    // What the tuned station says of its TP counts at home only, not on an other network.
    const bool away = phase_ == Phase::Switching || kind_ == Announcement::OtherNetwork;
    if (!away) {
        // An unknown TP counts as none, so the wait also runs for a station that sends no flag at
        // all; a look with TP set starts it over.
        if (!look.traffic_on || look.tp == true)
            without_tp_since_.reset();
        else if (!without_tp_since_)
            without_tp_since_ = look.now;
        no_traffic_programme_ =
            without_tp_since_ && look.now - *without_tp_since_ >= kNoTrafficProgramme;
    }
    switch (phase_) {
    case Phase::Idle:
        return look_idle(look);
    case Phase::Switching:
        return look_switching(look);
    case Phase::Playing:
        return look_playing(look);
    }
    return {};
}

// Taken by value, since frequencies remembered from earlier looks are filled into its networks
// below.
TrafficSteps TrafficDecisions::look_idle(TrafficLook look) {
    for (OtherNetworkLook& n : look.others) {
        const auto key = std::pair{look.freq, n.pi};
        if (n.freq) {
            // Keeps the memory bounded: a new key on a full map drops everything, and the
            // frequencies are learned again as they are heard. Updating a known key drops nothing.
            if (heard_on_.size() >= kMostHeard && !heard_on_.count(key)) heard_on_.clear();
            heard_on_[key] = *n.freq;
        } else if (auto it = heard_on_.find(key); it != heard_on_.end()) {
            n.freq = it->second;
        }
    }
    // Every source is observed before any may start, and with the switch off too, so that cleared
    // flags and start times are not missed.
    observe(alarm_, alarm_on(look), look.now);
    observe(traffic_, traffic_on_air(look), look.now);
    for (const OtherNetworkLook& n : look.others)
        observe(others_[n.pi], traffic_on_air(n), look.now);

    // Tested ahead of the switch: the alarm plays even with traffic announcements off.
    if (may_start(alarm_, look.now)) return start_playing(look, Announcement::Alarm);
    if (!look.traffic_on) return {};
    if (may_start(traffic_, look.now)) return start_playing(look, Announcement::Traffic);
    for (const OtherNetworkLook& n : look.others) {
        // Only a network the tuned station names, with somewhere to hear it other than here.
        if (!n.freq || *n.freq == look.freq || resting_until_.count(n.pi)) continue;
        // The same PI is the programme already tuned, so there is nothing to switch to.
        if (look.pi == n.pi) continue;
        if (may_start(others_[n.pi], look.now)) return start_switching(look, n);
    }
    return {};
}

TrafficSteps TrafficDecisions::look_switching(const TrafficLook& look) {
    if (!look.traffic_on) return finish(look, End::User);
    // The PI counts only once the look shows the new frequency; before that it may still be the
    // home station's.
    if (look.freq == other_freq_ && look.pi) {
        if (*look.pi == other_pi_) {
            phase_ = Phase::Playing;
            kind_ = Announcement::OtherNetwork;
            // Restarts the clock, so kLongest runs from the start of play and not from the tuning.
            started_ = look.now;
            // Not start_playing(): that would save the mute set for the switch as the user's own,
            // and lose the volume and mute noted at home.
            return begin(look);
        }
        return finish(look, End::Refused);
    }
    if (look.now - started_ >= kPiWait) return finish(look, End::Refused);
    return {};
}

TrafficSteps TrafficDecisions::look_playing(const TrafficLook& look) {
    std::optional<bool> on;
    switch (kind_) {
    case Announcement::Alarm:
        on = alarm_on(look);
        break;
    case Announcement::Traffic:
        // The alarm comes ahead of traffic: the announcement goes on as the alarm.
        if (alarm_on(look) == true) {
            // Only the kind changes: players, volume and mute are already set, and started_ stays,
            // so kLongest still counts from the start of the traffic announcement.
            kind_ = Announcement::Alarm;
            observe(alarm_, true, look.now);
            on = true;
            break;
        }
        if (!look.traffic_on) return finish(look, End::User);
        on = traffic_on_air(look);
        break;
    case Announcement::OtherNetwork:
        // The network's own groups, now that it is tuned.
        if (!look.traffic_on) return finish(look, End::User);
        on = traffic_on_air(look);
        break;
    case Announcement::None:
        break;
    }
    // An empty answer is not equal to false, so missing data lets the announcement run on until
    // kLongest.
    if (on == false) return finish(look, End::FlagCleared);
    if (look.now - started_ >= kLongest) return finish(look, End::TimeUp);
    return {};
}

TrafficSteps TrafficDecisions::user_tuned(const TrafficLook& look) {
    TrafficSteps steps;
    // Comes before the resets below, because finish() writes its end marks into the source that
    // was playing.
    if (phase_ != Phase::Idle) steps = finish(look, End::UserTuned);
    // Another station: what was known of the tuned one no longer holds.
    alarm_ = {};
    traffic_ = {};
    without_tp_since_.reset();
    no_traffic_programme_ = false;
    return steps;
}

TrafficSteps TrafficDecisions::user_ended(const TrafficLook& look) {
    // The mute button and the menu item call this at any time, so with nothing playing it must
    // yield no steps.
    if (phase_ == Phase::Idle) return {};
    return finish(look, End::User);
}

TrafficSteps TrafficDecisions::radio_closing(const TrafficLook& look) {
    if (phase_ == Phase::Idle) return {};
    return finish(look, End::Closing);
}

// ---------------------------------------------------------------------------------------------
// Start and end

TrafficSteps TrafficDecisions::start_playing(const TrafficLook& look, Announcement kind) {
    phase_ = Phase::Playing;
    kind_ = kind;
    started_ = look.now;
    volume_before_ = look.volume;
    muted_before_ = look.muted;
    volume_set_.reset();
    muted_set_.reset();
    return begin(look);
}

TrafficSteps TrafficDecisions::start_switching(const TrafficLook& look,
                                               const OtherNetworkLook& network) {
    phase_ = Phase::Switching;
    kind_ = Announcement::OtherNetwork;
    started_ = look.now;
    other_pi_ = network.pi;
    // The caller must pass a network with a frequency; look_idle() skips those without one.
    other_freq_ = *network.freq;
    home_ = look.freq;
    volume_before_ = look.volume;
    muted_before_ = look.muted;
    volume_set_.reset();
    muted_set_.reset();
    TrafficSteps steps;
    // Muted before tuning, so the change is not heard. Players are left alone until begin(), so a
    // refused network never interrupts them.
    if (!look.muted) {
        steps.push_back({TrafficStepKind::Mute});
        muted_set_ = true;
    }
    steps.push_back({TrafficStepKind::Tune, other_freq_});
    return steps;
}

TrafficSteps TrafficDecisions::begin(const TrafficLook& look) {
    TrafficSteps steps{{TrafficStepKind::PausePlayers}};
    players_paused_ = true;
    if (look.muted) {
        steps.push_back({TrafficStepKind::Unmute});
        muted_set_ = false;
    }
    // The volume is only ever raised: with a traffic volume of 70, 40 becomes 70 while 90 stays
    // and volume_set_ remains empty.
    if (look.volume < traffic_volume_) {
        steps.push_back({TrafficStepKind::SetVolume, static_cast<std::uint32_t>(traffic_volume_)});
        volume_set_ = traffic_volume_;
    }
    return steps;
}

TrafficSteps TrafficDecisions::finish(const TrafficLook& look, End why) {
    TrafficSteps steps;
    const bool away = kind_ == Announcement::OtherNetwork;
    // Fetched while kind_ and other_pi_ still name the source; kind_ is reset at the end.
    Source& source = source_playing();
    source.ended = look.now;
    source.set_since.reset();
    // Whatever else ended it, it starts again only once its flag has been seen clear; with the
    // radio open again it may go on, and a network that carried another PI is tried again once
    // it has rested.
    source.spent = why != End::Closed && why != End::Closing && why != End::Refused;
    if (why == End::Refused) resting_until_[other_pi_] = look.now + kRest;

    // Back to the station it came from, silently, unless the user went elsewhere or the radio
    // closed.
    const bool go_home = away && why != End::UserTuned && why != End::Closed;
    if (go_home) {
        if (!look.muted && why != End::Closing) steps.push_back({TrafficStepKind::Mute});
        steps.push_back({TrafficStepKind::Tune, home_});
    }
    // Restored only if still as set here: raised from 40 to 70, it returns to 40, but a user's
    // change to 75 stays.
    if (volume_set_ && look.volume == *volume_set_)
        steps.push_back({TrafficStepKind::SetVolume, static_cast<std::uint32_t>(volume_before_)});
    // A closed radio opens unmuted again; otherwise the mute as it was, unless the user changed it.
    if (why != End::Closed && why != End::Closing) {
        // After an unmuted start, a switch and begin() leave muted_set_ false. If the look is
        // still unmuted, muted_before_ gives false, and as going home has muted the radio, Unmute
        // follows. If the user pressed mute meanwhile, true is kept and no step is needed.
        const bool muted = muted_set_ && look.muted == *muted_set_ ? muted_before_ : look.muted;
        const bool now_muted = go_home || look.muted;
        if (muted != now_muted)
            steps.push_back({muted ? TrafficStepKind::Mute : TrafficStepKind::Unmute});
    }
    if (players_paused_) steps.push_back({TrafficStepKind::ResumePlayers});

    phase_ = Phase::Idle;
    kind_ = Announcement::None;
    players_paused_ = false;
    volume_set_.reset();
    muted_set_.reset();
    return steps;
}

// Fills in only what the station sends; into.freq must be set beforehand, as the other networks
// are worked out for it.
void take_station(TrafficLook& into, const rds::StationRecord& record) {
    into.pi = record.pi;
    into.pty = record.pty;
    into.tp = record.tp;
    into.ta = record.ta;
    into.others.clear();
    for (const rds::OtherNetworkTraffic& on : rds::other_network_traffic(record, into.freq))
        into.others.push_back({on.pi, on.freq, on.tp, on.ta});
}

// ---------------------------------------------------------------------------------------------
// Which players

std::vector<MediaPlayer> players_to_pause(const std::vector<MediaPlayer>& players,
                                          const std::string& own_owner) {
    std::vector<MediaPlayer> out;
    // Players already paused are left out, so they are not started afterwards either.
    for (const MediaPlayer& p : players)
        if (p.status == "Playing" && p.owner != own_owner) out.push_back(p);
    return out;
}

std::vector<MediaPlayer> players_to_resume(const std::vector<MediaPlayer>& paused,
                                           const std::vector<MediaPlayer>& now) {
    std::vector<MediaPlayer> out;
    for (const MediaPlayer& p : paused) {
        auto it = std::find_if(now.begin(), now.end(), [&](const MediaPlayer& n) {
            // The owner must match as well, so another process that has taken over the name is not
            // started.
            return n.name == p.name && n.owner == p.owner;
        });
        // A player that has gone, stopped or been started again meanwhile is left as it is; the
        // entry returned is the current one.
        if (it != now.end() && it->status == "Paused") out.push_back(*it);
    }
    return out;
}

} // namespace kv::app
