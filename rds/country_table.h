// SPDX-License-Identifier: MIT
#pragma once
// The country a station's extended country code (1A) and the country nibble of its PI name
// together (IEC 62106 annex D).

#include <cstdint>
#include <optional>
#include <string_view>

namespace kv::rds {

struct Country {
    std::string_view iso;  // ISO 3166-1 alpha-2 code: "DE"
    std::string_view name; // English short name: "Germany"
    friend bool operator==(const Country&, const Country&) = default;
};

// The country of ECC `ecc` and PI `pi` (its top nibble), nullopt when the pair names none.
std::optional<Country> country_for(std::uint8_t ecc, std::uint16_t pi);

} // namespace kv::rds
