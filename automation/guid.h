// SPDX-License-Identifier: MIT
#pragma once
// Class, interface and library identifiers, written {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::automation {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend bool operator==(const Guid&, const Guid&) = default;
};

// Parses the braced form, hex digits in either case; nullopt for anything else.
std::optional<Guid> parse_guid(std::string_view text);
// The braced form in upper case.
std::string to_string(const Guid& guid);

// The interface a class object offers through DllGetClassObject.
inline constexpr Guid IID_IClassFactory{
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

} // namespace kv::automation
