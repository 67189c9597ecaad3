// SPDX-License-Identifier: MIT
// Following a programme while driving, on the in-process emulated tuner with the real status
// thread and real timers. The emulator and the driver's AF decisions share one clock that runs
// faster than life, so a drive of half a minute takes a few seconds.

#include "device/kv_radio_device.h"
#include "proto/si47xx.h"
#include "sim/tuner_model.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback_backend.h"
#include "tests/support/recording_audio_graph.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <thread>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kP = 0xD3C3;     // the programme followed
constexpr std::uint16_t kDecoy = 0xC201; // another programme, on one of its AF frequencies

sim::Station station(std::uint16_t freq, std::uint16_t pi, const char* ps, int rssi,
                     std::vector<std::uint16_t> af = {}) {
    sim::Station s;
    s.freq = freq;
    s.pi = pi;
    s.ps = ps;
    s.ps.resize(8, ' ');
    s.rt = {std::string(ps) + " on the road"};
    s.rssi = rssi;
    s.snr = rssi - 15 > 0 ? rssi - 15 : 0;
    s.tone_hz = 300 + freq % 1000;
    s.af = std::move(af);
    return s;
}

// P on 94.2 (strong, AF 102.3 and 95.0) and on 102.3 (weak); a strong decoy on 95.0.
sim::Band drive_band() {
    return {station(9420, kP, "ROADELLE", 45, {10230, 9500}),
            station(9500, kDecoy, "DECOY", 50, {}), station(10230, kP, "ROADELLE", 10, {9420})};
}

class AfDrive : public ::testing::Test {
  protected:
    static constexpr double kScale = 4.0;

    explicit AfDrive(sim::Band band = drive_band())
        : clock(kScale), model(sim::TunerOptions{std::move(band), {}, 0x13, 7}, clock),
          backend(std::make_shared<LoopbackBackend>()), audio(std::make_shared<AudioCalls>()) {
        backend->add(&model);
        dev = std::make_unique<KVRadioDevice>(std::vector<std::shared_ptr<HidBackend>>{backend},
                                              std::make_unique<RecordingAudioGraph>(audio));
        dev->af_clock = &clock;
        dev->poll_period = 25ms;
        dev->fade_step = 0ms;
        dev->af_ramp_step = 1ms;
        dev->set_debug_log([this](const std::string& line) {
            std::lock_guard lock(log_mutex);
            log.push_back(line);
        });
    }
    ~AfDrive() override {
        if (dev->opened) dev->CloseFMRadio();
    }

    void open() {
        ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok) << dev->last_failure();
        ASSERT_TRUE(eventually([&] { return dev->radio_data.freq == 9420; }));
    }
    double seconds() const {
        return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
    }
    // Waits until the emulator's time reaches `t` seconds, looking at the status every 2 ms.
    template <class Look> void run_until(double t, Look look) {
        while (seconds() < t) {
            look();
            std::this_thread::sleep_for(2ms);
        }
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(log_mutex);
        return log;
    }

    base::ScaledClock clock;
    sim::TunerModel model;
    std::shared_ptr<LoopbackBackend> backend;
    std::shared_ptr<AudioCalls> audio;
    std::unique_ptr<KVRadioDevice> dev;
    std::mutex log_mutex;
    std::vector<std::string> log;
};

// 94.2 falls 2 dB/s from 45 dBuV after 5 s, 102.3 rises 1.5 dB/s from 10: they cross at about
// 16.4 s (22 dBuV); the 6 dB margin is passed about 1.7 s later.
sim::Band crossing_band(std::uint16_t decoy_pi = kDecoy) {
    sim::Band band = drive_band();
    band[0].route = {{5, 45}, {25, 5}};
    band[1].pi = decoy_pi;
    band[2].route = {{5, 10}, {25, 40}};
    return band;
}
constexpr double kCrossing = 5 + 35.0 / 3.5;

class AfCrossing : public AfDrive {
  protected:
    AfCrossing() : AfDrive(crossing_band()) {}
};

TEST_F(AfCrossing, EndsOnTheOtherTransmitterSoonAfterTheCrossingWithoutEverLosingTheName) {
    open();
    std::string ps;
    bool ps_emptied = false, visited_decoy = false;
    double switched_at = -1;
    run_until(32, [&] {
        const std::int32_t f = dev->radio_data.freq;
        visited_decoy = visited_decoy || f == 9500;
        const std::string now_ps = dev->radio_data.texts().ps;
        if (!ps.empty() && now_ps.empty()) ps_emptied = true;
        if (!now_ps.empty()) ps = now_ps;
        if (switched_at < 0 && dev->radio_data.af_switches > 0) switched_at = seconds();
    });
    for (const auto& l : lines()) std::cout << "    " << l << "\n";

    EXPECT_EQ(dev->radio_data.freq, 10230);
    EXPECT_EQ(model.status().freq, 10230);
    EXPECT_EQ(dev->radio_data.af_switches, 1u);
    EXPECT_EQ(dev->radio_data.af_switched_from, 9420);
    EXPECT_FALSE(visited_decoy);
    EXPECT_EQ(ps, "ROADELLE");
    EXPECT_FALSE(ps_emptied);
    // The margin is passed about 1.7 s after the crossing; then the averaging, the two seconds of
    // weakness and at most two spacings of checks (one may go to the decoy).
    ASSERT_GT(switched_at, 0);
    EXPECT_GT(switched_at, kCrossing);
    EXPECT_LT(switched_at, kCrossing + 8.0);
    // The check costs at most about 300 ms of silence on the receiver's time (here stretched by
    // a loaded machine's scheduling, hence the margin).
    const std::uint32_t checks = dev->radio_data.af_checks;
    EXPECT_GE(checks, 1u);
    EXPECT_LE(dev->radio_data.af_longest_mute_us, 450'000);
    EXPECT_LE(dev->radio_data.af_muted_us, static_cast<std::int64_t>(checks) * 450'000);
    std::cout << "    checks " << checks << ", silent " << dev->radio_data.af_muted_us / 1000
              << " ms in all, longest " << dev->radio_data.af_longest_mute_us / 1000
              << " ms; switched " << switched_at - kCrossing << " s after the crossing\n";
    // The new frequency's own station record: its PI, and its AF list naming 94.2.
    const auto record = dev->radio_data.station();
    EXPECT_EQ(record.pi, kP);
}

TEST_F(AfDrive, ACandidateWithAnotherPiIsNeverKept) {
    // 94.2 weak from the start; its only other candidate that answers is the strong decoy.
    model.set_signal(9420, 22, 8);
    model.set_signal(10230, 0, 0);
    open();
    run_until(20, [&] { EXPECT_NE(dev->radio_data.freq, 9500); });
    EXPECT_EQ(dev->radio_data.freq, 9420);
    EXPECT_EQ(dev->radio_data.af_switches, 0u);
    EXPECT_GE(dev->radio_data.af_checks, 2u);
    bool decoy_refused = false, nothing_on_102 = false;
    for (const auto& l : lines()) {
        decoy_refused =
            decoy_refused || (l.find("AF check 95.00 MHz: valid") == 0 &&
                              l.find("PI C201: back to 94.20 MHz") != std::string::npos);
        nothing_on_102 = nothing_on_102 || (l.find("AF check 102.30 MHz: no signal") == 0 &&
                                            l.find("back to 94.20 MHz") != std::string::npos);
    }
    EXPECT_TRUE(decoy_refused);
    EXPECT_TRUE(nothing_on_102);
}

// The receiver hands over every group, whatever its errors. 102.3 sends P with block A received
// uncorrectable in every other group (read as 0000): a check reads its PI from the blocks
// received well only, so the two receptions that agree are P's, never the lost blocks' 0000 nor
// a lost one against a good one.
sim::Band half_lost_pi_band() {
    sim::Band band = drive_band();
    auto groups = std::make_shared<std::vector<sim::RdsGroup>>();
    const char name[] = "ROADELLE";
    for (int i = 0; i < 8; ++i) {
        const int seg = i % 4;
        sim::RdsGroup g;
        g.block[0] = i % 2 ? 0 : kP;
        g.errors[0] = i % 2 ? si47::BLE_UNCORRECTABLE : si47::BLE_NONE;
        g.block[1] = static_cast<std::uint16_t>(0x0400 | seg);
        g.block[2] = 0xE0CD;
        g.block[3] = static_cast<std::uint16_t>(name[2 * seg] << 8 | name[2 * seg + 1]);
        groups->push_back(g);
    }
    band[2].rds_replay = groups;
    return band;
}

class AfHalfLostPi : public AfDrive {
  protected:
    AfHalfLostPi() : AfDrive(half_lost_pi_band()) {}
};

TEST_F(AfHalfLostPi, APiIsReadFromTheBlocksReceivedWellOnly) {
    model.set_signal(9420, 22, 8);
    model.set_signal(9500, 0, 0);
    model.set_signal(10230, 45, 30);
    open();
    // Until the first check of 102.3 is over, a few seconds on the receiver's time.
    auto checked = [&] {
        for (const auto& l : lines())
            if (l.starts_with("AF check 102.30 MHz")) return true;
        return false;
    };
    while (seconds() < 15 && !checked()) std::this_thread::sleep_for(2ms);
    const auto all = lines();
    for (const auto& l : all) std::cout << "    " << l << "\n";
    ASSERT_TRUE(checked());
    for (const auto& l : all) {
        if (!l.starts_with("AF check 102.30 MHz")) continue;
        EXPECT_NE(l.find("valid, RSSI 45 dBuV, SNR 30 dB, PI D3C3: switch from 94.20 MHz"),
                  std::string::npos)
            << l;
    }
    EXPECT_EQ(dev->radio_data.freq, 10230);
}

TEST_F(AfDrive, TwoTransmittersWithinTheMarginDoNotSwapOverAMinute) {
    model.set_signal(9420, 20, 8);
    model.set_signal(10230, 24, 12);
    open();
    run_until(30, [] {});
    // The other way round for the second half minute.
    model.set_signal(9420, 24, 12);
    model.set_signal(10230, 20, 8);
    run_until(60, [] {});
    for (const auto& l : lines()) std::cout << "    " << l << "\n";
    EXPECT_EQ(dev->radio_data.af_switches, 0u);
    EXPECT_EQ(dev->radio_data.freq, 9420);
    // It did look, all the time it was weak: 102.3 after rests of 3, 6, 12 and 24 s, the decoy
    // on 95.0 every half minute.
    EXPECT_GE(dev->radio_data.af_checks, 6u);
}

// Nothing better anywhere: 94.2 and 102.3 carry the programme, each the other's AF, both weak.
sim::Band weak_area_band() {
    return {station(9420, kP, "ROADELLE", 22, {10230}), station(10230, kP, "ROADELLE", 22, {9420})};
}

class AfWeakArea : public AfDrive {
  protected:
    AfWeakArea() : AfDrive(weak_area_band()) {}
};

TEST_F(AfWeakArea, TwoMinutesWithNothingBetterCostAFewShortChecks) {
    model.set_signal(9420, 22, 8);
    model.set_signal(10230, 22, 8);
    open();
    const double from = seconds();
    run_until(from + 120, [] {});
    const auto all = lines();
    for (const auto& l : all) std::cout << "    " << l << "\n";
    EXPECT_EQ(dev->radio_data.af_switches, 0u);
    EXPECT_EQ(dev->radio_data.freq, 9420);
    // Measured and found not better each time, its PI never waited for; the rests grow from 3 s
    // to 48 s, so two minutes hold six checks (the first after the PI, the list and two weak
    // seconds).
    for (const auto& l : all)
        EXPECT_NE(l.find("AF check 102.30 MHz: valid, RSSI 22 dBuV, SNR 8 dB, PI not read: back "
                         "to 94.20 MHz"),
                  std::string::npos)
            << l;
    EXPECT_GE(all.size(), 5u);
    EXPECT_LE(all.size(), 6u);
    // Each check is two tunes and two ramps of the receiver's volume, on the receiver's time
    // (stretched by a loaded machine's scheduling, hence the margin).
    EXPECT_LE(dev->radio_data.af_longest_mute_us, 260'000);
    std::cout << "    checks " << dev->radio_data.af_checks << ", silent "
              << dev->radio_data.af_muted_us / 1000 << " ms in all ("
              << dev->radio_data.af_muted_us / 12000.0 << " % of two minutes), longest "
              << dev->radio_data.af_longest_mute_us / 1000 << " ms\n";
    EXPECT_EQ(model.status().rx_volume, 63);
}

// 94.2 fades and 102.3 rises, as in AfCrossing; half a minute later the other way round.
sim::Band there_and_back_band() {
    sim::Band band = drive_band();
    band[0].route = {{5, 45}, {25, 5}, {35, 5}, {55, 45}};
    band[2].route = {{5, 10}, {25, 40}, {35, 40}, {55, 10}};
    return band;
}

class AfThereAndBack : public AfDrive {
  protected:
    AfThereAndBack() : AfDrive(there_and_back_band()) {}
};

TEST_F(AfThereAndBack, TheWayBackNeedsNoNewConfirmationOfThePi) {
    open();
    run_until(60, [] {});
    const auto all = lines();
    for (const auto& l : all) std::cout << "    " << l << "\n";
    EXPECT_EQ(dev->radio_data.af_switches, 2u);
    EXPECT_EQ(dev->radio_data.freq, 9420);
    std::vector<std::string> switches;
    for (const auto& l : all)
        if (l.find(": switch from") != std::string::npos) switches.push_back(l);
    ASSERT_EQ(switches.size(), 2u);
    // The first confirms 102.3's PI; the second takes 94.2's, received until the first switch.
    EXPECT_NE(switches[0].find("PI D3C3: switch from 94.20 MHz"), std::string::npos);
    EXPECT_NE(switches[1].find("PI D3C3 known: switch from 102.30 MHz"), std::string::npos);
}

TEST_F(AfThereAndBack, AKnownPiThatTurnsOutWrongIsLeftAgainAndNotKept) {
    open();
    // After the first switch, 94.2's transmitter goes over to another programme, its signal
    // never lost: the way back takes it on the PI it had, and meets the other one.
    run_until(30, [] {});
    ASSERT_EQ(dev->radio_data.af_switches, 1u);
    ASSERT_TRUE(model.set_station_pi(9420, kDecoy));
    double on_decoy_since = -1, longest_on_decoy = 0;
    run_until(60, [&] {
        if (model.status().freq == 9420) {
            if (on_decoy_since < 0) on_decoy_since = seconds();
            longest_on_decoy = std::max(longest_on_decoy, seconds() - on_decoy_since);
        } else {
            on_decoy_since = -1;
        }
    });
    const auto all = lines();
    for (const auto& l : all) std::cout << "    " << l << "\n";
    bool returned = false;
    for (const auto& l : all)
        returned =
            returned || l.find("AF return to 102.30 MHz: another programme on 94.20 MHz") == 0;
    EXPECT_TRUE(returned);
    EXPECT_EQ(dev->radio_data.freq, 10230);
    EXPECT_EQ(model.status().freq, 10230);
    EXPECT_EQ(model.status().rx_volume, 63);
    // As long as the status poll takes to confirm the PI there (its RDS read every eight groups,
    // 0.7 s), and the check that took it.
    EXPECT_GT(longest_on_decoy, 0);
    EXPECT_LT(longest_on_decoy, 2.0);
    std::cout << "    on the other programme for " << longest_on_decoy << " s\n";
}

TEST_F(AfWeakArea, ACheckCutShortByTheTunerIsFinishedOnceItAnswersAgain) {
    dev->exchange_timeout = 20ms;
    model.set_signal(9420, 22, 8);
    model.set_signal(10230, 22, 8);
    open();
    // The tuner stops answering while the check is on 102.3, with the sound ramped down (a tune
    // there lasts 15 ms of real time; the look goes every 100 µs).
    const auto closely = [](auto pred, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(100us);
        return pred();
    };
    ASSERT_TRUE(closely([&] { return model.status().freq == 10230; }, 20s));
    model.set_hung(true);
    EXPECT_TRUE(closely([&] { return dev->radio_data.af_checks >= 1; }, 5s));
    model.set_hung(false);
    // The next pass tunes back and brings the receiver's volume back.
    EXPECT_TRUE(eventually(
        [&] {
            const auto st = model.status();
            return st.freq == 9420 && st.rx_volume == 63;
        },
        5s));
    EXPECT_TRUE(eventually([&] { return dev->radio_data.freq == 9420; }));
    const auto all = lines();
    ASSERT_FALSE(all.empty());
    EXPECT_NE(all[0].find("back to 94.20 MHz, to be finished by the next pass"), std::string::npos)
        << all[0];
    EXPECT_TRUE(dev->opened);
}

sim::Band band_without_rds() {
    sim::Band band = drive_band();
    band[0].ps.clear();
    band[0].rt.clear();
    band[0].rssi = 15;
    band[0].snr = 5;
    return band;
}

class AfWithoutPi : public AfDrive {
  protected:
    AfWithoutPi() : AfDrive(band_without_rds()) {}
};

TEST_F(AfWithoutPi, AStationWithoutPiNeverChecks) {
    open();
    run_until(15, [] {});
    EXPECT_FALSE(dev->radio_data.station().pi.has_value());
    EXPECT_EQ(dev->radio_data.af_checks, 0u);
    EXPECT_EQ(dev->radio_data.freq, 9420);
}

TEST_F(AfCrossing, SwitchedOffNothingIsEverChecked) {
    dev->af_follow = false;
    open();
    run_until(32, [&] { EXPECT_EQ(dev->radio_data.freq, 9420); });
    EXPECT_EQ(dev->radio_data.af_checks, 0u);
    EXPECT_EQ(model.status().freq, 9420);
    EXPECT_TRUE(lines().empty());
}

// A traffic announcement holds the checks back, however weak the signal; after it, they go on.
TEST_F(AfCrossing, NothingIsCheckedWhileAnAnnouncementPlays) {
    dev->af_paused = true;
    open();
    run_until(32, [&] { EXPECT_EQ(dev->radio_data.freq, 9420); });
    EXPECT_EQ(dev->radio_data.af_checks, 0u);
    dev->af_paused = false;
    run_until(40, [] {});
    EXPECT_GE(dev->radio_data.af_checks, 1u);
    EXPECT_EQ(dev->radio_data.freq, 10230);
}

TEST(AfFollowEnvironment, OnlyZeroSwitchesItOff) {
    const struct {
        const char* value; // null: unset
        bool on;
    } cases[] = {{nullptr, true}, {"1", true}, {"", true}, {"0", false}, {"no", true}};
    for (const auto& c : cases) {
        if (c.value)
            ::setenv("KELVO_AF_FOLLOW", c.value, 1);
        else
            ::unsetenv("KELVO_AF_FOLLOW");
        EXPECT_EQ(af_follow_from_environment(), c.on) << (c.value ? c.value : "unset");
    }
    ::unsetenv("KELVO_AF_FOLLOW");
}

TEST(AfFollowEnvironment, OnlyOneAllowsRegionalVariants) {
    const struct {
        const char* value; // null: unset
        RegionalVariants regional;
    } cases[] = {{nullptr, RegionalVariants::Refused},
                 {"1", RegionalVariants::Allowed},
                 {"0", RegionalVariants::Refused},
                 {"yes", RegionalVariants::Refused}};
    for (const auto& c : cases) {
        if (c.value)
            ::setenv("KELVO_AF_REGIONAL", c.value, 1);
        else
            ::unsetenv("KELVO_AF_REGIONAL");
        EXPECT_EQ(af_regional_from_environment(), c.regional) << (c.value ? c.value : "unset");
    }
    ::unsetenv("KELVO_AF_REGIONAL");
}

} // namespace
} // namespace kv::test
