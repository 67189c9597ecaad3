// SPDX-License-Identifier: MIT
// The letters of what stations send, through the decoder and the reading a program chooses
// (text/rds_charset.h): recorded broadcasts of sim/rds-captures with their accented letters read
// off the hex by hand, their JSON lines, and a station in a Cyrillic code page.

#include "rds/station_decoder.h"
#include "rds/station_json.h"
#include "sim/rds.h"
#include "tests/support/rds_captures.h"
#include "text/rds_charset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kv::rds {
namespace {

using text::CodePage;
using text::RdsCharset;
using text::RdsTextReader;

// The names and radio texts of a recorded broadcast in the order they became whole, read in
// UTF-8 by `reader`; and the JSON lines of the groups that completed a text.
struct Heard {
    std::vector<std::string> names;
    std::vector<std::string> texts;
    std::vector<std::string> json;
};

Heard hear(const char* file, const RdsTextReader& reader) {
    Heard h;
    StationDecoder d;
    auto add = [](std::vector<std::string>& list, std::string s) {
        if (!s.empty() && std::find(list.begin(), list.end(), s) == list.end())
            list.push_back(std::move(s));
    };
    for (const Group& g : test::capture_decoder_groups(file)) {
        const std::string before = d.record().radio_text;
        if (!d.decode(g, {})) continue;
        add(h.names, reader.to_utf8(d.record().ps));
        add(h.texts, reader.to_utf8(d.record().radio_text));
        if (d.record().radio_text != before)
            h.json.push_back(station_json(g, d.record(), 0,
                                          [&](std::string_view s) { return reader.to_utf8(s); }));
    }
    return h;
}

RdsTextReader reader(const char* code_page, RdsCharset setting = RdsCharset::Auto) {
    return RdsTextReader(setting, *CodePage::open(code_page));
}

bool has(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// MDR Thüringen: 2A 2000 480x "H\x97re" (segment 0, "ö" = 0x97), ... "0800-218 16 16" then 0x0D.
TEST(RecordedLetters, AGermanStationsUmlautIsTheRdsTables) {
    const Heard h = hear("de-d6f1-errors.spy", reader("CP1252"));
    ASSERT_FALSE(h.texts.empty());
    EXPECT_EQ(h.texts.front(), "Hörerservice: 0800-218 16 16");
    EXPECT_EQ(h.names.front(), "MDR THUE");
    ASSERT_FALSE(h.json.empty());
    EXPECT_NE(h.json.front().find(R"("radiotext":"Hörerservice: 0800-218 16 16")"),
              std::string::npos)
        << h.json.front();
    // Read in CP1252, as the code page setting has it: the dash CP1252 has at 0x97.
    const Heard old = hear("de-d6f1-errors.spy", reader("CP1252", RdsCharset::CodePage));
    ASSERT_FALSE(old.texts.empty());
    EXPECT_EQ(old.texts.front(), "H—rerservice: 0800-218 16 16");
}

// DR P1: 2A segment 0 "N\xF2st" ("æ" = 0xF2; CP1252 reads "ò" there).
TEST(RecordedLetters, ADanishStationsAeIsTheRdsTables) {
    const Heard h = hear("dk-9201-eon-afb-accents.spy", reader("CP1250"));
    EXPECT_TRUE(has(h.texts, "Næste: Radioavisen")) << ::testing::PrintToString(h.texts);
    EXPECT_TRUE(has(h.texts, "Orientering Weekend"));
    EXPECT_EQ(h.names.front(), "DR P1   ");
    const Heard old = hear("dk-9201-eon-afb-accents.spy", reader("CP1252", RdsCharset::CodePage));
    EXPECT_TRUE(has(old.texts, "Nòste: Radioavisen"));
}

// Russkoe Radio spells its name in Latin letters that look Cyrillic ("PYCCKOE"); in a Cyrillic
// code page the reading stays the code page's and the names are as sent.
TEST(RecordedLetters, ARussianStationInACyrillicCodePage) {
    const RdsTextReader russian = reader("CP1251");
    EXPECT_EQ(russian.charset(), RdsCharset::CodePage);
    const Heard h = hear("ru-7071-dynamic-ps.spy", russian);
    ASSERT_FALSE(h.names.empty());
    EXPECT_EQ(h.names.front(), "02:38:59");
    EXPECT_TRUE(has(h.names, "107,8 FM")) << ::testing::PrintToString(h.names);
}

// A station that sends its name in CP1251, as many in Cyrillic countries do: "РАДИО 7 ".
TEST(RecordedLetters, CyrillicBytesReadInTheCodePageOnlyWhereItIsCyrillic) {
    const char name[] = "\xD0\xC0\xC4\xC8\xCE 7 ";
    StationDecoder d;
    for (int seg = 0; seg < 4; ++seg) {
        Group g;
        const auto hi = static_cast<unsigned char>(name[2 * seg]);
        const auto lo = static_cast<unsigned char>(name[2 * seg + 1]);
        g.block = {0x7201, static_cast<std::uint16_t>(0x0008 | seg), 0xCDCD,
                   static_cast<std::uint16_t>(hi << 8 | lo)};
        d.decode(g, {});
        d.decode(g, {}); // the PI confirmed
    }
    ASSERT_EQ(d.record().ps.size(), 8u);
    EXPECT_EQ(reader("CP1251").to_utf8(d.record().ps), "РАДИО 7 ");
    EXPECT_EQ(reader("KOI8-R", RdsCharset::Auto).charset(), RdsCharset::CodePage);
    // Outside a Cyrillic code page the same bytes are the RDS table's letters.
    EXPECT_EQ(reader("CP1252").to_utf8(d.record().ps), "ÂÁÍÚÐ 7 ");
    EXPECT_EQ(reader("CP1252", RdsCharset::CodePage).to_utf8(d.record().ps), "ÐÀÄÈÎ 7 ");
}

} // namespace
} // namespace kv::rds
