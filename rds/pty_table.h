// SPDX-License-Identifier: MIT
#pragma once
// The names of the programme types: IEC 62106's table for European stations and the RBDS one
// (NRSC-4) for North American stations, and which table a station's codes belong to: the one of
// its country once its ECC names it, else the one of the region the radio is in.

#include "rds/station.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kv::rds {

// The name of programme type `pty` (0..31) in `table`, in the standards' 16-character form
// ("None" for 0); "" for a code the table leaves unassigned or out of range.
std::string_view pty_name(std::uint8_t pty, PtyTable table);

// The table the stations of a country (ISO 3166 code, "US") use: RBDS in the United States
// (with the territories under its broadcasting rules: Puerto Rico, the US Virgin Islands, Guam,
// American Samoa, the Northern Mariana Islands and the minor outlying islands), Canada and
// Mexico; the RDS table everywhere else.
PtyTable pty_table_for_country(std::string_view iso);

// Which table names the station's programme types: the one of the country its ECC and PI name,
// once both are known and name one (pty_table_for_country); else the region's, `region`. Nothing
// else the station sends (frequencies, clock offsets, PI ranges) decides it.
PtyTable pty_table_for(std::optional<std::uint16_t> pi, std::optional<std::uint8_t> ecc,
                       PtyTable region);

} // namespace kv::rds
