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
    // A candidate that answered with no signal, no PI or another PI rests this long.
    std::chrono::milliseconds failed_rest{30000};
    RegionalVariants regional = RegionalVariants::Refused;
};

// What a check of one candidate found.
struct AfReading {
    bool valid = false;              // the receiver's valid flag came up after the tune
    int rssi = 0;                    // dBµV, from FM_RSQ_STATUS
    int snr = 0;                     // dB
    std::optional<std::uint16_t> pi; // confirmed by two agreeing receptions of block A
};

enum class AfStep : std::uint8_t {
    Nothing, // stay, no check now
    Check,   // check `freq`: tune it briefly, measure, read its PI
    Switch,  // stay on the checked `freq`: it carries the programme and is clearly better
    GoBack,  // return to `freq`, the frequency tuned before the check
};

struct AfAnswer {
    AfStep step = AfStep::Nothing;
    std::uint32_t freq = 0; // 10 kHz units
    friend bool operator==(const AfAnswer&, const AfAnswer&) = default;
};

// True when `candidate` carries the programme `tuned`: the same PI, or with regional variants
// allowed, a PI that differs only in a regional area code (4..F in bits 11..8).
bool same_programme(std::uint16_t tuned, std::uint16_t candidate, RegionalVariants regional);

class AfFollower {
  public:
    using time_point = base::Clock::time_point;

    explicit AfFollower(AfFollowSettings settings = {});

    // One status pass: the tuned frequency and what it reads. A frequency other than the one
    // followed (the user tuned or sought) starts over from nothing.
    void on_measurement(time_point now, std::uint32_t freq, int rssi, int snr);
    // What the RDS decoder knows of the station on `freq`: its confirmed PI (nullopt while not
    // confirmed) and its FM alternative frequencies in 10 kHz units. Ignored for a frequency
    // other than the one followed. An empty list or an unconfirmed PI keeps what was known.
    void on_station(std::uint32_t freq, std::optional<std::uint16_t> pi,
                    const std::vector<std::uint32_t>& af);
    // What to do now: Nothing, or Check of one candidate.
    AfAnswer next(time_point now);
    // What the check of `freq` found: Switch to it or GoBack to the followed frequency.
    AfAnswer on_checked(time_point now, std::uint32_t freq, const AfReading& reading);
    // Forgets the station.
    void reset();

    std::uint32_t tuned() const { return tuned_; }
    std::optional<std::uint16_t> pi() const { return pi_; }
    const std::vector<std::uint32_t>& alternatives() const { return af_; }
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
    void forget_signal();

    AfFollowSettings settings_;
    std::uint32_t tuned_ = 0;
    std::optional<std::uint16_t> pi_;
    std::vector<std::uint32_t> af_;
    std::deque<Sample> samples_;
    std::optional<time_point> weak_since_;
    std::optional<time_point> last_check_;
    std::size_t next_candidate_ = 0;           // where the round of candidates goes on
    std::map<std::uint32_t, time_point> rest_; // failed candidates, until when they rest
};

} // namespace kv
