// SPDX-License-Identifier: MIT
#pragma once
// The system's time zone and the country it lies in, as the tz database says:
//
//   - the zone is TZ's ("Europe/Berlin", ":Europe/Berlin" or a path into the zone folder), else
//     the one /etc/localtime links to; TZ unset or empty leaves it to /etc/localtime;
//   - its country is zone.tab's (one country a zone), else the first of zone1970.tab's (the
//     country of the zone's most populous place); a zone listed in neither, such as an old name
//     kept as a link ("US/Eastern"), is looked up by the zone it links to.
//
// A POSIX rule in TZ ("CET-1CEST,M3.5.0,M10.5.0/3"), UTC, a zone without a country and a copied
// /etc/localtime give no country: the facts say nothing, and nothing is guessed.

#include <optional>
#include <string>
#include <string_view>

namespace kv::base {

// Where the facts are read.
struct TimeZoneFiles {
    std::string localtime = "/etc/localtime";
    std::string zoneinfo = "/usr/share/zoneinfo"; // the zone folder, with zone.tab and zone1970.tab
};

// The system's: the zone folder TZDIR names, when set and not empty.
TimeZoneFiles system_time_zone_files();

// The zone the system runs in ("Europe/Berlin"); nullopt when neither TZ nor the link names one.
std::optional<std::string> system_time_zone(const TimeZoneFiles& files);

// The ISO 3166 code of the country `zone` lies in ("DE"); nullopt when the tables give none.
std::optional<std::string> zone_country(std::string_view zone, const TimeZoneFiles& files);

} // namespace kv::base
