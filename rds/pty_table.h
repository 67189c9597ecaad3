// SPDX-License-Identifier: MIT
#pragma once
// The names of the programme types: IEC 62106's table for European stations and the RBDS one
// (NRSC-4) for North American stations, and which table a station's codes belong to.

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

// What, besides the ECC and the PI, tells a North American station from the others: the PI alone
// cannot, since the codes RBDS derives from call letters cover those of most European countries.
enum class Region : std::uint8_t {
    Unknown,
    NorthAmerica, // e.g. a clock time with a negative offset
    Elsewhere,    // e.g. a frequency off the North American channels (88.1, 88.3 .. 107.9 MHz)
};

// Whether `pi` lies among the codes RBDS assigns: call letters 0x1000..0x9EFF, their A1xx..A9xx
// and AFxx forms, the nationally and regionally linked Bxxx, Dxxx, Exxx and the Canadian Cxxx.
bool is_rbds_pi(std::uint16_t pi);

// Which table names the station's programme types: the ECC's country when the station sends one
// (the United States, Canada and Mexico use RBDS); else RBDS for a PI that RBDS assigns unless
// `hint` says the station is elsewhere; else the RDS table.
PtyTable pty_table_for(std::optional<std::uint16_t> pi, std::optional<std::uint8_t> ecc,
                       Region hint = Region::Unknown);

} // namespace kv::rds
