// SPDX-License-Identifier: MIT
// The 8-bit code page: conversions both ways, bytes the code page leaves undefined, what it
// cannot hold, and which code page the environment chooses.

#include "text/code_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace kv::text {
namespace {

// Sets environment variables for one test and puts back what was there.
class ScopedEnv {
  public:
    // Each old value is saved before the variable is changed, and a null value removes the
    // variable. A name should be listed once: saved_ is written by assignment, so a second entry
    // would replace the original value with the one the first entry had just set.
    ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (auto [name, value] : vars) {
            const char* old = std::getenv(name);
            // The value is copied into a string because the pointer from getenv may no longer hold
            // the old text once setenv has changed the variable.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // A variable that was unset before is removed again, not left behind as an empty one. The
        // order does not matter, since the map holds each name once.
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    // nullopt stands for a variable that was not set, which is distinct from one set to an empty
    // string.
    std::map<std::string, std::optional<std::string>> saved_;
};

// Checks the structure of UTF-8: the length each lead byte announces and the marks of the bytes
// that follow, not which character they make up. An empty string is valid.
bool valid_utf8(const std::string& s) {
    for (std::size_t k = 0; k < s.size();) {
        const auto b = static_cast<unsigned char>(s[k]);
        // The high bits of the lead byte give the length: 0xD0 >> 5 is 0x6, so two bytes. A
        // continuation byte such as 0x80 matches none of the patterns and gives 0.
        std::size_t n = b < 0x80           ? 1
                        : (b >> 5) == 0x6  ? 2
                        : (b >> 4) == 0xE  ? 3
                        : (b >> 3) == 0x1E ? 4
                                           : 0;
        // A length of 0 has to end the loop here, as k would never advance. The second condition
        // keeps the reads of s[k + j] below inside the string.
        if (n == 0 || k + n > s.size()) return false;
        for (std::size_t j = 1; j < n; ++j)
            if ((static_cast<unsigned char>(s[k + j]) & 0xC0) != 0x80) return false;
        k += n;
    }
    return true;
}

struct ConversionCase {
    const char* code_page;
    std::string bytes;
    std::string utf8;
};

class CodePageConversion : public ::testing::TestWithParam<ConversionCase> {};

// Both directions are compared with the table, not with each other, so two conversions that are
// wrong in the same way cannot cancel out.
TEST_P(CodePageConversion, BothWays) {
    const auto& c = GetParam();
    auto cp = CodePage::open(c.code_page);
    ASSERT_TRUE(cp);
    EXPECT_EQ(cp->to_utf8(c.bytes), c.utf8);
    EXPECT_EQ(cp->from_utf8(c.utf8), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodePageConversion,
    ::testing::Values(
        ConversionCase{"CP1251", "\xD0\xC0\xC4\xC8\xCE \xCC\xC0\xDF\xCA", "РАДИО МАЯК"},
        ConversionCase{"CP1251", "\xCF\xF0\xE8\xE2\xE5\xF2, \xB8\xE6!", "Привет, ёж!"},
        ConversionCase{"CP1251", "\xA8 \xB9 \x88 \xAA\xBA", "Ё № € Єє"},
        ConversionCase{"CP1252", "Caf\xE9 \x80 \x9F \xDF", "Café € Ÿ ß"},
        ConversionCase{"CP1252", "\x93quoted\x94 \x96 \xB0", "“quoted” – °"},
        ConversionCase{"CP1253", "\xC1\xE8\xDE\xED\xE1", "Αθήνα"},
        ConversionCase{"CP1252", "plain ASCII 0123 ~", "plain ASCII 0123 ~"},
        ConversionCase{"CP1251", "", ""},
        // Undefined bytes read as the character of the same number and are written back.
        ConversionCase{"CP1251", "a\x98z", "a\xC2\x98z"},
        ConversionCase{"CP1252", "\x81\x8D\x8F\x90\x9D!",
                       "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D!"},
        // Names as people write them.
        ConversionCase{"1251", "\xD0\xE0\xE4\xE8\xEE", "Радио"},
        ConversionCase{"windows-1252", "caf\xE9", "café"},
        ConversionCase{"KOI8-R", "\xF2\xC1\xC4\xC9\xCF", "Радио"}));

// The string holds all 256 byte values, zero included, so the conversions must go by the string's
// length and not stop at a terminator. Undefined bytes must survive too, as 0x98 does in CP1251.
TEST(CodePage, EveryByteGivesValidUtf8AndComesHome) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    for (const char* name : {"CP1250", "CP1251", "CP1252", "CP1253", "CP1254", "CP1257"}) {
        auto cp = CodePage::open(name);
        ASSERT_TRUE(cp) << name;
        const std::string utf8 = cp->to_utf8(all);
        EXPECT_TRUE(valid_utf8(utf8)) << name;
        EXPECT_EQ(cp->from_utf8(utf8), all) << name;
    }
    EXPECT_EQ(CodePage::latin1().from_utf8(CodePage::latin1().to_utf8(all)), all);
}

// A well-formed character the page lacks gives one question mark however many bytes it takes: the
// four of the emoji become one. A sequence cut off at the end gives one for each byte, so E2 82
// becomes two, while the three bytes of a surrogate and the two of an overlong form give one.
TEST(CodePage, WhatTheCodePageCannotHoldBecomesAQuestionMark) {
    auto cp1252 = CodePage::open("CP1252");
    auto cp1251 = CodePage::open("CP1251");
    ASSERT_TRUE(cp1252 && cp1251);
    // The table points into cp1252 and cp1251, so it is built after the check that both opened.
    // Some literals are split because a hex escape takes in every hex digit after it: "\x80b"
    // would be read as one number.
    const std::pair<const CodePage*, std::pair<std::string, std::string>> cases[] = {
        {&*cp1252, {"Радио", "?????"}},
        {&*cp1251, {"é漢😀x", "???x"}},
        {&*cp1251, {"caf\xC3\xA9 \xE4\xB8\xAD", "caf? ?"}},
        // Malformed UTF-8: a stray continuation byte, a bad lead byte, a sequence cut off at the
        // end, a surrogate, an overlong form.
        {&*cp1251,
         {"a\x80"
          "b\xFF"
          "c\xD0",
          "a?b?c?"}},
        {&*cp1251, {"\xE2\x82", "??"}},
        {&*cp1252,
         {"a\xFF"
          "b\xC3",
          "a?b?"}},
        {&*cp1252, {"\xED\xA0\x80!", "?!"}},
        {&*cp1252, {"\xC0\xAF!", "?!"}},
    };
    for (const auto& [page, io] : cases)
        EXPECT_EQ(page->from_utf8(io.first), io.second) << page->name() << " " << io.first;
}

// UTF-8, 932 and CP936 are encodings that use several bytes for some characters, so being known to
// iconv is not enough for a page to open.
TEST(CodePage, OnlyEightBitCodePagesIconvKnowsOpen) {
    for (const char* name : {"NO-SUCH-CODE-PAGE", "UTF-8", "932", "CP936", ""})
        EXPECT_FALSE(CodePage::open(name)) << name;
}

// Only the spelling is tested here, and no page is opened. A prefix with no number after it comes
// back unchanged, as does a name of another form such as KOI8-R.
TEST(CodePage, NamesAsPeopleWriteThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"1251", "CP1251"},         {"cp1251", "CP1251"},
        {"CP1257", "CP1257"},       {"windows-1253", "CP1253"},
        {"WINDOWS-1250", "CP1250"}, {"KOI8-R", "KOI8-R"},
        {"windows-", "windows-"},   {"cp", "cp"},
    };
    for (const auto& [written, iconv_name] : cases)
        EXPECT_EQ(normalize_code_page_name(written), iconv_name) << written;
}

// The language decides, in either case and with or without a territory or encoding. A modifier can
// change the script: sr gives CP1251, but sr@latin gives CP1250. "rum_XX" shows that the whole
// language code is compared, not its first two letters, and a language without an entry falls back
// to CP1252.
TEST(CodePage, LocaleLanguageChoosesTheCodePage) {
    const std::map<std::string, std::string> table = {
        {"ru_RU.UTF-8", "CP1251"}, {"uk_UA.UTF-8", "CP1251"},
        {"be_BY", "CP1251"},       {"bg_BG.UTF-8", "CP1251"},
        {"cv_RU", "CP1251"},       {"RU_ru", "CP1251"},
        {"sr_RS", "CP1251"},       {"sr_RS@latin", "CP1250"},
        {"uz_UZ", "CP1254"},       {"uz_UZ@cyrillic", "CP1251"},
        {"el_GR.UTF-8", "CP1253"}, {"tr_TR.UTF-8", "CP1254"},
        {"pl_PL.UTF-8", "CP1250"}, {"cs_CZ", "CP1250"},
        {"HU_hu.utf8", "CP1250"},  {"lt_LT.UTF-8", "CP1257"},
        {"lv_LV", "CP1257"},       {"et_EE", "CP1257"},
        {"de_DE.UTF-8", "CP1252"}, {"en_US.UTF-8", "CP1252"},
        {"C", "CP1252"},           {"C.UTF-8", "CP1252"},
        {"POSIX", "CP1252"},       {"", "CP1252"},
        {"ru", "CP1251"},          {"rum_XX", "CP1252"},
    };
    for (const auto& [locale, expected] : table)
        EXPECT_EQ(code_page_for_locale(locale), expected) << locale;
}

TEST(CodePage, EnvironmentChoosesTheSystemCodePage) {
    // A null field leaves the variable unset, while "" sets it to an empty value; the table needs
    // both.
    struct Case {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        const char* variable;        // KELVO_CODE_PAGE
        const char* legacy_variable; // KELVO_ANSI_CODEPAGE
        const char* expected;
    };
    // The first rows fix the order of the locale variables: LC_ALL wins over LC_CTYPE, and that
    // over LANG, with empty values passed over. A usable code page variable wins over them all.
    const Case cases[] = {
        {nullptr, nullptr, "ru_RU.UTF-8", nullptr, nullptr, "CP1251"},
        {nullptr, nullptr, "en_GB.UTF-8", nullptr, nullptr, "CP1252"},
        {nullptr, "el_GR.UTF-8", "ru_RU.UTF-8", nullptr, nullptr, "CP1253"},
        {"tr_TR.UTF-8", "el_GR.UTF-8", "ru_RU.UTF-8", nullptr, nullptr, "CP1254"},
        {"", "", "pl_PL.UTF-8", nullptr, nullptr, "CP1250"},
        {nullptr, nullptr, nullptr, nullptr, nullptr, "CP1252"},
        {nullptr, nullptr, "en_US.UTF-8", "1251", nullptr, "CP1251"},
        {"de_DE.UTF-8", nullptr, nullptr, "windows-1257", nullptr, "CP1257"},
        {nullptr, nullptr, "ru_RU.UTF-8", "cp1253", nullptr, "CP1253"},
        {nullptr, nullptr, "ru_RU.UTF-8", "KOI8-R", nullptr, "KOI8-R"},
        // A value that names no 8-bit code page iconv knows is not taken.
        {nullptr, nullptr, "ru_RU.UTF-8", "UTF-8", nullptr, "CP1251"},
        {nullptr, nullptr, "el_GR", "932", nullptr, "CP1253"},
        {nullptr, nullptr, "ru_RU", "no-such-code-page", nullptr, "CP1251"},
        {nullptr, nullptr, "ru_RU.UTF-8", "", nullptr, "CP1251"},
        // The older variable is read when the first names nothing usable, and only then.
        {nullptr, nullptr, "ru_RU.UTF-8", nullptr, "1250", "CP1250"},
        {nullptr, nullptr, "ru_RU.UTF-8", "", "WINDOWS-1257", "CP1257"},
        {nullptr, nullptr, "ru_RU.UTF-8", "UTF-8", "1254", "CP1254"},
        {nullptr, nullptr, "ru_RU.UTF-8", "1253", "1250", "CP1253"},
        {nullptr, nullptr, "tr_TR", nullptr, "", "CP1254"},
    };
    for (const auto& c : cases) {
        // All five variables are set or removed for each case, so nothing from the environment the
        // tests run in leaks into a result. The destructor restores them at the end of each round,
        // before the next case saves its own.
        ScopedEnv env{{"LC_ALL", c.lc_all},
                      {"LC_CTYPE", c.lc_ctype},
                      {"LANG", c.lang},
                      {kCodePageVariable, c.variable},
                      {kLegacyCodePageVariable, c.legacy_variable}};
        // Null fields are shown as "-", since a string cannot be built from a null pointer.
        SCOPED_TRACE(std::string(c.lang ? c.lang : "-") + " / " + (c.variable ? c.variable : "-") +
                     " / " + (c.legacy_variable ? c.legacy_variable : "-"));
        EXPECT_EQ(CodePage::system().name(), c.expected);
        // The page kept for this thread follows the environment as it changes.
        EXPECT_EQ(system_code_page().name(), c.expected);
    }
}

} // namespace
} // namespace kv::text
