// SPDX-License-Identifier: MIT
#pragma once
// "config.ini": reading it into the ini store, writing the store back, and the value rules of the
// settings the window keeps there (volume, hot-key step, hot keys, station presets).
//
// The file as written: the UTF-8 signature, "[section]" lines, "key = value" lines, CR LF line
// ends; sections and the keys in each in the order they were first loaded or created; keys the
// program does not use are kept. Names are matched without regard to ASCII letter case.

#include "app/ini_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::app {

inline constexpr const char* kSettingsFileName = "config.ini";

enum class IniLoad {
    Loaded,  // the file was read into the store
    Missing, // there is no such file; the store is left as it was
    Failed,  // the file is there but could not be read; the store is left as it was
};

// Reads the file at `path` into `ini` (which keeps what it held; at start that is nothing).
IniLoad load_ini_file(CSimpleIniA& ini, const std::string& path);

// The bytes of the file for the store: signature, sections, CR LF. Empty when the store cannot
// be written out.
std::optional<std::string> ini_file_bytes(const CSimpleIniA& ini);

// ---- Values ----

// Decimal digits with an optional "+", within 32 unsigned bits; nothing else.
std::optional<std::uint32_t> parse_unsigned_decimal(std::string_view text);
// Decimal digits with an optional "+" or "-", within 32 signed bits; nothing else.
std::optional<std::int32_t> parse_signed_decimal(std::string_view text);

// A station preset from its text in MHz ("90.3", "103.95", "1e2"), "." as the decimal point:
// times 100, rounded to the nearest integer (halves to the even one), held within 6400..10800
// as an unsigned number (so a negative one gives 10800). A text that is not a number, or a
// result beyond 32 bits, gives 9030.
std::uint32_t parse_station(std::string_view text);
// The text a preset is stored as: "." before the last two digits, a last "0" dropped:
// 9030 -> "90.3", 10395 -> "103.95", 10800 -> "108.0". Fewer than two digits: "90.3".
std::string station_text(std::uint32_t preset);

inline constexpr std::uint32_t kDefaultStation = 9030;
inline constexpr std::uint32_t kLowestStation = 6400;
inline constexpr std::uint32_t kHighestStation = 10800;

// Hot-key values as the file keeps them: the RegisterHotKey modifier bits (MOD_ALT 1,
// MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8, MOD_NOREPEAT 0x4000) and a Windows virtual-key code
// (0 to 255; 0 and codes without a key here never fire).
inline constexpr std::uint32_t kModifierBits = 0x400F;
inline constexpr std::uint32_t kHighestKeyCode = 255;
bool valid_hot_key_modifiers(std::uint32_t mods);
bool valid_hot_key_code(std::uint32_t key);

} // namespace kv::app
