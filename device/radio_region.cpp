// SPDX-License-Identifier: MIT
#include "device/radio_region.h"

#include "base/words.h"

#include "rds/pty_table.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace kv {

namespace {

// The countries and territories whose receivers de-emphasise by 75 µs.
constexpr std::string_view kDeemphasis75[] = {
    // North America and Greenland, Bermuda, Saint Pierre and Miquelon
    "US", "CA", "MX", "GL", "BM", "PM",
    // Central America
    "BZ", "CR", "SV", "GT", "HN", "NI", "PA",
    // The Caribbean
    "AI", "AG", "AW", "BS", "BB", "BQ", "VG", "KY", "CU", "CW", "DM", "DO", "GD", "GP", "HT", "JM",
    "MQ", "MS", "PR", "BL", "KN", "LC", "MF", "VC", "SX", "TT", "TC", "VI",
    // South America, the Falklands, South Georgia
    "AR", "BO", "BR", "CL", "CO", "EC", "FK", "GF", "GY", "PY", "PE", "SR", "UY", "VE", "GS",
    // The US territories in the Pacific
    "GU", "AS", "MP", "UM",
    // South Korea
    "KR"};

constexpr base::Named<RegionSetting> kSettings[] = {
    {"auto", RegionSetting::Auto}, {"rds", RegionSetting::Rds}, {"rbds", RegionSetting::Rbds}};

} // namespace

std::optional<RegionSetting> parse_region_setting(std::string_view text) {
    return base::named_in(text, kSettings);
}

RegionSetting region_setting_from_environment() {
    return base::named_by_environment(kRdsRegionVariable, kSettings, RegionSetting::Auto);
}

int microseconds(Deemphasis d) {
    return d == Deemphasis::Us75 ? 75 : 50;
}

Deemphasis deemphasis_for_country(std::string_view iso) {
    return std::find(std::begin(kDeemphasis75), std::end(kDeemphasis75), iso) !=
                   std::end(kDeemphasis75)
               ? Deemphasis::Us75
               : Deemphasis::Us50;
}

RadioRegion region_for(RegionSetting setting, std::string zone, std::string country) {
    RadioRegion r;
    // No country (no zone, or one of none) is the RDS table and 50 us, as every other.
    const rds::PtyTable zone_table = rds::pty_table_for_country(country);
    const Deemphasis zone_deemphasis = deemphasis_for_country(country);
    switch (setting) {
    case RegionSetting::Auto:
        r.pty_table = zone_table;
        r.deemphasis = zone_deemphasis;
        break;
    case RegionSetting::Rbds:
        r.pty_table = rds::PtyTable::Rbds;
        r.deemphasis = Deemphasis::Us75;
        break;
    case RegionSetting::Rds:
        r.pty_table = rds::PtyTable::Rds;
        r.deemphasis = zone_table == rds::PtyTable::Rds ? zone_deemphasis : Deemphasis::Us50;
        break;
    }
    r.zone = std::move(zone);
    r.country = std::move(country);
    return r;
}

RadioRegion system_region(RegionSetting setting, const base::TimeZoneFiles& files) {
    std::string zone = base::system_time_zone(files).value_or(std::string());
    std::string country =
        zone.empty() ? std::string() : base::zone_country(zone, files).value_or(std::string());
    return region_for(setting, std::move(zone), std::move(country));
}

} // namespace kv
