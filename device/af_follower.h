// SPDX-License-Identifier: MIT
#pragma once
// Following a programme from one transmitter to the next, as car radios do with RDS alternative
// frequencies: the decisions alone, without a tuner. The status thread feeds it what each pass
// reads (the tuned frequency, RSSI, SNR) and what the RDS decoder knows of the station (its
// confirmed PI and AF list), asks it what to do, carries the answer out and tells it what a check
// found. Time comes from the caller, so tests drive it with a manual clock.

#include "base/clock.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace kv {

// Whether a transmitter whose PI differs from the tuned one only in the area code (a regional
// variant of the same programme) counts as the same programme.
enum class RegionalVariants : std::uint8_t { Refused, Allowed };

struct AfFollowSettings {
    // The signal counts as weak while its average over `average_over` is under either threshold
    // (the levels at which car receivers start looking for a better transmitter).
    int weak_rssi_dbuv = 25;
    int weak_snr_db = 10;
    std::chrono::milliseconds average_over{1000};
    // How long it has to stay weak before candidates are checked.
    std::chrono::milliseconds weak_for{2000};
    // A candidate is taken only when its RSSI beats the tuned frequency's average by this much,
    // so that two transmitters of about the same strength never swap back and forth.
    int margin_db = 6;
    // At most one check this often while the signal is weak.
    std::chrono::milliseconds check_spacing{3000};
    // A candidate of the programme (or of a PI not known) that is not better enough rests this
    // long after the first such check, twice as long after each further one, up to
    // `longest_rest`. Its rest starts over (it may be checked again at once) when the tuned
    // frequency's average falls `drop_db` under what it was at that check, or a new AF list
    // arrives.
    std::chrono::milliseconds first_rest{3000};
    std::chrono::milliseconds longest_rest{60000};
    int drop_db = 3;
    // A candidate that answered with no signal, no PI or another PI rests this long.
    std::chrono::milliseconds failed_rest{30000};
    // A PI confirmed on a frequency this recently needs no new confirmation before a switch to it,
    // unless a check found no signal there since.
    std::chrono::milliseconds pi_known_for{180000};
    RegionalVariants regional = RegionalVariants::Refused;
};

// What a check measured on one candidate, as soon as its tune completed (FM_RSQ_STATUS).
struct AfReading {
    bool valid = false; // the receiver's valid flag
    int rssi = 0;       // dBµV
    int snr = 0;        // dB
};

enum class AfStep : std::uint8_t {
    Nothing, // stay, no check now
    Check,   // check `freq`: tune it briefly and measure it
    Confirm, // stay on the checked `freq` while silent and confirm its PI: it is clearly better
    Switch,  // stay on the checked `freq`: it carries the programme and is clearly better
    GoBack,  // return to `freq`: the frequency tuned before the check, or before a switch
};

struct AfAnswer {
    AfStep step = AfStep::Nothing;
    std::uint32_t freq = 0; // 10 kHz units
    friend bool operator==(const AfAnswer&, const AfAnswer&) = default;
};

// True when `candidate` carries the programme `tuned`: the same PI, or with regional variants
// allowed, a PI that differs only in a regional area code (4..F in bits 11..8).
bool same_programme(std::uint16_t tuned, std::uint16_t candidate, RegionalVariants regional);

// The decisions, one call at a time from the status thread:
//   next() -> Check f: the caller tunes f, measures it, and calls on_measured(), which answers
//     GoBack (the caller tunes back), Switch (f is kept: its PI was confirmed recently), or
//     Confirm: the caller stays on f, reads its PI and calls on_confirmed(), which answers Switch
//     or GoBack.
//   next() -> GoBack f: a switch made on a PI known from before found another programme there;
//     the caller tunes f, the frequency it came from.
class AfFollower {
  public:
    using time_point = base::Clock::time_point;

    explicit AfFollower(AfFollowSettings settings = {});

    // One status pass: the tuned frequency, what it reads and whether the receiver's valid flag is
    // up. A frequency other than the one followed (the user tuned or sought) starts over from
    // nothing.
    void on_measurement(time_point now, std::uint32_t freq, int rssi, int snr, bool valid = true);
    // What the RDS decoder knows of the station on `freq`: its confirmed PI (nullopt while not
    // confirmed) and its FM alternative frequencies in 10 kHz units. Ignored for a frequency
    // other than the one followed. An empty list or an unconfirmed PI keeps what was known.
    void on_station(std::uint32_t freq, std::optional<std::uint16_t> pi,
                    const std::vector<std::uint32_t>& af);
    // What to do now: Nothing, Check of one candidate, or GoBack after a switch to the wrong
    // programme (the follower then follows `freq` again).
    AfAnswer next(time_point now);
    // What the check of `freq` measured: GoBack, Confirm or Switch.
    AfAnswer on_measured(time_point now, std::uint32_t freq, const AfReading& reading);
    // The PI read on `freq` after Confirm (nullopt: not confirmed in time): Switch or GoBack.
    AfAnswer on_confirmed(time_point now, std::uint32_t freq, std::optional<std::uint16_t> pi);
    // Forgets the station.
    void reset();

    std::uint32_t tuned() const { return tuned_; }
    std::optional<std::uint16_t> pi() const { return pi_; }
    const std::vector<std::uint32_t>& alternatives() const { return af_; }
    // The PI confirmed on `freq` within pi_known_for before `now`, with no loss of its signal seen
    // since; nullopt when none is known.
    std::optional<std::uint16_t> known_pi(time_point now, std::uint32_t freq) const;
    // The averages over the last `average_over`; nullopt before the first measurement.
    std::optional<double> average_rssi() const;
    std::optional<double> average_snr() const;
    bool weak() const { return weak_since_.has_value(); }
    const AfFollowSettings& settings() const { return settings_; }

  private:
    struct Sample {
        time_point at;
        int rssi;
        int snr;
    };
    struct KnownPi {
        std::uint16_t pi;
        time_point at;
    };
    // What is known of one alternative frequency.
    struct Candidate {
        std::optional<time_point> rest_until;
        int not_better = 0;                  // checks in a row that found it not better enough
        std::optional<double> not_better_at; // the tuned average at the last of them
        // No rest, and no check found it not better.
        void start_over() {
            rest_until.reset();
            not_better = 0;
            not_better_at.reset();
        }
    };
    void forget_signal();
    // Ends the rests of candidates that were not better enough, and starts their rests over.
    void restart_rests();
    void rest_failed(time_point now, std::uint32_t freq);
    AfAnswer switch_to(time_point now, std::uint32_t freq, std::uint16_t pi, bool confirmed);

    AfFollowSettings settings_;
    std::uint32_t tuned_ = 0;
    std::optional<std::uint16_t> pi_;
    std::optional<time_point> pi_heard_at_; // the last pass with the valid flag up and a PI
    std::vector<std::uint32_t> af_;
    std::deque<Sample> samples_;
    std::optional<time_point> weak_since_;
    std::optional<time_point> last_check_;
    std::size_t next_candidate_ = 0; // where the round of candidates goes on
    std::map<std::uint32_t, Candidate> candidates_;
    std::map<std::uint32_t, KnownPi> known_;
    // After a switch on a known PI, until the decoder confirms the PI there: where it came from,
    // with that frequency's PI and AF list, and the other PI found instead, if one was.
    struct Unconfirmed {
        std::uint32_t from;
        std::uint16_t pi;
        std::vector<std::uint32_t> af;
        std::optional<std::uint16_t> found;
    };
    std::optional<Unconfirmed> unconfirmed_;
};

} // namespace kv
