// The emulated receiver's RDS: what goes on air, what reaches the FIFO, and when it interrupts.

#include "proto/si47xx.h"
#include "sim/tuner_model.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace kv::sim {
namespace {

using namespace std::chrono_literals;
using namespace kv::si47;

class RdsOnAir : public ::testing::Test {
  public:
    explicit RdsOnAir(Band band = default_band())
        : model(TunerOptions{std::move(band), {}, 1}, clock) {
        proto::Report on{};
        on[1] = proto::STM32_ANT_ON;
        model.handle(on);
    }
    std::array<std::uint8_t, 16> cmd(std::uint8_t c,
                                     std::initializer_list<std::uint8_t> args = {}) {
        proto::Report r{};
        r[1] = 0x36;
        r[2] = c;
        std::size_t i = 3;
        for (auto a : args) r[i++] = a;
        auto reply = *model.handle(r);
        std::array<std::uint8_t, 16> resp{};
        std::copy_n(reply.begin() + 2, 16, resp.begin());
        return resp;
    }
    void set_property(std::uint16_t id, std::uint16_t v) {
        cmd(SET_PROPERTY, {0, std::uint8_t(id >> 8), std::uint8_t(id & 0xFF), std::uint8_t(v >> 8),
                           std::uint8_t(v & 0xFF)});
    }
    void tune(int f) {
        cmd(FM_TUNE_FREQ, {0, std::uint8_t(f >> 8), std::uint8_t(f & 0xFF), 0});
        clock.advance(60ms);
    }
    // The driver's RDS set-up.
    void rds_on(std::uint16_t config = 0xAA01) {
        set_property(FM_RDS_INT_SOURCE, 1);
        set_property(FM_RDS_INT_FIFO_COUNT, 8);
        set_property(FM_RDS_CONFIG, config);
    }
    // Pops one group: blocks A..D and the error byte.
    std::array<std::uint8_t, 16> pop() { return cmd(FM_RDS_STATUS, {RDS_INTACK}); }
    std::uint16_t block(const std::array<std::uint8_t, 16>& r, int b) {
        return static_cast<std::uint16_t>(r[4 + 2 * b] << 8 | r[5 + 2 * b]);
    }
    // Pops every group there is and returns the group-type codes seen (type << 1 | version B).
    std::vector<int> drain() {
        std::vector<int> types;
        while (model.rds_fifo_used() > 0) types.push_back(block(pop(), 1) >> 11);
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
    tune(10000); // no station there
    clock.advance(2s);
    EXPECT_EQ(model.rds_fifo_used(), 0u);
}

TEST_F(RdsOnAir, ElevenGroupsASecondIntoAFifoOf25ThatTuningEmpties) {
    rds_on();
    tune(9030);
    clock.advance(1s);
    EXPECT_NEAR(static_cast<double>(model.rds_fifo_used()), 11.4, 1.0);
    clock.advance(3s);
    EXPECT_EQ(model.rds_fifo_used(), 25u);
    EXPECT_EQ(cmd(FM_RDS_STATUS, {RDS_STATUSONLY})[2] & RDS_GRPLOST, RDS_GRPLOST);
    tune(10150);
    EXPECT_EQ(model.rds_fifo_used(), 0u);
    clock.advance(500ms);
    EXPECT_GT(model.rds_fifo_used(), 0u);
    cmd(FM_SEEK_START, {SEEK_UP | SEEK_WRAP});
    EXPECT_EQ(model.rds_fifo_used(), 0u);
}

TEST_F(RdsOnAir, InterruptOnceTheFifoHoldsTheSetCountAndIntackPopsOneGroup) {
    rds_on();
    tune(9030);
    clock.advance(600ms); // 6 groups
    EXPECT_EQ(cmd(GET_INT_STATUS)[0] & STATUS_RDSINT, 0);
    clock.advance(200ms); // 9 groups
    EXPECT_EQ(cmd(GET_INT_STATUS)[0] & STATUS_RDSINT, STATUS_RDSINT);
    std::size_t before = model.rds_fifo_used();
    auto only = cmd(FM_RDS_STATUS, {RDS_STATUSONLY | RDS_INTACK});
    EXPECT_EQ(model.rds_fifo_used(), before);
    auto r = pop();
    EXPECT_EQ(model.rds_fifo_used(), before - 1);
    EXPECT_EQ(r[3], before - 1);    // RDSFIFOUSED: groups left
    EXPECT_EQ(block(r, 0), 0xD3B2); // the station's PI
    EXPECT_EQ(block(only, 0), block(r, 0));
    cmd(FM_RDS_STATUS, {RDS_MTFIFO});
    EXPECT_EQ(model.rds_fifo_used(), 0u);
}

TEST_F(RdsOnAir, TheMixHoldsNamesTextsAndOtherGroups) {
    rds_on(0xFF01);
    tune(8790);
    std::map<int, int> per_type;
    for (int s = 0; s < 60; ++s) {
        clock.advance(1s);
        for (int t : drain()) ++per_type[t];
    }
    // About four 0A and four 2A a second, and the other types.
    EXPECT_NEAR(per_type[0 << 1], 4 * 60 * 1.04, 30);
    EXPECT_NEAR(per_type[2 << 1], 4 * 60 * 1.04, 30);
    for (int t : {0 << 1 | 1, 1 << 1, 2 << 1 | 1, 3 << 1, 4 << 1, 8 << 1, 10 << 1, 14 << 1})
        EXPECT_GT(per_type[t], 0) << "type " << (t >> 1) << (t & 1 ? 'B' : 'A');
}

// Reassembles the radio texts of 2A groups popped over `seconds`: (A/B flag, text up to 0x0D).
std::set<std::pair<int, std::string>> texts_on_air(RdsOnAir& t, base::ManualClock& clock,
                                                   int seconds) {
    std::set<std::pair<int, std::string>> seen;
    std::string segs[16];
    for (int s = 0; s < seconds * 10; ++s) {
        clock.advance(100ms);
        (void)s;
        while (t.model.rds_fifo_used() > 0) {
            auto r = t.pop();
            std::uint16_t b = t.block(r, 1);
            if ((b >> 11) != 4) continue;
            int seg = b & 0xF;
            segs[seg] = {char(r[8]), char(r[9]), char(r[10]), char(r[11])};
            std::string whole;
            for (auto& x : segs) whole += x;
            auto end = whole.find('\r');
            if (end != std::string::npos && whole.find(std::string(4, '\0')) > end)
                seen.insert({(b >> 4) & 1, whole.substr(0, end)});
        }
    }
    return seen;
}

TEST_F(RdsOnAir, AStationWithSeveralTextsChangesTextAndTogglesTheFlag) {
    model.set_rds_text_seconds(5);
    rds_on();
    tune(8790);
    auto seen = texts_on_air(*this, clock, 12);
    EXPECT_TRUE(seen.count({0, "Roadelle FM - music for the road"}));
    EXPECT_TRUE(seen.count({1, "Traffic news every half hour"}));
}

TEST_F(RdsOnAir, BlocksInErrorAreHeldBackByTheThresholds) {
    model.set_rds_error_rate(0.3);
    rds_on(0xAA01); // thresholds 2: uncorrectable blocks are left out
    tune(9030);
    int groups = 0;
    for (int s = 0; s < 20; ++s) {
        clock.advance(1s);
        while (model.rds_fifo_used() > 0) {
            auto r = pop();
            ++groups;
            for (int b = 0; b < 4; ++b) EXPECT_LE((r[12] >> (6 - 2 * b)) & 3, 2);
        }
    }
    // About (1 - 0.3/3)^4 of the groups pass.
    EXPECT_NEAR(groups / (20 * 11.4), 0.656, 0.1);

    rds_on(0x0001); // thresholds 0: only clean groups
    clock.advance(2s);
    while (model.rds_fifo_used() > 0) EXPECT_EQ(pop()[12], 0);

    model.set_rds_error_rate(1.0);
    cmd(FM_RDS_STATUS, {RDS_MTFIFO});
    clock.advance(2s);
    EXPECT_EQ(model.rds_fifo_used(), 0u);
}

TEST(RdsReplay, ACaptureIsReplayedInOrderAndInALoopWithItsErrors) {
    kv::test::TempDir dir;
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
    auto send = [&](std::initializer_list<std::uint8_t> bytes) {
        proto::Report r{};
        std::size_t i = 1;
        for (auto b : bytes) r[i++] = b;
        return *model.handle(r);
    };
    send({proto::STM32_ANT_ON});
    send({0x36, SET_PROPERTY, 0, 0x15, 0x02, 0xFF, 0x01}); // RDS on, every threshold 3
    send({0x36, FM_TUNE_FREQ, 0, 0x23, 0x46, 0});
    clock.advance(60ms + 7 * 88ms);
    std::vector<std::pair<std::uint16_t, int>> got; // block B, its error level
    while (model.rds_fifo_used() > 0) {
        auto r = send({0x36, FM_RDS_STATUS, RDS_INTACK});
        got.emplace_back(static_cast<std::uint16_t>(r[8] << 8 | r[9]), (r[14] >> 4) & 3);
    }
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
        while (std::getline(in, line))
            lines += line.find('@') != std::string::npos && line[0] != '<';
        EXPECT_EQ(groups->size(), lines) << f;
    }
}

} // namespace
} // namespace kv::sim
