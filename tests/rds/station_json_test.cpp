// SPDX-License-Identifier: MIT
// The JSON line of a station record: redsea's names and units, escaping, and only what is known.

#include "rds/station_decoder.h"
#include "rds/station_json.h"

#include <gtest/gtest.h>

namespace kv::rds {
namespace {

// Hand-built groups and station records go through station_json, and the whole returned line is
// compared, so key order, units and the absence of unknown fields are checked together. The group
// supplies the "group" value and, for type 14, selects the other network; the remaining values
// come from the record and the tuned frequency, where 0 leaves that key out. The last argument
// converts received text; this one returns the bytes unchanged.
std::string same(std::string_view s) {
    return std::string(s);
}

// Block B's top four bits are the type and bit 0x0800 the version, so 0x0408 is 0A. Blocks A and B
// also carry a PI and a set TP bit, yet an empty record must print neither.
Group group_0a() {
    Group g;
    g.block = {0xD314, 0x0408, 0xCDCD, 0x4142};
    return g;
}

TEST(StationJson, AnEmptyRecordGivesOnlyTheGroup) {
    EXPECT_EQ(station_json(group_0a(), StationRecord{}, 0, same), R"({"group":"0A"})");
    Group g15b;
    // 0xF800 is 1111 1 in its top five bits: type 15, version B.
    g15b.block = {0, 0xF800, 0, 0};
    EXPECT_EQ(station_json(g15b, StationRecord{}, 0, same), R"({"group":"15B"})");
}

TEST(StationJson, EveryFieldUnderRedseasName) {
    StationRecord r;
    r.pi = 0xD314;
    r.pty = 10;
    r.tp = true;
    r.ta = false;
    r.music = true;
    r.di = 0x01;
    // The mask marks bits 0 and 3 as received, so the line has "stereo" (set in di) and
    // "dynamic_pty" (clear), and leaves out the other two flags rather than calling them false.
    r.di_received = 0x09;
    r.af_method = AfMethod::A;
    // FM entries count in 10 kHz steps and print as kHz, 8760 becoming 87600; the LF/MF entry is
    // in kHz already and stays 531.
    r.af = {{8760, AfBand::Fm, false}, {531, AfBand::LfMf, false}};
    r.clock = ClockTime{"2019-05-04T20:06:00+02:00", 0, 120, {}};
    r.ecc = 0xE0;
    r.language = 0x08;
    r.ptyn = "JAZZ ROC";
    r.ps = "BAYERN 3";
    // The trailing spaces must be gone from "radiotext".
    r.radio_text = "Title - Artist   ";
    r.rt_plus.group_code = 24;
    r.rt_plus.item_running = true;
    r.rt_plus.title = "Title";
    r.rt_plus.artist = "Artist";
    EXPECT_EQ(station_json(group_0a(), r, 9750, same),
              R"({"pi":"0xD314","group":"0A","tuned_frequency":97500,"tp":true,"ta":false,)"
              R"("prog_type":"Pop Music","is_music":true,"di":{"dynamic_pty":false,"stereo":true},)"
              R"("ps":"BAYERN 3","radiotext":"Title - Artist","alt_frequencies_a":[87600,531],)"
              R"("clock_time":"2019-05-04T20:06:00+02:00","ecc":"0xE0","country":"de",)"
              R"("language":"German","pty_name":"JAZZ ROC","radiotext_plus":{"item_running":true,)"
              R"("item_toggle":0,"tags":[{"content-type":"item.title","data":"Title"},)"
              R"({"content-type":"item.artist","data":"Artist"}]}})");
}

TEST(StationJson, CallLettersWhereTheRbdsTableApplies) {
    StationRecord r;
    // By the RBDS rule, 0x5CBC is 23740; less the W base 21672 leaves 2068 = 3*676 + 1*26 + 14,
    // the letters D, B, O.
    r.pi = 0x5CBC;
    r.pty_table = PtyTable::Rbds;
    EXPECT_EQ(station_json(group_0a(), r, 0, same),
              R"({"pi":"0x5CBC","callsign":"WDBO","group":"0A"})");
    // 0x14F9 less the K base 4096 leaves 1273 = 1*676 + 22*26 + 25, giving B, W, Z, but under the
    // key for an uncertain call sign.
    r.pi = 0x14F9;
    EXPECT_EQ(station_json(group_0a(), r, 0, same),
              R"({"pi":"0x14F9","callsign_uncertain":"KBWZ","group":"0A"})");
    r.pty_table = PtyTable::Rds;
    EXPECT_EQ(station_json(group_0a(), r, 0, same), R"({"pi":"0x14F9","group":"0A"})");
}

TEST(StationJson, MethodBListsSplitSameProgrammeFromRegionalVariants) {
    StationRecord r;
    r.af_method = AfMethod::B;
    // The third member marks a regional variant and decides which of the two lists an entry joins.
    r.af = {{8760, AfBand::Fm, false}, {9110, AfBand::Fm, true}};
    EXPECT_EQ(station_json(group_0a(), r, 8900, same),
              R"({"group":"0A","tuned_frequency":89000,"alt_frequencies_b":{"tuned_frequency":)"
              R"(89000,"same_programme":[87600],"regional_variants":[91100]}})");
}

TEST(StationJson, AGroupAboutAnotherNetworkCarriesWhatIsKnownOfItUnderRedseasNames) {
    StationRecord r;
    OtherNetwork on;
    on.pi = 0x5678;
    on.tp = true;
    on.ta = false;
    on.ps = "OTHER FM";
    on.pty = 3;
    on.af = {{8800, AfBand::Fm, false}, {9110, AfBand::Fm, false}};
    on.mapped = {{9750, {9120, AfBand::Fm, false}}};
    on.linkage = Linkage{true, false, false, 0x123};
    // Day is the top five bits, hour the next five and minute the last six: 00100 10001 000000.
    on.pin = 0x2440; // day 4, 17:00
    // The wanted network stands second, so a lookup by position instead of by the PI in block D
    // would fail.
    r.other_networks = {OtherNetwork{0x9ABC, {}, {}, false, {}, {}, {}, {}, {}, {}}, on};
    Group g14a;
    g14a.block = {0xD314, 0xE410, 0x4F54, 0x5678};
    EXPECT_EQ(station_json(g14a, r, 9750, same),
              R"({"group":"14A","tuned_frequency":97500,"other_network":{"pi":"0x5678",)"
              R"("tp":true,"ta":false,"ps":"OTHER FM","prog_type":"Information",)"
              R"("alt_frequencies":[88000,91100],"kilohertz":91200,"has_linkage":true,)"
              R"("linkage_set":291,"prog_item_number":9280,)"
              R"("prog_item_started":{"day":4,"time":"17:00"}}})");
    // Another tuned frequency has no mapped frequency; a 14B group names its network too.
    Group g14b;
    g14b.block = {0xD314, 0xEC18, 0xD314, 0x9ABC};
    EXPECT_EQ(station_json(g14b, r, 0, same),
              R"({"group":"14B","other_network":{"pi":"0x9ABC","tp":false}})");
    // Other groups, and a 14A group whose block D was lost, carry none.
    EXPECT_EQ(station_json(group_0a(), r, 0, same), R"({"group":"0A"})");
    // Without block D the PI of the other network is unknown, so the whole object is dropped
    // although the record still holds both networks.
    g14a.errors[3] = 3;
    EXPECT_EQ(station_json(g14a, r, 0, same), R"({"group":"14A"})");
}

TEST(StationJson, TextsAreConvertedAndEscaped) {
    StationRecord r;
    r.radio_text = std::string("Say \"hi\"\\ \x01\x1F\x7F end \xE4");
    auto latin1 = [](std::string_view s) {
        std::string out;
        for (const char ch : s) {
            // Where char is signed, 0xE4 would be negative and pass the test below as ASCII.
            const auto u = static_cast<unsigned char>(ch);
            if (u < 0x80) {
                out += ch;
            } else {
                // Two-byte UTF-8: 0xE4 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x24 = 0xA4.
                out += static_cast<char>(0xC0 | u >> 6);
                out += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        return out;
    };
    EXPECT_EQ(station_json(group_0a(), r, 0, latin1),
              "{\"group\":\"0A\",\"radiotext\":\"Say \\\"hi\\\"\\\\ \\u0001\\u001f\\u007f end "
              "\xC3\xA4\"}");
}

} // namespace
} // namespace kv::rds
