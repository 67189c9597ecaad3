// SPDX-License-Identifier: MIT
#pragma once
// Numbers as the user writes them: the decimal and group separators of the user's locale
// (LC_ALL, else LC_NUMERIC, else LANG; "." and none when it cannot be loaded).

#include "automation/result.h"

#include <string>
#include <string_view>

namespace kv::plugin {

struct NumberFormat {
    std::string decimal = ".";
    std::string group; // "" when the locale groups no digits
};

// The user's number format, from the environment as it is now.
const NumberFormat& user_number_format();

// hundredths / 100 in the pattern "0.0": at least one integer digit and exactly one decimal,
// with the user's decimal separator (10150 gives 101.5, 8750 gives 87.5). A hundredth of exactly
// 5 rounds to the even tenth (10155 gives 101.6, 10165 gives 101.6).
std::string format_hundredths_one_decimal(double hundredths);

// `text` read as a number in the user's format: blanks around it, a sign, digits with group
// separators among them, the decimal separator, an exponent. Type mismatch for anything else
// (the empty text too), Overflow beyond a double.
kv::automation::Result<double> parse_user_number(std::string_view text);

} // namespace kv::plugin
