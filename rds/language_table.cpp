// SPDX-License-Identifier: MIT
#include "rds/language_table.h"

#include <array>

namespace kv::rds {
namespace {

// Codes 0x00..0x2B are the European languages, 0x40 marks background sound or a clean feed, and
// 0x45..0x7F the others, counted down from Amharic at 0x7F.
constexpr std::array<std::string_view, 0x2C> kEuropean = {
    "Unknown", "Albanian", "Breton",    "Catalan", "Croatian",      "Welsh",      "Czech",
    "Danish",  "German",   "English",   "Spanish", "Esperanto",     "Estonian",   "Basque",
    "Faroese", "French",   "Frisian",   "Irish",   "Gaelic",        "Galician",   "Icelandic",
    "Italian", "Sami",     "Latin",     "Latvian", "Luxembourgish", "Lithuanian", "Hungarian",
    "Maltese", "Dutch",    "Norwegian", "Occitan", "Polish",        "Portuguese", "Romanian",
    "Romansh", "Serbian",  "Slovak",    "Slovene", "Finnish",       "Swedish",    "Turkish",
    "Flemish", "Walloon",
};

// Indexed by code minus 0x45, so the position of a name is its code: "Zulu" is 0x45, "Russian" at
// index 17 is 0x56, and "Amharic" at index 58 is 0x7F. A name inserted or left out would shift
// those after it to wrong codes.
constexpr std::array<std::string_view, 0x80 - 0x45> kOthers = {
    "Zulu",        "Vietnamese", "Uzbek",     "Urdu",        "Ukrainian",  "Thai",
    "Telugu",      "Tatar",      "Tamil",     "Tajik",       "Swahili",    "Sranan Tongo",
    "Somali",      "Sinhala",    "Shona",     "Serbo-Croat", "Rusyn",      "Russian",
    "Quechua",     "Pashto",     "Punjabi",   "Persian",     "Papiamento", "Oriya",
    "Nepali",      "Ndebele",    "Marathi",   "Moldovan",    "Malay",      "Malagasy",
    "Macedonian",  "Lao",        "Korean",    "Khmer",       "Kazakh",     "Kannada",
    "Japanese",    "Indonesian", "Hindi",     "Hebrew",      "Hausa",      "Guarani",
    "Gujarati",    "Greek",      "Georgian",  "Fula",        "Dari",       "Chuvash",
    "Chinese",     "Burmese",    "Bulgarian", "Bengali",     "Belarusian", "Bambara",
    "Azerbaijani", "Assamese",   "Armenian",  "Arabic",      "Amharic",
};

} // namespace

// The views returned point at string literals, so they stay valid for the whole run and need no
// copy.
std::string_view language_name(std::uint16_t code) {
    // The whole 16-bit value is compared, with no bits masked off: 0x0009 gives "English", but
    // 0x0109 gives "".
    if (code < kEuropean.size()) return kEuropean[code];
    if (code == 0x40) return "Background sound";
    // Codes between the tables, 0x2C..0x3F and 0x41..0x44, and those from 0x80 up pass every test
    // and give the empty name.
    if (code >= 0x45 && code < 0x80) return kOthers[code - 0x45];
    return {};
}

} // namespace kv::rds
