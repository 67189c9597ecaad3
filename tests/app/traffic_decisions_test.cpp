// SPDX-License-Identifier: MIT
// The decisions on traffic announcements and the alarm, on a clock of the test's own: a small
// radio that carries out the steps (and whose stations' flags the cases set at given moments) is
// looked at every 50 ms, as the window does, and what it was told to do is written down.

#include "app/traffic_decisions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

namespace kv::app {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// A case scripts a small radio in memory, lets the decisions look at it in steps of simulated
// time, and compares the log of what they asked for with an expected string. The loop is closed:
// look() or a user's report returns steps, apply() carries them out on the same look, and the next
// look sees the result. Events due at a moment run before that moment's look, so a flag set at 1 s
// is seen at 1 s. The last test needs no radio: it checks which media players are paused and which
// of them play again.
constexpr std::uint32_t kHome = 9420;
constexpr std::uint32_t kOther = 10370;
constexpr std::uint16_t kHomePi = 0xA001;
constexpr std::uint16_t kOtherPi = 0xB077;

// What a station sends, once the radio has been on it long enough to have heard it.
struct Station {
    // An empty optional means not received yet, which is not the same as a received false or zero.
    // The cases reach that state with reset(), or by tuning, after which nothing is heard for a
    // while.
    std::optional<std::uint16_t> pi;
    std::optional<std::uint8_t> pty;
    std::optional<bool> tp;
    std::optional<bool> ta;
    std::vector<OtherNetworkLook> others;
};

class Radio {
  public:
    static constexpr Ms kHeardAfter{800}; // a tune until the first groups are decoded

    // Both stations start with TP set and TA clear and differ in PI, so a case changes just the
    // flags it is about. Neither names other networks until name_other() or the case itself fills
    // in `others`.
    Radio() {
        look.traffic_on = true;
        look.open = true;
        look.freq = kHome;
        look.volume = 30;
        stations[kHome] = {kHomePi, 0, true, false, {}};
        stations[kOther] = {kOtherPi, 10, true, false, {}};
    }

    // The other network that 94.2 names, with its TA as given.
    void name_other(std::optional<bool> ta, std::optional<std::uint32_t> freq = kOther) {
        stations[kHome].others = {{kOtherPi, freq, true, ta}};
    }

    // Looks every 50 ms up to `until`, running the events due on the way.
    void run_until(Ms until) {
        // t is kept between calls and ends one step past the last look, so a second run_until()
        // goes on without repeating a look: after run_until(1500ms) it stands at 1550 ms.
        for (; t <= until; t += 50ms) {
            // A multimap keeps equal times in the order they were added, so two events of one
            // moment run as the case lists them. The comma runs the event first and then erases
            // it, so that it happens once.
            for (auto it = events.begin(); it != events.end() && it->first <= t;)
                it->second(*this), it = events.erase(it);
            refresh();
            apply(decisions.look(look));
        }
    }
    void at(Ms when, std::function<void(Radio&)> event) { events.emplace(when, std::move(event)); }

    // The user's actions, as the window reports them.
    void user_tunes(std::uint32_t f) {
        // The new station is set before the report, so user_tuned() sees the frequency the user
        // chose, with its flags still empty. This tune is not logged: a "tune" in the expected
        // steps is always one the decisions asked for.
        tune(f);
        apply(decisions.user_tuned(look));
    }
    void user_mutes() {
        // The flag flips before the report, so user_ended() sees the mute the user now wants and
        // can leave it alone. The log entry marks where the user acted among the steps.
        look.muted = !look.muted;
        log << " | user " << (look.muted ? "mutes" : "unmutes");
        apply(decisions.user_ended(look));
    }
    void user_ends() { apply(decisions.user_ended(look)); }
    // The window closes the radio.
    void closes() {
        // The steps are carried out while the radio is still open, because a tune back home may be
        // among them. Clearing `open` first would show the decisions a radio that is already
        // closed.
        apply(decisions.radio_closing(look));
        look.open = false;
    }

    std::string steps() const { return log.str(); }

    TrafficDecisions decisions;
    TrafficLook look;
    std::map<std::uint32_t, Station> stations;
    Ms t{0};
    // Well before time zero, so the home station counts as heard at the very first look instead of
    // 800 ms later.
    Ms tuned_at{-10000};
    int pauses = 0;
    int resumes = 0;

  private:
    void refresh() {
        // One hour is added so that the moments of a case lie well away from the clock's epoch,
        // which is where a default time point stands.
        look.now = base::Clock::time_point(std::chrono::hours(1) + t);
        Station heard;
        // `heard` stays empty until 800 ms after the tune. count() is asked first because
        // operator[] would add a station for an unknown frequency. 9030 is in no case's map, so
        // after a tune there the flags stay empty for good.
        if (t - tuned_at >= kHeardAfter && stations.count(look.freq)) heard = stations[look.freq];
        look.pi = heard.pi;
        look.pty = heard.pty;
        look.tp = heard.tp;
        look.ta = heard.ta;
        look.others = heard.others;
    }
    void tune(std::uint32_t f) {
        look.freq = f;
        // Restarting the wait makes refresh() empty the flags at once, so no look can take the PI
        // or TA of the station just left for those of the new one. The way back home costs the
        // same 800 ms.
        tuned_at = t;
        refresh();
    }
    void apply(const TrafficSteps& steps) {
        // The steps act on `look` in the order given, which the cases depend on: a mute ahead of a
        // tune hides the change of station. Every entry starts with a space, and so do the
        // expected strings.
        for (const TrafficStep& s : steps) {
            switch (s.kind) {
            case TrafficStepKind::PausePlayers:
                log << " pause";
                ++pauses;
                break;
            case TrafficStepKind::Mute:
                log << " mute";
                look.muted = true;
                break;
            case TrafficStepKind::Unmute:
                log << " unmute";
                look.muted = false;
                break;
            case TrafficStepKind::SetVolume:
                log << " volume " << s.value;
                look.volume = static_cast<std::int32_t>(s.value);
                break;
            case TrafficStepKind::Tune:
                log << " tune " << s.value;
                tune(s.value);
                break;
            case TrafficStepKind::ResumePlayers:
                log << " resume";
                ++resumes;
                break;
            }
        }
    }

    std::multimap<Ms, std::function<void(Radio&)>> events;
    std::ostringstream log;
};

// Sets a flag of the station on `f` at a moment of the case.
std::function<void(Radio&)> ta(std::uint32_t f, bool on) {
    return [=](Radio& r) { r.stations[f].ta = on; };
}
std::function<void(Radio&)> pty(std::uint32_t f, std::uint8_t n) {
    return [=](Radio& r) { r.stations[f].pty = n; };
}

// The defaults are the state a Radio starts in. A case that gives no more than its steps therefore
// also demands that volume, mute and station are back where they were at the end.
struct Case {
    const char* name;
    std::function<void(Radio&)> setup;
    Ms until;
    const char* steps; // everything the radio was told, in order
    std::int32_t volume = 30;
    bool muted = false;
    std::uint32_t freq = kHome;
};

void run(const Case& c) {
    SCOPED_TRACE(c.name);
    Radio r;
    // The setup runs before the look at time zero: what it sets directly holds from the start, and
    // what it hands to at() comes later.
    c.setup(r);
    r.run_until(c.until);
    EXPECT_EQ(r.steps(), c.steps);
    EXPECT_EQ(r.look.volume, c.volume);
    EXPECT_EQ(r.look.muted, c.muted);
    EXPECT_EQ(r.look.freq, c.freq);
    EXPECT_EQ(r.pauses, r.resumes) << "every pause is followed by its resume";
    EXPECT_FALSE(r.decisions.busy());
}

TEST(TrafficDecisions, AnnouncementsOnTheTunedStation) {
    const Case cases[] = {
        {"TA with TP: pause, raise, and all given back at the end",
         [](Radio& r) {
             r.at(1s, ta(kHome, true));
             // The run goes on for one second after the flag clears, so the end has to be noticed
             // and everything given back within that second.
             r.at(5s, ta(kHome, false));
         },
         6s, " pause volume 70 volume 30 resume"},
        {"muted: unmuted for it and muted again after",
         [](Radio& r) {
             r.look.muted = true;
             r.at(1s, ta(kHome, true));
             r.at(5s, ta(kHome, false));
         },
         6s, " pause unmute volume 70 volume 30 mute resume", 30, true},
        {"a volume above the traffic volume is not lowered",
         [](Radio& r) {
             // 90 is already above the 70 used for announcements, so no volume step comes at the
             // start, and none at the end either because nothing was changed.
             r.look.volume = 90;
             r.at(1s, ta(kHome, true));
             r.at(5s, ta(kHome, false));
         },
         6s, " pause resume", 90},
        {"traffic off: nothing",
         [](Radio& r) {
             r.look.traffic_on = false;
             r.at(1s, ta(kHome, true));
         },
         6s, ""},
        {"TA without TP: nothing",
         [](Radio& r) {
             r.stations[kHome].tp = false;
             r.at(1s, ta(kHome, true));
         },
         6s, ""},
        {"TP not received yet: not before it is",
         [](Radio& r) {
             // TA is set at 1 s while TP is still empty, and the announcement may start only when
             // TP arrives at 3 s. The log holds no times; it shows that there is a single start.
             r.stations[kHome].tp.reset();
             r.at(1s, ta(kHome, true));
             r.at(3s, [](Radio& x) { x.stations[kHome].tp = true; });
             r.at(5s, ta(kHome, false));
         },
         6s, " pause volume 70 volume 30 resume"},
        {"the user's own volume during it stays",
         [](Radio& r) {
             r.at(1s, ta(kHome, true));
             // At the end the volume is 55 and no longer the 70 that was set for the announcement,
             // so it is taken as the user's choice and the old 30 is not put back.
             r.at(2s, [](Radio& x) { x.look.volume = 55; });
             r.at(5s, ta(kHome, false));
         },
         6s, " pause volume 70 resume", 55},
        {"the user's mute ends it early; the same one does not start again",
         [](Radio& r) {
             r.at(1s, ta(kHome, true));
             // TA stays set up to 20 s, so the missing second pause shows that an announcement the
             // user ended is remembered. No unmute follows, and the radio ends muted.
             r.at(2s, [](Radio& x) { x.user_mutes(); });
         },
         20s, " pause volume 70 | user mutes volume 30 resume", 30, true},
        {"ended early by the tray item, again only once the flag was clear and set a while",
         [](Radio& r) {
             r.at(1s, ta(kHome, true));
             // TA is still set for eight seconds after this and starts nothing. When it is set
             // anew at 12 s it has to hold until about 15 s, which leaves three seconds of playing
             // before it clears at 18 s.
             r.at(2s, [](Radio& x) { x.user_ends(); });
             r.at(10s, ta(kHome, false));
             r.at(12s, ta(kHome, true)); // within half a minute: must hold 3 s
             r.at(18s, ta(kHome, false));
         },
         20s, " pause volume 70 volume 30 resume pause volume 70 volume 30 resume"},
        {"at most five minutes, and not again while the flag stays set",
         [](Radio& r) { r.at(1s, ta(kHome, true)); }, 8min, " pause volume 70 volume 30 resume"},
        {"the user tunes: it ends, and the radio stays where the user went",
         [](Radio& r) {
             r.at(1s, ta(kHome, true));
             // The volume and the players are given back but no tune follows, since returning to
             // 94.2 would undo the user's choice.
             r.at(2s, [](Radio& x) { x.user_tunes(9030); });
         },
         6s, " pause volume 70 volume 30 resume", 30, false, 9030},
        {"switched off during it: it ends, and does not start again when switched on",
         [](Radio& r) {
             r.at(1s, ta(kHome, true));
             // TA is never cleared here, so the looks after 3 s meet the same announcement with
             // the switch on again. Without a memory of it, a second pause would appear.
             r.at(2s, [](Radio& x) { x.look.traffic_on = false; });
             r.at(3s, [](Radio& x) { x.look.traffic_on = true; });
         },
         8s, " pause volume 70 volume 30 resume"},
        {"the radio closes during it: volume and players back, the mute left to the reopen",
         [](Radio& r) {
             r.look.muted = true;
             r.at(1s, ta(kHome, true));
             // The flag is cleared directly, not through closes(), so it is an ordinary look that
             // finds the radio shut. The mute is not restored in the steps, and the case ends with
             // the default, unmuted.
             r.at(2s, [](Radio& x) { x.look.open = false; });
         },
         4s, " pause unmute volume 70 volume 30 resume"},
    };
    for (const Case& c : cases) run(c);
}

TEST(TrafficDecisions, TheAlarmComesWhateverTheSwitchAndAheadOfTraffic) {
    const Case cases[] = {
        {"PTY 31 with traffic off",
         [](Radio& r) {
             r.look.traffic_on = false;
             r.at(1s, pty(kHome, 31));
             r.at(5s, pty(kHome, 3));
         },
         6s, " pause volume 70 volume 30 resume"},
        {"a traffic announcement becomes the alarm and goes on past its TA",
         [](Radio& r) {
             r.at(1s, ta(kHome, true));
             r.at(2s, pty(kHome, 31));
             // Traffic on its own would end here. The alarm has taken over at 2 s, so it plays on
             // until the programme type changes at 5 s, with no second pause and no volume step in
             // between.
             r.at(3s, ta(kHome, false));
             r.at(5s, pty(kHome, 3));
         },
         6s, " pause volume 70 volume 30 resume"},
        {"ended by the user, not again while PTY 31 stays",
         [](Radio& r) {
             r.at(1s, pty(kHome, 31));
             r.at(2s, [](Radio& x) { x.user_ends(); });
         },
         20s, " pause volume 70 volume 30 resume"},
    };
    for (const Case& c : cases) run(c);

    // The steps are the same whether an announcement is traffic or the alarm, so the change from
    // one to the other is checked through playing(), half a second after the start and again after
    // PTY 31.
    Radio r;
    r.at(1s, ta(kHome, true));
    r.at(2s, pty(kHome, 31));
    r.run_until(1500ms);
    EXPECT_EQ(r.decisions.playing(), Announcement::Traffic);
    r.run_until(3500ms);
    EXPECT_EQ(r.decisions.playing(), Announcement::Alarm);
}

TEST(TrafficDecisions, AFlagThatFlickersPausesThePlayersOnce) {
    // TA set and clear in turn, at every look or every group's time, for twenty seconds.
    for (Ms period : {50ms, 88ms, 400ms}) {
        SCOPED_TRACE(period.count());
        Radio r;
        // Even turns set the flag and odd turns clear it: with 400 ms it is set at 1.0 s, cleared
        // at 1.4 s and set at 1.8 s. With 88 ms a value lasts for one or two looks of 50 ms.
        for (Ms t = 1s; t < 21s; t += period) r.at(t, ta(kHome, ((t - 1s) / period) % 2 == 0));
        // The last turn could leave the flag either way, so it is cleared for certain. The four
        // seconds that follow must be enough for the one announcement to end.
        r.at(21s, ta(kHome, false));
        r.run_until(25s);
        EXPECT_EQ(r.pauses, 1);
        EXPECT_EQ(r.resumes, 1);
    }
}

TEST(TrafficDecisions, OtherNetworks) {
    const Case cases[] = {
        {"a linked station's TA: there, confirmed, played, and back at its end",
         [](Radio& r) {
             r.name_other(false);
             r.at(1s, [](Radio& x) {
                 x.name_other(true);
                 // What 94.2 says about the network and what the network sends itself are separate
                 // flags, and both are needed: the first starts the trip, the second keeps the
                 // announcement going once there. The players are paused after the PI has been
                 // confirmed, not before the tune.
                 x.stations[kOther].ta = true;
             });
             r.at(10s, ta(kOther, false));
         },
         12s, " mute tune 10370 pause unmute volume 70 mute tune 9420 volume 30 unmute resume"},
        {"another PI on its frequency: back at once, and that network rests a minute",
         [](Radio& r) {
             r.name_other(true);
             // 94.2 promises PI B077 but C001 is heard, so the radio goes home without pausing a
             // player. TA stays set throughout, and 70 s leave room for one more try after the
             // minute's rest, not for a third.
             r.stations[kOther].pi = 0xC001;
         },
         70s, " mute tune 10370 tune 9420 unmute mute tune 10370 tune 9420 unmute"},
        {"no PI on its frequency: back too",
         [](Radio& r) {
             r.name_other(true);
             r.stations[kOther].pi.reset();
         },
         10s, " mute tune 10370 tune 9420 unmute"},
        {"a network without a frequency to hear it on (a 14B of one never named): nothing",
         [](Radio& r) { r.name_other(true, std::nullopt); }, 5s, ""},
        {"traffic off: nothing",
         [](Radio& r) {
             r.look.traffic_on = false;
             r.name_other(true);
         },
         5s, ""},
        {"the user tunes while there: no way back",
         [](Radio& r) {
             r.name_other(true);
             r.stations[kOther].ta = true;
             // The user is on 9030 before the report, so no tune to 9420 may follow. The volume is
             // still lowered and the players resumed.
             r.at(3s, [](Radio& x) { x.user_tunes(9030); });
         },
         5s, " mute tune 10370 pause unmute volume 70 volume 30 resume", 30, false, 9030},
        {"the user mutes while there: back home, and muted",
         [](Radio& r) {
             r.name_other(true);
             r.stations[kOther].ta = true;
             // The radio is muted by the user already, so the way back needs no mute of its own,
             // and no unmute comes at home.
             r.at(3s, [](Radio& x) { x.user_mutes(); });
         },
         5s, " mute tune 10370 pause unmute volume 70 | user mutes tune 9420 volume 30 resume", 30,
         true},
        {"back home the station still says TA (its news not sent yet): not again until clear",
         [](Radio& r) {
             r.name_other(true);
             r.stations[kOther].ta = true;
             r.at(5s, ta(kOther, false));
             // For about 35 s the record at home still shows TA for an announcement that is over.
             // One second of clear is then enough for the next one, at 41 s, to start a second
             // trip.
             r.at(40s, [](Radio& x) { x.name_other(false); });
             r.at(41s, [](Radio& x) {
                 x.name_other(true);
                 x.stations[kOther].ta = true;
             });
             r.at(50s, ta(kOther, false));
         },
         55s,
         " mute tune 10370 pause unmute volume 70 mute tune 9420 volume 30 unmute resume"
         " mute tune 10370 pause unmute volume 70 mute tune 9420 volume 30 unmute resume"},
        {"the window closes the radio while there: home first, volume and players back",
         [](Radio& r) {
             r.name_other(true);
             r.stations[kOther].ta = true;
             // The tune home comes first among the steps, while the radio can still carry it out.
             // Closing before it would leave the tuner on 10370.
             r.at(3s, [](Radio& x) { x.closes(); });
         },
         5s, " mute tune 10370 pause unmute volume 70 tune 9420 volume 30 resume"},
        {"back home, a network heard of before goes by where it was heard until it is told again",
         [](Radio& r) {
             r.stations[9990] = {0xC002, 0, true, true, {}};
             // The second network has no TA yet, so the first trip goes to 10370. When the later
             // record gives C002 a TA but no frequency, the radio can reach 9990 only by
             // remembering it under that PI.
             r.stations[kHome].others = {{kOtherPi, kOther, true, true},
                                         {0xC002, 9990u, true, false}};
             r.stations[kOther].ta = true;
             r.at(5s, ta(kOther, false));
             // The fresh record after the way back: only a 14B of each.
             r.at(6500ms, [](Radio& x) {
                 x.stations[kHome].others = {{kOtherPi, std::nullopt, true, false},
                                             {0xC002, std::nullopt, true, true}};
             });
             r.at(10s, ta(9990, false));
         },
         12s,
         " mute tune 10370 pause unmute volume 70 mute tune 9420 volume 30 unmute resume"
         " mute tune 9990 pause unmute volume 70 mute tune 9420 volume 30 unmute resume"},
        {"muted before: muted again at home",
         [](Radio& r) {
             // The tune out needs no mute because the radio is silent already. The mute before the
             // way back stays on at home, which restores the user's state, so no unmute ends the
             // list.
             r.look.muted = true;
             r.name_other(true);
             r.stations[kOther].ta = true;
             r.at(5s, ta(kOther, false));
         },
         7s, " tune 10370 pause unmute volume 70 mute tune 9420 volume 30 resume", 30, true},
    };
    for (const Case& c : cases) run(c);
}

TEST(TrafficDecisions, OnTheWayAndWhilePlayingAfChecksHold) {
    Radio r;
    r.name_other(true);
    r.stations[kOther].ta = true;
    r.at(5s, ta(kOther, false));
    // The tune happens at the look at zero and the PI is heard 800 ms later, so at 100 ms the
    // radio is under way but has nothing confirmed to play.
    r.run_until(100ms);
    EXPECT_TRUE(r.decisions.busy());
    EXPECT_EQ(r.decisions.playing(), Announcement::None) << "on the way, not yet playing";
    r.run_until(2s);
    EXPECT_EQ(r.decisions.playing(), Announcement::OtherNetwork);
    r.run_until(6s);
    EXPECT_FALSE(r.decisions.busy());
}

TEST(TrafficDecisions, NoTrafficProgrammeAfterTenSecondsWithoutTp) {
    struct Step {
        Ms at;
        std::function<void(Radio&)> change;
        bool no_tp; // at the look after the change
    };
    Radio r;
    // The count starts with the first look, at zero, since the station is heard from then on: 9950
    // ms is too early and 10000 ms is enough. TP, switching traffic off and a new station each
    // start it afresh, as when TP is lost at 11950 ms and the mark is back by 22000 ms.
    r.stations[kHome].tp = false;
    const Step steps[] = {
        {9950ms, nullptr, false},
        {10000ms, nullptr, true},
        {11000ms, [](Radio& x) { x.stations[kHome].tp = true; }, false},
        {12000ms, [](Radio& x) { x.stations[kHome].tp = false; }, false},
        {22000ms, nullptr, true},
        {22100ms, [](Radio& x) { x.look.traffic_on = false; }, false},
        {22200ms, [](Radio& x) { x.look.traffic_on = true; }, false},
        {32300ms, nullptr, true},
        {32400ms, [](Radio& x) { x.user_tunes(9030); }, false}, // TP not received yet there
        {42300ms, nullptr, false},
        {43300ms, nullptr, true},
    };
    for (const Step& s : steps) {
        // The change is put one look ahead of the check, so two looks have seen it when the mark
        // is read.
        if (s.change) r.at(s.at - 50ms, s.change);
        r.run_until(s.at);
        EXPECT_EQ(r.decisions.no_traffic_programme(), s.no_tp) << s.at.count() << " ms";
    }
}

TEST(TrafficPlayers, EveryOtherPlayerThatPlaysIsPausedAndOnlyThoseStillPausedPlayAgain) {
    const std::vector<MediaPlayer> players = {
        {"org.mpris.MediaPlayer2.mpv", ":1.5", "Playing"},
        {"org.mpris.MediaPlayer2.vlc", ":1.6", "Paused"},
        {"org.mpris.MediaPlayer2.roadelle_radio", ":1.2", "Playing"},
        {"org.mpris.MediaPlayer2.spotify", ":1.7", "Playing"},
        {"org.mpris.MediaPlayer2.podcast", ":1.8", "Stopped"},
    };
    // The radio's own player is playing too and is left out by its connection, ":1.2". The paused
    // and the stopped one are left out by their status, and the rest keep their order.
    const auto paused = players_to_pause(players, ":1.2");
    ASSERT_EQ(paused.size(), 2u);
    EXPECT_EQ(paused[0].name, "org.mpris.MediaPlayer2.mpv");
    EXPECT_EQ(paused[1].name, "org.mpris.MediaPlayer2.spotify");

    struct After {
        const char* what;
        std::vector<MediaPlayer> now;
        std::vector<std::string> resumed;
    };
    const After cases[] = {
        {"both still paused",
         {{"org.mpris.MediaPlayer2.mpv", ":1.5", "Paused"},
          {"org.mpris.MediaPlayer2.vlc", ":1.6", "Paused"},
          {"org.mpris.MediaPlayer2.spotify", ":1.7", "Paused"}},
         {"org.mpris.MediaPlayer2.mpv", "org.mpris.MediaPlayer2.spotify"}},
        {"one went away",
         {{"org.mpris.MediaPlayer2.spotify", ":1.7", "Paused"}},
         {"org.mpris.MediaPlayer2.spotify"}},
        {"one came back as another connection",
         {{"org.mpris.MediaPlayer2.mpv", ":1.9", "Paused"},
          {"org.mpris.MediaPlayer2.spotify", ":1.7", "Paused"}},
         {"org.mpris.MediaPlayer2.spotify"}},
        {"the user played one and stopped the other",
         {{"org.mpris.MediaPlayer2.mpv", ":1.5", "Playing"},
          {"org.mpris.MediaPlayer2.spotify", ":1.7", "Stopped"}},
         {}},
    };
    for (const After& c : cases) {
        std::vector<std::string> resumed;
        // A player is resumed if it is still there under the same connection and still "Paused".
        // The one that came back as ":1.9" is a new process that was never paused here, and a
        // stopped or playing one shows that the user has stepped in.
        for (const auto& p : players_to_resume(paused, c.now)) resumed.push_back(p.name);
        EXPECT_EQ(resumed, c.resumed) << c.what;
    }
}

} // namespace
} // namespace kv::app
