// SPDX-License-Identifier: MIT
#include "rds/call_letters.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kv::rds {
namespace {

// Both tables of these are kept in ascending `pi` order, because `find` searches them by halves. A
// row added out of order can make its own or other entries unfindable.
struct Named {
    std::uint16_t pi;
    std::string_view name;
};

// The stations of three call letters, by PI (NRSC-4-B, annex D).
constexpr std::array<Named, 72> kThreeLetters = {{
    {0x9950, "KEX"}, {0x9951, "KFH"}, {0x9952, "KFI"}, {0x9953, "KGA"}, {0x9954, "KGO"},
    {0x9955, "KGU"}, {0x9956, "KGW"}, {0x9957, "KGY"}, {0x9958, "KID"}, {0x9959, "KIT"},
    {0x995A, "KJR"}, {0x995B, "KLO"}, {0x995C, "KLZ"}, {0x995D, "KMA"}, {0x995E, "KMJ"},
    {0x995F, "KNX"}, {0x9960, "KOA"}, {0x9964, "KQV"}, {0x9965, "KSL"}, {0x9966, "KUJ"},
    {0x9967, "KVI"}, {0x9968, "KWG"}, {0x996B, "KYW"}, {0x996D, "WBZ"}, {0x996E, "WDZ"},
    {0x996F, "WEW"}, {0x9971, "WGL"}, {0x9972, "WGN"}, {0x9973, "WGR"}, {0x9975, "WHA"},
    {0x9976, "WHB"}, {0x9977, "WHK"}, {0x9978, "WHO"}, {0x997A, "WIP"}, {0x997B, "WJR"},
    {0x997C, "WKY"}, {0x997D, "WLS"}, {0x997E, "WLW"}, {0x9981, "WOC"}, {0x9983, "WOL"},
    {0x9984, "WOR"}, {0x9988, "WWJ"}, {0x9989, "WWL"}, {0x9990, "KDB"}, {0x9991, "KGB"},
    {0x9992, "KOY"}, {0x9993, "KPQ"}, {0x9994, "KSD"}, {0x9995, "KUT"}, {0x9996, "KXL"},
    {0x9997, "KXO"}, {0x9999, "WBT"}, {0x999A, "WGH"}, {0x999B, "WGY"}, {0x999C, "WHP"},
    {0x999D, "WIL"}, {0x999E, "WMC"}, {0x999F, "WMT"}, {0x99A0, "WOI"}, {0x99A1, "WOW"},
    {0x99A2, "WRR"}, {0x99A3, "WSB"}, {0x99A4, "WSM"}, {0x99A5, "KBW"}, {0x99A6, "KCY"},
    {0x99A7, "KDF"}, {0x99AA, "KHQ"}, {0x99AB, "KOB"}, {0x99B3, "WIS"}, {0x99B4, "WJW"},
    {0x99B5, "WJZ"}, {0x99B9, "WRC"},
}};

// Nationally linked networks: B0xx as the PI reads with its second digit 0.
constexpr std::array<Named, 14> kLinked = {{
    {0xB001, "NPR-1"},
    {0xB002, "CBC English - Radio One"},
    {0xB003, "CBC English - Radio Two"},
    {0xB004, "CBC French => Radio-Canada - Première Chaîne"},
    {0xB005, "CBC French => Radio-Canada - Espace Musique"},
    {0xB006, "CBC"},
    {0xB007, "CBC"},
    {0xB008, "CBC"},
    {0xB009, "CBC"},
    {0xB00A, "NPR-2"},
    {0xB00B, "NPR-3"},
    {0xB00C, "NPR-4"},
    {0xB00D, "NPR-5"},
    {0xB00E, "NPR-6"},
}};

template <std::size_t N>
std::optional<std::string_view> find(const std::array<Named, N>& table, std::uint16_t pi) {
    // `lower_bound` gives the first row whose PI is not below `pi`, which need not be a match.
    // 0x9961 lands on 0x9964 "KQV", so the equality test after it is what turns a gap in the table
    // into nullopt.
    const auto it = std::lower_bound(table.begin(), table.end(), pi,
                                     [](const Named& n, std::uint16_t p) { return n.pi < p; });
    if (it == table.end() || it->pi != pi) return std::nullopt;
    return it->name;
}

} // namespace

std::optional<CallLetters> call_letters(std::uint16_t pi) {
    // Taken from the PI as received, before it is rewritten below. AFA1 becomes code 1000 but is
    // not marked uncertain, while a PI sent as 1000 is.
    const bool uncertain = (pi & 0xF000) == 0x1000;
    // A PI whose letters give a zero digit is sent in another form: AFA1 for 1000, AF12 for
    // 1200, A1BC for 10BC.
    std::uint16_t code = pi;
    // The three forms overlap, since AFA1 also matches AFxx and Axxx, so the narrowest must be
    // tested first. With the order changed, AFA1 would read as A100 or 1FA1 instead of 1000.
    if ((pi & 0xFFF0) == 0xAFA0 && (pi & 0x000F) < 0x000A)
        code = static_cast<std::uint16_t>((pi & 0x000F) << 12);
    else if ((pi & 0xFF00) == 0xAF00)
        code = static_cast<std::uint16_t>((pi & 0x00FF) << 8);
    else if ((pi & 0xF000) == 0xA000)
        code = static_cast<std::uint16_t>((pi & 0x0F00) << 4 | (pi & 0x00FF));

    std::optional<std::string_view> named;
    // A code in this range without a row, such as 0x9961, ends as nullopt and never falls back to
    // computed letters.
    if (code >= 0x9950 && code <= 0x9EFF) {
        named = find(kThreeLetters, code);
    } else if (code >= 0xB001 && code <= 0xEFFF) {
        // The second digit is cleared for the search, so B102 and B502 both find B002. The first
        // digit stays, and as every row begins with B, codes from C000 to EFFF find nothing.
        named = find(kLinked, static_cast<std::uint16_t>(code & 0xF0FF));
    } else if (code >= 0x1000 && code <= 0x994F) {
        // K for 1000..54A7, W from 54A8: three letters counted in base 26.
        const bool k = code <= 0x54A7;
        // Each range holds 26 * 26 * 26 = 17576 codes, so `n` runs from 0 (AAA) to 17575 (ZZZ).
        // For 0x5CBC, n is 0x814 = 2068 = 3 * 676 + 1 * 26 + 14, giving D, B and O: "WDBO".
        const unsigned n = code - (k ? 0x1000u : 0x54A8u);
        std::string letters(1, k ? 'K' : 'W');
        letters += static_cast<char>('A' + n / 676 % 26);
        letters += static_cast<char>('A' + n / 26 % 26);
        letters += static_cast<char>('A' + n % 26);
        return CallLetters{letters, uncertain};
    }
    // Empty when the code lay outside all three ranges or its table had no row for it.
    if (!named) return std::nullopt;
    return CallLetters{std::string(*named), uncertain};
}

} // namespace kv::rds
