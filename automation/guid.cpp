// SPDX-License-Identifier: MIT
#include "automation/guid.h"

#include <cstdio>

namespace kv::automation {

namespace {

// Converts identifiers between their braced text form and the Guid fields. Parsing checks the
// length and punctuation first, then reads the digit groups at fixed positions through read_hex
// and hex_value, so one bad character rejects the whole text.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at `pos`; false when any is not a hex digit.
bool read_hex(std::string_view text, std::size_t pos, int digits, std::uint64_t& out) {
    // Starts from zero because parse_guid passes the same variable for group after group.
    out = 0;
    for (int i = 0; i < digits; ++i) {
        // There is no bounds check here; the caller must have verified the length.
        int v = hex_value(text[pos + static_cast<std::size_t>(i)]);
        if (v < 0) return false;
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
        out = out << 4 | static_cast<std::uint64_t>(v);
    }
    return true;
}

} // namespace

std::optional<Guid> parse_guid(std::string_view text) {
    // {8-4-4-4-12}
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
    if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-')
        return std::nullopt;
    Guid g;
    std::uint64_t v = 0;
    if (!read_hex(text, 1, 8, v)) return std::nullopt;
    g.data1 = static_cast<std::uint32_t>(v);
    if (!read_hex(text, 10, 4, v)) return std::nullopt;
    g.data2 = static_cast<std::uint16_t>(v);
    if (!read_hex(text, 15, 4, v)) return std::nullopt;
    g.data3 = static_cast<std::uint16_t>(v);
    for (std::size_t i = 0; i < 2; ++i) {
        if (!read_hex(text, 20 + 2 * i, 2, v)) return std::nullopt;
        g.data4[i] = static_cast<std::uint8_t>(v);
    }
    // The last group's six bytes start at positions 25, 27 and so on to 35, and fill data4[2] to
    // data4[7].
    for (std::size_t i = 0; i < 6; ++i) {
        if (!read_hex(text, 25 + 2 * i, 2, v)) return std::nullopt;
        g.data4[2 + i] = static_cast<std::uint8_t>(v);
    }
    return g;
}

std::string to_string(const Guid& g) {
    // 38 characters and the terminating null.
    char buf[39];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.data1), static_cast<unsigned>(g.data2),
                  static_cast<unsigned>(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                  g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return buf;
}

} // namespace kv::automation
