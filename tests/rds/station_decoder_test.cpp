// SPDX-License-Identifier: MIT
// The station decoder, fed groups written by hand ("AAAA BBBB CCCC DDDD", "----" for a block
// received uncorrectable) for each rule, and the recorded broadcasts of sim/rds-captures with the
// values read off their hex by hand.

#include "rds/country_table.h"
#include "rds/pi_code.h"
#include "rds/pty_table.h"
#include "rds/station_decoder.h"
#include "sim/rds.h"
#include "tests/support/rds_captures.h"
#include "tests/support/recorded_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

#ifndef KV_RDS_CAPTURES
#error "KV_RDS_CAPTURES must name the folder of recorded RDS"
#endif

namespace kv::rds {
namespace {

using kv::test::clock_names;
using kv::test::scrolled_names;
using kv::test::SentNames;
using kv::test::word_names;

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

Group group(std::string_view text) {
    Group g;
    for (std::size_t b = 0; b < 4; ++b) {
        const std::string_view hex = text.substr(5 * b, 4);
        if (hex == "----") {
            g.errors[b] = 3;
            continue;
        }
        auto [end, ec] = std::from_chars(hex.data(), hex.data() + 4, g.block[b], 16);
        if (ec != std::errc() || end != hex.data() + 4) ADD_FAILURE() << "not a group: " << text;
    }
    return g;
}

std::string hex4(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "%04X", v & 0xFFFF);
    return s;
}

// Block B of a group: type, version, TP, PTY and the five bits of the group's own.
unsigned block_b(int type, bool version_b, unsigned low5, unsigned pty = 10, bool tp = true) {
    return static_cast<unsigned>(type) << 12 | (version_b ? 0x800u : 0u) | (tp ? 0x400u : 0u) |
           pty << 5 | (low5 & 0x1F);
}

std::string g(unsigned a, unsigned b, unsigned c, unsigned d) {
    return hex4(a) + " " + hex4(b) + " " + hex4(c) + " " + hex4(d);
}

// Group 0A of PI 0x1234: PS segment `seg` of "STATION1", AF codes in block C.
std::string g0a(unsigned seg, unsigned af1 = 0xCD, unsigned af2 = 0xCD, unsigned flags = 0x08) {
    static const char* ps = "STATION1";
    return g(0x1234, block_b(0, false, flags | seg), af1 << 8 | af2,
             static_cast<unsigned>(ps[2 * seg]) << 8 | static_cast<unsigned>(ps[2 * seg + 1]));
}

// Groups 2A carrying `text` (padded to whole segments) with the A/B flag `ab`, PI 0x1234.
std::vector<std::string> rt_groups(std::string text, bool ab) {
    while (text.size() % 4) text += ' ';
    std::vector<std::string> out;
    for (std::size_t s = 0; s * 4 < text.size(); ++s) {
        auto ch = [&](std::size_t i) { return static_cast<unsigned char>(text[s * 4 + i]); };
        out.push_back(g(0x1234, block_b(2, false, (ab ? 0x10u : 0u) | static_cast<unsigned>(s)),
                        ch(0) << 8 | ch(1), ch(2) << 8 | ch(3)));
    }
    return out;
}

struct Fed {
    StationDecoder decoder;
    int changes = 0;
    explicit Fed(std::uint32_t tuned = 0) : decoder(tuned) {}
    Fed& operator<<(std::string_view text) {
        if (decoder.decode(group(text), Clock::time_point{} + 1000s)) ++changes;
        return *this;
    }
    Fed& operator<<(const std::vector<std::string>& groups) {
        for (const auto& t : groups) *this << t;
        return *this;
    }
    const StationRecord& r() const { return decoder.record(); }
};

// ---------------------------------------------------------------------------------------------
// PI

struct PiCase {
    const char* name;
    std::vector<std::string> groups;
    std::optional<std::uint16_t> pi;
};

class PiConfirmation : public testing::TestWithParam<PiCase> {};

TEST_P(PiConfirmation, APiIsPublishedOnceTwoReceptionsAgree) {
    Fed f;
    f << GetParam().groups;
    EXPECT_EQ(f.r().pi, GetParam().pi);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PiConfirmation,
    testing::Values(
        PiCase{"one_group", {"1234 0408 CDCD 5354"}, std::nullopt},
        PiCase{"two_groups", {"1234 0408 CDCD 5354", "1234 2400 4142 4344"}, 0x1234},
        PiCase{"two_that_disagree", {"1234 0408 CDCD 5354", "1235 0409 CDCD 5354"}, std::nullopt},
        // Version B carries the PI in block C too: one group, two receptions.
        PiCase{"block_a_and_c_of_0b", {"4321 0C08 4321 5354"}, 0x4321},
        PiCase{"block_c_of_0b_differs", {"4321 0C08 4322 5354"}, std::nullopt},
        PiCase{
            "block_a_uncorrectable", {"---- 0408 CDCD 5354", "1234 0409 CDCD 5354"}, std::nullopt}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(StationDecoder, AConfirmedPiChangeStartsTheRecordAfreshAndAStrayGroupIsNotUsed) {
    Fed f;
    f << g0a(0) << g0a(1) << g0a(2) << g0a(3) << "1234 4541 C9DF 2184";
    ASSERT_EQ(f.r().pi, 0x1234);
    ASSERT_EQ(f.r().ps, "STATION1");
    ASSERT_TRUE(f.r().clock);
    // One group of PI 0x5678 with PTY 3 is not believed: the record stays as it was.
    f << g(0x5678, block_b(0, false, 0x08, 3), 0xCDCD, 0x4142);
    EXPECT_EQ(f.r().pi, 0x1234);
    EXPECT_EQ(f.r().pty, 10);
    EXPECT_EQ(f.r().ps, "STATION1");
    // The second reception confirms it: another station, nothing of the first one is kept.
    f << g(0x5678, block_b(0, false, 0x08, 3), 0xCDCD, 0x4142);
    EXPECT_EQ(f.r().pi, 0x5678);
    EXPECT_EQ(f.r().pty, 3);
    EXPECT_EQ(f.r().ps, "");
    EXPECT_FALSE(f.r().clock);
}

TEST(StationDecoder, ResetForgetsEverything) {
    Fed f(9000);
    f << g0a(0) << g0a(1) << g0a(2) << g0a(3);
    ASSERT_NE(f.r(), StationRecord{});
    f.decoder.reset(10110);
    EXPECT_EQ(f.r().pi, std::nullopt);
    EXPECT_EQ(f.r().ps, "");
    EXPECT_EQ(f.decoder.tuned_freq(), 10110u);
    // The PI needs two receptions again.
    f << g0a(0);
    EXPECT_EQ(f.r().pi, std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Block errors

TEST(StationDecoder, ABlockReceivedInErrorIsNotUsedAndABadBlockBDropsTheGroup) {
    Fed f;
    f << g0a(0) << g0a(1);
    ASSERT_EQ(f.r().pi, 0x1234);
    const StationRecord before = f.r();
    // Block B uncorrectable: the whole group goes, even with sound blocks A, C and D.
    EXPECT_FALSE(f.decoder.decode(group("1234 ---- 4521 2184"), {}));
    EXPECT_EQ(f.r(), before);

    // Block A uncorrectable: the group counts, but not as a PI reception.
    f << "---- 0402 CDCD 494F"
      << "1234 0403 CDCD 4E31";
    EXPECT_EQ(f.r().ps, "STATION1");

    // Block D uncorrectable in 0A: the PS segment it carried is missing, the AF pair is used.
    f.decoder.reset();
    f << g0a(0) << g0a(1) << "1234 040A E505 ----" << g0a(3) << "1234 0408 0A14 5354"
      << "1234 0409 1C1D 4154";
    EXPECT_EQ(f.r().ps, "");
    ASSERT_EQ(f.r().af.size(), 5u);
    EXPECT_EQ(f.r().af[0].freq, 8800u); // code 5: 88.0 MHz
    // Block C uncorrectable in 4A: no clock; block D uncorrectable: no clock either.
    f << "1234 4521 ---- 2184"
      << "1234 4521 C9DF ----";
    EXPECT_FALSE(f.r().clock);
}

// ---------------------------------------------------------------------------------------------
// PTY, TP, TA, M/S, DI

TEST(StationDecoder, FlagsOfBlockBAndTheDecoderIdentificationOfFourSegments) {
    Fed f;
    // Segment 0 carries d3 (dynamic PTY) .. segment 3 d0 (stereo); TA in bit 4, M/S in bit 3.
    f << g(0x1234, block_b(0, false, 0x10 | 0x04 | 0, 21, false), 0xCDCD, 0x2020);
    EXPECT_EQ(f.r().pty, 21);
    EXPECT_EQ(f.r().tp, false);
    EXPECT_EQ(f.r().ta, true);
    EXPECT_EQ(f.r().music, false);
    EXPECT_EQ(f.r().di, 0x08);
    EXPECT_EQ(f.r().di_received, 0x08);
    f << g(0x1234, block_b(0, false, 0x08 | 1, 21), 0xCDCD, 0x2020)
      << g(0x1234, block_b(0, false, 0x08 | 2, 21), 0xCDCD, 0x2020)
      << g(0x1234, block_b(0, false, 0x08 | 0x04 | 3, 21), 0xCDCD, 0x2020);
    EXPECT_EQ(f.r().tp, true);
    EXPECT_EQ(f.r().ta, false);
    EXPECT_EQ(f.r().music, true);
    EXPECT_EQ(f.r().di, 0x09); // dynamic PTY and stereo
    EXPECT_EQ(f.r().di_received, 0x0F);
    // 15B carries the same flags.
    f << g(0x1234, block_b(15, true, 0x10 | 3, 4), 0x1234, block_b(15, true, 0x10 | 3, 4));
    EXPECT_EQ(f.r().ta, true);
    EXPECT_EQ(f.r().pty, 4);
    EXPECT_EQ(f.r().di, 0x08);
}

// ---------------------------------------------------------------------------------------------
// Alternative frequencies

struct AfCase {
    const char* name;
    std::uint32_t tuned;
    std::vector<std::pair<unsigned, unsigned>> codes; // block C of each 0A group
    AfMethod method;
    std::vector<AlternativeFrequency> af;
};

class AlternativeFrequencies : public testing::TestWithParam<AfCase> {};

TEST_P(AlternativeFrequencies, ListsAreReadByMethodAOrB) {
    Fed f(GetParam().tuned);
    unsigned seg = 0;
    for (auto [c1, c2] : GetParam().codes) f << g0a(seg++ % 4, c1, c2);
    EXPECT_EQ(f.r().af_method, GetParam().method);
    EXPECT_EQ(f.r().af, GetParam().af);
}

constexpr AlternativeFrequency fm(std::uint32_t f, bool regional = false) {
    return {f, AfBand::Fm, regional};
}

INSTANTIATE_TEST_SUITE_P(
    Rules, AlternativeFrequencies,
    testing::Values(
        // Four frequencies: the count code 228 and the first, then pairs, the last padded with
        // the filler 205.
        AfCase{"method_a_with_filler",
               0,
               {{228, 5}, {20, 36}, {112, 205}},
               AfMethod::A,
               {fm(8800), fm(8950), fm(9110), fm(9870)}},
        AfCase{"method_a_with_lf_mf",
               0,
               {{227, 1}, {250, 2}, {250, 16}},
               AfMethod::A,
               {fm(8760), {162, AfBand::LfMf, false}, {531, AfBand::LfMf, false}}},
        // A list that is not finished when the next count code comes is abandoned.
        AfCase{"method_a_broken_list",
               0,
               {{229, 5}, {20, 36}, {227, 1}, {2, 3}},
               AfMethod::A,
               {fm(8760), fm(8770), fm(8780)}},
        // A frequency the station names twice is one alternative.
        AfCase{"method_a_named_twice",
               0,
               {{228, 5}, {20, 5}, {36, 205}},
               AfMethod::A,
               {fm(8800), fm(8950), fm(9110)}},
        // Lists cut short by lost groups fill each other's gaps.
        AfCase{"method_a_pieced_together",
               0,
               {{229, 5},
                {20, 36},
                /* {40, 41} lost */ {229, 5},
                /* {20, 36} lost */ {40, 41},
                {229, 5}},
               AfMethod::A,
               {fm(8800), fm(8950), fm(9110), fm(9150), fm(9160)}},
        AfCase{"no_af", 0, {{224, 205}}, AfMethod::None, {}},
        // Method B for 89.0 MHz (code 15): the ascending pair names the same programme, the
        // descending one a regional variant.
        AfCase{"method_b",
               8900,
               {{229, 15}, {1, 15}, {36, 15}},
               AfMethod::B,
               {fm(8760), fm(9110, true)}},
        // Two transmitters' lists: the one for the tuned frequency is shown.
        AfCase{"method_b_two_lists",
               9110,
               {{229, 15}, {1, 15}, {36, 15}, {227, 36}, {36, 40}},
               AfMethod::B,
               {fm(9150)}},
        // The pair {36, 15} and the next list's count code are lost: the list takes in the next
        // list's first pair, which it already holds. A gap, never a frequency twice.
        AfCase{"method_b_lost_group",
               8900,
               {{229, 15}, {1, 15}, /* {36, 15}, {229, 15} lost */ {1, 15}, {36, 15}},
               AfMethod::B,
               {fm(8760)}},
        // The next time the list comes, the gap is filled.
        AfCase{"method_b_gap_filled",
               8900,
               {{229, 15},
                {1, 15},
                {1, 15},
                {36, 15},
                {229, 15},
                /* {1, 15} lost */ {36, 15},
                {229, 15}},
               AfMethod::B,
               {fm(8760), fm(9110, true)}},
        // A count code that starts a list of one frequency cuts the list before it short,
        // whose pairs count (the list of one is a stray amid method B's).
        AfCase{"method_b_cut_short_by_a_list_of_one",
               8900,
               {{229, 15}, {1, 15}, {36, 15}, {231, 15}, {1, 15}, {52, 15}, {225, 15}},
               AfMethod::B,
               {fm(8760), fm(9270, true)}},
        AfCase{"method_b_tuned_unknown_first_list",
               0,
               {{227, 36}, {36, 40}, {229, 15}, {1, 15}, {36, 15}},
               AfMethod::B,
               {fm(9150)}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(StationDecoder, TheMethodBListFollowsTheTunedFrequency) {
    Fed f(8900);
    for (auto [c1, c2] : std::vector<std::pair<unsigned, unsigned>>{
             {229, 15}, {1, 15}, {36, 15}, {227, 36}, {36, 40}})
        f << g0a(0, c1, c2);
    ASSERT_EQ(f.r().af.size(), 2u);
    EXPECT_TRUE(f.decoder.set_tuned_freq(9110));
    EXPECT_EQ(f.r().af, std::vector<AlternativeFrequency>{fm(9150)});
}

// ---------------------------------------------------------------------------------------------
// Clock time

struct CtCase {
    const char* name;
    std::string group;
    std::optional<std::string> iso;
    int offset_minutes = 0;
};

class ClockTime4A : public testing::TestWithParam<CtCase> {};

// Group 4A of PI 0x1234 for the MJD, UTC hour and minute and local offset in half hours.
std::string ct(unsigned mjd, unsigned hour, unsigned minute, int half_hours) {
    const unsigned b = block_b(4, false, mjd >> 15);
    const unsigned c = (mjd & 0x7FFF) << 1 | hour >> 4;
    const unsigned d = (hour & 0x0F) << 12 | minute << 6 | (half_hours < 0 ? 0x20u : 0u) |
                       static_cast<unsigned>(half_hours < 0 ? -half_hours : half_hours);
    return g(0x1234, b, c, d);
}

TEST_P(ClockTime4A, TheLocalTimeWithItsOffset) {
    Fed f;
    const auto received = Clock::time_point{} + 5000s;
    f.decoder.decode(group(GetParam().group), received);
    if (!GetParam().iso) {
        EXPECT_FALSE(f.r().clock);
        return;
    }
    ASSERT_TRUE(f.r().clock);
    EXPECT_EQ(f.r().clock->local_iso8601, *GetParam().iso);
    EXPECT_EQ(f.r().clock->offset_minutes, GetParam().offset_minutes);
    EXPECT_EQ(f.r().clock->received, received);
}

// MJD 61040 is 2025-12-31, 61041 2026-01-01, 59638 2022-02-28, 60003 2023-02-28.
INSTANTIATE_TEST_SUITE_P(
    Rules, ClockTime4A,
    testing::Values(
        CtCase{"utc", ct(61040, 12, 5, 0), "2025-12-31T12:05:00Z", 0},
        // 23:30 UTC on new year's eve is already the new year an hour east.
        CtCase{"date_change_forward", ct(61040, 23, 30, 2), "2026-01-01T00:30:00+01:00", 60},
        // And 00:15 UTC on new year's day still the old year four hours west.
        CtCase{"date_change_back", ct(61041, 0, 15, -8), "2025-12-31T20:15:00-04:00", -240},
        // Half-hour offsets: India (+5:30) and Newfoundland (-3:30).
        CtCase{"plus_half_hour", ct(59638, 20, 0, 11), "2022-03-01T01:30:00+05:30", 330},
        CtCase{"minus_half_hour", ct(60003, 2, 0, -7), "2023-02-27T22:30:00-03:30", -210},
        // Impossible times and dates are ignored.
        CtCase{"hour_24", ct(61040, 24, 0, 0), std::nullopt},
        CtCase{"minute_60", ct(61040, 10, 60, 0), std::nullopt},
        CtCase{"mjd_zero", ct(0, 0, 0, 0), std::nullopt},
        CtCase{"offset_beyond_14h", ct(61040, 10, 0, 29), std::nullopt}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// ---------------------------------------------------------------------------------------------
// ECC, language, PTYN, PS

TEST(StationDecoder, EccAndLanguageOf1AAndTheCountryTheyName) {
    Fed f;
    f << "D314 1408 00E0 0000"
      << "D314 1408 3008 0000";
    EXPECT_EQ(f.r().ecc, 0xE0);
    EXPECT_EQ(f.r().language, 0x08);
    auto c = country_for(*f.r().ecc, *f.r().pi);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->iso, "DE");
    // Variant 1 (TMC) is not a language; an ECC of 0 is none.
    f << "D314 1408 1123 0000"
      << "D314 1408 0000 0000";
    EXPECT_EQ(f.r().language, 0x08);
    EXPECT_EQ(f.r().ecc, 0xE0);
}

TEST(StationDecoder, PtynCompletesWithBothSegmentsAndStartsAgainWhenItsFlagChanges) {
    Fed f;
    f << g(0x1234, block_b(10, false, 0), 0x4A41, 0x5A5A);
    EXPECT_EQ(f.r().ptyn, "");
    f << g(0x1234, block_b(10, false, 1), 0x2052, 0x4F43);
    EXPECT_EQ(f.r().ptyn, "JAZZ ROC");
    EXPECT_FALSE(f.r().ptyn_ab);
    // The flag changes: the first half of the new name is not mixed with the old second half.
    f << g(0x1234, block_b(10, false, 0x10 | 0), 0x424C, 0x5545);
    EXPECT_EQ(f.r().ptyn, "JAZZ ROC");
    f << g(0x1234, block_b(10, false, 0x10 | 1), 0x5320, 0x2020);
    EXPECT_EQ(f.r().ptyn, "BLUES   ");
    EXPECT_TRUE(f.r().ptyn_ab);
}

TEST(StationDecoder, PsOfVersionsAAndB) {
    Fed f;
    f << g0a(0) << g0a(1) << g0a(2);
    EXPECT_EQ(f.r().ps, "");
    f << g0a(3);
    EXPECT_EQ(f.r().ps, "STATION1");
    for (unsigned s = 0; s < 4; ++s)
        f << g(0x1234, block_b(0, true, 0x08 | s), 0x1234, s < 2 ? 0x4142 : 0x2020);
    EXPECT_EQ(f.r().ps, "ABAB    ");
}

// Group 0A of PI 0x1234: segment `seg` of `name`; "lost" has block D uncorrectable.
std::string ps_seg(std::string_view name, unsigned seg) {
    const auto ch = [&](std::size_t i) { return static_cast<unsigned char>(name[i]); };
    return g(0x1234, block_b(0, false, 0x08 | seg), 0xCDCD, ch(2 * seg) << 8 | ch(2 * seg + 1));
}
std::string ps_lost(unsigned seg) {
    return g(0x1234, block_b(0, false, 0x08 | seg), 0xCDCD, 0).substr(0, 15) + "----";
}
const std::string kLostGroup = "1234 ---- CDCD 4142"; // block B uncorrectable: any type

struct PsCase {
    const char* name;
    std::vector<std::string> groups;
    std::string ps; // the record's name at the end
};

class PsRuns : public testing::TestWithParam<PsCase> {};

TEST_P(PsRuns, ANameCountsOnlyWhenItsFourSegmentsCameInOrderInOneRun) {
    Fed f;
    f << GetParam().groups;
    EXPECT_EQ(f.r().ps, GetParam().ps);
}

// A clock station: "02:40:43" then "02:40:44", a segment at a time.
const char* const kA = "02:40:43";
const char* const kB = "02:40:44";
const char* const kC = "PYCCKOE ";

INSTANTIATE_TEST_SUITE_P(
    Rules, PsRuns,
    testing::Values(
        PsCase{"in_order", {ps_seg(kA, 0), ps_seg(kA, 1), ps_seg(kA, 2), ps_seg(kA, 3)}, kA},
        // Tuned in mid-name: the last segments of one name and the first of the next make no
        // name ("PY:40:43").
        PsCase{"tail_of_one_head_of_the_next",
               {ps_seg(kA, 2), ps_seg(kA, 3), ps_seg(kC, 0), ps_seg(kC, 1)},
               ""},
        PsCase{"out_of_order", {ps_seg(kA, 1), ps_seg(kA, 0), ps_seg(kA, 3), ps_seg(kA, 2)}, ""},
        // Segments of a changing name interleaved: a segment repeated with other characters
        // breaks the run, the name after it comes whole.
        PsCase{"interleaved",
               {ps_seg(kA, 0), ps_seg(kA, 1), ps_seg(kA, 2), ps_seg(kC, 2), ps_seg(kA, 3),
                ps_seg(kB, 0), ps_seg(kB, 1), ps_seg(kB, 2), ps_seg(kB, 3)},
               kB},
        PsCase{"interleaved_never_whole",
               {ps_seg(kA, 0), ps_seg(kA, 1), ps_seg(kC, 1), ps_seg(kA, 2), ps_seg(kA, 3)},
               ""},
        // The same segment twice is the same name.
        PsCase{"segment_repeated",
               {ps_seg(kA, 0), ps_seg(kA, 1), ps_seg(kA, 1), ps_seg(kA, 2), ps_seg(kA, 3)},
               kA},
        // Segment 2 received in error: no name from that round; the next round gives it.
        PsCase{"segment_2_lost", {ps_seg(kA, 0), ps_seg(kA, 1), ps_lost(2), ps_seg(kA, 3)}, ""},
        PsCase{"segment_2_lost_then_a_whole_round",
               {ps_seg(kA, 0), ps_seg(kA, 1), ps_lost(2), ps_seg(kA, 3), ps_seg(kB, 0),
                ps_seg(kB, 1), ps_seg(kB, 2), ps_seg(kB, 3)},
               kB},
        // Four groups lost between two segments could hide a whole round of another name:
        // "02:4" of one name and "0:44" of a later one is no name. Fewer could not.
        PsCase{"four_groups_lost",
               {ps_seg(kA, 0), ps_seg(kA, 1), kLostGroup, kLostGroup, kLostGroup, kLostGroup,
                ps_seg(kB, 2), ps_seg(kB, 3)},
               ""},
        PsCase{"three_groups_lost",
               {ps_seg(kA, 0), ps_seg(kA, 1), kLostGroup, kLostGroup, kLostGroup, ps_seg(kA, 2),
                ps_seg(kA, 3)},
               kA}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// ---------------------------------------------------------------------------------------------
// Radio text and RT+

TEST(StationDecoder, RadioTextByItsCarriageReturnBy64CharactersAndIn2B) {
    Fed f;
    auto rt = rt_groups("Hello\r", false);
    f << rt;
    EXPECT_EQ(f.r().radio_text, "Hello");
    std::string padded = "Padded text";
    padded.resize(64, ' ');
    f << rt_groups(padded, true);
    EXPECT_EQ(f.r().radio_text, padded);
    EXPECT_TRUE(f.r().radio_text_ab);
    // 2B: two characters a segment, 32 in all.
    for (unsigned s = 0; s < 16; ++s)
        f << g(0x1234, block_b(2, true, s), 0x1234, s == 0 ? 0x4F4B : 0x2020);
    EXPECT_EQ(f.r().radio_text, "OK" + std::string(30, ' '));
}

// A text sent without 0x0D and without padding, its segments by number ("L" a group lost: block
// B uncorrectable; "c" the segment with blocks C and D lost).
struct RtWrapCase {
    const char* name;
    std::string text;
    std::string order; // segments as they come: digits, 'L', or 'c' after a digit
    std::string rt;    // the record's text at the end
};

class RadioTextWithoutEnd : public testing::TestWithParam<RtWrapCase> {};

TEST_P(RadioTextWithoutEnd, EndsWhereTheStationStartsAgainAtSegmentZero) {
    const auto segments = rt_groups(GetParam().text, false);
    Fed f;
    f << g0a(0);
    const std::string& order = GetParam().order;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == 'L') {
            f << "1234 ---- 4142 4344";
        } else if (i + 1 < order.size() && order[i + 1] == 'c') {
            f << segments[static_cast<std::size_t>(order[i] - '0')].substr(0, 10) + "---- ----";
            ++i;
        } else {
            f << segments[static_cast<std::size_t>(order[i] - '0')];
        }
    }
    EXPECT_EQ(f.r().radio_text, GetParam().rt);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RadioTextWithoutEnd,
    testing::Values(
        // Two rounds that end alike: the text is whole.
        RtWrapCase{"two_rounds", "RDDFM.RU", "01010", "RDDFM.RU"},
        RtWrapCase{"one_round", "RDDFM.RU", "010", ""},
        RtWrapCase{"three_segments", "Radio LoRa", "012012012", "Radio LoRa  "},
        // The last segment's characters lost: those received before it complete the round;
        // lost every time, no round ends.
        RtWrapCase{"last_segment_in_error", "Radio LoRa", "0122c0120", "Radio LoRa  "},
        RtWrapCase{"last_segment_always_in_error", "Radio LoRa", "012c012c0", ""},
        // A round with a group lost may have lost its end: never "RDDF".
        RtWrapCase{"groups_lost", "RDDFM.RU", "0L0L0L0", ""},
        // Once whole, a round whose end the receiver dropped unseen does not cut it short.
        RtWrapCase{"end_dropped_unseen", "RDDFM.RU", "0101000", "RDDFM.RU"},
        // Received in any order, it ends at segment 0 only after its highest segment.
        RtWrapCase{"out_of_order", "RDDFM.RU", "1010101", "RDDFM.RU"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// RT+ in group 12A (code 24): tags (content type, start, length) in blocks B..D.
std::string rtplus(bool toggle, bool running, unsigned ct1, unsigned s1, unsigned l1, unsigned ct2,
                   unsigned s2, unsigned l2, int type = 12) {
    const unsigned b =
        block_b(type, false, (toggle ? 0x10u : 0u) | (running ? 0x08u : 0u) | (ct1 >> 3));
    const unsigned c = (ct1 & 7) << 13 | s1 << 7 | (l1 - 1) << 1 | ct2 >> 5;
    const unsigned d = (ct2 & 0x1F) << 11 | s2 << 5 | (l2 - 1);
    return g(0x1234, b, c, d);
}
std::string oda(int type, unsigned aid = 0x4BD7) {
    return g(0x1234, block_b(3, false, static_cast<unsigned>(type) << 1), 0x0000, aid);
}

TEST(StationDecoder, RtPlusTagsFollowTheirTextThroughAnABChange) {
    Fed f;
    // Tags before the registration are not RT+.
    f << rt_groups("Song One by Artist A\r", false) << rtplus(false, true, 1, 0, 8, 4, 12, 8);
    EXPECT_EQ(f.r().rt_plus.title, "");
    f << oda(12) << rtplus(false, true, 1, 0, 8, 4, 12, 8);
    EXPECT_EQ(f.r().rt_plus.group_code, 24);
    EXPECT_EQ(f.r().rt_plus.title, "Song One");
    EXPECT_EQ(f.r().rt_plus.artist, "Artist A");
    EXPECT_TRUE(f.r().rt_plus.item_running);
    EXPECT_FALSE(f.r().rt_plus.item_toggle);

    // A new item: the station toggles the text flag and the item toggle and sends the new tags
    // while the new text is still arriving. They wait for it, and the old text keeps its tags.
    auto next = rt_groups("Now: Second Song - The Band\r", true);
    f << next[0] << next[1] << rtplus(true, true, 1, 5, 11, 4, 19, 8);
    EXPECT_EQ(f.r().radio_text, "Song One by Artist A");
    EXPECT_EQ(f.r().rt_plus.title, "Song One");
    f << std::vector<std::string>(next.begin() + 2, next.end());
    EXPECT_EQ(f.r().radio_text, "Now: Second Song - The Band");
    EXPECT_EQ(f.r().rt_plus.title, "Second Song");
    EXPECT_EQ(f.r().rt_plus.artist, "The Band");
    EXPECT_TRUE(f.r().rt_plus.item_toggle);

    // The text changes again (a station slogan) while the station goes on sending the old tags:
    // they cut words of the new text and are not taken.
    f << rt_groups("Radio Monte Carlo Music\r", false) << rtplus(true, true, 1, 5, 11, 4, 19, 4);
    EXPECT_EQ(f.r().rt_plus.title, "");
    EXPECT_EQ(f.r().rt_plus.artist, "");

    // programme.now, stationname.long and item.album.
    f << rt_groups("Morning Show on Radio One, album Blue\r", true)
      << rtplus(true, false, 33, 0, 12, 32, 16, 9) << rtplus(true, false, 2, 33, 4, 0, 0, 1);
    EXPECT_EQ(f.r().rt_plus.programme_now, "Morning Show");
    EXPECT_EQ(f.r().rt_plus.stationname_long, "Radio One");
    EXPECT_EQ(f.r().rt_plus.album, "Blue");
    EXPECT_FALSE(f.r().rt_plus.item_running);
}

TEST(StationDecoder, RtPlusIsReadFromWhicheverGroupTheRegistrationNames) {
    Fed f;
    f << rt_groups("Title - Artist\r", false) << oda(11)
      << rtplus(false, true, 1, 0, 5, 4, 8, 6, /*type=*/12);
    EXPECT_EQ(f.r().rt_plus.title, ""); // 12A is not RT+ here
    f << rtplus(false, true, 1, 0, 5, 4, 8, 6, /*type=*/11);
    EXPECT_EQ(f.r().rt_plus.group_code, 22);
    EXPECT_EQ(f.r().rt_plus.title, "Title");
    EXPECT_EQ(f.r().rt_plus.artist, "Artist");
    // A registration of another application, or of a group whose meaning is fixed, is not RT+.
    f << oda(13, 0xCD46) << oda(2);
    EXPECT_EQ(f.r().rt_plus.group_code, 22);
}

TEST(StationDecoder, DecodeSaysWhetherTheRecordChanged) {
    Fed f;
    EXPECT_TRUE(f.decoder.decode(group(g0a(0)), {})); // PTY, TP, TA, M/S, DI
    EXPECT_TRUE(f.decoder.decode(group(g0a(0)), {})); // the PI
    EXPECT_FALSE(f.decoder.decode(group(g0a(0)), {}));

    // One group that changes a field and changes it back leaves the record as it was. Segment 0
    // of "AB" and 0x0D ends both the round of "RDDFM.RU" before it and the text "AB" it starts.
    const std::string ab = rt_groups("AB\r", false)[0];
    const auto rddfm = rt_groups("RDDFM.RU", false);
    f << ab << rddfm[0] << rddfm[1] << rddfm[0] << rddfm[1];
    ASSERT_EQ(f.r().radio_text, "AB");
    EXPECT_FALSE(f.decoder.decode(group(ab), {}));
    EXPECT_EQ(f.r().radio_text, "AB");
    // A count code that cuts a list short and starts a list of one frequency: the cut list is
    // taken and replaced by the new one, which the record already held.
    f << g0a(1, 225, 5) << g0a(2, 229, 5) << g0a(3, 20, 36);
    ASSERT_EQ(f.r().af, std::vector<AlternativeFrequency>{fm(8800)});
    EXPECT_FALSE(f.decoder.decode(group(g0a(0, 225, 5)), {}));
}

// ---------------------------------------------------------------------------------------------
// Other networks (EON)

// Group 14A of PI 0x1234 about the other network 0x5678: `variant`, block C, TP(ON).
std::string g14a(unsigned variant, unsigned c, bool tp_on = true) {
    return g(0x1234, block_b(14, false, (tp_on ? 0x10u : 0u) | variant), c, 0x5678);
}
// Group 14B: TP(ON) and TA(ON) of 0x5678.
std::string g14b(bool tp_on, bool ta_on) {
    const unsigned b = block_b(14, true, (tp_on ? 0x10u : 0u) | (ta_on ? 0x08u : 0u));
    return g(0x1234, b, 0x1234, 0x5678);
}

struct EonCase {
    const char* name;
    std::vector<std::string> groups;
    OtherNetwork on; // pi 0x5678; ta_changed is checked on its own
};

class OtherNetworks : public testing::TestWithParam<EonCase> {};

TEST_P(OtherNetworks, WhatTheGroupsSayOfTheOtherNetworkByItsPi) {
    Fed f(8900);
    f << g0a(0) << GetParam().groups;
    ASSERT_EQ(f.r().other_networks.size(), 1u);
    OtherNetwork on = f.r().other_networks[0];
    on.ta_changed.reset();
    EXPECT_EQ(on, GetParam().on);
}

OtherNetwork on_of(std::function<void(OtherNetwork&)> fill) {
    OtherNetwork on;
    on.pi = 0x5678;
    on.tp = true;
    fill(on);
    return on;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, OtherNetworks,
    testing::Values(
        // Variants 0..3: its PS, two characters a segment, in order.
        EonCase{"ps",
                {g14a(0, 0x4F54), g14a(1, 0x4845), g14a(2, 0x5220), g14a(3, 0x464D)},
                on_of([](auto& on) { on.ps = "OTHER FM"; })},
        // Segment 2 lost: no name from that round; the next round gives it.
        EonCase{"ps_segment_lost",
                {g14a(0, 0x4F54), g14a(1, 0x4845), "1234 E412 ---- 5678", g14a(3, 0x464D)},
                on_of([](auto&) {})},
        EonCase{"ps_segment_lost_then_whole",
                {g14a(0, 0x4F54), g14a(1, 0x4845), "1234 E412 ---- 5678", g14a(3, 0x464D),
                 g14a(0, 0x4F54), g14a(1, 0x4845), g14a(2, 0x5220), g14a(3, 0x464D)},
                on_of([](auto& on) { on.ps = "OTHER FM"; })},
        // Variant 4: its AF list, method A; a frequency named twice is one.
        EonCase{"af_list", {g14a(4, 0xE405), g14a(4, 0x1405), g14a(4, 0x24CD)}, on_of([](auto& on) {
                    on.af = {fm(8800), fm(8950), fm(9110)};
                })},
        // Variants 5..8: an FM frequency of the tuned network and the other's there; 9: LF/MF.
        EonCase{"mapped",
                {g14a(5, 0x0F25), g14a(6, 0x0F26), g14a(5, 0x0F25), g14a(9, 0x2410),
                 g14a(5, 0xCE25) /* no such FM code */},
                on_of([](auto& on) {
                    on.mapped = {{8900, fm(9120)}, {8900, fm(9130)}, {9110, {531, AfBand::LfMf}}};
                })},
        // Variant 12: linkage actuator, extended generic, international, set number.
        EonCase{"linkage", {g14a(12, 0xE123)}, on_of([](auto& on) {
                    on.linkage = Linkage{true, true, true, 0x123};
                })},
        // Variant 13: its PTY and TA; every variant its TP.
        EonCase{"pty_ta", {g14a(13, 10u << 11 | 1, false)}, on_of([](auto& on) {
                    on.tp = false;
                    on.pty = 10;
                    on.ta = true;
                })},
        // Variant 14: its programme item number, 0 is none.
        EonCase{
            "pin", {g14a(14, 0x2440), g14a(14, 0x0000)}, on_of([](auto& on) { on.pin = 0x2440; })},
        // 14B: its TP and TA, block C the tuned network's PI.
        EonCase{"14b", {g14b(true, true)}, on_of([](auto& on) { on.ta = true; })}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(StationDecoder, OtherNetworksAreKeptApartAndTheirTaChangesAreTimed) {
    Fed f(8900);
    auto at = [&](std::string_view text, int seconds) {
        f.decoder.decode(group(text), Clock::time_point{} + std::chrono::seconds(seconds));
    };
    at(g0a(0), 1);
    at(g14a(13, 10u << 11), 2);                                      // 0x5678: TA 0
    at(g(0x1234, block_b(14, false, 0x10 | 13), 0x0801, 0x9ABC), 3); // 0x9ABC: TA 1, PTY 1
    at(g14a(13, 10u << 11), 4);                                      // no change
    at(g14b(true, true), 5);                                         // 0x5678 starts one
    at(g14b(true, true), 6);
    at(g14a(5, 0x0F25), 7);
    // A 14A group about the station itself names no other network; one with block D lost none.
    at(g(0x1234, block_b(14, false, 0x10 | 13), 0x0801, 0x1234), 8);
    at("1234 E41D 0801 ----", 9);
    const auto& ons = f.r().other_networks;
    ASSERT_EQ(ons.size(), 2u);
    // Before the station's PI is known, its 14A groups name no network: the PI confirmed next
    // may be the one they named.
    Fed fresh;
    fresh << g14a(0, 0x4F54) << g(0x5678, block_b(0, false, 0x08), 0xCDCD, 0x4142)
          << g(0x5678, block_b(0, false, 0x08), 0xCDCD, 0x4142);
    EXPECT_EQ(fresh.r().pi, 0x5678);
    EXPECT_TRUE(fresh.r().other_networks.empty());
    EXPECT_EQ(ons[0].pi, 0x5678);
    EXPECT_EQ(ons[0].ta, true);
    EXPECT_EQ(ons[0].ta_changed, Clock::time_point{} + 5s);
    EXPECT_EQ(mapped_frequency(ons[0], 8900), fm(9120));
    EXPECT_EQ(mapped_frequency(ons[0], 9110), std::nullopt);
    EXPECT_EQ(ons[1].pi, 0x9ABC);
    EXPECT_EQ(ons[1].pty, 1);
    EXPECT_EQ(ons[1].ta_changed, Clock::time_point{} + 3s);
    // The station's own flags are its own: 14B's TA is the other network's.
    EXPECT_EQ(f.r().ta, false);
}

// ---------------------------------------------------------------------------------------------
// Recorded broadcasts. Every value below was read off the capture's hex by hand.

struct Capture {
    const char* file;
    std::uint32_t tuned;            // 10 kHz units, 0 when the log does not say
    std::vector<std::uint16_t> pis; // the PIs confirmed, in order
    std::uint8_t pty;               // of the first station
    PtyTable table;
    std::optional<std::uint8_t> ecc;
    std::vector<AlternativeFrequency> af; // the list as assembled by the first station's end
    std::string first_clock;
    std::vector<std::pair<std::string, std::string>> items; // (artist, title) while running
    std::optional<std::uint8_t> rt_plus_group;
};

using test::capture_test_name;

// The groups of a capture of sim/rds-captures, as the receiver hands them over.
std::vector<Group> capture(const std::string& file) {
    return test::capture_decoder_groups(file);
}

class RecordedStation : public testing::TestWithParam<Capture> {};

TEST_P(RecordedStation, ShowsWhatTheStationSent) {
    const Capture& c = GetParam();
    // The receiver is where the recording was made (the file's first letters): in North America
    // the RBDS table names the programme types until an ECC says otherwise.
    const std::string_view file = c.file;
    const bool north_america = file.starts_with("us-") || file.starts_with("ca-");
    StationDecoder d(c.tuned, north_america ? PtyTable::Rbds : PtyTable::Rds);
    std::vector<std::uint16_t> pis;
    std::optional<std::uint8_t> pty;
    std::optional<PtyTable> table;
    std::optional<std::uint8_t> ecc;
    std::vector<AlternativeFrequency> af;
    bool af_twice = false; // some list held a frequency twice
    std::string first_clock;
    std::vector<std::pair<std::string, std::string>> items;
    for (const Group& gr : capture(c.file)) {
        d.decode(gr, {});
        const StationRecord& r = d.record();
        if (r.pi && (pis.empty() || pis.back() != *r.pi)) pis.push_back(*r.pi);
        if (pis.size() != 1) continue; // the first station only
        pty = r.pty;
        table = r.pty_table;
        ecc = r.ecc;
        af = r.af;
        for (std::size_t i = 0; i < af.size(); ++i)
            for (std::size_t j = i + 1; j < af.size(); ++j)
                if (af[i].freq == af[j].freq && af[i].band == af[j].band) af_twice = true;
        if (first_clock.empty() && r.clock) first_clock = r.clock->local_iso8601;
        const auto item = std::make_pair(r.rt_plus.artist, r.rt_plus.title);
        if (r.rt_plus.item_running && !item.second.empty() &&
            (items.empty() || items.back() != item))
            items.push_back(item);
    }
    EXPECT_EQ(pis, c.pis);
    EXPECT_EQ(pty, c.pty);
    EXPECT_EQ(table, c.table);
    EXPECT_EQ(ecc, c.ecc);
    EXPECT_EQ(af, c.af);
    EXPECT_FALSE(af_twice);
    EXPECT_EQ(first_clock, c.first_clock);
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(d.record().rt_plus.group_code, c.rt_plus_group);
}

INSTANTIATE_TEST_SUITE_P(
    Captures, RecordedStation,
    testing::Values(
        // 0A block B 0589: PTY 12, Easy Listening. AF: F9 B4 (25 frequencies, 105.5 first), then
        // 07 10, 14 24, 29 30, 53 5F, 66 68, 69 6E, 70 78, 79 23, 91 9A, 9B 9C, AE B2, B5 B8.
        // 4A 4581 D555 1C00: MJD 60074, 17:48 UTC, no offset. 3A 3598 .. 4BD7: RT+ in 12A;
        // C598 800C 098F: artist 0+7, title 12+16 of "Madonna con Express Yourself".
        Capture{"it-5213-rtplus-12a.spy",
                10590,
                {0x5213},
                12,
                PtyTable::Rds,
                std::nullopt,
                {fm(10550), fm(8820),  fm(8910),  fm(8950),  fm(9110),  fm(9160),  fm(9230),
                 fm(9580),  fm(9700),  fm(9770),  fm(9790),  fm(9800),  fm(9850),  fm(9870),
                 fm(9950),  fm(9960),  fm(9100),  fm(10200), fm(10290), fm(10300), fm(10310),
                 fm(10490), fm(10530), fm(10560), fm(10590)},
                "2023-05-10T17:48:00Z",
                {{"Madonna", "Express Yourself"}},
                24},
        // 0529: PTY 9, Varied. AF method B: F1 0F (17 for 89.0 MHz), 01 0F, 0F 02, 24 0F, 0F 25,
        // 4D 0F, 0F 89, A5 0F, C6 0F. 4A 4521 C9DF 2184: MJD 58607 16:06 UTC +2 h.
        // C528 2612 232A: title 12+10, artist 25+11; C538 261C 23D0: title 12+15, artist 30+17.
        Capture{"de-da04-rtplus-12a.spy",
                8900,
                {0xDA04},
                9,
                PtyTable::Rds,
                std::nullopt,
                {fm(8760), fm(8770, true), fm(9110, true), fm(9120), fm(9520, true), fm(10120),
                 fm(10400, true), fm(10730, true)},
                "2019-05-04T20:06:00+02:00",
                {{"Vanessa Mai", "Meilenweit"}, {"Rainhard Fendrich", "Strada del sole"}},
                24},
        // 0548: PTY 10, Pop Music. AF method B: F9 40 (25 for 93.9 MHz), 36 40, 40 56, 40 9F,
        // 40 03, 40 29, 43 40, 4B 40, 69 40, 6F 40, 9F 40, B6 40, C7 40. It names 103.4 MHz
        // twice (40 9F, the same programme, and 9F 40, a regional variant): one alternative, as
        // first named.
        // 4A 4541 CD95 0982: MJD 59082 16:38 UTC +1 h. RT+ in 11A (3A 3556 .. 4BD7):
        // B548 2A04 2010 title 20+3, artist 0+17; B558 27A6 200B title 15+20, artist 0+12.
        // Near its end the log changes to PI 233C.
        Capture{"cz-283c-rtplus-11a.spy",
                0,
                {0x283C, 0x233C},
                10,
                PtyTable::Rds,
                std::nullopt,
                {fm(9290), fm(9610), fm(10340), fm(8780, true), fm(9160, true), fm(9420, true),
                 fm(9500, true), fm(9800, true), fm(9860, true), fm(10570, true), fm(10740, true)},
                "2020-08-21T17:38:00+01:00",
                {{"MC ERIK & BARBARA", "Sen"}, {"RADIO BLANIK", "POHODOVE CESKE RADIO"}},
                22},
        // 0420: PTY 1 in the RBDS table (the region's: the capture sends no ECC).
        // AF codes all filler (CD CD). 4A 443D C9DD 62E8: MJD 58606 22:11 UTC -4 h. RT+ in 13A
        // (3A 343A .. 4BD7), but no item running (D420: running bit 0).
        Capture{"us-5cbc-rbds-rtplus-13a.spy",
                0,
                {0x5CBC},
                1,
                PtyTable::Rbds,
                std::nullopt,
                {},
                "2019-05-03T18:11:00-04:00",
                {},
                26},
        // 1A 00E3: ECC E3 with PI 8 is the Netherlands; 301D: Dutch.
        Capture{"nl-8201-clean.spy",
                0,
                {0x8201},
                2,
                PtyTable::Rds,
                0xE3,
                {fm(9180), fm(9210), fm(9500), fm(9840), fm(9860), fm(9890), fm(10430), fm(10440),
                 fm(10460), fm(10480), fm(10530), fm(10550)},
                "",
                {},
                std::nullopt}),
    [](const auto& case_info) { return capture_test_name(case_info.param.file); });

// The names a station with a changing name sends (tests/support/recorded_names.h): every name
// the record takes is one of them, and it takes at least `at_least` different ones.
struct NamesCapture {
    SentNames sent;
    std::size_t at_least;
};

class RecordedNames : public testing::TestWithParam<NamesCapture> {};

TEST_P(RecordedNames, AreNamesTheStationSentWhole) {
    const NamesCapture& c = GetParam();
    StationDecoder d;
    std::set<std::string> taken;
    for (const Group& gr : capture(c.sent.file)) {
        d.decode(gr, {});
        const std::string& ps = d.record().ps;
        if (ps.empty() || taken.count(ps)) continue;
        taken.insert(ps);
        EXPECT_TRUE(c.sent.sent(ps)) << "\"" << ps << "\" is no name the station sent";
    }
    EXPECT_GE(taken.size(), c.at_least);
}

INSTANTIATE_TEST_SUITE_P(
    Captures, RecordedNames,
    testing::Values(
        // Taken in any order, segments of two seconds made "PY:40:44".
        NamesCapture{clock_names(), 40},
        // Pieced together in any order, the scrolled segments made " CILLD 9".
        NamesCapture{scrolled_names(), 15},
        // Four lost groups between "ju" and "c1" once hid a round, which made "Injuc107".
        NamesCapture{word_names(), 6},
        NamesCapture{{"nl-8201-clean.spy", {"NPO R1  ", "R1 NTR  "}, ""}, 2}),
    [](const auto& case_info) { return capture_test_name(case_info.param.sent.file); });

// The radio texts of a capture, read off its 2A groups (blocks C and D in ASCII, trailing
// spaces left out): the record takes each, and nothing else.
struct TextsCapture {
    const char* file;
    std::set<std::string> texts;
};

class RecordedTexts : public testing::TestWithParam<TextsCapture> {};

TEST_P(RecordedTexts, AreEveryTextTheStationSent) {
    StationDecoder d;
    std::set<std::string> taken;
    for (const Group& gr : capture(GetParam().file)) {
        d.decode(gr, {});
        std::string text = d.record().radio_text;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!text.empty()) taken.insert(text);
    }
    EXPECT_EQ(taken, GetParam().texts);
}

INSTANTIATE_TEST_SUITE_P(
    Captures, RecordedTexts,
    testing::Values(
        // 2120 5244 4446, 2121 4D2E 5255: "RDDFM.RU" in two segments, then segment 0 again, no
        // 0x0D, no padding.
        TextsCapture{"ru-7734-scrolling-ps.spy", {"RDDFM.RU"}},
        // 2550 5261 6469, 2551 6F20 4C6F, 2552 5261 2020: "Radio LoRa" and two spaces, three
        // segments, no 0x0D, many block errors.
        TextsCapture{"ch-4001-0b-rt-no-terminator.spy", {"Radio LoRa"}},
        // Ended by 0x0D, among many block errors; the record keeps the bytes as received (0x97
        // is the RDS table's "ö").
        TextsCapture{"de-d6f1-errors.spy",
                     {"Kiss me kiss your baby - Brotherhood of Man", "www.mdr-thueringen.de",
                      "MDR THUERINGEN - Das Radio", "Love potion No. 9 - Searchers",
                      "H\x97rerservice: 0800-218 16 16"}}),
    [](const auto& case_info) { return capture_test_name(case_info.param.file); });

// What a station says of other networks, read off the 14A groups of its capture: each network's
// PI, its PS (variants 0..3), PTY and TA (13), TP (block B bit 4), programme item number (14) and
// the blocks C of its mapped frequencies (variant 5: the tuned network's FM code, then the
// other's).
struct EonExpected {
    std::uint16_t pi;
    std::string ps;
    std::uint8_t pty;
    bool tp, ta;
    std::optional<std::uint16_t> pin;
    std::vector<std::uint16_t> mapped;
};

struct EonCapture {
    const char* file;
    std::vector<EonExpected> networks; // in the order first heard
};

class RecordedOtherNetworks : public testing::TestWithParam<EonCapture> {};

TEST_P(RecordedOtherNetworks, AreTheOnesTheStationTellsOf) {
    StationDecoder d;
    for (const Group& gr : capture(GetParam().file)) d.decode(gr, {});
    const auto& ons = d.record().other_networks;
    ASSERT_EQ(ons.size(), GetParam().networks.size());
    for (std::size_t i = 0; i < ons.size(); ++i) {
        const EonExpected& want = GetParam().networks[i];
        SCOPED_TRACE(pi_code_text(want.pi));
        EXPECT_EQ(ons[i].pi, want.pi);
        EXPECT_EQ(ons[i].ps, want.ps);
        EXPECT_EQ(ons[i].pty, want.pty);
        EXPECT_EQ(ons[i].tp, want.tp);
        EXPECT_EQ(ons[i].ta, want.ta);
        EXPECT_EQ(ons[i].pin, want.pin);
        // In the order received, which the expectation does not follow.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> got, mapped;
        for (const MappedFrequency& m : ons[i].mapped) got.emplace_back(m.tuned, m.other.freq);
        for (std::uint16_t c : want.mapped)
            mapped.emplace_back(8750u + 10u * (c >> 8), 8750u + 10u * (c & 0xFF));
        std::sort(got.begin(), got.end());
        std::sort(mapped.begin(), mapped.end());
        EXPECT_EQ(got, mapped);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Captures, RecordedOtherNetworks,
    testing::Values(
        // E1E0..E1E3 (TP(ON) 0) and E1F0..E1F3 (1) spell "SR P1".."SR P4" in ASCII; variant 13
        // E001: PTY 28 Folk Music and TA 1, 4800: PTY 9 Varied, 2000: PTY 4 Sport, 1001: PTY 2
        // Current Affairs and TA 1; variant 14 2440: day 4, 17:00, 2443: 17:03.
        EonCapture{"se-e009-eon-14a.spy",
                   {{0xE402, "SR P2   ", 28, false, true, 0x2440, {0x833A, 0xA270}},
                    {0xE203, "SR P3   ", 9, true, false, 0x2443, {0xA287, 0x8369}},
                    {0xE224, "SR P4   ", 4, true, false, 0x2440, {0x8391}},
                    {0xE201, "SR P1   ", 2, false, true, 0x2440, {0x8304, 0xA247}}}},
        // Variant 13 0001: PTY 0, TA 1 (0000 for OE 3); no programme item numbers.
        EonCapture{"at-a213-eon-tmc-afb.spy",
                   {{0xA902, "RADIO-ST", 0, false, true, std::nullopt, {0x9239, 0x8E4F, 0x8042}},
                    {0xA201,
                     "  OE 1  ",
                     0,
                     false,
                     true,
                     std::nullopt,
                     {0xA129, 0x8E25, 0x9201, 0x9A35, 0x945C, 0x802E, 0x8712, 0x5E2F, 0x6E26}},
                    {0xA502,
                     "RADIO-K ",
                     0,
                     false,
                     true,
                     std::nullopt,
                     {0xA181, 0x8063, 0x873F, 0x9A67, 0x9446}},
                    {0xA203,
                     "OE 3    ",
                     0,
                     true,
                     false,
                     std::nullopt,
                     {0x8005, 0x9270, 0x9478, 0x5E08, 0xA104, 0x6E12, 0x9A1D, 0x8E11, 0x8776}}}},
        // Variant 13 4800: PTY 9 Varied, 5000: PTY 10 Pop Music, TA 0; variant 14 0000: none.
        EonCapture{"dk-9201-eon-afb-accents.spy",
                   {{0x9602, "DRP4 KBH", 9, true, false, std::nullopt, {0x215A}},
                    {0x9203, "DR P3   ", 10, false, false, std::nullopt, {0x2140}}}}),
    [](const auto& case_info) { return capture_test_name(case_info.param.file); });

} // namespace
} // namespace kv::rds
