#pragma once
// The names of the programme types: IEC 62106's table for European stations and the RBDS one
// (NRSC-4) for North American stations, and which table a station's codes belong to.

#include "rds/station.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kv::rds {

// The name of programme type `pty` (0..31) in `table`, as the standard writes it in 16 characters
// or less ("None" for 0); "" for a code out of range.
std::string_view pty_name(std::uint8_t pty, PtyTable table);

// Which table names the station's programme types: from the extended country code when the
// station sends one (the North American ECCs A0..A6 of the United States, Canada and Mexico), else
// from the PI as RBDS assigns them (call-letter PIs 0x1000..0x9EFF and 0xA100..0xAFAF and their
// kin, country nibble B, D, E for the nationally and regionally linked codes).
PtyTable pty_table_for(std::optional<std::uint16_t> pi, std::optional<std::uint8_t> ecc);

} // namespace kv::rds
