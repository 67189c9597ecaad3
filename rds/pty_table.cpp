// SPDX-License-Identifier: MIT
#include "rds/pty_table.h"

#include "rds/country_table.h"

#include <array>
#include <initializer_list>

namespace kv::rds {
namespace {

// IEC 62106, annex F.
constexpr std::array<std::string_view, 32> kRds = {
    "None",          "News",           "Current Affairs", "Information",      "Sport",
    "Education",     "Drama",          "Culture",         "Science",          "Varied",
    "Pop Music",     "Rock Music",     "Easy Listening",  "Light Classical",  "Serious Classical",
    "Other Music",   "Weather",        "Finance",         "Children's Progs", "Social Affairs",
    "Religion",      "Phone-In",       "Travel",          "Leisure",          "Jazz Music",
    "Country Music", "National Music", "Oldies Music",    "Folk Music",       "Documentary",
    "Alarm Test",    "Alarm",
};

// NRSC-4-B, annex F; 27 and 28 are unassigned.
constexpr std::array<std::string_view, 32> kRbds = {
    "None",
    "News",
    "Information",
    "Sports",
    "Talk",
    "Rock",
    "Classic Rock",
    "Adult Hits",
    "Soft Rock",
    "Top 40",
    "Country",
    "Oldies",
    "Soft",
    "Nostalgia",
    "Jazz",
    "Classical",
    "Rhythm and Blues",
    "Soft R & B",
    "Foreign Language",
    "Religious Music",
    "Religious Talk",
    "Personality",
    "Public",
    "College",
    "Spanish Talk",
    "Spanish Music",
    "Hip Hop",
    "",
    "",
    "Weather",
    "Emergency Test",
    "Emergency",
};

} // namespace

// The same code can mean different things in the two tables: 10 is "Pop Music" in the RDS one and
// "Country" in the RBDS one. The range check must come before the indexing, as both arrays end at
// 31.
std::string_view pty_name(std::uint8_t pty, PtyTable table) {
    if (pty >= 32) return {};
    return table == PtyTable::Rbds ? kRbds[pty] : kRds[pty];
}

// The comparison is exact, so the code must be in upper case; "us" or an empty code gives the RDS
// table.
PtyTable pty_table_for_country(std::string_view iso) {
    for (std::string_view rbds : {"US", "PR", "VI", "GU", "AS", "MP", "UM", "CA", "MX"})
        if (iso == rbds) return PtyTable::Rbds;
    return PtyTable::Rds;
}

PtyTable pty_table_for(std::optional<std::uint16_t> pi, std::optional<std::uint8_t> ecc,
                       PtyTable region) {
    // The ECC alone is not enough, as the country also depends on the top nibble of the PI. When
    // either is missing, or the pair names no country, control falls through to `region`, so a
    // station's table can change once its ECC arrives.
    if (pi && ecc) {
        if (auto country = country_for(*ecc, *pi)) return pty_table_for_country(country->iso);
    }
    return region;
}

} // namespace kv::rds
