// SPDX-License-Identifier: MIT
// The programme type's table: the region's until the station's ECC names its country, and
// nothing else, so a station's type keeps its name while its code stays. Groups made by hand for
// each rule, and recorded broadcasts of sim/rds-captures.

#include "rds/pty_table.h"
#include "rds/station_decoder.h"
#include "sim/rds.h"
#include "tests/support/rds_captures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::rds {
namespace {

using Clock = std::chrono::system_clock;

Group group(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    Group g;
    g.block = {a, b, c, d};
    return g;
}

// Block B: group type (version A), TP set, the programme type, the group's own five bits.
std::uint16_t block_b(int type, unsigned pty, unsigned low5 = 0) {
    return static_cast<std::uint16_t>(type << 12 | 0x400 | pty << 5 | (low5 & 0x1F));
}
// 0A: PS segment 0 "AB", AF codes in block C.
Group g0a(std::uint16_t pi, unsigned pty, std::uint16_t af = 0xCDCD) {
    return group(pi, block_b(0, pty, 0x08), af, 0x4142);
}
// 1A variant 0: the ECC.
Group g1a(std::uint16_t pi, unsigned pty, std::uint8_t ecc) {
    return group(pi, block_b(1, pty), ecc, 0);
}
// 4A: 2019-05-03 22:11 UTC (MJD 58606) at the given offset in half hours, negative west.
Group g4a(std::uint16_t pi, unsigned pty, int half_hours) {
    const unsigned mjd = 58606;
    const auto d =
        static_cast<std::uint16_t>((22 & 0xF) << 12 | 11 << 6 | (half_hours < 0 ? 0x20 : 0) |
                                   (half_hours < 0 ? -half_hours : half_hours));
    return group(pi, static_cast<std::uint16_t>(block_b(4, pty, mjd >> 15)),
                 static_cast<std::uint16_t>((mjd & 0x7FFF) << 1 | (22 >> 4)), d);
}

std::string name_of(const StationRecord& r) {
    return r.pty ? std::string(pty_name(*r.pty, r.pty_table)) : std::string("-");
}

struct Step {
    Group group;
    const char* name; // the programme type's name once the group is taken
};

struct RegionCase {
    const char* what;
    PtyTable region;
    std::uint32_t tuned;
    std::vector<Step> steps;
};

class PtyTableByRegion : public testing::TestWithParam<RegionCase> {};

TEST_P(PtyTableByRegion, NamesByTheRegionUntilTheEcc) {
    const RegionCase& c = GetParam();
    StationDecoder d(c.tuned, c.region);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        d.decode(c.steps[i].group, Clock::time_point{});
        EXPECT_EQ(name_of(d.record()), c.steps[i].name) << "after group " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PtyTableByRegion,
                         testing::Values(
                             // A PI of the call-letter range on a North American channel, a western
                             // clock and AF codes off the channels: none of it decides.
                             RegionCase{"call_letters_in_the_RDS_region",
                                        PtyTable::Rds,
                                        10110,
                                        {{g0a(0x5CBC, 12), "Easy Listening"},
                                         {g0a(0x5CBC, 12), "Easy Listening"},
                                         {g4a(0x5CBC, 12, -8), "Easy Listening"},
                                         {g0a(0x5CBC, 12, 0xE119), "Easy Listening"}}},
                             RegionCase{"a_European_station_in_the_RBDS_region_until_its_ECC",
                                        PtyTable::Rbds,
                                        9970,
                                        {{g0a(0xD314, 10), "Country"},
                                         {g0a(0xD314, 10, 0xE196), "Country"},
                                         {g4a(0xD314, 10, 2), "Country"},
                                         {g1a(0xD314, 10, 0xE0), "Pop Music"},
                                         {g4a(0xD314, 10, -8), "Pop Music"}}},
                             RegionCase{"the_ECC_of_the_United_States_in_the_RDS_region",
                                        PtyTable::Rds,
                                        0,
                                        {{g0a(0x5CBC, 12), "Easy Listening"},
                                         {g0a(0x5CBC, 12), "Easy Listening"},
                                         {g1a(0x5CBC, 12, 0xA0), "Soft"},
                                         {g0a(0x5CBC, 12), "Soft"}}},
                             // Another PI confirmed is another station: its ECC is not known yet.
                             RegionCase{"a_new_station_starts_from_the_region",
                                        PtyTable::Rbds,
                                        0,
                                        {{g0a(0xD314, 10), "Country"},
                                         {g1a(0xD314, 10, 0xE0), "Pop Music"},
                                         {g0a(0xD315, 10), "Pop Music"},
                                         {g0a(0xD315, 10), "Country"}}}),
                         [](const auto& row) { return std::string(row.param.what); });

TEST(PtyTableByRegion, TheRegionCanChangeAndOutlivesAReset) {
    StationDecoder d(0, PtyTable::Rds);
    d.decode(g0a(0xD314, 10), {});
    d.decode(g0a(0xD314, 10), {});
    EXPECT_EQ(name_of(d.record()), "Pop Music");
    EXPECT_TRUE(d.set_region(PtyTable::Rbds));
    EXPECT_EQ(name_of(d.record()), "Country");
    EXPECT_FALSE(d.set_region(PtyTable::Rbds));
    d.reset(9970);
    EXPECT_EQ(d.region(), PtyTable::Rbds);
    EXPECT_EQ(d.record().pty_table, PtyTable::Rbds);
    d.decode(g0a(0xD314, 10), {});
    d.decode(g1a(0xD314, 10, 0xE0), {});
    EXPECT_FALSE(d.set_region(PtyTable::Rds)); // the ECC has decided
    EXPECT_EQ(name_of(d.record()), "Pop Music");
}

// Each recorded broadcast through the decoder: the names its programme type had in turn.
std::vector<std::string> names_in_turn(const char* file, PtyTable region, std::uint32_t tuned) {
    std::vector<std::string> names;
    StationDecoder d(tuned, region);
    for (const Group& g : test::capture_decoder_groups(file)) {
        d.decode(g, {});
        const std::string name = name_of(d.record());
        if (d.record().pty && (names.empty() || names.back() != name)) names.push_back(name);
    }
    return names;
}

struct RecordedCase {
    const char* file;
    PtyTable region;
    std::uint32_t tuned;
    std::vector<std::string> names;
};

class RecordedPtyNames : public testing::TestWithParam<RecordedCase> {};

TEST_P(RecordedPtyNames, OneNameWhileTheCodeStays) {
    const RecordedCase& c = GetParam();
    EXPECT_EQ(names_in_turn(c.file, c.region, c.tuned), c.names);
}

INSTANTIATE_TEST_SUITE_P(
    Captures, RecordedPtyNames,
    testing::Values(
        // Radio Monte Carlo on 105.9 MHz: PTY 12 in every group (block B 0589, 2589, ...), no
        // ECC; its AF list names channels on odd and even tenths. The RDS table in Europe, the
        // RBDS one for a radio set to North America: one name either way.
        RecordedCase{"it-5213-rtplus-12a.spy", PtyTable::Rds, 10590, {"Easy Listening"}},
        RecordedCase{"it-5213-rtplus-12a.spy", PtyTable::Rbds, 10590, {"Soft"}},
        // PTY 1 throughout (0420), no ECC: the RBDS table of the region it was recorded in.
        RecordedCase{"us-5cbc-rbds-rtplus-13a.spy", PtyTable::Rbds, 0, {"News"}},
        // PTY 2 (0440); 1A 00E3 names the Netherlands: in an RBDS region the name changes once,
        // when the ECC arrives.
        RecordedCase{"nl-8201-clean.spy", PtyTable::Rds, 0, {"Current Affairs"}},
        RecordedCase{"nl-8201-clean.spy", PtyTable::Rbds, 0, {"Information", "Current Affairs"}}),
    [](const auto& row) {
        return test::capture_test_name(row.param.file) +
               (row.param.region == PtyTable::Rbds ? "_rbds" : "_rds");
    });

} // namespace
} // namespace kv::rds
