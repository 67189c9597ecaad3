// SPDX-License-Identifier: MIT
#pragma once
// The programme identification as people and tools write it: four upper-case hex digits.

#include <cstdint>
#include <string>

namespace kv::rds {

inline std::string pi_code_text(std::uint16_t pi) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i, pi = static_cast<std::uint16_t>(pi >> 4))
        text[static_cast<std::size_t>(i)] = kDigits[pi & 0xF];
    return text;
}

} // namespace kv::rds
