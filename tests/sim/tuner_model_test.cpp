// SPDX-License-Identifier: MIT
// The emulated receiver and microcontroller, spoken to in raw reports.

#include "proto/si47xx.h"
#include "sim/tuner_model.h"
#include "tests/sim/receiver_reports.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

namespace kv::sim {
namespace {

using namespace std::chrono_literals;
using namespace kv::si47;

// Drives an emulated FM receiver and its microcontroller with raw reports and checks the answers:
// tuning, properties, signal metrics, seeks, RDS groups, faults and the remembered station. The
// fixture sends the antenna-on command while it is built, because the receiver refuses commands
// until that has powered it up. Tunes, seeks, fades and RDS groups progress with a manual clock,
// so a test must advance it before it looks for a result. Derived fixtures hand in an altered
// band, while the tests outside the fixture build their own model and repeat the power-up by hand.
class Receiver : public ::testing::Test {
  protected:
    // The band is taken by value so that a derived fixture can pass one it has edited. The 0x13 is
    // what the firmware version command later answers.
    explicit Receiver(Band band = default_band())
        : model(TunerOptions{std::move(band), {}, 0x13}, clock) {
        mcu(proto::STM32_ANT_ON);
    }

    // One receiver command; returns the 16 response bytes.
    std::array<std::uint8_t, 16> cmd(std::uint8_t c,
                                     std::initializer_list<std::uint8_t> args = {}) {
        return receiver_command(model, c, args);
    }
    proto::Report mcu(std::uint8_t code, std::initializer_list<std::uint8_t> args = {}) {
        return mcu_command(model, code, args);
    }
    // The frequency is in 10 kHz units and goes out high byte first: 10370 is 0x2882, sent as
    // 0x28, 0x82. The 60 ms let the tune complete before the caller reads anything. A failed
    // ASSERT leaves this helper before the clock moves, but the calling test carries on.
    void tune(int f) {
        auto resp = cmd(FM_TUNE_FREQ, {0, std::uint8_t(f >> 8), std::uint8_t(f & 0xFF), 0});
        ASSERT_EQ(resp[0] & STATUS_ERR, 0) << f;
        clock.advance(60ms);
    }
    // Sends no acknowledge bit, so polling the frequency does not ask for a pending completion
    // flag to be cleared.
    int readfreq() {
        auto r = cmd(FM_TUNE_STATUS, {0});
        return r[2] << 8 | r[3];
    }
    // Both the property number and the value travel high byte first, after a zero byte. This is
    // for writes that must succeed; tests of refused values call cmd() and look at the error bit
    // themselves.
    void set_property(std::uint16_t id, std::uint16_t v) {
        auto r = cmd(SET_PROPERTY, {0, std::uint8_t(id >> 8), std::uint8_t(id & 0xFF),
                                    std::uint8_t(v >> 8), std::uint8_t(v & 0xFF)});
        ASSERT_EQ(r[0] & STATUS_ERR, 0);
    }

    // Must stay declared before the model: members are constructed in declaration order, and the
    // model is given this clock in its constructor.
    base::ManualClock clock;
    TunerModel model;
};

// 0x27A6 is 10150. The immediate answer must be the ready bit alone, as the command is accepted
// long before the tune is done. Checking at 59 ms and again at 60 ms pins the completion to that
// last millisecond.
TEST_F(Receiver, TuneSettlesAfterAbout60Milliseconds) {
    auto r = cmd(FM_TUNE_FREQ, {0, 0x27, 0xA6, 0});
    EXPECT_EQ(r[0], STATUS_CTS);
    clock.advance(59ms);
    EXPECT_EQ(cmd(GET_INT_STATUS)[0] & STATUS_STCINT, 0);
    // The signal's metrics are not valid before the tune completes, and are right after it.
    EXPECT_EQ(cmd(FM_RSQ_STATUS, {0})[2] & RSQ_VALID, 0);
    clock.advance(1ms);
    EXPECT_EQ(cmd(GET_INT_STATUS)[0] & STATUS_STCINT, STATUS_STCINT);
    r = cmd(FM_RSQ_STATUS, {0});
    EXPECT_EQ(r[2] & RSQ_VALID, RSQ_VALID);
    EXPECT_EQ(r[4], 45);
    // The acknowledging read still returns the full result; its effect shows in the next interrupt
    // status, where the completion bit is gone.
    auto st = cmd(FM_TUNE_STATUS, {TUNE_STATUS_INTACK});
    EXPECT_EQ(st[2] << 8 | st[3], 10150);
    EXPECT_EQ(st[1] & RESP1_VALID, RESP1_VALID);
    EXPECT_EQ(st[4], 45);                                 // the station's RSSI
    EXPECT_EQ(cmd(GET_INT_STATUS)[0] & STATUS_STCINT, 0); // acknowledged
}

TEST_F(Receiver, OutOfRangeTuneAndUnknownCommandsAnswerErr) {
    EXPECT_EQ(cmd(FM_TUNE_FREQ, {0, 0x18, 0xFF, 0})[0] & STATUS_ERR, STATUS_ERR); // 6399
    EXPECT_EQ(cmd(FM_TUNE_FREQ, {0, 0x2A, 0x31, 0})[0] & STATUS_ERR, STATUS_ERR); // 10801
    EXPECT_EQ(cmd(0x99)[0] & STATUS_ERR, STATUS_ERR);
    EXPECT_EQ(cmd(GET_PROPERTY, {0, 0x77, 0x77})[0] & STATUS_ERR, STATUS_ERR);
    EXPECT_EQ(cmd(SET_PROPERTY, {0, 0x40, 0x00, 0x00, 64})[0] & STATUS_ERR,
              STATUS_ERR); // volume > 63
    // The refused 64 must not have been stored or clamped in passing; the volume is still the
    // power-up value.
    EXPECT_EQ(model.status().rx_volume, 63);
}

TEST_F(Receiver, PropertiesRoundTrip) {
    // The two bytes of 20 differ (0x00, 0x14), so a mix-up of byte order on reading back would
    // show as 5120.
    set_property(RX_VOLUME, 20);
    auto r = cmd(GET_PROPERTY, {0, high_byte(RX_VOLUME), low_byte(RX_VOLUME)});
    EXPECT_EQ(r[2] << 8 | r[3], 20);
    set_property(FM_RDS_CONFIG, 0xAA01);
    r = cmd(GET_PROPERTY, {0, high_byte(FM_RDS_CONFIG), low_byte(FM_RDS_CONFIG)});
    EXPECT_EQ(r[2] << 8 | r[3], 0xAA01);
}

TEST_F(Receiver, DeemphasisTakesOneOfItsTwoValuesAndThePowerUpOneIs75Microseconds) {
    EXPECT_EQ(model.status().deemphasis_us, 75);
    set_property(FM_DEEMPHASIS, DEEMPHASIS_50US);
    EXPECT_EQ(model.status().deemphasis_us, 50);
    for (std::uint8_t bad : {0, 3}) {
        EXPECT_EQ(
            cmd(SET_PROPERTY, {0, high_byte(FM_DEEMPHASIS), low_byte(FM_DEEMPHASIS), 0, bad})[0] &
                STATUS_ERR,
            STATUS_ERR)
            << int(bad);
    }
    // The two refused writes must leave the earlier setting alone, not fall back to the power-up
    // value.
    EXPECT_EQ(model.property(FM_DEEMPHASIS), DEEMPHASIS_50US);
    // Powered down and up again, the receiver starts from its own value.
    mcu(proto::STM32_SI47_DEINIT);
    mcu(proto::STM32_ANT_ON);
    EXPECT_EQ(model.status().deemphasis_us, 75);
}

TEST_F(Receiver, SignalQualityOfStationsAndOfNoise) {
    tune(10370); // stereo, blend 100, rssi 55, snr 31
    auto r = cmd(FM_RSQ_STATUS, {0});
    // One byte holds both the pilot bit and the blend percentage, so a stereo station reads as the
    // two combined and the mono one below as plain 0.
    EXPECT_EQ(r[3], RSQ_PILOT | 100);
    EXPECT_EQ(r[4], 55);
    EXPECT_EQ(r[5], 31);
    tune(10150); // mono
    r = cmd(FM_RSQ_STATUS, {0});
    EXPECT_EQ(r[3], 0);
    tune(10000); // nothing there
    r = cmd(FM_RSQ_STATUS, {0});
    EXPECT_EQ(r[3] & RSQ_PILOT, 0);
    // Noise has no exact expected value, only upper bounds. They match the weakest signal that
    // still counts as a station, RSSI 20 with SNR 3.
    EXPECT_LT(r[4], 20);
    EXPECT_LT(r[5], 3);
}

class FadingStation : public Receiver {
  protected:
    FadingStation() : Receiver(fading_band()) {}
    // Static because it runs to produce the base class's argument, before there is any object to
    // call it on. The same holds for route_band() below.
    static Band fading_band() {
        Band band = default_band();
        for (auto& st : band)
            if (st.freq == 10370) st.fade = 6; // rssi 55, snr 31, blend 100
        return band;
    }
};

TEST_F(FadingStation, SignalWandersSlowlyWithinTheFade) {
    tune(10370);
    // The extremes start outside any possible reading, so the first one replaces them.
    int lo_rssi = 999, hi_rssi = -1, lo_snr = 999, hi_snr = -1, lo_blend = 999;
    int last_rssi = -1;
    for (int i = 0; i < 300; ++i) { // 30 s
        clock.advance(100ms);
        auto r = cmd(FM_RSQ_STATUS, {0});
        const int rssi = r[4], snr = r[5], blend = r[3] & RSQ_BLEND_MASK;
        // Compares the distances from the nominal values: an RSSI of 58 is 3 above 55, so the SNR
        // must be 34.
        EXPECT_EQ(snr - 31, rssi - 55); // both move together
        lo_rssi = std::min(lo_rssi, rssi);
        hi_rssi = std::max(hi_rssi, rssi);
        lo_snr = std::min(lo_snr, snr);
        hi_snr = std::max(hi_snr, snr);
        lo_blend = std::min(lo_blend, blend);
        // The first round has no earlier reading to compare with, which the -1 marks.
        if (last_rssi >= 0) {
            EXPECT_LE(std::abs(rssi - last_rssi), 2) << "at " << i; // slowly
        }
        last_rssi = rssi;
        // The clock has not moved since the quality command, so both commands must report the same
        // RSSI.
        EXPECT_EQ(cmd(FM_TUNE_STATUS, {0})[4], rssi);
    }
    // A fade of 6 around 55 allows 49 to 61, a swing of at most 12, of which the check below asks
    // for 8 within the 30 seconds.
    EXPECT_GE(lo_rssi, 55 - 6);
    EXPECT_LE(hi_rssi, 55 + 6);
    EXPECT_GE(hi_rssi - lo_rssi, 8); // a real swing, not a flicker
    EXPECT_GE(hi_snr - lo_snr, 8);
    EXPECT_LT(lo_blend, 100); // the dips blend towards mono

    tune(9030); // no fade: steady
    // Keeps the whole 16-byte answer, so a change in any metric over the 3 seconds fails the
    // comparison.
    auto first = cmd(FM_RSQ_STATUS, {0});
    clock.advance(3s);
    EXPECT_EQ(cmd(FM_RSQ_STATUS, {0}), first);
}

// A scripted drive: 95.2 (rssi 40, snr 22) fades out and back in along its route.
class DrivingPast : public Receiver {
  protected:
    DrivingPast() : Receiver(route_band()) {}
    static Band route_band() {
        Band band = default_band();
        for (auto& st : band)
            if (st.freq == 9520) st.route = {{2, 40}, {12, 10}, {14, 10}, {24, 60}};
        return band;
    }
    std::pair<int, int> rsq() {
        auto r = cmd(FM_RSQ_STATUS, {0});
        return {r[4], r[5]};
    }
};

TEST_F(DrivingPast, TheRouteMovesRssiInStraightLinesAndSnrWithIt) {
    tune(9520); // the clock is now at 60 ms
    // A route point is a time in seconds and an RSSI. From 40 at 2 s to 10 at 12 s the signal
    // loses 3 a second, giving 25 at 7 s; from 10 at 14 s to 60 at 24 s it gains 5 a second,
    // giving 35 at 19 s. Before the first point and after the last it holds their values.
    const struct {
        std::chrono::milliseconds at;
        int rssi;
    } points[] = {{1000ms, 40},  {2000ms, 40},  {7000ms, 25},  {12000ms, 10},
                  {13000ms, 10}, {19000ms, 35}, {24000ms, 60}, {90000ms, 60}};
    for (const auto& p : points) {
        // Route times count from the clock's zero, not from the tune, so the test jumps to
        // absolute times; advancing by steps would carry the tune's 60 ms along.
        clock.jump_to(base::Clock::time_point(p.at));
        const auto [rssi, snr] = rsq();
        EXPECT_EQ(rssi, p.rssi) << p.at.count() << " ms";
        // The SNR keeps its nominal distance of 18 below the RSSI and stops at 0: an RSSI of 25
        // gives 7, while 10 would give -8 and reads 0.
        EXPECT_EQ(snr, std::clamp(22 + p.rssi - 40, 0, 127)) << p.at.count() << " ms";
        EXPECT_EQ(cmd(FM_TUNE_STATUS, {0})[4], rssi);
    }
}

TEST_F(DrivingPast, TheSignalCommandTakesOverFromTheNextMeasurement) {
    tune(9520);
    EXPECT_EQ(rsq(), std::make_pair(40, 22));
    EXPECT_TRUE(model.set_signal(9520, 33, 12));
    // The clock has not moved since the command, so the new values must show in the very next
    // reading.
    EXPECT_EQ(rsq(), std::make_pair(33, 12));
    clock.advance(10s); // the route would be at 10 dBuV by now
    EXPECT_EQ(rsq(), std::make_pair(33, 12));
    EXPECT_TRUE(model.set_signal(10150, 200, -4)); // kept within what the receiver reports
    // The signal was set while another station was tuned, so it has to be kept with its station
    // until the receiver gets there.
    tune(10150);
    EXPECT_EQ(rsq(), std::make_pair(127, 0));
    EXPECT_FALSE(model.set_signal(10000, 30, 10)); // no station there
}

TEST_F(DrivingPast, AStationUnderTheSeekThresholdsIsNoise) {
    set_property(FM_RDS_CONFIG, rds_config(2, 2, 2, 2, true));
    tune(9030);
    // Both thresholds must be met, RSSI 20 and SNR 3. The pair 20/3 is just enough, while 19/27
    // and 48/2 each fail on one side only.
    const struct {
        int rssi;
        int snr;
        bool heard;
    } cases[] = {{48, 27, true}, {19, 27, false}, {48, 2, false}, {20, 3, true}, {12, 1, false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(model.set_signal(9030, c.rssi, c.snr));
        // Empties the group queue after each change of signal. Groups left from a case that was
        // heard would otherwise make the next, silent one look heard.
        cmd(FM_RDS_STATUS, {RDS_MTFIFO | RDS_INTACK});
        clock.advance(1s);
        const auto tuned = cmd(FM_TUNE_STATUS, {0});
        EXPECT_EQ((tuned[1] & RESP1_VALID) != 0, c.heard) << c.rssi << "/" << c.snr;
        EXPECT_EQ((cmd(FM_RSQ_STATUS, {0})[2] & RESP1_VALID) != 0, c.heard);
        EXPECT_EQ(model.rds_fifo_used() > 0, c.heard) << c.rssi << "/" << c.snr;
        EXPECT_EQ(model.sound().kind, c.heard ? SoundState::Kind::Tone : SoundState::Kind::Hiss);
        // What it reads is still the station's own (weak) signal, not the noise floor.
        EXPECT_EQ(tuned[4], c.rssi);
    }
}

// Seeks: where they stop and whether the band limit flag is set.
struct SeekCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    int from;
    // The seek command's flag bits: without SEEK_UP the seek goes down, and without SEEK_WRAP it
    // ends at the edge of the band.
    std::uint8_t arg1;
    Band band;
    int stops_at;
    bool bltf;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SeekCase; without it a failing case is printed as raw bytes.
void PrintTo(const SeekCase& c, std::ostream* os) {
    *os << c.name;
}

// The stations differ in frequency alone, and their signal of 40 over an SNR of 20 is well above
// the seek thresholds, so a seek can stop at each. An empty list gives a band of nothing but
// noise.
Band band_of(std::initializer_list<int> freqs) {
    Band b;
    for (int f : freqs)
        b.push_back(Station{
            static_cast<std::uint16_t>(f), "TEST    ", {}, 40, 20, true, 100, 0x1234, 440, {}, {}});
    return b;
}

class Seek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(Seek, StopsWhereTheReceiverWould) {
    const auto& c = GetParam();
    base::ManualClock clock;
    TunerModel model(TunerOptions{c.band, {}, 1}, clock);
    // Returns the whole report, not just the receiver's 16 bytes, so indices here are two higher
    // than in the fixture's tests: the status byte is st[2] and the frequency st[4] and st[5].
    auto send = [&](std::uint8_t cmd, std::initializer_list<std::uint8_t> args) {
        proto::Report r{};
        r[1] = 0x36;
        r[2] = cmd;
        std::size_t i = 3;
        for (auto a : args) r[i++] = a;
        return *model.handle(r);
    };
    proto::Report on{};
    on[1] = proto::STM32_ANT_ON;
    model.handle(on);
    send(FM_TUNE_FREQ, {0, std::uint8_t(c.from >> 8), std::uint8_t(c.from & 0xFF), 0});
    clock.advance(100ms);
    // Acknowledges the tune's own completion, so that the completion bit checked at the end can
    // only come from the seek.
    send(FM_TUNE_STATUS, {TUNE_STATUS_INTACK});
    send(FM_SEEK_START, {c.arg1});
    // One turn from 8750 to 10790 is 205 channels at about 60 ms each. The limit of 1000 rounds
    // leaves ample room and keeps a seek that never ends from hanging the test.
    for (int i = 0; i < 1000 && model.status().seek_running; ++i) clock.advance(60ms);
    EXPECT_FALSE(model.status().seek_running);
    auto st = send(FM_TUNE_STATUS, {TUNE_STATUS_INTACK});
    EXPECT_EQ(st[2] & STATUS_STCINT, STATUS_STCINT);
    EXPECT_EQ((st[4] << 8) | st[5], c.stops_at);
    EXPECT_EQ((st[3] & RESP1_BLTF) != 0, c.bltf);
}

// Coming round to a station at the starting point counts as a find, with the band limit flag
// clear; coming round to nothing ends at the same frequency with the flag set.
INSTANTIATE_TEST_SUITE_P(
    Cases, Seek,
    ::testing::Values(
        SeekCase{"UpToNext", 9000, SEEK_UP | SEEK_WRAP, band_of({9030, 10150}), 9030, false},
        SeekCase{"DownToNext", 10000, SEEK_WRAP, band_of({9030, 10150}), 9030, false},
        SeekCase{"UpWrapsPastTop", 10200, SEEK_UP | SEEK_WRAP, band_of({9030}), 9030, false},
        SeekCase{"DownWrapsPastBottom", 9000, SEEK_WRAP, band_of({10150}), 10150, false},
        SeekCase{"UpWithoutWrapStopsAtTop", 10200, SEEK_UP, band_of({9030}), 10790, true},
        SeekCase{"DownWithoutWrapStopsAtBottom", 9000, 0, band_of({10150}), 8750, true},
        SeekCase{"OnlyStationIsWhereItStarted", 9030, SEEK_UP | SEEK_WRAP, band_of({9030}), 9030,
                 false},
        SeekCase{"NothingFoundComesRound", 9030, SEEK_UP | SEEK_WRAP, band_of({}), 9030, true},
        // Starts the seek grid never steps on again: one turn of the band, then back.
        SeekCase{"OffGridNothingFoundComesRound", 8755, SEEK_UP | SEEK_WRAP, band_of({}), 8755,
                 true},
        SeekCase{"OffGridDownNothingFoundComesRound", 10795, SEEK_WRAP, band_of({}), 10795, true},
        SeekCase{"BelowBandNothingFoundComesRound", 7000, SEEK_UP | SEEK_WRAP, band_of({}), 7000,
                 true},
        SeekCase{"BelowBandDownNothingFoundComesRound", 7000, SEEK_WRAP, band_of({}), 7000, true},
        SeekCase{"BelowBandUpFindsTheFirstStation", 7000, SEEK_UP | SEEK_WRAP, band_of({9030}),
                 9030, false},
        // The walk up to the band does not count against the turn of the band.
        SeekCase{"FarBelowBandUpFindsAStationHighInTheBand", 6400, SEEK_UP | SEEK_WRAP,
                 band_of({10700}), 10700, false},
        SeekCase{"OffGridWrapsToAStationBelow", 10785, SEEK_UP | SEEK_WRAP, band_of({8760}), 8760,
                 false}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The status names the PI of the station tuned: its own, or its capture's when it replays one.
TEST(ReceiverStatus, NamesThePiOfTheTunedStation) {
    Band band = default_band();
    Station replay;
    replay.freq = 9900;
    replay.pi = 0x1111; // not what the capture sends
    // The second group's block A is marked with errors, so its PI of 0x0000 must not replace the
    // 0x5213 received in good order.
    replay.rds_replay = std::make_shared<const std::vector<RdsGroup>>(std::vector<RdsGroup>{
        {{0x5213, 0x2580, 0, 0}, {}}, {{0x0000, 0x2580, 0, 0}, {3, 0, 0, 0}}});
    band.push_back(replay);
    // The replaying station was appended behind higher frequencies such as 10370; this restores
    // the order by frequency.
    std::sort(band.begin(), band.end(), [](auto& a, auto& b) { return a.freq < b.freq; });
    base::ManualClock clock;
    TunerModel model(TunerOptions{band, {}, 0x13}, clock);
    proto::Report on{};
    on[1] = proto::STM32_ANT_ON;
    model.handle(on);
    const struct {
        int freq;
        std::optional<std::uint16_t> pi;
    } cases[] = {{8790, 0xD3A1}, {9900, 0x5213}, {8800, std::nullopt}};
    for (const auto& c : cases) {
        proto::Report r{};
        r[1] = 0x36;
        r[2] = si47::FM_TUNE_FREQ;
        r[4] = static_cast<std::uint8_t>(c.freq >> 8);
        r[5] = static_cast<std::uint8_t>(c.freq & 0xFF);
        model.handle(r);
        clock.advance(100ms);
        EXPECT_EQ(model.status().freq, c.freq);
        EXPECT_EQ(model.status().pi, c.pi) << c.freq;
    }
}

// A station's clock time comes soon after the receiver has come to it, also when it comes back to
// a station it heard a moment before, and not only when the minute changes.
TEST_F(Receiver, TheClockTimeComesSoonAfterTuningToAStation) {
    set_property(FM_RDS_CONFIG, rds_config(2, 2, 2, 2, true));
    // Counts the clock-time groups in a span. It drains the queue every 100 ms, one group per
    // status command, so that groups do not pile up unread.
    auto clock_groups_within = [&](std::chrono::milliseconds span) {
        int found = 0;
        for (auto t = 0ms; t < span; t += 100ms) {
            clock.advance(100ms);
            while (model.rds_fifo_used() > 0) {
                const auto r = cmd(FM_RDS_STATUS, {RDS_INTACK});
                const std::uint16_t b = RdsStatusView(r.data()).block(BLOCK_B);
                // The top four bits of block B are the group type and 0x0800 marks version B, so
                // this accepts 4A, the clock time, and passes over 4B.
                if (b >> 12 == 4 && !(b & 0x0800)) ++found;
            }
        }
        return found;
    };
    // The three visits take little more than 6 seconds together, so a change of minute could
    // account for one of them at most.
    for (int f : {8790, 9030, 8790}) {
        tune(f);
        EXPECT_GE(clock_groups_within(2s), 1) << f;
    }
}

TEST_F(Receiver, ReadFreqReadsZeroNowAndThenWhileSeeking) {
    tune(8800);
    cmd(FM_SEEK_START, {SEEK_UP | SEEK_WRAP});
    int zeros = 0, moving = 0;
    // The 200 ms cover about three channel steps, and polling every 5 ms catches the short moments
    // that read zero. A reading still at 8800 counts as neither.
    for (int i = 0; i < 40; ++i) {
        clock.advance(5ms);
        int f = readfreq();
        if (f == 0)
            ++zeros;
        else if (f > 8800)
            ++moving;
    }
    EXPECT_GT(zeros, 0);
    EXPECT_GT(moving, 0);
}

TEST_F(Receiver, CancelStopsASeekWhereItIs) {
    tune(8800);
    cmd(FM_SEEK_START, {SEEK_UP | SEEK_WRAP});
    // At 60 ms a channel, 130 ms make two whole steps, from 8800 to 8820, with the third under
    // way.
    clock.advance(130ms); // two channels on
    cmd(FM_TUNE_STATUS, {TUNE_STATUS_CANCEL});
    EXPECT_FALSE(model.status().seek_running);
    EXPECT_EQ(model.status().freq, 8820);
    // A cancelled seek still reports completion, so a caller waiting for that bit is released.
    EXPECT_EQ(cmd(GET_INT_STATUS)[0] & STATUS_STCINT, STATUS_STCINT);
}

TEST_F(Receiver, AntennaOffLeavesOnlyNoise) {
    tune(10370);
    mcu(proto::STM32_ANT_OFF);
    auto r = cmd(FM_RSQ_STATUS, {0});
    // The same station reads 55 with the antenna on, so staying tuned to it must not keep its
    // signal.
    EXPECT_LT(r[4], 30);
    EXPECT_EQ(r[3] & RSQ_PILOT, 0);
}

TEST_F(Receiver, DeinitialisedReceiverAnswersErrUntilTheAntennaIsSwitchedOn) {
    set_property(RX_VOLUME, 10);
    mcu(proto::STM32_SI47_DEINIT);
    EXPECT_EQ(cmd(GET_INT_STATUS)[0], STATUS_CTS | STATUS_ERR);
    EXPECT_FALSE(model.status().powered);
    mcu(proto::STM32_ANT_ON);
    EXPECT_EQ(cmd(GET_INT_STATUS)[0] & STATUS_ERR, 0);
    EXPECT_EQ(model.status().rx_volume, 63); // power-up values again
}

TEST_F(Receiver, MicrocontrollerAnswers) {
    EXPECT_EQ(mcu(proto::STM32_GET_FW_VERSION)[2], 0x13);
    mcu(proto::STM32_SAVE_LAST_STATION, {0x27, 0xA6});
    auto r = mcu(proto::STM32_GET_LAST_STATION);
    // The mcu() helper does not compare the answer's code byte, so it is checked here.
    EXPECT_EQ(r[1], 0x42);
    EXPECT_EQ(r[2] << 8 | r[3], 10150);
    EXPECT_EQ(mcu(proto::STM32_CHECK_ANTENNA)[2], 1);
    model.inject_audio_loss();
    EXPECT_EQ(mcu(proto::STM32_CHECK_ANTENNA)[2], 0); // once
    EXPECT_EQ(mcu(proto::STM32_CHECK_ANTENNA)[2], 1);
}

// Calls the model directly, because the mcu() helper would fail the test whenever no answer comes,
// which is the expected result for a hung or unplugged tuner.
TEST_F(Receiver, FaultsHangWrongEchoAndUnplug) {
    proto::Report r{};
    r[1] = proto::STM32_GET_FW_VERSION;
    // Exactly the next two answers carry a wrong code byte; the third is right again without any
    // reset.
    model.inject_wrong_echo(2);
    EXPECT_NE((*model.handle(r))[1], r[1]);
    EXPECT_NE((*model.handle(r))[1], r[1]);
    EXPECT_EQ((*model.handle(r))[1], r[1]);
    model.set_hung(true);
    EXPECT_FALSE(model.handle(r));
    model.set_hung(false);
    model.set_plugged(false);
    EXPECT_FALSE(model.handle(r));
    model.set_plugged(true);
    EXPECT_TRUE(model.handle(r));
    EXPECT_FALSE(model.status().antenna); // plugged back in from power-up
}

TEST(Flash, LastStationSurvivesARestartOfTheTuner) {
    kv::test::TempDir dir;
    base::ManualClock clock;
    TunerOptions options;
    // Both models get the same file, and the inner scope ends the first before the second starts,
    // so the station can pass between them only through that file.
    options.flash_path = dir.file("flash");
    {
        TunerModel model(options, clock);
        EXPECT_EQ(model.flash_station(), 8790); // factory value: the band's first station
        proto::Report r{};
        r[1] = proto::STM32_SAVE_LAST_STATION;
        r[2] = 0x28;
        r[3] = 0x82;
        model.handle(r);
    }
    TunerModel again(options, clock);
    // 0x2882 is 10370, unlike the factory value 8790, so a second model that ignored the file
    // would be noticed.
    EXPECT_EQ(again.flash_station(), 0x2882);
}

} // namespace
} // namespace kv::sim
