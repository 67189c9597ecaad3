// SPDX-License-Identifier: MIT
// The system's time zone from TZ or the /etc/localtime link, and its country from the tz
// database's tables: on a small stand-in database, and once on the system's own.

#include "base/time_zone.h"

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

namespace kv::base {
namespace {

namespace fs = std::filesystem;

// A zone folder with a zone.tab, a zone1970.tab, a few zone files and an old name that links to
// its zone, as Debian's tzdata has them; /etc/localtime stands beside it.
class StandInZones : public ::testing::Test {
  protected:
    // Prepares the zone folder but only names the localtime path without making anything there;
    // each test decides whether it is a link, a plain file or absent.
    StandInZones() {
        files.zoneinfo = dir.file("zoneinfo");
        files.localtime = dir.file("localtime");
        // The comment line has tabs and a zone name like a real row and must still be passed over:
        // Berlin is DE. The Oslo row stops after the zone, since the column of remarks may be
        // absent.
        write("zone.tab", "# comment\tXX\tEurope/Berlin\n"
                          "DE\t+5230+01322\tEurope/Berlin\tmost of Germany\n"
                          "NO\t+5955+01045\tEurope/Oslo\n"
                          "US\t+404251-0740023\tAmerica/New_York\tEastern (most areas)\n");
        // Zones zone.tab lacks here, to be found in zone1970.tab by their first country.
        write("zone1970.tab",
              "CA,BS\t+4339-07923\tAmerica/Toronto\tEastern - ON & QC (most areas)\n"
              "PA,CA,KY\t+0858-07932\tAmerica/Panama\tEST - KY; CA (Atikokan)\n"
              "KR\t+3733+12658\tAsia/Seoul\n"
              "bad\t+0000+00000\tEtc/Odd\n");
        // The files hold no zone data, just enough to exist. Etc/UTC has a file but no row in
        // either table, while Etc/Odd has a row but no file.
        for (const char* zone : {"Europe/Berlin", "Europe/Oslo", "America/New_York",
                                 "America/Toronto", "America/Panama", "Asia/Seoul", "Etc/UTC"})
            write(zone, "TZif");
        fs::create_directories(fs::path(files.zoneinfo) / "US");
        // A relative target is resolved from the link's own folder: US/../America/New_York. The
        // next link points to this one, so EST5EDT-like takes two steps to reach its zone.
        fs::create_symlink("../America/New_York", fs::path(files.zoneinfo) / "US/Eastern");
        fs::create_symlink("US/Eastern", fs::path(files.zoneinfo) / "EST5EDT-like");
    }

    // Makes the parent folders as well, so names such as Europe/Oslo work, and the first call
    // makes the zone folder itself.
    void write(const std::string& name, const std::string& text) {
        const fs::path p = fs::path(files.zoneinfo) / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }

    test::TempDir dir;
    TimeZoneFiles files;
    test::ScopedEnv env;
};

struct ZoneCase {
    const char* what;
    const char* tz;        // null: unset
    const char* localtime; // the link's target; null: no /etc/localtime
    // Empty when no zone is to be found; the country is then empty too. A zone without a country
    // is a result of its own, as for Etc/UTC.
    std::optional<std::string> zone;
    std::optional<std::string> country;
};

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in Test a second time.
class SystemZone : public StandInZones, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(SystemZone, FromTzElseTheLinkAndItsCountryFromTheTables) {
    const ZoneCase& c = GetParam();
    // "ZONEINFO" stands for the stand-in zone folder.
    auto in_stand_in = [&](std::string s) {
        // Matches at the start only, and 8 is the length of "ZONEINFO": "ZONEINFO/Europe/Oslo"
        // becomes the temporary zone folder followed by "/Europe/Oslo". Other strings pass
        // unchanged. The table needs this because the folder's path is known only at run time.
        if (s.rfind("ZONEINFO", 0) == 0) s.replace(0, 8, files.zoneinfo);
        return s;
    };
    const std::string tz = c.tz ? in_stand_in(c.tz) : std::string();
    // Null unsets TZ while "" sets it to nothing. The table has a row for each, and both must fall
    // back to the link.
    env.set("TZ", c.tz ? tz.c_str() : nullptr);
    // A link may be made to a target that does not exist, so the rows naming /usr/share/zoneinfo
    // can be set up on a machine without it.
    if (c.localtime) fs::create_symlink(in_stand_in(c.localtime), files.localtime);
    const auto zone = system_time_zone(files);
    EXPECT_EQ(zone, c.zone);
    EXPECT_EQ(zone ? zone_country(*zone, files) : std::nullopt, c.country);
}

// Two rows followed through: America/Panama is not in zone.tab, and its zone1970.tab row
// "PA,CA,KY" gives PA, the first. US/Eastern is in neither table, but its link leads to
// America/New_York, whose row gives US; the zone is still reported under the name asked for.
INSTANTIATE_TEST_SUITE_P(
    Table, SystemZone,
    ::testing::Values(
        ZoneCase{"a name", "Europe/Berlin", nullptr, "Europe/Berlin", "DE"},
        ZoneCase{"with a colon", ":America/New_York", nullptr, "America/New_York", "US"},
        ZoneCase{"TZ over the link", "Asia/Seoul", "ZONEINFO/Europe/Berlin", "Asia/Seoul", "KR"},
        ZoneCase{"a path into the zone folder", "ZONEINFO/America/Toronto", nullptr,
                 "America/Toronto", "CA"},
        ZoneCase{"only in zone1970.tab: its first country", "America/Panama", nullptr,
                 "America/Panama", "PA"},
        ZoneCase{"an old name, by the zone it links to", "US/Eastern", nullptr, "US/Eastern", "US"},
        ZoneCase{"a link to a link", "EST5EDT-like", nullptr, "EST5EDT-like", "US"},
        ZoneCase{"UTC has no country", "Etc/UTC", nullptr, "Etc/UTC", std::nullopt},
        ZoneCase{"a POSIX rule names no zone of the tables", "CET-1CEST,M3.5.0,M10.5.0/3", nullptr,
                 "CET-1CEST,M3.5.0,M10.5.0/3", std::nullopt},
        ZoneCase{"a country code that is none", "Etc/Odd", nullptr, "Etc/Odd", std::nullopt},
        ZoneCase{"out of the zone folder", "../../etc/passwd", nullptr, std::nullopt, std::nullopt},
        ZoneCase{"unset: the link", nullptr, "ZONEINFO/Europe/Oslo", "Europe/Oslo", "NO"},
        ZoneCase{"empty: the link", "", "ZONEINFO/Asia/Seoul", "Asia/Seoul", "KR"},
        ZoneCase{"a link elsewhere, by its zoneinfo", nullptr, "/usr/share/zoneinfo/Europe/Berlin",
                 "Europe/Berlin", "DE"},
        ZoneCase{"the database's posix copy", nullptr, "/usr/share/zoneinfo/posix/Asia/Seoul",
                 "Asia/Seoul", "KR"},
        ZoneCase{"no link, no TZ", nullptr, nullptr, std::nullopt, std::nullopt}),
    [](const auto& row) {
        // googletest wants names of letters, digits and underscores, each used once: "a name"
        // becomes a_name. Two descriptions that differ only in punctuation would therefore clash.
        std::string name = row.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(StandInZones, ACopiedLocaltimeNamesNoZone) {
    // TZ would win over the file, so it has to be unset for the file to be looked at.
    env.set("TZ", nullptr);
    // A regular file, as left by copying a zone there: it has no link target to read a name from.
    std::ofstream(files.localtime) << "TZif";
    EXPECT_EQ(system_time_zone(files), std::nullopt);
}

TEST_F(StandInZones, TzdirNamesTheZoneFolder) {
    // Set, asked, unset and asked again within one process: the variable has to be read at each
    // call and not remembered from the first.
    env.set("TZDIR", files.zoneinfo.c_str());
    EXPECT_EQ(system_time_zone_files().zoneinfo, files.zoneinfo);
    env.set("TZDIR", nullptr);
    EXPECT_EQ(system_time_zone_files().zoneinfo, "/usr/share/zoneinfo");
}

// The system's own database (tzdata), as the programs read it.
TEST(SystemTimeZoneDatabase, NamesTheCountriesOfRealZones) {
    const TimeZoneFiles files;
    // The first element spells out std::pair because the type of the whole list is deduced from
    // it; the bare braces after it are then converted to that type. US/Pacific is an old name, so
    // its country has to be found by way of America/Los_Angeles.
    for (auto [zone, country] : {std::pair{"Europe/Rome", "IT"},
                                 {"America/Chicago", "US"},
                                 {"America/Vancouver", "CA"},
                                 {"America/Mexico_City", "MX"},
                                 {"America/Sao_Paulo", "BR"},
                                 {"Asia/Seoul", "KR"},
                                 {"Australia/Sydney", "AU"},
                                 {"US/Pacific", "US"}})
        EXPECT_EQ(zone_country(zone, files), country) << zone;
    // UTC belongs to no country and has no row in the tables, so the answer is empty and not a
    // guess.
    EXPECT_EQ(zone_country("Etc/UTC", files), std::nullopt);
}

} // namespace
} // namespace kv::base
