// SPDX-License-Identifier: MIT
// What the emulated stations say of traffic: their own TA and programme type as the control
// channel sets them, the other networks they name in 14A groups, and the bursts of 14B groups when
// one of those sets or clears its TA.

#include "proto/si47xx.h"
#include "sim/bus_server.h"
#include "sim/tuner_model.h"
#include "tests/sim/receiver_reports.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace kv::sim {
namespace {

using namespace std::chrono_literals;

constexpr int kGroup14A = 14 << 1;
constexpr int kGroup14B = 14 << 1 | 1;

int group_code(const RdsGroup& g) {
    return g.block[1] >> 11;
}

// 94.2 names two other networks: 103.7, whose frequency maps to its own, and 108.0, which has no
// FM code to map and goes by its AF list alone.
Station naming_station() {
    Station st;
    st.freq = 9420;
    st.pi = 0xA001;
    st.ps = "HOME    ";
    st.rt = {"Home"};
    st.tp = true;
    st.pty = 3;
    return st;
}

std::vector<OtherNetwork> two_networks() {
    return {{0xB077, "OTHER 77", 10, true, false, 10370, {9990}},
            {0xC001, "FAR", 1, false, false, 10800, {}}};
}

// Groups of a source, one every group's time from `t` on; `t` moves with them.
struct OnAir {
    explicit OnAir(std::unique_ptr<RdsSource> s) : source(std::move(s)) {}
    std::vector<RdsGroup> next(int n) {
        std::vector<RdsGroup> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(source->next(t));
            t += kRdsGroupSeconds;
        }
        return out;
    }
    std::unique_ptr<RdsSource> source;
    double t = 100;
};

// A wall clock that stays within one minute, so that the clock-time group goes out once.
WallClock fixed_wall() {
    return [] { return std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000)); };
}

TEST(OtherNetworks, FourteenADescribesEachNetworkInTurn) {
    OnAir air(make_generated_rds(naming_station(), 20, fixed_wall(), two_networks()));
    // network PI -> variant -> the block C values seen
    std::map<std::uint16_t, std::map<int, std::set<std::uint16_t>>> seen;
    std::map<std::uint16_t, std::set<bool>> tp_on;
    for (const RdsGroup& g : air.next(3000)) {
        EXPECT_NE(group_code(g), kGroup14B) << "a 14B without a change of TA";
        if (group_code(g) != kGroup14A) continue;
        EXPECT_EQ(g.block[0], 0xA001);
        seen[g.block[3]][g.block[1] & 0x0F].insert(g.block[2]);
        tp_on[g.block[3]].insert((g.block[1] & 0x0010) != 0);
    }
    ASSERT_EQ(seen.size(), 2u);
    const auto& other = seen[0xB077];
    // 94.2 (code 67) maps to 103.7 (code 162).
    EXPECT_EQ(other.at(5), (std::set<std::uint16_t>{67 << 8 | 162}));
    EXPECT_EQ(other.at(13), (std::set<std::uint16_t>{10 << 11}));
    // Its AF list in method A: two frequencies, 103.7 and 99.9 (code 124), and a filler.
    EXPECT_EQ(other.at(4), (std::set<std::uint16_t>{226 << 8 | 162, 124 << 8 | 205}));
    EXPECT_EQ(other.at(0), (std::set<std::uint16_t>{'O' << 8 | 'T'}));
    EXPECT_EQ(other.at(3), (std::set<std::uint16_t>{'7' << 8 | '7'}));
    EXPECT_EQ(tp_on[0xB077], (std::set<bool>{true}));
    const auto& far = seen[0xC001];
    EXPECT_FALSE(far.count(5)) << "108.0 has no FM code to map";
    EXPECT_EQ(far.at(4), (std::set<std::uint16_t>{0xE0CD}));
    EXPECT_EQ(far.at(1), (std::set<std::uint16_t>{'R' << 8 | ' '}));
    EXPECT_EQ(tp_on[0xC001], (std::set<bool>{false}));
}

TEST(OtherNetworks, ATaChangeSendsABurstOfFourteenBForThreeSecondsAtMostEight) {
    OnAir air(make_generated_rds(naming_station(), 20, fixed_wall(), two_networks()));
    air.next(200);
    struct Step {
        std::uint16_t freq;
        bool ta;
        int bursts; // 14B groups in the next 3 s
    };
    const Step steps[] = {
        {10370, true, 8},  // set
        {10370, false, 8}, // cleared
        {10000, true, 0},  // a network the station does not name
    };
    for (const Step& s : steps) {
        air.source->set_other_ta(s.freq, s.ta, air.t);
        int bursts = 0;
        std::set<bool> v13_ta;
        for (const RdsGroup& g : air.next(35)) {
            if (group_code(g) == kGroup14A && (g.block[1] & 0x0F) == 13 && g.block[3] == 0xB077)
                v13_ta.insert(g.block[2] & 1);
            if (group_code(g) != kGroup14B) continue;
            ++bursts;
            EXPECT_EQ(g.block[2], 0xA001) << "block C is the naming station's PI";
            EXPECT_EQ(g.block[3], 0xB077);
            EXPECT_EQ((g.block[1] & 0x0010) != 0, true) << "TP(ON)";
            EXPECT_EQ((g.block[1] & 0x0008) != 0, s.ta) << "TA(ON)";
        }
        EXPECT_EQ(bursts, s.bursts) << s.freq << " " << s.ta;
        if (s.bursts) {
            EXPECT_TRUE(v13_ta.empty() || v13_ta == std::set<bool>{s.ta});
        }
        // After the three seconds the burst is over.
        for (const RdsGroup& g : air.next(100)) EXPECT_NE(group_code(g), kGroup14B);
    }
}

TEST(OtherNetworks, TheStationsOwnTaAndPtyGoIntoEveryGroupThatCarriesThem) {
    Station st = naming_station();
    OnAir air(make_generated_rds(st, 20, fixed_wall()));
    auto flags = [&] {
        std::map<int, std::set<bool>> ta; // group code -> TA seen
        std::set<int> pty;
        for (const RdsGroup& g : air.next(200)) {
            pty.insert(g.block[1] >> 5 & 0x1F);
            const int code = group_code(g);
            if (code == 0 || code == 1 || code == 31) ta[code].insert(g.block[1] & 0x0010);
            // 15B repeats block B in block D.
            if (code == 31) {
                EXPECT_EQ(g.block[3], g.block[1]);
            }
            EXPECT_NE(code, kGroup14A) << "a station that names no other network sends no 14A";
        }
        return std::pair{ta, pty};
    };
    auto [ta, pty] = flags();
    EXPECT_EQ(ta.size(), 3u) << "0A, 0B and 15B";
    for (const auto& [code, seen] : ta) EXPECT_EQ(seen, (std::set<bool>{false})) << code;
    EXPECT_EQ(pty, (std::set<int>{3}));
    air.source->set_ta(true);
    air.source->set_pty(31);
    std::tie(ta, pty) = flags();
    for (const auto& [code, seen] : ta) EXPECT_EQ(seen, (std::set<bool>{true})) << code;
    EXPECT_EQ(pty, (std::set<int>{31}));
}

TEST(OtherNetworks, AReplayedStationTakesTheTaAndPtySetForIt) {
    // 0A with TA clear, 2A with its text flag (the same bit) set, 15B, and a 0A whose block B
    // came in error.
    auto groups = std::make_shared<std::vector<RdsGroup>>(std::vector<RdsGroup>{
        {{0x8201, 0x0408, 0xE0CD, 0x4E50}, {0, 0, 0, 0}},
        {{0x8201, 0x2410, 0x4142, 0x4344}, {0, 0, 0, 0}},
        {{0x8201, 0xF808, 0x8201, 0xF808}, {0, 0, 0, 0}},
        {{0x8201, 0x0408, 0xE0CD, 0x4E50}, {0, 3, 0, 0}},
    });
    auto source = make_replayed_rds(groups);
    std::vector<RdsGroup> before;
    for (int i = 0; i < 4; ++i) before.push_back(source->next(0));
    EXPECT_EQ(before[0].block[1], 0x0408) << "as recorded until told otherwise";
    source->set_ta(true);
    source->set_pty(31);
    std::vector<std::uint16_t> b;
    for (int i = 0; i < 4; ++i) b.push_back(source->next(0).block[1]);
    EXPECT_EQ(b[0], 0x0408 | 0x0010 | 31 << 5);
    EXPECT_EQ(b[1], (0x2410 & ~0x03E0) | 31 << 5) << "the text flag of 2A is not TA";
    EXPECT_EQ(b[2], (0xF808 & ~0x03E0) | 0x0010 | 31 << 5);
    EXPECT_EQ(b[3], 0x0408) << "a block B in error is left as it came";
}

// The whole tuner, driven by its control channel: the tuned station names 103.7, whose TA and
// programme type the commands set.
class TrafficCommands : public ::testing::Test {
  protected:
    TrafficCommands() : model(options(), clock), server(model, dir.str(), "traffic") {
        mcu_command(model, proto::STM32_ANT_ON);
        receiver(si47::SET_PROPERTY, {0, 0x15, 0x02, 0xAA, 0x01}); // RDS on, thresholds 2
    }
    static TunerOptions options() {
        Station home = naming_station();
        home.eon = {10370};
        Station other;
        other.freq = 10370;
        other.pi = 0xB077;
        other.ps = "OTHER 77";
        other.rt = {"Other"};
        other.tp = true;
        TunerOptions o;
        o.band = {home, other};
        return o;
    }
    std::array<std::uint8_t, 16> receiver(std::uint8_t cmd,
                                          std::initializer_list<std::uint8_t> args = {}) {
        return receiver_command(model, cmd, args);
    }
    void tune(std::uint16_t f) {
        receiver(si47::FM_TUNE_FREQ, {0, std::uint8_t(f >> 8), std::uint8_t(f & 0xFF), 0});
        clock.advance(100ms);
    }
    // The groups received over `time`, as (block B, block C, block D).
    std::vector<std::array<std::uint16_t, 3>> listen(std::chrono::milliseconds time) {
        std::vector<std::array<std::uint16_t, 3>> out;
        for (auto t = 0ms; t < time; t += 500ms) {
            clock.advance(500ms);
            while (model.rds_fifo_used() > 0) {
                const auto answer = receiver(si47::FM_RDS_STATUS, {si47::RDS_INTACK});
                const si47::RdsStatusView g(answer.data());
                out.push_back({g.block(1), g.block(2), g.block(3)});
            }
        }
        return out;
    }

    test::TempDir dir;
    base::ManualClock clock;
    TunerModel model;
    BusServer server;
};

TEST_F(TrafficCommands, TaAndPtyAreAnsweredAndRefusedAsUsageSays) {
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"ta 10370 1", "ok"},
        {"ta 10370 0", "ok"},
        {"pty 10370 31", "ok"},
        {"pty 9420 0", "ok"},
        {"ta 10000 1", "error no station on 10000"},
        {"pty 10000 1", "error no station on 10000"},
        {"ta 10370 2", "error usage: ta FREQ 0|1 (10 kHz units)"},
        {"ta 10370", "error usage: ta FREQ 0|1 (10 kHz units)"},
        {"ta 103.7 1", "error usage: ta FREQ 0|1 (10 kHz units)"},
        {"ta 10370 1 more", "error usage: ta FREQ 0|1 (10 kHz units)"},
        {"pty 10370 32", "error usage: pty FREQ N (10 kHz units, 0..31)"},
        {"pty 10370 -1", "error usage: pty FREQ N (10 kHz units, 0..31)"},
    };
    for (const auto& c : cases) EXPECT_EQ(server.control(c.line), c.answer) << c.line;
}

TEST_F(TrafficCommands, TheNamingStationTellsOfTheOtherNetworksTaAndTheOtherSendsItItself) {
    tune(9420);
    listen(2s);
    ASSERT_EQ(server.control("ta 10370 1"), "ok");
    ASSERT_EQ(server.control("pty 10370 10"), "ok");
    int bursts = 0;
    std::set<int> v13;
    for (const auto& [b, c, d] : listen(4s)) {
        if (b >> 11 == kGroup14B && d == 0xB077) {
            ++bursts;
            EXPECT_TRUE(b & 0x0008);
        }
        if (b >> 11 == kGroup14A && (b & 0x0F) == 13 && d == 0xB077) v13.insert(c);
    }
    EXPECT_EQ(bursts, 8);
    // The 14A groups say so too, with the new programme type.
    for (const auto& [b, c, d] : listen(10s))
        if (b >> 11 == kGroup14A && (b & 0x0F) == 13 && d == 0xB077) v13.insert(c);
    EXPECT_EQ(v13, (std::set<int>{10 << 11 | 1}));
    tune(10370);
    std::set<int> ta, pty;
    for (const auto& [b, c, d] : listen(2s)) {
        pty.insert(b >> 5 & 0x1F);
        if (b >> 11 == 0 || b >> 11 == 1 || b >> 11 == 31) ta.insert(b & 0x0010);
    }
    EXPECT_EQ(ta, (std::set<int>{0x0010}));
    EXPECT_EQ(pty, (std::set<int>{10}));
}

} // namespace
} // namespace kv::sim
