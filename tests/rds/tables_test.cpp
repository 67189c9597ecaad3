// SPDX-License-Identifier: MIT
// The PTY, country and language tables against the standards' own entries.

#include "rds/country_table.h"
#include "rds/language_table.h"
#include "rds/pty_table.h"

#include <gtest/gtest.h>

namespace kv::rds {
namespace {

// Table-driven checks of the lookups that turn RDS codes into names. The ECC and the top four bits
// of the PI name a country, the country picks the RDS or RBDS programme type table, and that table
// names the code; languages have a table of their own. A code without a name gives an empty
// string, and a pair without a country gives nullopt. Here 27 is unnamed in RBDS alone, while 32
// and 255 lie beyond the five-bit range and are unnamed in both.
TEST(PtyTable, BothTablesNameTheCodesTheirOwnWay) {
    struct Row {
        std::uint8_t pty;
        std::string_view rds;
        std::string_view rbds;
    };
    for (const Row& r :
         {Row{0, "None", "None"}, Row{1, "News", "News"}, Row{2, "Current Affairs", "Information"},
          Row{4, "Sport", "Talk"}, Row{5, "Education", "Rock"}, Row{10, "Pop Music", "Country"},
          Row{18, "Children's Progs", "Foreign Language"}, Row{24, "Jazz Music", "Spanish Talk"},
          Row{27, "Oldies Music", ""}, Row{29, "Documentary", "Weather"},
          Row{31, "Alarm", "Emergency"}, Row{32, "", ""}, Row{255, "", ""}}) {
        // The cast makes a failure print the code as a number, since a std::uint8_t streams as a
        // character.
        EXPECT_EQ(pty_name(r.pty, PtyTable::Rds), r.rds) << int(r.pty);
        EXPECT_EQ(pty_name(r.pty, PtyTable::Rbds), r.rbds) << int(r.pty);
    }
}

TEST(PtyTable, TheTableIsTheEccCountrysElseTheRegions) {
    struct Row {
        const char* what;
        std::optional<std::uint16_t> pi;
        std::optional<std::uint8_t> ecc;
        PtyTable region;
        PtyTable table;
    };
    for (const Row& r : {
             // Where the ECC decides, the region is set to the opposite table, so a lookup that
             // merely returned the region would fail. Canada and Greenland share ECC 0xA1 and
             // differ in the PI's first digit, C against F, so the ECC alone is not enough. The
             // later rows lack an ECC, a matching country or a PI, and there the region's table
             // stands, even for a PI that would give call letters.
             Row{"US by ECC", 0x5CBC, 0xA0, PtyTable::Rds, PtyTable::Rbds},
             Row{"Canada by ECC", 0xCE5C, 0xA1, PtyTable::Rds, PtyTable::Rbds},
             Row{"Mexico by ECC", 0xF123, 0xA5, PtyTable::Rds, PtyTable::Rbds},
             Row{"Germany by ECC", 0xD314, 0xE0, PtyTable::Rbds, PtyTable::Rds},
             Row{"Italy by ECC", 0x5213, 0xE0, PtyTable::Rbds, PtyTable::Rds},
             Row{"Greenland by ECC", 0xF123, 0xA1, PtyTable::Rbds, PtyTable::Rds},
             Row{"an ECC naming no country with this PI", 0xC123, 0xA0, PtyTable::Rds,
                 PtyTable::Rds},
             Row{"call letters in the RDS region", 0x5CBC, std::nullopt, PtyTable::Rds,
                 PtyTable::Rds},
             Row{"call letters in the RBDS region", 0x5CBC, std::nullopt, PtyTable::Rbds,
                 PtyTable::Rbds},
             Row{"a European PI in the RBDS region", 0xD314, std::nullopt, PtyTable::Rbds,
                 PtyTable::Rbds},
             Row{"no PI", std::nullopt, 0xE0, PtyTable::Rbds, PtyTable::Rbds},
         })
        EXPECT_EQ(pty_table_for(r.pi, r.ecc, r.region), r.table) << r.what;
    // The first entry spells out std::pair so that the element type can be deduced; the braced
    // entries after it convert to that type. Puerto Rico and Guam go with the United States, while
    // an empty country code falls to the RDS table.
    for (auto [iso, table] : {std::pair{"US", PtyTable::Rbds},
                              {"PR", PtyTable::Rbds},
                              {"GU", PtyTable::Rbds},
                              {"CA", PtyTable::Rbds},
                              {"MX", PtyTable::Rbds},
                              {"GL", PtyTable::Rds},
                              {"BR", PtyTable::Rds},
                              {"KR", PtyTable::Rds},
                              {"DE", PtyTable::Rds},
                              {"", PtyTable::Rds}})
        EXPECT_EQ(pty_table_for_country(iso), table) << iso;
}

TEST(CountryTable, EccAndPiNibbleNameOneCountry) {
    struct Row {
        std::uint8_t ecc;
        std::uint16_t pi;
        std::optional<Country> country;
    };
    for (const Row& r : {
             // Neither half of the key is enough by itself: digit 5 is Italy under 0xE0 but the
             // United States under 0xA0. One country may also own several digits, as Germany does
             // with D and 1 under 0xE0.
             Row{0xE0, 0xD314, Country{"DE", "Germany"}},
             Row{0xE0, 0x1234, Country{"DE", "Germany"}},
             Row{0xE0, 0x5213, Country{"IT", "Italy"}},
             Row{0xE2, 0x283C, Country{"CZ", "Czechia"}},
             Row{0xE3, 0x8201, Country{"NL", "Netherlands"}},
             Row{0xE1, 0xC204, Country{"GB", "United Kingdom"}},
             Row{0xE1, 0x6201, Country{"FI", "Finland"}},
             Row{0xA0, 0x5CBC, Country{"US", "United States"}},
             Row{0xA1, 0xCE5C, Country{"CA", "Canada"}},
             Row{0xD1, 0xF123, Country{"NG", "Nigeria"}},
             Row{0xE4, 0x7123, Country{"XK", "Kosovo"}},
             Row{0xE0, 0xE123, std::nullopt}, // no country for E in E0
             Row{0xE0, 0x0123, std::nullopt}, // nibble 0 names none
             Row{0x00, 0xD314, std::nullopt},
             Row{0xB7, 0xD314, std::nullopt},
         })
        EXPECT_EQ(country_for(r.ecc, r.pi), r.country) << std::hex << int(r.ecc) << " " << r.pi;
}

TEST(LanguageTable, EuropeanAndOtherCodes) {
    // Code 0 has a name of its own, "Unknown", which is distinct from the empty string for a code
    // the table does not name.
    EXPECT_EQ(language_name(0x00), "Unknown");
    EXPECT_EQ(language_name(0x08), "German");
    EXPECT_EQ(language_name(0x1D), "Dutch");
    EXPECT_EQ(language_name(0x27), "Finnish");
    EXPECT_EQ(language_name(0x2B), "Walloon");
    // The code right after Walloon is a gap inside the table, not its end: names occur again from
    // 0x40.
    EXPECT_EQ(language_name(0x2C), "");
    EXPECT_EQ(language_name(0x40), "Background sound");
    EXPECT_EQ(language_name(0x45), "Zulu");
    EXPECT_EQ(language_name(0x56), "Russian");
    EXPECT_EQ(language_name(0x70), "Greek");
    EXPECT_EQ(language_name(0x7F), "Amharic");
    // One past the last named code, 0x7F.
    EXPECT_EQ(language_name(0x80), "");
    // The largest 12-bit value; the lookup must accept it and not read past its table.
    EXPECT_EQ(language_name(0xFFF), "");
}

} // namespace
} // namespace kv::rds
