// SPDX-License-Identifier: MIT
// The decisions of AF following, on a manual clock: when to check, what a check leads to, and
// what is never done.

#include "device/af_follower.h"

#include <gtest/gtest.h>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kPi = 0xD3C3;
constexpr std::uint32_t kTuned = 9420;

// A follower on 94.2 with PI kPi and the given AF list, fed one pass every 50 ms.
struct Drive {
    explicit Drive(std::vector<std::uint32_t> list = {10230, 9500}, AfFollowSettings s = {})
        : follower(s), af(std::move(list)) {}

    // Passes at this signal for `d`; the first answer other than Nothing stops the drive and is
    // returned.
    AfAnswer run(base::Clock::duration d, int rssi, int snr = 30,
                 std::optional<std::uint16_t> pi = kPi) {
        const auto end = clock.now() + d;
        while (clock.now() < end) {
            clock.advance(50ms);
            follower.on_measurement(clock.now(), freq, rssi, snr);
            follower.on_station(freq, pi, af);
            if (auto a = follower.next(clock.now()); a.step != AfStep::Nothing) return a;
        }
        return {};
    }
    AfAnswer checked(std::uint32_t f, AfReading r) {
        auto a = follower.on_checked(clock.now(), f, r);
        if (a.step == AfStep::Switch) freq = f;
        return a;
    }

    base::ManualClock clock;
    AfFollower follower;
    std::vector<std::uint32_t> af;
    std::uint32_t freq = kTuned;
};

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

TEST(AfFollower, WhatACheckLeadsTo) {
    struct Case {
        const char* what;
        AfReading reading;
        RegionalVariants regional;
        AfAnswer expected;
    };
    // The tuned frequency averages 15 dBµV when the check comes.
    const Case cases[] = {
        {"same PI, 6 dB better",
         {true, 21, 20, kPi},
         RegionalVariants::Refused,
         {AfStep::Switch, 10230}},
        {"same PI, 5 dB better",
         {true, 20, 20, kPi},
         RegionalVariants::Refused,
         {AfStep::GoBack, kTuned}},
        {"another PI, far stronger",
         {true, 60, 40, 0xC201},
         RegionalVariants::Refused,
         {AfStep::GoBack, kTuned}},
        {"PI not confirmed in time",
         {true, 60, 40, std::nullopt},
         RegionalVariants::Refused,
         {AfStep::GoBack, kTuned}},
        {"no valid flag",
         {false, 60, 40, kPi},
         RegionalVariants::Refused,
         {AfStep::GoBack, kTuned}},
        {"regional variant, refused",
         {true, 50, 30, 0xD5C3},
         RegionalVariants::Refused,
         {AfStep::GoBack, kTuned}},
        {"regional variant, allowed",
         {true, 50, 30, 0xD5C3},
         RegionalVariants::Allowed,
         {AfStep::Switch, 10230}},
        {"allowed, but a national PI is no variant",
         {true, 50, 30, 0xD1C3},
         RegionalVariants::Allowed,
         {AfStep::GoBack, kTuned}},
    };
    for (const auto& c : cases) {
        AfFollowSettings s;
        s.regional = c.regional;
        // On a regional PI for the variant cases.
        const std::uint16_t pi = c.regional == RegionalVariants::Allowed ? 0xD4C3 : kPi;
        Drive d({10230, 9500}, s);
        d.run(1s, 45, 30, pi);
        AfReading r = c.reading;
        if (r.pi == kPi) r.pi = pi;
        const AfAnswer check = d.run(5s, 15, 30, pi);
        ASSERT_EQ(check, (AfAnswer{AfStep::Check, 10230})) << c.what;
        EXPECT_EQ(d.checked(10230, r), c.expected) << c.what;
        EXPECT_EQ(d.follower.tuned(), c.expected.freq) << c.what;
    }
}

TEST(AfFollower, ChecksAreSpreadAndAFailedCandidateRests) {
    Drive d;
    d.run(1s, 45);
    const auto first = d.run(5s, 15);
    ASSERT_EQ(first, (AfAnswer{AfStep::Check, 10230}));
    const auto t0 = d.clock.now();
    // 102.3 is the programme but not better enough: it comes round again.
    ASSERT_EQ(d.checked(10230, {true, 16, 10, kPi}).step, AfStep::GoBack);
    const auto second = d.run(10s, 15);
    EXPECT_EQ(second, (AfAnswer{AfStep::Check, 9500}));
    EXPECT_GE(d.clock.now() - t0, d.follower.settings().check_spacing);
    // 95.0 carries another programme: it rests, 102.3 is checked on its own from now on.
    ASSERT_EQ(d.checked(9500, {true, 60, 40, 0xC201}).step, AfStep::GoBack);
    std::vector<std::uint32_t> checked;
    const auto t1 = d.clock.now();
    while (d.clock.now() - t1 < 25s) {
        const auto a = d.run(25s - (d.clock.now() - t1), 15);
        if (a.step != AfStep::Check) break;
        checked.push_back(a.freq);
        d.checked(a.freq, {true, 16, 10, kPi});
    }
    EXPECT_EQ(checked, std::vector<std::uint32_t>(checked.size(), 10230));
    EXPECT_GE(checked.size(), 6u);
    EXPECT_LE(checked.size(), 9u); // one every three seconds
    // After its rest, 95.0 is tried again.
    bool again = false;
    for (int i = 0; i < 10 && !again; ++i) {
        const auto a = d.run(10s, 15);
        if (a.step == AfStep::Check) {
            again = a.freq == 9500;
            d.checked(a.freq, {true, 16, 10, kPi});
        }
    }
    EXPECT_TRUE(again);
}

TEST(AfFollower, LostEntirelyStaysAndRetriesNowAndThen) {
    Drive d;
    d.run(1s, 45);
    int checks = 0;
    for (int minute = 0; minute < 2; ++minute) {
        const auto start = d.clock.now();
        while (d.clock.now() - start < 60s) {
            const auto a = d.run(60s - (d.clock.now() - start), 0, 0, std::nullopt);
            if (a.step != AfStep::Check) break;
            ++checks;
            // Nothing answers.
            EXPECT_EQ(d.checked(a.freq, {false, 3, 0, std::nullopt}),
                      (AfAnswer{AfStep::GoBack, kTuned}));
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
    ASSERT_EQ(d.checked(10230, {true, 40, 25, kPi}).step, AfStep::Switch);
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

TEST(AfFollower, TwoTransmittersWithinTheMarginNeverSwap) {
    // Both at about 20 dBµV, each reading up to 5 dB better than the other at times.
    Drive d({10230});
    d.run(1s, 45);
    int switches = 0;
    std::uint32_t other = 10230;
    for (int i = 0; i < 60; ++i) {
        const auto a = d.run(2s, 18 + i % 3);
        if (a.step != AfStep::Check) continue;
        ASSERT_EQ(a.freq, other);
        const int candidate_rssi = 21 + (i % 3); // up to 5 dB better than the tuned average
        const auto r = d.checked(a.freq, {true, candidate_rssi, 12, kPi});
        if (r.step == AfStep::Switch) {
            ++switches;
            other = d.follower.alternatives().front();
        }
    }
    EXPECT_EQ(switches, 0);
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
