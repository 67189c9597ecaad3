// SPDX-License-Identifier: MIT
#pragma once
// The languages a station names in group 1A variant 3 (IEC 62106 annex J).

#include <cstdint>
#include <string_view>

namespace kv::rds {

// The English name of language code `code` ("Unknown" for 0); "" for a code with no language.
std::string_view language_name(std::uint16_t code);

} // namespace kv::rds
