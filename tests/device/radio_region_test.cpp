// SPDX-License-Identifier: MIT
// The region: what the setting makes of the zone's country, and the open sequence that takes it
// from the system's time zone (TZ set here, the system's tz database) into the receiver's
// de-emphasis and the programme type table.

#include "device/radio_region.h"

#include "proto/si47xx.h"
#include "tests/support/device_fixture.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

namespace kv::test {
namespace {

using rds::PtyTable;

// One row of the rule: setting and country go in, table and de-emphasis come out. The two results
// are listed apart because neither follows from the other: BR and US both take 75 microseconds,
// but BR reads the RDS table and US the RBDS one.
struct RegionCase {
    RegionSetting setting;
    const char* country; // "" for none
    PtyTable table;
    int deemphasis_us;
};

class RegionByCountry : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionByCountry, TheSettingAndTheZonesCountryDecide) {
    const RegionCase& c = GetParam();
    // The country is passed in directly and the zone name is the same made-up one in every row, so
    // no result here depends on the tz database.
    const RadioRegion r = region_for(c.setting, "Some/Zone", c.country);
    EXPECT_EQ(r.pty_table, c.table) << c.country;
    EXPECT_EQ(microseconds(r.deemphasis), c.deemphasis_us) << c.country;
    // The country is reported as given even where the setting overrules it: Rbds with "DE" gives
    // the RBDS table and 75, yet the region still says "DE".
    EXPECT_EQ(r.country, c.country);
}

// Forcing rds on a country that reads the RBDS table drops that country's 75 as well: US comes out
// at 50, the same as no country at all, while KR and BR keep their 75.
INSTANTIATE_TEST_SUITE_P(Table, RegionByCountry,
                         ::testing::Values(
                             // auto: the country's table and de-emphasis
                             RegionCase{RegionSetting::Auto, "US", PtyTable::Rbds, 75},
                             RegionCase{RegionSetting::Auto, "CA", PtyTable::Rbds, 75},
                             RegionCase{RegionSetting::Auto, "MX", PtyTable::Rbds, 75},
                             RegionCase{RegionSetting::Auto, "PR", PtyTable::Rbds, 75},
                             RegionCase{RegionSetting::Auto, "GU", PtyTable::Rbds, 75},
                             RegionCase{RegionSetting::Auto, "BR", PtyTable::Rds, 75},
                             RegionCase{RegionSetting::Auto, "JM", PtyTable::Rds, 75},
                             RegionCase{RegionSetting::Auto, "KR", PtyTable::Rds, 75},
                             RegionCase{RegionSetting::Auto, "DE", PtyTable::Rds, 50},
                             RegionCase{RegionSetting::Auto, "IT", PtyTable::Rds, 50},
                             RegionCase{RegionSetting::Auto, "JP", PtyTable::Rds, 50},
                             RegionCase{RegionSetting::Auto, "AU", PtyTable::Rds, 50},
                             RegionCase{RegionSetting::Auto, "", PtyTable::Rds, 50},
                             // rbds: North America, whatever the zone
                             RegionCase{RegionSetting::Rbds, "DE", PtyTable::Rbds, 75},
                             RegionCase{RegionSetting::Rbds, "", PtyTable::Rbds, 75},
                             // rds: the zone's de-emphasis where its country reads the RDS table
                             RegionCase{RegionSetting::Rds, "KR", PtyTable::Rds, 75},
                             RegionCase{RegionSetting::Rds, "BR", PtyTable::Rds, 75},
                             RegionCase{RegionSetting::Rds, "US", PtyTable::Rds, 50},
                             RegionCase{RegionSetting::Rds, "FR", PtyTable::Rds, 50},
                             RegionCase{RegionSetting::Rds, "", PtyTable::Rds, 50}));

// Blanks around the word are ignored as well as its case. An unknown or empty word gives nullopt,
// not Auto; falling back to Auto is left to the function that reads the environment.
TEST(RegionSetting, ParsedInAnyCaseAndFromTheEnvironment) {
    EXPECT_EQ(parse_region_setting("auto"), RegionSetting::Auto);
    EXPECT_EQ(parse_region_setting(" RBDS"), RegionSetting::Rbds);
    EXPECT_EQ(parse_region_setting("Rds\t"), RegionSetting::Rds);
    EXPECT_EQ(parse_region_setting("europe"), std::nullopt);
    EXPECT_EQ(parse_region_setting(""), std::nullopt);

    ScopedEnv env;
    // Three values in one process must give their own answers, so the variable has to be read at
    // each call; a cached first answer would stay Rbds.
    env.set(kRdsRegionVariable, "rbds");
    EXPECT_EQ(region_setting_from_environment(), RegionSetting::Rbds);
    // A country code is not a setting: "us" falls back to Auto and does not select Rbds.
    env.set(kRdsRegionVariable, "us");
    EXPECT_EQ(region_setting_from_environment(), RegionSetting::Auto);
    env.set(kRdsRegionVariable, nullptr);
    EXPECT_EQ(region_setting_from_environment(), RegionSetting::Auto);
}

// The open sequence against the emulated receiver, with the system's tz database.
struct OpenCase {
    // A zone name, not a country: the open sequence has to find the country itself, so these rows
    // depend on the tz database installed on the machine.
    const char* tz;
    RegionSetting setting;
    PtyTable table;
    int deemphasis_us;
};

// DeviceFixture is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class RegionAtOpen : public DeviceFixture, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(RegionAtOpen, SetsTheDeemphasisAndTheTable) {
    const OpenCase& c = GetParam();
    ScopedEnv env;
    // Both the zone and the setting have to be in place before open(), which is where the region
    // is worked out and sent on.
    env.set("TZ", c.tz);
    dev->rds_region = c.setting;
    open();
    // Read from the emulated receiver, so this shows that the value arrived there and was not
    // merely computed by the driver.
    EXPECT_EQ(model.status().deemphasis_us, c.deemphasis_us);
    EXPECT_EQ(dev->region().pty_table, c.table);
    // The station record carries its own table, which has to agree with the region's.
    EXPECT_EQ(dev->radio_data.station().pty_table, c.table);
}

// US/Central is an older alias and must still lead to US. Etc/UTC belongs to no country and so
// gets the RDS table and 50, like the empty country above.
INSTANTIATE_TEST_SUITE_P(
    Table, RegionAtOpen,
    ::testing::Values(OpenCase{"Europe/Rome", RegionSetting::Auto, PtyTable::Rds, 50},
                      OpenCase{"America/New_York", RegionSetting::Auto, PtyTable::Rbds, 75},
                      OpenCase{"US/Central", RegionSetting::Auto, PtyTable::Rbds, 75},
                      OpenCase{"America/Sao_Paulo", RegionSetting::Auto, PtyTable::Rds, 75},
                      OpenCase{"Asia/Seoul", RegionSetting::Auto, PtyTable::Rds, 75},
                      OpenCase{"Australia/Sydney", RegionSetting::Auto, PtyTable::Rds, 50},
                      OpenCase{"Etc/UTC", RegionSetting::Auto, PtyTable::Rds, 50},
                      OpenCase{"America/New_York", RegionSetting::Rds, PtyTable::Rds, 50},
                      OpenCase{"Europe/Rome", RegionSetting::Rbds, PtyTable::Rbds, 75}));

class RegionReopen : public DeviceFixture {};

TEST_F(RegionReopen, TheRegionIsTakenAgainAtEveryOpen) {
    ScopedEnv env;
    // The two zones differ in country and de-emphasis, CA with 75 and then ES with 50, so anything
    // kept from the first open would fail the second set of checks.
    env.set("TZ", "America/Toronto");
    open();
    EXPECT_EQ(dev->region().country, "CA");
    EXPECT_EQ(model.status().deemphasis_us, 75);
    dev->CloseFMRadio();
    env.set("TZ", "Europe/Madrid");
    open();
    EXPECT_EQ(dev->region().zone, "Europe/Madrid");
    EXPECT_EQ(dev->region().country, "ES");
    EXPECT_EQ(model.status().deemphasis_us, 50);
}

} // namespace
} // namespace kv::test
