// SPDX-License-Identifier: MIT
// RDS assembly, fed groups the way RDS Spy logs write them ("AAAA BBBB CCCC DDDD", blocks A to D
// in hex): made-up groups for each rule, excerpts of the recorded broadcasts in sim/rds-captures
// named by their capture, and whole captures. Every expected name and text is written out here.

#include "proto/si47xx.h"
#include "rds/rds_assembly.h"
#include "sim/rds.h"
#include "tests/support/device_fixture.h"
#include "tests/support/rds_captures.h"
#include "tests/support/recorded_names.h"

#include <charconv>
#include <set>
#include <string_view>
#include <thread>

#ifndef KV_RDS_CAPTURES
#error "KV_RDS_CAPTURES must name the folder of recorded RDS"
#endif

namespace kv::test {
namespace {

using namespace std::chrono_literals;
using Answer = std::array<std::uint8_t, si47::kResponseSize>;

// FM_RDS_STATUS's answer carrying the group written as "AAAA BBBB CCCC DDDD", a block received in
// error ("----") with the error level uncorrectable and the value 0, as the receiver hands every
// group over.
std::optional<Answer> answer(std::string_view group) {
    std::uint16_t blocks[4] = {};
    std::uint8_t errors[4] = {};
    for (int b = 0; b < 4; ++b) {
        std::string_view hex = group.substr(5 * static_cast<std::size_t>(b), 4);
        if (hex == "----") {
            errors[b] = si47::BLE_UNCORRECTABLE;
            continue;
        }
        auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), blocks[b], 16);
        if (ec != std::errc() || end != hex.data() + hex.size()) {
            ADD_FAILURE() << "not a group: " << group;
            return std::nullopt;
        }
    }
    Answer a{};
    si47::put_rds_group(a.data(), blocks, errors);
    return a;
}

char hex_digit(int v) {
    return "0123456789ABCDEF"[v & 0xF];
}
std::string hex4(std::uint16_t v) {
    return {hex_digit(v >> 12), hex_digit(v >> 8), hex_digit(v >> 4), hex_digit(v)};
}
std::string hex_chars(const char* two) {
    return hex4(static_cast<std::uint16_t>(static_cast<std::uint8_t>(two[0]) << 8 |
                                           static_cast<std::uint8_t>(two[1])));
}
// Group 0A carrying segment `seg` of `name`.
std::string ps_group(int seg, const char* name = "ABCDEFGH") {
    return "1234 " + hex4(static_cast<std::uint16_t>(0x0400 | seg)) + " E0CD " +
           hex_chars(name + 2 * seg);
}
// Group 2A carrying segment `seg` with four characters.
std::string rt_group(int seg, const char* four) {
    return "1234 " + hex4(static_cast<std::uint16_t>(0x2400 | seg)) + " " + hex_chars(four) + " " +
           hex_chars(four + 2);
}

// Every name and text the assembly completes, in order.
struct Published {
    std::vector<std::string> names;
    std::vector<std::string> texts;
};

template <class Groups> Published assemble(RdsAssembly& rds, const Groups& groups) {
    Published out;
    for (const auto& g : groups) {
        auto a = answer(g);
        if (!a) continue;
        auto done = rds.decode_group(a->data());
        if (done.ps) out.names.push_back(*done.ps);
        if (done.rt) out.texts.push_back(*done.rt);
    }
    return out;
}

using Names = std::vector<std::string>;

TEST(RdsAssembly, ANameCompletesOnlyWhenItsFourSegmentsArriveInOrder) {
    struct Case {
        const char* name;
        std::vector<int> segments;
        Names published;
    };
    const Case cases[] = {
        {"in order", {0, 1, 2, 3}, {"ABCDEFGH"}},
        {"one missing", {0, 1, 3}, {}},
        {"one repeated", {0, 1, 1, 2, 3}, {}},
        {"a segment 0 that breaks a sequence is dropped", {0, 1, 0, 1, 2, 3}, {}},
        {"starts over after a break", {0, 1, 3, 0, 1, 2, 3}, {"ABCDEFGH"}},
        {"late start", {2, 3, 0, 1, 2, 3}, {"ABCDEFGH"}},
        {"twice", {0, 1, 2, 3, 0, 1, 2, 3}, {"ABCDEFGH", "ABCDEFGH"}},
    };
    for (const auto& c : cases) {
        RdsAssembly rds;
        std::vector<std::string> groups;
        for (int s : c.segments) groups.push_back(ps_group(s));
        EXPECT_EQ(assemble(rds, groups).names, c.published) << c.name;
    }
}

TEST(RdsAssembly, ATextCompletesAtItsCarriageReturnOrAt64Characters) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, const char*>> segments;
        Names published;
    };
    std::vector<std::pair<int, const char*>> sixteen;
    for (int s = 0; s < 16; ++s) sixteen.emplace_back(s, "wxyz");
    std::vector<std::pair<int, const char*>> seventeen = sixteen;
    seventeen.emplace_back(0, "abc\r");
    const Case cases[] = {
        {"three letters then CR", {{0, "abc\r"}}, {"abc"}},
        {"CR then three letters", {{0, "\rabc"}}, {"abc"}},
        {"CR in the second segment", {{0, "Hell"}, {1, "o\r  "}}, {"Hello  "}},
        {"sixteen segments without CR",
         sixteen,
         {"wxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyz"}},
        {"after 64 characters the next text starts at segment 0",
         seventeen,
         {"wxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyz", "abc"}},
        {"a gap drops the text", {{0, "Hell"}, {2, "o\r  "}}, {}},
        {"the second CR of a group is kept", {{0, "a\r\rb"}}, {"a\rb"}},
        {"an empty text", {{0, "\r   "}}, {"   "}},
    };
    for (const auto& c : cases) {
        RdsAssembly rds;
        std::vector<std::string> groups;
        for (auto [seg, four] : c.segments) groups.push_back(rt_group(seg, four));
        EXPECT_EQ(assemble(rds, groups).texts, c.published) << c.name;
    }
}

TEST(RdsAssembly, OtherGroupTypesAndVersionBChangeNothingNorBreakAName) {
    RdsAssembly rds;
    // 0B (block C repeats the PI) with a name of their own, 2B, 1A, 4A and 14A groups, amid a
    // name of 0A groups.
    const char* groups[] = {
        "1234 0400 E0CD 4142", "1234 0C01 1234 6364", "1234 2C00 1234 6162", "1234 0401 E0CD 4344",
        "1234 1440 301D 0000", "1234 0402 E0CD 4546", "1234 4141 C9DD 79C6", "1234 E442 5234 8204",
        "1234 0403 E0CD 4748", "1234 0C00 1234 6162", "1234 0C01 1234 6364", "1234 0C02 1234 6566",
        "1234 0C03 1234 6768", "1234 2C01 1234 0D20",
    };
    auto got = assemble(rds, groups);
    EXPECT_EQ(got.names, Names{"ABCDEFGH"});
    EXPECT_EQ(got.texts, Names{});
}

// The receiver hands over every group with its blocks' error levels; the name and the text take
// only those a receiver with thresholds 2 stores, as they always had them: a group with an
// uncorrectable block is as though it had never come, one with corrected blocks counts.
TEST(RdsAssembly, AGroupWithAnUncorrectableBlockIsPassedOverAndCorrectedOnesCount) {
    struct Segment {
        int seg;
        std::uint8_t levels; // RESP12: two bits a block, block A in bits 7..6
    };
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        Names published;
    };
    const Case cases[] = {
        {"block A uncorrectable amid the name",
         {{0, 0}, {1, 0}, {1, 0xC0}, {2, 0}, {3, 0}},
         {"ABCDEFGH"}},
        {"block B uncorrectable amid the name",
         {{0, 0}, {2, 0x30}, {1, 0}, {2, 0}, {3, 0}},
         {"ABCDEFGH"}},
        {"block C uncorrectable amid the name",
         {{0, 0}, {1, 0}, {0, 0x0C}, {2, 0}, {3, 0}},
         {"ABCDEFGH"}},
        {"segment 1 with block D uncorrectable leaves a gap",
         {{0, 0}, {1, 0x03}, {2, 0}, {3, 0}},
         {}},
        {"the last segment uncorrectable completes nothing",
         {{0, 0}, {1, 0}, {2, 0}, {3, 0x03}},
         {}},
        {"blocks corrected count", {{0, 0x40}, {1, 0x80}, {2, 0x2A}, {3, 0xAA}}, {"ABCDEFGH"}},
    };
    for (const auto& c : cases) {
        RdsAssembly rds;
        Names names;
        for (const auto& s : c.segments) {
            auto a = answer(ps_group(s.seg));
            (*a)[si47::rds_status::kBlockErrors] = s.levels;
            if (auto ps = rds.decode_group(a->data()).ps) names.push_back(*ps);
        }
        EXPECT_EQ(names, c.published) << c.name;
    }
    // A text's segment with an uncorrectable block is passed over too: the text goes on.
    RdsAssembly rds;
    auto hell = answer(rt_group(0, "Hell"));
    auto broken = answer(rt_group(1, "XXXX"));
    (*broken)[si47::rds_status::kBlockErrors] = 0x0C;
    auto rest = answer(rt_group(1, "o\r  "));
    EXPECT_EQ(rds.decode_group(hell->data()).rt, std::nullopt);
    EXPECT_EQ(rds.add_rt_segment(broken->data()), std::nullopt);
    EXPECT_EQ(rds.decode_group(rest->data()).rt, "Hello  ");
}

// Stretches of real broadcasts, named by the capture and its first and last group.
struct Excerpt {
    const char* name;
    std::vector<const char*> groups;
    Names names;
    Names texts;
};

class CaptureExcerpts : public ::testing::TestWithParam<Excerpt> {};

TEST_P(CaptureExcerpts, PublishTheNamesAndTextsReadOffTheGroups) {
    const auto& c = GetParam();
    RdsAssembly rds;
    auto got = assemble(rds, c.groups);
    EXPECT_EQ(got.names, c.names);
    EXPECT_EQ(got.texts, c.texts);
}

const std::string kHoererservice = "H\x97rerservice: 0800-218 16 16   ";

INSTANTIATE_TEST_SUITE_P(
    Broadcasts, CaptureExcerpts,
    ::testing::Values(
        // A name after a late start, three times; a text ended by 0x0D with a space after it.
        Excerpt{"nl_8201_clean_1_to_33",
                {"8201 044A 72A8 5231", "8201 8448 403D A7CB", "8201 044F A9AB 2020",
                 "8201 3450 0466 CD46", "8201 0448 ADB2 4E50", "8201 2452 6769 6172",
                 "8201 0449 B4CD 4F20", "8201 8448 403D A7CB", "8201 1440 301D 0000",
                 "8201 044A EC2B 5231", "8201 E442 5234 8204", "8201 044F 2E4B 2020",
                 "8201 2453 6521 0D20", "8201 8448 403D A7CB", "8201 0448 6D6F 4E50",
                 "8201 E443 2020 8204", "8201 0449 72A8 4F20", "8201 8454 4E50 4F2D",
                 "8201 1440 00E3 0000", "8201 044A A9AB 5231", "8201 2450 4E54 523A",
                 "8201 044F ADB2 2020", "8201 8454 4E50 4F2D", "8201 0448 B4CD 4E50",
                 "8201 2451 204D 616E", "8201 0449 EC2B 4F20", "8201 1440 301D 0000",
                 "8201 044A 2E4B 5231", "8201 8454 4E50 4F2D", "8201 2452 6769 6172",
                 "8201 044F 6D6F 2020", "8201 E44D 7001 8204", "8201 2453 6521 0D20"},
                {"NPO R1  ", "NPO R1  ", "NPO R1  "},
                {"NTR: Mangiare! "}},
        // Sixteen text segments padded with spaces and no 0x0D: 64 characters.
        Excerpt{"de_dafa_rt64_padded_11_to_43",
                {"DAFA 0548 EF0B 2A54", "DAFA 2550 7261 6469", "DAFA 0549 0D20 4F50",
                 "DAFA 2551 6F20 544F", "DAFA 054A 2123 2034", "DAFA 2552 5020 3430",
                 "DAFA 054F 3C3F 302A", "DAFA 2553 2020 2020", "DAFA 0548 494E 2A54",
                 "DAFA 2554 2020 2020", "DAFA 0549 656D 4F50", "DAFA 2555 2020 2020",
                 "DAFA 054A 728A 2034", "DAFA 2556 2020 2020", "DAFA 054F 9BC5 302A",
                 "DAFA 2557 2020 2020", "DAFA 1540 3000 0000", "DAFA 0548 EF0B 2A54",
                 "DAFA 2558 2020 2020", "DAFA 0549 0D20 4F50", "DAFA 2559 2020 2020",
                 "DAFA 054A 2123 2034", "DAFA 255A 2020 2020", "DAFA 054F 3C3F 302A",
                 "DAFA 255B 2020 2020", "DAFA 0548 494E 2A54", "DAFA 255C 2020 2020",
                 "DAFA 0549 656D 4F50", "DAFA 255D 2020 2020", "DAFA 054A 728A 2034",
                 "DAFA 255E 2020 2020", "DAFA 054F 9BC5 302A", "DAFA 255F 2020 2020"},
                {"*TOP 40*", "*TOP 40*", "*TOP 40*", "*TOP 40*"},
                {"radio TOP 40                                                    "}},
        // A name segment lost to a block error breaks that name; the next one comes whole. A
        // byte above 0x7F stays as received.
        Excerpt{"de_d6f1_errors_2_to_48",
                {"D6F1 2400 4897 7265", "D6F1 E40E 0000 D3C3", "D6F1 2401 7273 6572",
                 "D6F1 0409 363A 5220", "D6F1 2402 7669 6365", "D6F1 8401 415D 2644",
                 "D6F1 040A 3E3A 5448", "D6F1 2403 3A20 3038", "D6F1 3410 0067 CD46",
                 "D6F1 8401 415D 2644", "D6F1 2404 3030 2D32", "D6F1 E410 4D44 D3C2",
                 "D6F1 8401 415D 2644", "D6F1 040F 3A45 5545", "D6F1 2405 3138 2031",
                 "D6F1 0408 673A 4D44", "D6F1 2406 3620 3136", "D6F1 3410 414D CD46",
                 "D6F1 8402 CC14 B20C", "D6F1 2407 0D20 2020", "D6F1 E411 5220 D3C2",
                 "D6F1 8402 CC14 B20C", "D6F1 2400 4897 7265", "D6F1 0409 6E3A ----",
                 "D6F1 2401 7273 6572", "---- ---- ---- ----", "D6F1 040A A13A 5448",
                 "D6F1 2402 7669 6365", "D6F1 8402 415D 2A64", "D6F1 2403 3A20 3038",
                 "D6F1 E412 4A55 D3C2", "D6F1 8402 415D 2A64", "D6F1 2404 3030 2D32",
                 "D6F1 040F F932 5545", "D6F1 2405 3138 2031", "D6F1 8402 415D 2A64",
                 "D6F1 0408 3207 4D44", "D6F1 2406 3620 3136", "D6F1 3410 0067 CD46",
                 "D6F1 2407 0D20 2020", "D6F1 E413 4D50 D3C2", "D6F1 8408 494E 1538",
                 "D6F1 0409 3208 5220", "D6F1 2400 4897 7265", "D6F1 040A 322A 5448",
                 "D6F1 8408 494E 1538", "D6F1 040F 3236 5545"},
                {"MDR THUE"},
                {kHoererservice, kHoererservice}},
        // A name that is a clock, then another name; a 4A clock-time group in between.
        Excerpt{"ru_7071_dynamic_ps_1_to_16",
                {"7071 0149 E0CD 3A33", "7071 014A E0CD 383A", "7071 014F E0CD 3539",
                 "7071 0148 E0CD 3032", "7071 0149 E0CD 3A33", "7071 014A E0CD 383A",
                 "7071 014F E0CD 3539", "7071 0148 E0CD 3032", "7071 0149 E0CD 3A33",
                 "7071 4141 C9DD 79C6", "7071 014A E0CD 383A", "7071 014F E0CD 3539",
                 "7071 0148 E0CD 5059", "7071 0149 E0CD 4343", "7071 014A E0CD 4B4F",
                 "7071 014F E0CD 4520"},
                {"02:38:59", "02:38:59", "PYCCKOE "},
                {}},
        // A name scrolled eight characters at a time; text segments from the middle only.
        Excerpt{"ca_ce5c_1_to_31",
                {"CE5C 014F E0CD 4F55", "CE5C 2143 204F 4620", "CE5C 0148 E0CD 5441",
                 "CE5C 0149 E0CD 4C4B", "CE5C 014A E0CD 2059", "CE5C 014F E0CD 4F55",
                 "CE5C 0148 E0CD 204F", "CE5C 2144 4954 2042", "CE5C 0149 E0CD 5554",
                 "CE5C 014A E0CD 204F", "CE5C 014F E0CD 4620", "CE5C 0148 E0CD 204F",
                 "CE5C 0149 E0CD 5554", "CE5C 2145 5920 464C", "CE5C 9158 2022 22D3",
                 "CE5C 014A E0CD 204F", "CE5C 014F E0CD 4620", "CE5C 0148 E0CD 204F",
                 "CE5C 0149 E0CD 5554", "CE5C 014A E0CD 204F", "CE5C 2146 4F52 4944",
                 "CE5C 014F E0CD 4620", "CE5C 0148 E0CD 204F", "CE5C 0149 E0CD 5554",
                 "CE5C 014A E0CD 204F", "CE5C 014F E0CD 4620", "CE5C 2147 4120 4745",
                 "CE5C 0148 E0CD 2020", "CE5C 0149 E0CD 4954", "CE5C 014A E0CD 2042",
                 "CE5C 014F E0CD 5920"},
                {"TALK YOU", " OUT OF ", " OUT OF ", " OUT OF ", " OUT OF ", "  IT BY "},
                {}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Whole captures: how many distinct names and texts follow one another, and the first of each.
struct Capture {
    const char* file;
    std::size_t names;
    const char* first_name;
    std::size_t texts;
    const char* first_text;
};

class WholeCaptures : public ::testing::TestWithParam<Capture> {};

TEST_P(WholeCaptures, PublishTheirNamesAndTexts) {
    const auto& c = GetParam();
    std::string error;
    auto groups = sim::read_rds_spy_log(std::string(KV_RDS_CAPTURES) + "/" + c.file, &error);
    ASSERT_TRUE(groups) << error;
    RdsAssembly rds;
    Published changes; // each publication that differs from the one before
    for (const auto& g : *groups) {
        // Every group, an uncorrectable block and all: the names and texts are those of the
        // groups without one.
        Answer a{};
        si47::put_rds_group(a.data(), g.block, g.errors);
        auto done = rds.decode_group(a.data());
        if (done.ps && (changes.names.empty() || changes.names.back() != *done.ps))
            changes.names.push_back(*done.ps);
        if (done.rt && (changes.texts.empty() || changes.texts.back() != *done.rt))
            changes.texts.push_back(*done.rt);
    }
    EXPECT_EQ(changes.names.size(), c.names);
    if (c.names) {
        EXPECT_EQ(changes.names.front(), c.first_name);
    }
    EXPECT_EQ(changes.texts.size(), c.texts);
    if (c.texts) {
        EXPECT_EQ(changes.texts.front(), c.first_text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Broadcasts, WholeCaptures,
    ::testing::Values(Capture{"nl-8201-clean.spy", 5, "NPO R1  ", 1, "NTR: Mangiare! "},
                      Capture{"de-dafa-rt64-padded.spy", 1, "*TOP 40*", 4,
                              "radio TOP 40                                                    "},
                      Capture{"de-d6f1-errors.spy", 1, "MDR THUE", 7,
                              "H\x97rerservice: 0800-218 16 16   "},
                      Capture{"ru-7071-dynamic-ps.spy", 67, "02:38:59", 0, ""},
                      Capture{"ru-7734-scrolling-ps.spy", 6, "U AU 90.", 0, ""},
                      Capture{"ca-ce5c.spy", 40, "TALK YOU", 2,
                              "TALK YOU OUT OF IT BY FLORIDA GEORGIA LINE ON WILD 95-3"}),
    [](const auto& tp) { return capture_test_name(tp.param.file); });

// ---------------------------------------------------------------------------------------------
// The driver's entry points publish what the assembly completes.

class RdsDecode : public DeviceFixture {
  protected:
    void feed(std::initializer_list<std::string> groups) {
        for (const auto& g : groups) dev->decode_rds_group(answer(g)->data());
    }
    std::string published_ps() { return dev->radio_data.texts().ps; }
    std::string published_rt() { return dev->radio_data.texts().rt; }
};

TEST_F(RdsDecode, UpdatePsAndUpdateRtPublishWholeNamesAndTexts) {
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(published_ps(), "");
        dev->update_ps(answer(ps_group(s))->data());
    }
    EXPECT_EQ(published_ps(), "ABCDEFGH");
    // A name broken before its eighth character leaves the one shown.
    for (int s : {0, 1, 3}) dev->update_ps(answer(ps_group(s, "XXXXXXXX"))->data());
    EXPECT_EQ(published_ps(), "ABCDEFGH");
    dev->update_rt(answer(rt_group(0, "Hell"))->data());
    EXPECT_EQ(published_rt(), "");
    dev->update_rt(answer(rt_group(1, "o\r  "))->data());
    EXPECT_EQ(published_rt(), "Hello  ");
}

TEST_F(RdsDecode, TuningEmptiesTheTextsButAHalfBuiltNameCanBeCompletedAfterwards) {
    open();
    feed({ps_group(0), ps_group(1), ps_group(2), ps_group(3), rt_group(0, "old\r")});
    ASSERT_EQ(published_ps(), "ABCDEFGH");
    ASSERT_EQ(published_rt(), "old");
    feed({ps_group(0, "OLDSTNEW"), ps_group(1, "OLDSTNEW")});
    dev->tune(10150);
    EXPECT_EQ(published_ps(), "");
    EXPECT_EQ(published_rt(), "");
    feed({ps_group(2, "XXXXSTAT"), ps_group(3, "XXXXSTAT")});
    EXPECT_EQ(published_ps(), "OLDSSTAT");
}

// The whole station is decoded from the same groups, beside the name and text, and published as
// a record with a change counter; its observer hears of each group that changed it.
TEST_F(RdsDecode, TheStationRecordIsDecodedBesideTheTextsAndStartedAfreshByTuning) {
    open();
    std::vector<std::pair<rds::Group, std::optional<std::uint16_t>>> heard;
    dev->set_rds_group_observer(
        [&](const rds::Group& g, const rds::StationRecord& r) { heard.emplace_back(g, r.pi); });
    const auto changes = dev->radio_data.station_changes();
    feed({ps_group(0), ps_group(1), ps_group(2), ps_group(3), ps_group(3)});
    EXPECT_EQ(published_ps(), "ABCDEFGH"); // the texts as before
    const rds::StationRecord station = dev->radio_data.station();
    EXPECT_EQ(station.pi, 0x1234);
    EXPECT_EQ(station.ps, "ABCDEFGH");
    // The last group repeated the third and changed nothing: four changes, four calls.
    EXPECT_EQ(dev->radio_data.station_changes(), changes + 4);
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0].first.block[1], 0x0400);
    EXPECT_EQ(heard[0].second, std::nullopt);
    EXPECT_EQ(heard[1].second, 0x1234);

    // A tune or a seek starts the record afresh, and says so through the counter.
    feed({ps_group(0), ps_group(1)});
    dev->tune(10150);
    EXPECT_EQ(dev->radio_data.station(), rds::StationRecord{});
    EXPECT_EQ(dev->radio_data.station_changes(), changes + 5);
    feed({ps_group(0)});
    EXPECT_EQ(dev->radio_data.station().pi, std::nullopt); // one reception is not enough
    feed({ps_group(1)});
    dev->seek_up();
    EXPECT_EQ(dev->radio_data.station(), rds::StationRecord{});
    dev->set_rds_group_observer({});
    feed({ps_group(0), ps_group(1)});
    EXPECT_EQ(heard.size(), 6u);
}

// ---------------------------------------------------------------------------------------------
// Recorded broadcasts replayed by the emulated receiver, its blocks in error as recorded, and
// read by the driver's poll.

// One station on 90.3 MHz, the tuner's first, replaying `file` in a loop.
sim::TunerOptions replaying(const std::string& file) {
    sim::Station st;
    st.freq = 9030;
    st.rssi = 50;
    st.snr = 25;
    st.rds_replay = std::make_shared<const std::vector<sim::RdsGroup>>(capture_groups(file));
    sim::TunerOptions options;
    options.band = {st};
    return options;
}

// How long the capture's groups take on air.
std::chrono::nanoseconds on_air(const std::string& file) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(
        static_cast<double>(capture_groups(file).size()) * sim::kRdsGroupSeconds));
}

struct Replay {
    SentNames sent;
    std::size_t at_least; // different names the record takes at least
};

class ReplayedNames : public DeviceFixture, public ::testing::WithParamInterface<Replay> {
  protected:
    ReplayedNames() : DeviceFixture(replaying(GetParam().sent.file)) {}
};

// The status thread polls as in use while the receiver's time runs through the capture once. The
// time runs on only while the receiver's FIFO has room, so that a slow pass loses no group.
TEST_P(ReplayedNames, TheStationRecordHoldsOnlyNamesTheStationSentWhole) {
    const Replay& c = GetParam();
    dev->run_status_thread = true;
    dev->poll_period = 2ms;
    open();
    const auto end = clock.now() + on_air(c.sent.file);
    std::set<std::string> taken;
    while (clock.now() < end) {
        if (model.rds_fifo_used() < 12) clock.advance(80ms);
        std::this_thread::sleep_for(1ms);
        const std::string ps = dev->radio_data.station().ps;
        if (ps.empty() || !taken.insert(ps).second) continue;
        EXPECT_TRUE(c.sent.sent(ps)) << "\"" << ps << "\" is no name the station sent";
    }
    EXPECT_GE(taken.size(), c.at_least);
    EXPECT_TRUE(dev->CloseFMRadio());
}

INSTANTIATE_TEST_SUITE_P(
    Broadcasts, ReplayedNames,
    ::testing::Values(
        // Given only the groups without an uncorrectable block, the record took "JESUS O ":
        // segments 0..2 of "JESUS TO" (groups 754..756 of the file), eight groups with an
        // uncorrectable block, then segment 3 of "ESUS TO " (group 765).
        Replay{scrolled_names(), 15},
        // Likewise "Injuc107": "In" (group 745), "ju" (774) after 23 groups with an
        // uncorrectable block among 28, then "c1" "07" of "Magic107" (782, 783) after 4 more.
        Replay{word_names(), 6}),
    [](const auto& tp) { return capture_test_name(tp.param.sent.file); });

class ReplayedTexts : public DeviceFixture, public ::testing::WithParamInterface<const char*> {
  protected:
    ReplayedTexts() : DeviceFixture(replaying(GetParam())) {}
};

// Pass by pass, the window's name and text are those that the groups a receiver with thresholds 2
// stores make, as they were before the receiver handed over every group: each group the driver
// reads is the capture's next one that the receiver, as the driver set it up, stores.
TEST_P(ReplayedTexts, TheWindowShowsWhatTheGroupsOfThresholdsTwoMake) {
    const auto groups = capture_groups(GetParam());
    ASSERT_FALSE(groups.empty());
    open();
    const std::uint16_t config = model.property(si47::FM_RDS_CONFIG).value_or(0);
    const std::uint16_t thresholds_2 = si47::rds_config(2, 2, 2, 2, true);
    RdsAssembly before;
    RdsTexts want;
    std::size_t next = 0; // the capture's next group on air
    std::set<std::string> shown;
    std::uint32_t reports = model.status().reports;
    const auto end = clock.now() + on_air(GetParam());
    while (clock.now() < end) {
        clock.advance(50ms);
        ASSERT_TRUE(dev->update_radio_data());
        const auto received = model.received();
        const std::uint32_t now = model.status().reports;
        for (auto r = received.end() - (now - reports); r != received.end(); ++r) {
            if ((*r)[1] != proto::SI47_PASSTHROUGH || (*r)[2] != si47::FM_RDS_STATUS) continue;
            while (!si47::rds_group_stored(config, groups[next % groups.size()].errors)) ++next;
            const sim::RdsGroup& g = groups[next++ % groups.size()];
            if (!si47::rds_group_stored(thresholds_2, g.errors)) continue;
            Answer a{};
            si47::put_rds_group(a.data(), g.block, g.errors);
            auto done = before.decode_group(a.data());
            if (done.ps) want.ps = *done.ps;
            if (done.rt) want.rt = *done.rt;
        }
        reports = now;
        const RdsTexts got = dev->radio_data.texts();
        ASSERT_EQ(got.ps, want.ps) << "after group " << next;
        ASSERT_EQ(got.rt, want.rt) << "after group " << next;
        shown.insert(got.ps);
        shown.insert(got.rt);
    }
    EXPECT_GE(shown.size(), 3u); // nothing at first, then two names or texts at least
}

INSTANTIATE_TEST_SUITE_P(Broadcasts, ReplayedTexts,
                         ::testing::Values("ru-7734-scrolling-ps.spy", "de-d6f1-errors.spy",
                                           "us-14f9-rbds-dynamic-ps-rtplus.spy"),
                         [](const auto& tp) { return capture_test_name(tp.param); });

} // namespace
} // namespace kv::test
