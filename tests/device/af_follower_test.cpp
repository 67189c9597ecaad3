// SPDX-License-Identifier: MIT
// The decisions of AF following, on a manual clock: when to check, what a measurement and a
// confirmed PI lead to, how long candidates rest, and what is never done.

#include "device/af_follower.h"

#include <gtest/gtest.h>
#include <map>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kPi = 0xD3C3;
constexpr std::uint16_t kDecoy = 0xC201;
constexpr std::uint32_t kTuned = 9420;

// A follower on 94.2 with PI kPi and the given AF list, fed one pass every 50 ms.
struct Drive {
    explicit Drive(std::vector<std::uint32_t> list = {10230, 9500}, AfFollowSettings s = {})
        : follower(s), af(std::move(list)) {}

    // Passes at this signal for `d`; the first answer other than Nothing stops the drive and is
    // returned.
    AfAnswer run(base::Clock::duration d, int rssi, int snr = 30,
                 std::optional<std::uint16_t> pi = kPi, bool valid = true) {
        const auto end = clock.now() + d;
        while (clock.now() < end) {
            clock.advance(50ms);
            follower.on_measurement(clock.now(), freq, rssi, snr, valid);
            follower.on_station(freq, pi, af);
            if (auto a = follower.next(clock.now()); a.step != AfStep::Nothing) {
                if (a.step == AfStep::GoBack) freq = a.freq;
                return a;
            }
        }
        return {};
    }
    // A check of `f` that measures `r`; when asked to confirm, the PI read is `pi`. Returns the
    // last answer and notes whether the PI was asked for.
    AfAnswer check(std::uint32_t f, AfReading r, std::optional<std::uint16_t> pi = kPi) {
        AfAnswer a = follower.on_measured(clock.now(), f, r);
        confirmed = a.step == AfStep::Confirm;
        if (confirmed) a = follower.on_confirmed(clock.now(), f, pi);
        if (a.step == AfStep::Switch) freq = f;
        return a;
    }
    // Runs weak passes until the next check and returns its frequency (0: none within `d`).
    std::uint32_t next_check(base::Clock::duration d, int rssi = 15) {
        const AfAnswer a = run(d, rssi);
        return a.step == AfStep::Check ? a.freq : 0;
    }

    base::ManualClock clock;
    AfFollower follower;
    std::vector<std::uint32_t> af;
    std::uint32_t freq = kTuned;
    bool confirmed = false; // the last check asked for the PI
};

double seconds(base::Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

TEST(AfFollower, WhenToCheck) {
    struct Case {
        const char* what;
        int rssi;
        int snr;
        std::optional<std::uint16_t> pi;
        std::vector<std::uint32_t> af;
        std::chrono::milliseconds for_;
        AfStep expected;
    };
    const Case cases[] = {
        {"strong signal", 40, 30, kPi, {10230}, 10s, AfStep::Nothing},
        {"weak RSSI for two seconds", 20, 30, kPi, {10230}, 3200ms, AfStep::Check},
        {"weak RSSI, not yet two seconds", 20, 30, kPi, {10230}, 2500ms, AfStep::Nothing},
        {"noisy (low SNR) for two seconds", 40, 6, kPi, {10230}, 3200ms, AfStep::Check},
        {"just at the thresholds", 25, 10, kPi, {10230}, 10s, AfStep::Nothing},
        {"weak but no confirmed PI", 10, 2, std::nullopt, {10230}, 10s, AfStep::Nothing},
        {"weak but no AF list", 10, 2, kPi, {}, 10s, AfStep::Nothing},
        {"an AF list naming only itself", 10, 2, kPi, {kTuned}, 10s, AfStep::Nothing},
    };
    for (const auto& c : cases) {
        Drive d(c.af);
        // A second of good signal first, so the average starts from a station heard well; the
        // average then takes most of a second to fall under a threshold.
        ASSERT_EQ(d.run(1s, 45, 30, c.pi).step, AfStep::Nothing) << c.what;
        const AfAnswer a = d.run(c.for_, c.rssi, c.snr, c.pi);
        EXPECT_EQ(a.step, c.expected) << c.what;
        if (c.expected == AfStep::Check) {
            EXPECT_EQ(a.freq, c.af.front()) << c.what;
        }
    }
}

TEST(AfFollower, AShortDipIsAveragedAway) {
    Drive d;
    d.run(1s, 45);
    // Three passes at noise level inside each second: the one-second average stays above 25.
    for (int second = 0; second < 10; ++second) {
        EXPECT_EQ(d.run(150ms, 5).step, AfStep::Nothing);
        EXPECT_EQ(d.run(850ms, 45).step, AfStep::Nothing);
    }
}

TEST(AfFollower, AMeasurementLeadsToAConfirmationOnlyWhenTheCandidateIsClearlyBetter) {
    struct Case {
        const char* what;
        AfReading reading;
        std::optional<std::uint16_t> pi_read; // when asked for
        RegionalVariants regional;
        bool confirms;
        AfAnswer expected;
    };
    // The tuned frequency averages 15 dBµV when the check comes.
    const Case cases[] = {
        {"same PI, 6 dB better",
         {true, 21, 20},
         kPi,
         RegionalVariants::Refused,
         true,
         {AfStep::Switch, 10230}},
        {"5 dB better",
         {true, 20, 20},
         kPi,
         RegionalVariants::Refused,
         false,
         {AfStep::GoBack, kTuned}},
        {"far stronger, another PI",
         {true, 60, 40},
         kDecoy,
         RegionalVariants::Refused,
         true,
         {AfStep::GoBack, kTuned}},
        {"far stronger, PI not confirmed in time",
         {true, 60, 40},
         std::nullopt,
         RegionalVariants::Refused,
         true,
         {AfStep::GoBack, kTuned}},
        {"no valid flag",
         {false, 60, 40},
         kPi,
         RegionalVariants::Refused,
         false,
         {AfStep::GoBack, kTuned}},
        {"regional variant, refused",
         {true, 50, 30},
         0xD5C3,
         RegionalVariants::Refused,
         true,
         {AfStep::GoBack, kTuned}},
        {"regional variant, allowed",
         {true, 50, 30},
         0xD5C3,
         RegionalVariants::Allowed,
         true,
         {AfStep::Switch, 10230}},
        {"allowed, but a national PI is no variant",
         {true, 50, 30},
         0xD1C3,
         RegionalVariants::Allowed,
         true,
         {AfStep::GoBack, kTuned}},
    };
    for (const auto& c : cases) {
        AfFollowSettings s;
        s.regional = c.regional;
        // On a regional PI for the variant cases.
        const std::uint16_t pi = c.regional == RegionalVariants::Allowed ? 0xD4C3 : kPi;
        Drive d({10230, 9500}, s);
        d.run(1s, 45, 30, pi);
        auto read = c.pi_read;
        if (read == kPi) read = pi;
        const AfAnswer check = d.run(5s, 15, 30, pi);
        ASSERT_EQ(check, (AfAnswer{AfStep::Check, 10230})) << c.what;
        EXPECT_EQ(d.check(10230, c.reading, read), c.expected) << c.what;
        EXPECT_EQ(d.confirmed, c.confirms) << c.what;
        EXPECT_EQ(d.follower.tuned(), c.expected.freq) << c.what;
    }
}

TEST(AfFollower, ACandidateThatIsNotBetterRestsLongerEachTime) {
    Drive d({10230});
    d.run(1s, 45);
    ASSERT_EQ(d.next_check(5s), 10230u);
    std::vector<double> gaps;
    auto last = d.clock.now();
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(d.check(10230, {true, 16, 10}).step, AfStep::GoBack);
        EXPECT_FALSE(d.confirmed);
        ASSERT_EQ(d.next_check(2min), 10230u) << "check " << i + 2;
        gaps.push_back(seconds(d.clock.now() - last));
        last = d.clock.now();
    }
    // 3, 6, 12 ... s up to a minute, each on the first pass after the rest.
    const double expected[] = {3, 6, 12, 24, 48, 60, 60, 60};
    ASSERT_EQ(gaps.size(), std::size(expected));
    for (std::size_t i = 0; i < gaps.size(); ++i)
        EXPECT_NEAR(gaps[i], expected[i], 0.06) << "rest " << i + 1;
}

TEST(AfFollower, TheRestStartsOverWhenTheSignalDropsFurtherOrANewListArrives) {
    struct Case {
        const char* what;
        int rssi_after;                      // the tuned signal from the fifth rest on
        std::vector<std::uint32_t> af_after; // the list from then on
        bool checked_soon;                   // within the spacing, not after the 48 s rest
    };
    const Case cases[] = {
        {"the signal stays", 15, {10230, 9500}, false},
        {"it drops by 2 dB", 13, {10230, 9500}, false},
        {"it drops by 3 dB", 12, {10230, 9500}, true},
        {"a new AF list arrives", 15, {10230, 9500, 8810}, true},
    };
    for (const auto& c : cases) {
        Drive d({10230, 9500});
        d.run(1s, 45);
        // 95.0 is another programme and rests; 102.3 is not better, four times.
        ASSERT_EQ(d.next_check(5s), 10230u) << c.what;
        d.check(10230, {true, 16, 10});
        ASSERT_EQ(d.next_check(5s), 9500u) << c.what;
        d.check(9500, {true, 60, 40}, kDecoy);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(d.next_check(30s), 10230u) << c.what;
            d.check(10230, {true, 16, 10});
        }
        // Now 102.3 rests 24 s: well before its end the situation changes.
        d.run(2s, 15);
        d.af = c.af_after;
        const auto changed = d.clock.now();
        const std::uint32_t f = d.next_check(20s, c.rssi_after);
        EXPECT_EQ(f == 10230u, c.checked_soon)
            << c.what << ": checked " << f << " after " << seconds(d.clock.now() - changed) << " s";
        if (c.checked_soon) {
            // And its rest is back at the first: 3 s after it is found not better again.
            d.check(10230, {true, 16, 10});
            const auto t = d.clock.now();
            std::uint32_t again = 0;
            while ((again = d.next_check(10s, c.rssi_after)) != 0 && again != 10230u)
                d.check(again, {true, 16, 10});
            EXPECT_EQ(again, 10230u) << c.what;
            EXPECT_LT(seconds(d.clock.now() - t), 6.1) << c.what;
        }
    }
}

TEST(AfFollower, ACandidateWithNoSignalOrAnotherProgrammeRestsHalfAMinute) {
    Drive d;
    d.run(1s, 45);
    std::map<std::uint32_t, std::vector<double>> at; // when each candidate was checked
    for (int i = 0; i < 6; ++i) {
        const std::uint32_t f = d.next_check(40s);
        ASSERT_NE(f, 0u) << "check " << i + 1;
        at[f].push_back(seconds(d.clock.now().time_since_epoch()));
        // 102.3 has no signal, 95.0 another programme; neither needs its PI read twice.
        if (f == 10230)
            d.check(f, {false, 3, 0});
        else
            d.check(f, {true, 60, 40}, kDecoy);
    }
    for (const auto& [f, times] : at) {
        ASSERT_EQ(times.size(), 3u) << f;
        for (std::size_t i = 1; i < times.size(); ++i)
            EXPECT_NEAR(times[i] - times[i - 1], 30, 0.06) << f;
    }
}

TEST(AfFollower, LostEntirelyStaysAndRetriesNowAndThen) {
    Drive d;
    d.run(1s, 45);
    int checks = 0;
    for (int minute = 0; minute < 2; ++minute) {
        const auto start = d.clock.now();
        while (d.clock.now() - start < 60s) {
            const auto a = d.run(60s - (d.clock.now() - start), 0, 0, std::nullopt, false);
            if (a.step != AfStep::Check) break;
            ++checks;
            // Nothing answers.
            EXPECT_EQ(d.check(a.freq, {false, 3, 0}), (AfAnswer{AfStep::GoBack, kTuned}));
        }
    }
    // Each of the two candidates every 30 s over two minutes: about eight checks, never a switch.
    EXPECT_GE(checks, 6);
    EXPECT_LE(checks, 10);
    EXPECT_EQ(d.follower.tuned(), kTuned);
    EXPECT_EQ(d.follower.pi(), kPi); // still known, though no group arrives
}

TEST(AfFollower, AfterASwitchTheNewListIsUsedAndTheOldTransmitterIsAnAlternative) {
    Drive d({10230});
    d.run(1s, 45);
    ASSERT_EQ(d.run(5s, 15).step, AfStep::Check);
    ASSERT_EQ(d.check(10230, {true, 40, 25}).step, AfStep::Switch);
    EXPECT_EQ(d.follower.tuned(), 10230u);
    EXPECT_EQ(d.follower.alternatives(), std::vector<std::uint32_t>{kTuned});
    // Until 102.3's own list is received, its PI is the one the check confirmed.
    d.af = {};
    EXPECT_EQ(d.run(1s, 40, 25, std::nullopt).step, AfStep::Nothing);
    EXPECT_EQ(d.follower.pi(), kPi);
    d.af = {9950, 10230, 8810};
    d.run(100ms, 40);
    EXPECT_EQ(d.follower.alternatives(), (std::vector<std::uint32_t>{9950, 8810}));
}

TEST(AfFollower, APiConfirmedRecentlyNeedsNoNewConfirmation) {
    struct Case {
        const char* what;
        std::chrono::seconds after; // from the switch to 102.3 to the check of 94.2
        bool lost_between;          // a check of 94.2 found no signal meanwhile
        std::uint16_t pi_on_94;     // what 94.2 carries when confirmed
        AfStep expected;
        bool confirms;
    };
    const Case cases[] = {
        {"a minute later", 60s, false, kPi, AfStep::Switch, false},
        {"after four minutes", 240s, false, kPi, AfStep::Switch, true},
        {"its signal was lost in between", 60s, true, kPi, AfStep::Switch, true},
        {"after four minutes, another programme there", 240s, false, kDecoy, AfStep::GoBack, true},
    };
    for (const auto& c : cases) {
        // 94.2 was tuned and received with its PI; a switch leaves it for 102.3.
        Drive d({10230});
        d.run(1s, 45);
        ASSERT_EQ(d.run(5s, 15).step, AfStep::Check) << c.what;
        ASSERT_EQ(d.check(10230, {true, 40, 25}).step, AfStep::Switch) << c.what;
        d.af = {kTuned};
        d.run(c.after, 40);
        if (c.lost_between) {
            ASSERT_EQ(d.run(10s, 15).step, AfStep::Check) << c.what;
            d.check(kTuned, {false, 5, 0});
            d.run(31s, 40);
        }
        // 102.3 weakens; 94.2 is clearly better again.
        ASSERT_EQ(d.run(10s, 15), (AfAnswer{AfStep::Check, kTuned})) << c.what;
        EXPECT_EQ(d.check(kTuned, {true, 40, 25}, c.pi_on_94).step, c.expected) << c.what;
        EXPECT_EQ(d.confirmed, c.confirms) << c.what;
    }
}

TEST(AfFollower, AnotherProgrammeKnownFromAConfirmationIsRefusedWithoutReadingItsPiAgain) {
    Drive d({9500});
    d.run(1s, 45);
    ASSERT_EQ(d.next_check(5s), 9500u);
    ASSERT_EQ(d.check(9500, {true, 60, 40}, kDecoy).step, AfStep::GoBack);
    EXPECT_TRUE(d.confirmed);
    // After its rest it is still far stronger: known, refused at once, and resting again.
    ASSERT_EQ(d.next_check(40s), 9500u);
    EXPECT_EQ(d.check(9500, {true, 60, 40}, kPi).step, AfStep::GoBack);
    EXPECT_FALSE(d.confirmed);
    const auto t = d.clock.now();
    ASSERT_EQ(d.next_check(40s), 9500u);
    EXPECT_GE(seconds(d.clock.now() - t), 29.9);
}

TEST(AfFollower, ASwitchOnAKnownPiThatMeetsAnotherProgrammeGoesBack) {
    struct Case {
        const char* what;
        std::uint16_t decoded; // the PI the decoder then confirms on 94.2
        bool goes_back;
    };
    const Case cases[] = {{"the programme", kPi, false}, {"another programme", kDecoy, true}};
    for (const auto& c : cases) {
        Drive d({10230});
        d.run(1s, 45);
        ASSERT_EQ(d.run(5s, 15).step, AfStep::Check);
        ASSERT_EQ(d.check(10230, {true, 40, 25}).step, AfStep::Switch);
        d.af = {kTuned, 9500};
        d.run(20s, 40);
        ASSERT_EQ(d.run(10s, 15), (AfAnswer{AfStep::Check, kTuned})) << c.what;
        ASSERT_EQ(d.check(kTuned, {true, 40, 25}).step, AfStep::Switch) << c.what;
        ASSERT_FALSE(d.confirmed) << c.what;
        // Until the decoder confirms a PI there, nothing happens; then it is checked.
        d.af = {};
        EXPECT_EQ(d.run(500ms, 40, 25, std::nullopt).step, AfStep::Nothing) << c.what;
        const AfAnswer a = d.run(1s, 40, 25, c.decoded);
        if (!c.goes_back) {
            EXPECT_EQ(a.step, AfStep::Nothing) << c.what;
            EXPECT_EQ(d.follower.tuned(), kTuned) << c.what;
            continue;
        }
        // Back to 102.3, followed again with its own list; 94.2 rests, refused from now on.
        EXPECT_EQ(a, (AfAnswer{AfStep::GoBack, 10230})) << c.what;
        EXPECT_EQ(d.follower.tuned(), 10230u);
        EXPECT_EQ(d.follower.pi(), kPi);
        EXPECT_EQ(d.follower.alternatives(), (std::vector<std::uint32_t>{kTuned, 9500}));
        EXPECT_EQ(d.follower.known_pi(d.clock.now(), kTuned), kDecoy);
        d.af = {kTuned, 9500};
        EXPECT_EQ(d.next_check(10s), 9500u) << "94.2 rests";
    }
}

TEST(AfFollower, TwoTransmittersWithinTheMarginNeverSwap) {
    // Both at about 20 dBµV, each reading up to 5 dB better than the other at times.
    Drive d({10230});
    d.run(1s, 45);
    int switches = 0, checks = 0;
    std::uint32_t other = 10230;
    for (int i = 0; i < 60; ++i) {
        const auto a = d.run(2s, 18 + i % 3);
        if (a.step != AfStep::Check) continue;
        ++checks;
        ASSERT_EQ(a.freq, other);
        const int candidate_rssi = 21 + (i % 3); // up to 5 dB better than the tuned average
        const auto r = d.check(a.freq, {true, candidate_rssi, 12});
        EXPECT_FALSE(d.confirmed);
        if (r.step == AfStep::Switch) {
            ++switches;
            other = d.follower.alternatives().front();
        }
    }
    EXPECT_EQ(switches, 0);
    EXPECT_GE(checks, 4);
    EXPECT_EQ(d.freq, kTuned);
}

TEST(AfFollower, TuningElsewhereForgetsTheStation) {
    Drive d;
    d.run(1s, 45);
    d.freq = 10570; // the user tunes away; this frequency has no PI yet
    EXPECT_EQ(d.run(10s, 10, 2, std::nullopt).step, AfStep::Nothing);
    EXPECT_FALSE(d.follower.pi().has_value());
    EXPECT_TRUE(d.follower.alternatives().empty());
}

TEST(AfFollower, APiChangeOnTheTunedFrequencyDropsTheOldList) {
    Drive d({10230});
    d.run(1s, 45);
    d.af = {};
    d.run(1s, 45, 30, 0xC201);
    EXPECT_EQ(d.follower.pi(), 0xC201);
    EXPECT_TRUE(d.follower.alternatives().empty());
    EXPECT_EQ(d.run(10s, 10, 2, 0xC201).step, AfStep::Nothing);
}

} // namespace
} // namespace kv::test
