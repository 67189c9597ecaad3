// SPDX-License-Identifier: MIT
#pragma once
// The region the radio is used in, as every receiver sold in a region has it built in: which
// table names the programme types until the station's ECC says where it is (RDS, or RBDS in
// North America), and the receiver's de-emphasis (75 µs in the Americas and Korea, 50 µs
// elsewhere). Car radios do not guess it from what stations send; neither does this radio.
//
// It comes from the system's time zone (base/time_zone.h) and the country that zone lies in:
//
//   programme types  RBDS for the United States (with Puerto Rico, the US Virgin Islands, Guam,
//                    American Samoa, the Northern Mariana Islands and the minor outlying
//                    islands), Canada and Mexico; RDS for any other country and for no country;
//   de-emphasis      75 µs for the countries and territories of the Americas (North, Central and
//                    South America, the Caribbean, Bermuda, Greenland, the Falklands, South
//                    Georgia), the US territories in the Pacific and South Korea; 50 µs for any
//                    other country and for no country.
//
// The setting (`rds_region` in the window's settings file, KELVO_RDS_REGION for the radio library
// and kvradio) is auto (the zone decides), rds or rbds. rbds means North America: RBDS and 75 µs.
// rds means the RDS table, with the zone's de-emphasis when its country uses that table too (a
// listener in Brazil or Korea keeps 75 µs) and 50 µs when the zone is in North America or names
// no country.

#include "base/time_zone.h"
#include "rds/station.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

enum class RegionSetting : std::uint8_t { Auto, Rds, Rbds };

// The environment variable of the radio library and kvradio.
inline constexpr const char* kRdsRegionVariable = "KELVO_RDS_REGION";

// "auto", "rds" or "rbds", in any letter case and with blanks around; nullopt otherwise.
std::optional<RegionSetting> parse_region_setting(std::string_view text);
// KELVO_RDS_REGION read that way; Auto when it is unset or names none of the three.
RegionSetting region_setting_from_environment();

// The receiver's de-emphasis time constant.
enum class Deemphasis : std::uint8_t { Us50, Us75 };
// 50 or 75.
int microseconds(Deemphasis d);

struct RadioRegion {
    rds::PtyTable pty_table = rds::PtyTable::Rds;
    Deemphasis deemphasis = Deemphasis::Us50;
    std::string zone;    // the system's time zone; empty when none
    std::string country; // the zone's country, ISO 3166 ("DE"); empty when none
    friend bool operator==(const RadioRegion&, const RadioRegion&) = default;
};

// The de-emphasis of the receivers sold in a country (ISO 3166 code; empty for none).
Deemphasis deemphasis_for_country(std::string_view iso);

// What `setting` makes of the zone and its country (either empty when not known).
RadioRegion region_for(RegionSetting setting, std::string zone, std::string country);

// The region by the system's time zone now.
RadioRegion system_region(RegionSetting setting,
                          const base::TimeZoneFiles& files = base::system_time_zone_files());

} // namespace kv
