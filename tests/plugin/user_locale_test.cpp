// SPDX-License-Identifier: MIT
// Numbers in the user's format: reading typed text and writing one decimal.

#include "plugin/user_locale.h"
#include "radio_fixture.h"

namespace kv::plugin::test {
namespace {

TEST(UserLocale, NumbersReadAndWrittenInTheUsersFormat) {
    struct Case {
        const char* text;
        std::optional<double> value; // nullopt: cannot be read
    };
    const Case c_cases[] = {{"87.5", 87.5},         {" 101.1 ", 101.1},
                            {"-2", -2.0},           {"1e3", 1000.0},
                            {"", std::nullopt},     {"abc", std::nullopt},
                            {"87,5", std::nullopt}, {"87.5 MHz", std::nullopt}};
    const Case german_cases[] = {{"87,5", 87.5},     {"1.000,5", 1000.5},   {"87.5", 875.0},
                                 {"", std::nullopt}, {"8 7", std::nullopt}, {"abc", std::nullopt}};
    auto check = [](const Case& c) {
        auto v = parse_user_number(c.text);
        if (c.value)
            EXPECT_EQ(v.ok() ? *v : -12345.0, *c.value) << '"' << c.text << '"';
        else
            EXPECT_FALSE(v.ok()) << '"' << c.text << '"';
    };
    {
        ScopedEnv c_locale("LC_ALL", "C");
        for (const auto& c : c_cases) check(c);
        EXPECT_EQ(format_hundredths_one_decimal(10150), "101.5");
        EXPECT_EQ(format_hundredths_one_decimal(0), "0.0");
        EXPECT_EQ(format_hundredths_one_decimal(1711), "17.1");
    }
    GermanNumbers german;
    EXPECT_EQ(user_number_format().decimal, ",");
    for (const auto& c : german_cases) check(c);
    EXPECT_EQ(format_hundredths_one_decimal(8750), "87,5");
}

TEST(UserLocale, TheProcesssLocaleDoesNotChangeTheFormat) {
    // A host that sets its own locale: the user's environment still decides.
    GermanProcessNumbers process;
    {
        ScopedEnv c_locale("LC_ALL", "C");
        EXPECT_EQ(format_hundredths_one_decimal(10150), "101.5");
        EXPECT_EQ(*parse_user_number("87.5"), 87.5);
    }
    GermanNumbers german;
    EXPECT_EQ(format_hundredths_one_decimal(10150), "101,5");
    // Numbers given to the host as text are written with a point, as in the C locale.
    for (const auto& [value, text] : {std::pair{2.5, "2.5"}, {1.5e-7, "1.5E-07"}, {1e15, "1E+15"}})
        EXPECT_EQ(kv::automation::format_number(value), text);
}

} // namespace
} // namespace kv::plugin::test
