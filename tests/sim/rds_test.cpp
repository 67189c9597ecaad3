// SPDX-License-Identifier: MIT
// The emulated receiver's RDS: what goes on air, what reaches the FIFO, and when it interrupts.

#include "proto/si47xx.h"
#include "sim/tuner_model.h"
#include "tests/sim/receiver_reports.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace kv::sim {
namespace {

using namespace std::chrono_literals;
using namespace kv::si47;

// Its members are public because texts_on_air(), a free function, uses the model and pop(). Time
// moves only when a test advances the clock, so the group counts do not depend on the machine's
// speed.
class RdsOnAir : public ::testing::Test {
  public:
    // TEST_F builds the fixture without arguments and so gets the default band. The antenna is
    // switched on here, ahead of the commands that the tests send.
    explicit RdsOnAir(Band band = default_band())
        : model(TunerOptions{std::move(band), {}, 1}, clock) {
        mcu_command(model, proto::STM32_ANT_ON);
    }
    std::array<std::uint8_t, 16> cmd(std::uint8_t c,
                                     std::initializer_list<std::uint8_t> args = {}) {
        return receiver_command(model, c, args);
    }
    // A zero byte, then the property's number and its value, both high byte first.
    void set_property(std::uint16_t id, std::uint16_t v) {
        cmd(SET_PROPERTY, {0, std::uint8_t(id >> 8), std::uint8_t(id & 0xFF), std::uint8_t(v >> 8),
                           std::uint8_t(v & 0xFF)});
    }
    // The frequency is in 10 kHz units, high byte first: 9030 is 0x2346. The 60 ms cover the
    // tuning, so the times in the tests count from a receiver that has settled on the station.
    void tune(int f) {
        cmd(FM_TUNE_FREQ, {0, std::uint8_t(f >> 8), std::uint8_t(f & 0xFF), 0});
        clock.advance(60ms);
    }
    // The driver's RDS set-up.
    void rds_on(std::uint16_t config = rds_config(2, 2, 2, 2, true)) {
        // The configuration goes last, since it is what turns RDS on; by then the interrupt source
        // and its count of 8 groups are set.
        set_property(FM_RDS_INT_SOURCE, 1);
        set_property(FM_RDS_INT_FIFO_COUNT, 8);
        set_property(FM_RDS_CONFIG, config);
    }
    // Pops one group: blocks A..D and the error byte.
    std::array<std::uint8_t, 16> pop() { return cmd(FM_RDS_STATUS, {RDS_INTACK}); }
    // `b` runs from 0 for block A to 3 for block D.
    std::uint16_t block(const std::array<std::uint8_t, 16>& r, int b) {
        return RdsStatusView(r.data()).block(b);
    }
    // Pops every group there is and returns the group codes seen (type << 1 | version B).
    std::vector<int> drain() {
        // No group comes in while the clock stands still, so popping one at a time reaches an
        // empty FIFO.
        std::vector<int> types;
        while (model.rds_fifo_used() > 0) types.push_back(RdsStatusView(pop().data()).group_code());
        return types;
    }

    base::ManualClock clock;
    TunerModel model;
};

TEST_F(RdsOnAir, NothingWithoutRdsEnabledOrOffStation) {
    tune(9030);
    clock.advance(2s);
    EXPECT_EQ(model.rds_fifo_used(), 0u); // RDSEN is off at power-up
    rds_on();
    // RDS is on by now, so the empty FIFO below can only come from the missing station.
    tune(10000); // no station there
    clock.advance(2s);
    EXPECT_EQ(model.rds_fifo_used(), 0u);
}

TEST_F(RdsOnAir, ElevenGroupsASecondIntoAFifoOf25ThatTuningEmpties) {
    rds_on();
    tune(9030);
    clock.advance(1s);
    // An RDS group is 104 bits at 1187.5 bits a second, 87.6 ms, which makes 11.4 groups a second.
    EXPECT_NEAR(static_cast<double>(model.rds_fifo_used()), 11.4, 1.0);
    clock.advance(3s);
    // Four seconds bring about 45 groups, so the FIFO is full and the surplus is reported as lost.
    EXPECT_EQ(model.rds_fifo_used(), 25u);
    EXPECT_EQ(cmd(FM_RDS_STATUS, {RDS_STATUSONLY})[2] & RDS_GRPLOST, RDS_GRPLOST);
    tune(10150);
    EXPECT_EQ(model.rds_fifo_used(), 0u);
    // Lets groups gather again, so that the seek has something to empty.
    clock.advance(500ms);
    EXPECT_GT(model.rds_fifo_used(), 0u);
    cmd(FM_SEEK_START, {SEEK_UP | SEEK_WRAP});
    EXPECT_EQ(model.rds_fifo_used(), 0u);
}

TEST_F(RdsOnAir, InterruptOnceTheFifoHoldsTheSetCountAndIntackPopsOneGroup) {
    rds_on();
    tune(9030);
    // 600 / 87.6 is 6.8, so six groups are complete, two short of the eight that interrupt.
    clock.advance(600ms); // 6 groups
    EXPECT_EQ(cmd(GET_INT_STATUS)[0] & STATUS_RDSINT, 0);
    // 800 / 87.6 is 9.1, which makes nine groups and passes the count.
    clock.advance(200ms); // 9 groups
    EXPECT_EQ(cmd(GET_INT_STATUS)[0] & STATUS_RDSINT, STATUS_RDSINT);
    std::size_t before = model.rds_fifo_used();
    // RDS_STATUSONLY wins over RDS_INTACK: the group is shown and stays in the FIFO. The
    // comparison of block A further down relies on the pop then returning that group.
    auto only = cmd(FM_RDS_STATUS, {RDS_STATUSONLY | RDS_INTACK});
    EXPECT_EQ(model.rds_fifo_used(), before);
    auto r = pop();
    EXPECT_EQ(model.rds_fifo_used(), before - 1);
    EXPECT_EQ(RdsStatusView(r.data()).fifo_used(), before - 1); // groups left
    EXPECT_EQ(block(r, 0), 0xD3B2);                             // the station's PI
    EXPECT_EQ(block(only, 0), block(r, 0));
    cmd(FM_RDS_STATUS, {RDS_MTFIFO});
    EXPECT_EQ(model.rds_fifo_used(), 0u);
}

TEST_F(RdsOnAir, TheInterruptIsLatchedUntilAcknowledgedAndRaisedAgainByTheNextGroup) {
    rds_on(); // interrupt at 8 groups
    tune(9030);
    clock.advance(800ms); // 9 groups
    ASSERT_EQ(cmd(GET_INT_STATUS)[0] & STATUS_RDSINT, STATUS_RDSINT);
    // A read that neither acknowledges nor takes a group leaves both as they were.
    auto peek = cmd(FM_RDS_STATUS, {RDS_STATUSONLY});
    EXPECT_EQ(peek[0] & STATUS_RDSINT, STATUS_RDSINT);
    EXPECT_EQ(peek[1] & RDS_RECV, RDS_RECV);
    // Acknowledged with 8 still in the FIFO: quiet until the next group comes in.
    auto r = pop();
    // Nine groups less the one popped. Eight still meets the set count, so the quiet that follows
    // shows that the interrupt is raised by a group coming in and not by the level of the FIFO.
    EXPECT_EQ(r[3], 8);
    EXPECT_EQ(r[0] & STATUS_RDSINT, 0);
    EXPECT_EQ(cmd(GET_INT_STATUS)[0] & STATUS_RDSINT, 0);
    // Just over one group time of 87.6 ms, so exactly one group comes in: 888 ms make ten groups
    // since tuning, and nine are in the FIFO.
    clock.advance(88ms);
    EXPECT_EQ(cmd(GET_INT_STATUS)[0] & STATUS_RDSINT, STATUS_RDSINT);
    // Raised, it stays raised when the count it was raised for no longer holds...
    set_property(FM_RDS_INT_FIFO_COUNT, 20);
    // Nine groups are now below the new count of 20, yet the latch holds until it is acknowledged.
    EXPECT_EQ(cmd(GET_INT_STATUS)[0] & STATUS_RDSINT, STATUS_RDSINT);
    // ...and once acknowledged, a group under the count does not raise it.
    pop();
    // The pop left eight and this adds one; nine is under 20, so nothing is raised.
    clock.advance(88ms);
    EXPECT_EQ(cmd(GET_INT_STATUS)[0] & STATUS_RDSINT, 0);
}

TEST_F(RdsOnAir, FifoUsedIsTheNumberOfGroupsLeftAfterTheRead) {
    rds_on();
    tune(9030);
    clock.advance(800ms);
    // The four combinations of the two flags. A group is taken only by RDS_INTACK without
    // RDS_STATUSONLY.
    const struct {
        std::uint8_t arg1;
        int taken;
    } reads[] = {{RDS_STATUSONLY, 0}, {0, 0}, {RDS_STATUSONLY | RDS_INTACK, 0}, {RDS_INTACK, 1}};
    for (const auto& read : reads) {
        // Read afresh for each case, since the last one takes a group.
        const std::size_t before = model.rds_fifo_used();
        ASSERT_GT(before, 1u);
        EXPECT_EQ(cmd(FM_RDS_STATUS, {read.arg1})[3], before - read.taken) << int(read.arg1);
        EXPECT_EQ(model.rds_fifo_used(), before - read.taken) << int(read.arg1);
    }
    while (model.rds_fifo_used() > 0) pop();
    // The count stays at 0 when a read finds nothing to take, and does not wrap round below it.
    EXPECT_EQ(pop()[3], 0); // an empty FIFO
}

TEST_F(RdsOnAir, TheMixHoldsNamesTextsAndOtherGroups) {
    // Thresholds of 3 let through blocks of any error level, so the counts show the mix as it is
    // sent.
    rds_on(rds_config(3, 3, 3, 3, true));
    tune(8790);
    std::map<int, int> per_type;
    // Emptied every second, at some 11 or 12 groups, the FIFO stays clear of its limit of 25 and
    // no group is missing from the counts.
    for (int s = 0; s < 60; ++s) {
        clock.advance(1s);
        for (int t : drain()) ++per_type[t];
    }
    // About four 0A and four 2A a second, and the other types.
    EXPECT_NEAR(per_type[0 << 1], 4 * 60 * 1.04, 30);
    EXPECT_NEAR(per_type[2 << 1], 4 * 60 * 1.04, 30);
    // No 2B: the text goes out in 2A alone, as a station sends it in one version.
    EXPECT_EQ(per_type[2 << 1 | 1], 0);
    // Codes are type << 1 with the version in the low bit, so 15 << 1 | 1 is 15B. A type that
    // never came reads as 0 from the map and fails.
    for (int t :
         {0 << 1 | 1, 1 << 1, 3 << 1, 4 << 1, 8 << 1, 10 << 1, 12 << 1, 14 << 1, 15 << 1 | 1})
        EXPECT_GT(per_type[t], 0) << "type " << (t >> 1) << (t & 1 ? 'B' : 'A');
}

// Reassembles the radio texts of 2A groups popped over `seconds`: (A/B flag, text up to 0x0D).
std::set<std::pair<int, std::string>> texts_on_air(RdsOnAir& t, base::ManualClock& clock,
                                                   int seconds) {
    std::set<std::pair<int, std::string>> seen;
    // Sixteen segments of four characters make up the 64 of a radio text. They are not cleared
    // when the flag toggles, so the result may also hold texts made of old and new segments;
    // callers look for the texts they expect and do not compare the whole set.
    std::string segs[16];
    for (int s = 0; s < seconds * 10; ++s) {
        // A step of 100 ms brings one or two groups, so the FIFO cannot overflow between reads.
        clock.advance(100ms);
        (void)s;
        while (t.model.rds_fifo_used() > 0) {
            auto r = t.pop();
            RdsStatusView g(r.data());
            if (g.group_code() != GROUP_2A) continue;
            // A 2A group carries four characters, two in block C and two in block D.
            segs[g.rt_segment()] = {g.block_char_high(BLOCK_C), g.block_char_low(BLOCK_C),
                                    g.block_char_high(BLOCK_D), g.block_char_low(BLOCK_D)};
            std::string whole;
            for (auto& x : segs) whole += x;
            auto end = whole.find('\r');
            if (end != std::string::npos && whole.find(std::string(4, '\0')) > end)
                seen.insert({g.text_ab() ? 1 : 0, whole.substr(0, end)});
        }
    }
    return seen;
}

// A receiver that takes the name from 0A groups in order (as the window's does) must see the
// segments of 0A follow each other, whatever 0B groups go between them; a station without radio
// text sends the most 0B groups.
TEST(RdsGenerated, TheNameSegmentsOf0AFollowInOrderBetween0BGroups) {
    for (const bool with_text : {false, true}) {
        SCOPED_TRACE(with_text ? "with a radio text" : "without radio text");
        Station station;
        station.freq = 9420;
        station.pi = 0xD3A1;
        station.ps = "NAMEONLY";
        if (with_text) station.rt = {"A text"};
        auto rds = make_generated_rds(station);
        ASSERT_NE(rds, nullptr);
        // -1 stands for no 0A group seen yet, since the first one may start at any segment.
        int previous = -1, names = 0, names_b = 0;
        // The source is asked directly for the group due at each moment, without a tuner or clock;
        // 400 groups are about 35 s on air.
        for (int i = 0; i < 400; ++i) {
            const RdsGroup g = rds->next(i * kRdsGroupSeconds);
            // The top five bits of block B are the group type and, lowest, its version.
            const int code = g.block[1] >> 11;
            if (code == GROUP_0B) ++names_b;
            if (code != GROUP_0A) continue;
            // The low two bits of block B number the name segment, 0 to 3, and 3 is followed by 0.
            // 0B groups have been skipped by now and do not touch `previous`.
            const int seg = g.block[1] & 3;
            if (previous >= 0) {
                EXPECT_EQ(seg, (previous + 1) % 4) << "0A group " << names;
            }
            previous = seg;
            ++names;
        }
        // Without a minimum, a mix with hardly any 0A groups would pass with next to nothing
        // compared.
        EXPECT_GT(names, 40);
        EXPECT_GT(names_b, 0) << "the mix is meant to hold 0B groups too";
    }
}

TEST_F(RdsOnAir, AStationWithSeveralTextsChangesTextAndTogglesTheFlag) {
    model.set_rds_text_seconds(5);
    rds_on();
    tune(8790);
    // Twelve seconds at five per text put both of the station's texts on air, each under its own
    // value of the flag.
    auto seen = texts_on_air(*this, clock, 12);
    EXPECT_TRUE(seen.count({0, "Roadelle FM - music for the road"}));
    EXPECT_TRUE(seen.count({1, "Traffic news every half hour"}));
}

TEST_F(RdsOnAir, ATextTimeShorterThanAGroupChangesTheTextWithEveryGroup) {
    // 10 ms is well under the 87.6 ms of a group, so the text is due to change before each new
    // group.
    model.set_rds_text_seconds(0.01);
    rds_on();
    tune(8790);
    clock.advance(1s);
    std::vector<int> flags;
    while (model.rds_fifo_used() > 0) {
        std::uint16_t b = block(pop(), 1);
        // 4 is 2 << 1, a 2A group. Bit 4 of its block B is the text's A/B flag.
        if ((b >> 11) == 4) flags.push_back((b >> 4) & 1);
    }
    ASSERT_GE(flags.size(), 2u);
    EXPECT_NE(std::count(flags.begin(), flags.end(), 0), 0);
    EXPECT_NE(std::count(flags.begin(), flags.end(), 1), 0);
}

TEST_F(RdsOnAir, BlocksInErrorAreHeldBackByTheThresholds) {
    model.set_rds_error_rate(0.3);
    rds_on(rds_config(2, 2, 2, 2, true)); // uncorrectable blocks are left out
    tune(9030);
    int groups = 0;
    for (int s = 0; s < 20; ++s) {
        clock.advance(1s);
        while (model.rds_fifo_used() > 0) {
            auto r = pop();
            ++groups;
            for (int b = 0; b < 4; ++b)
                EXPECT_LE(RdsStatusView(r.data()).block_errors(b), BLE_CORRECTED_3_5);
        }
    }
    // About (1 - 0.3/3)^4 of the groups pass.
    EXPECT_NEAR(groups / (20 * 11.4), 0.656, 0.1);

    // The loop above left the FIFO empty and the clock has not moved since, so what is popped next
    // came in under the new thresholds.
    rds_on(rds_config(0, 0, 0, 0, true)); // only clean groups
    clock.advance(2s);
    while (model.rds_fifo_used() > 0) {
        auto r = pop();
        for (int b = 0; b < 4; ++b) EXPECT_EQ(RdsStatusView(r.data()).block_errors(b), BLE_NONE);
    }

    model.set_rds_error_rate(1.0);
    // Starts from an empty FIFO, so a group found afterwards would have to be one that came in at
    // the full error rate.
    cmd(FM_RDS_STATUS, {RDS_MTFIFO});
    clock.advance(2s);
    EXPECT_EQ(model.rds_fifo_used(), 0u);
}

// A minute of one station's groups, each on a tuner of its own from time 0: every group is let
// through (thresholds 3), so two runs pair up group for group.
class RdsErrors : public ::testing::Test {
  protected:
    // The clock and tuner are local, so runs share no state and differ only by the seed and the
    // rate passed in.
    std::vector<std::array<std::uint8_t, 16>> receive(std::uint32_t seed, double rate) {
        base::ManualClock clock;
        TunerOptions options;
        options.seed = seed;
        TunerModel model(options, clock);
        model.set_rds_error_rate(rate);
        // Bytes are laid down from byte 1 of the report. The 16 bytes returned start at byte 2 of
        // the answer, so level() and block() index the receiver's own response.
        auto send = [&](std::initializer_list<std::uint8_t> bytes) {
            proto::Report r{};
            std::size_t i = 1;
            for (auto b : bytes) r[i++] = b;
            std::array<std::uint8_t, 16> resp{};
            std::copy_n(model.handle(r)->begin() + 2, 16, resp.begin());
            return resp;
        };
        send({proto::STM32_ANT_ON});
        // 0xFF01 holds the four thresholds of 3 in its high byte and the RDS enable in its lowest
        // bit.
        send({0x36, SET_PROPERTY, 0, 0x15, 0x02, 0xFF, 0x01});
        send({0x36, FM_TUNE_FREQ, 0, 0x22, 0x56, 0}); // 8790, two radio texts
        std::vector<std::array<std::uint8_t, 16>> groups;
        // Reading once a second keeps the FIFO from overflowing, which would drop groups and break
        // the pairing of two runs.
        for (int s = 0; s < 60; ++s) {
            clock.advance(1s);
            while (model.rds_fifo_used() > 0) groups.push_back(send({0x36, FM_RDS_STATUS, 1}));
        }
        return groups;
    }
    static int level(const std::array<std::uint8_t, 16>& r, int b) {
        // Byte 12 packs four levels of two bits with block A on top: the shift is 6 for block A
        // and 0 for block D.
        return (r[12] >> (6 - 2 * b)) & 3;
    }
    static std::uint16_t block(const std::array<std::uint8_t, 16>& r, int b) {
        // The blocks start at byte 4, high byte first, so block D is in bytes 10 and 11.
        return static_cast<std::uint16_t>(r[4 + 2 * b] << 8 | r[5 + 2 * b]);
    }
};

TEST_F(RdsErrors, CorrectedBlocksAreNowAndThenCorrectedWrongly) {
    auto clean = receive(1, 0.0);
    auto noisy = receive(1, 0.3);
    // The loop pairs groups by index, so the two runs must have let through the same number.
    ASSERT_EQ(clean.size(), noisy.size());
    int corrected = 0, wrong = 0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        for (int b = 0; b < 4; ++b) {
            const int e = level(noisy[i], b);
            // XOR leaves a 1 for each bit that the noisy run got wrong. Blocks at level 3 are not
            // judged below, as they are uncorrectable and may hold anything.
            const std::uint16_t diff = block(clean[i], b) ^ block(noisy[i], b);
            if (e == 0) {
                EXPECT_EQ(diff, 0) << "group " << i << " block " << b;
            }
            if (e == 1 || e == 2) {
                ++corrected;
                if (diff) ++wrong;
                // diff & (diff - 1) clears the lowest set bit, so it is 0 when just one bit is
                // set: 0x0010 & 0x000F is 0.
                EXPECT_TRUE(diff == 0 || (diff & (diff - 1)) == 0) << "one bit off: " << diff;
            }
        }
    }
    // About a quarter of the corrected blocks, never all of them.
    EXPECT_GT(corrected, 200);
    EXPECT_NEAR(static_cast<double>(wrong) / corrected, 0.25, 0.08);
}

TEST_F(RdsErrors, TheSameSeedGivesTheSameErrors) {
    auto first = receive(7, 0.3);
    EXPECT_EQ(receive(7, 0.3), first);
    // Another seed must give other errors; otherwise a tuner that ignored its seed would pass the
    // check above.
    EXPECT_NE(receive(8, 0.3), first);
}

TEST(RdsReplay, ACaptureIsReplayedInOrderAndInALoopWithItsErrors) {
    kv::test::TempDir dir;
    // Three groups among five lines: the header and the line that is not a group have to be
    // skipped, and the dashes are a block that was not received.
    std::ofstream(dir.file("cap.spy")) << "<recorder=\"RDS Spy\">\n"
                                          "1111 0448 E0CD 4142 @2019/05/04 15:08:15.04\n"
                                          "1111 ---- E0CD 4344 @2019/05/04 15:08:15.14\n"
                                          "not a group\n"
                                          "1111 0449 E0CD 4546 @2019/05/04 15:08:15.24\n";
    std::ofstream(dir.file("band.ini")) << "[9030]\nrds = cap.spy\n";
    auto band = load_band_file(dir.file("band.ini"));
    ASSERT_TRUE(band.band) << band.error;
    base::ManualClock clock;
    TunerModel model(TunerOptions{*band.band, {}, 1}, clock);
    // Returns the whole report, unlike the helper in RdsErrors, so the view below has to add the
    // offset of the receiver's response.
    auto send = [&](std::initializer_list<std::uint8_t> bytes) {
        proto::Report r{};
        std::size_t i = 1;
        for (auto b : bytes) r[i++] = b;
        return *model.handle(r);
    };
    send({proto::STM32_ANT_ON});
    // The group with the missing block passes only under a threshold of 3.
    const std::uint16_t every_group = rds_config(3, 3, 3, 3, true);
    send({0x36, SET_PROPERTY, 0, high_byte(FM_RDS_CONFIG), low_byte(FM_RDS_CONFIG),
          high_byte(every_group), low_byte(every_group)});
    send({0x36, FM_TUNE_FREQ, 0, 0x23, 0x46, 0});
    // After 60 ms for tuning, 7 * 88 = 616 ms hold seven groups of 87.6 ms, enough to go round the
    // three captured ones twice and start again.
    clock.advance(60ms + 7 * 88ms);
    std::vector<std::pair<std::uint16_t, int>> got; // block B, its error level
    while (model.rds_fifo_used() > 0) {
        auto r = send({0x36, FM_RDS_STATUS, RDS_INTACK});
        RdsStatusView g(r.data() + proto::kPassRespOffset);
        got.emplace_back(g.block(BLOCK_B), g.block_errors(BLOCK_B));
    }
    // The missing block reads as 0x0000 at level 3. The seventh entry is the first group again, on
    // its third time round.
    std::vector<std::pair<std::uint16_t, int>> want = {
        {0x0448, 0}, {0x0000, 3}, {0x0449, 0}, {0x0448, 0}, {0x0000, 3}, {0x0449, 0}, {0x0448, 0}};
    EXPECT_EQ(got, want);
}

TEST(RdsReplay, ParsesTheRecordedCapturesWhole) {
    for (const char* f : {"nl-8201-clean.spy", "de-d6f1-errors.spy", "ru-7734-scrolling-ps.spy"}) {
        std::string error;
        auto groups = read_rds_spy_log(std::string(KV_RDS_CAPTURES) + "/" + f, &error);
        ASSERT_TRUE(groups) << error;
        std::ifstream in(std::string(KV_RDS_CAPTURES) + "/" + f);
        std::string line;
        std::size_t lines = 0;
        // An independent count of the group lines: those with an '@' that do not start with '<'.
        // An empty line has no '@', so its first character is not looked at.
        while (std::getline(in, line))
            lines += line.find('@') != std::string::npos && line[0] != '<';
        EXPECT_EQ(groups->size(), lines) << f;
    }
}

} // namespace
} // namespace kv::sim
