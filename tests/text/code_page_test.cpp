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
    ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (auto [name, value] : vars) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

bool valid_utf8(const std::string& s) {
    for (std::size_t k = 0; k < s.size();) {
        const auto b = static_cast<unsigned char>(s[k]);
        std::size_t n = b < 0x80           ? 1
                        : (b >> 5) == 0x6  ? 2
                        : (b >> 4) == 0xE  ? 3
                        : (b >> 3) == 0x1E ? 4
                                           : 0;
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
        ConversionCase{"CP1251", "", ""}));

TEST(CodePage, UndefinedBytesBecomeTheReplacementCharacter) {
    auto cp1251 = CodePage::open("CP1251");
    auto cp1252 = CodePage::open("CP1252");
    ASSERT_TRUE(cp1251 && cp1252);
    EXPECT_EQ(cp1251->to_utf8("a\x98z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(cp1252->to_utf8("\x81\x8D\x8F\x90\x9D!"),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!");
}

TEST(CodePage, WhatTheCodePageCannotHoldBecomesAQuestionMark) {
    auto cp1252 = CodePage::open("CP1252");
    auto cp1251 = CodePage::open("CP1251");
    ASSERT_TRUE(cp1252 && cp1251);
    EXPECT_EQ(cp1252->from_utf8("Радио"), "?????");
    EXPECT_EQ(cp1251->from_utf8("é漢😀x"), "???x");
    // Malformed UTF-8: a stray continuation byte, a bad lead byte, a sequence cut off at the end.
    EXPECT_EQ(cp1251->from_utf8("a\x80"
                                "b\xFF"
                                "c\xD0"),
              "a?b?c?");
    EXPECT_EQ(cp1251->from_utf8("\xE2\x82"), "??");
}

TEST(CodePage, EveryByteGivesValidUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    for (const char* name : {"CP1250", "CP1251", "CP1252", "CP1253", "CP1254", "CP1257"}) {
        auto cp = CodePage::open(name);
        ASSERT_TRUE(cp) << name;
        const std::string utf8 = cp->to_utf8(all);
        EXPECT_TRUE(valid_utf8(utf8)) << name;
        // Back again, every defined byte comes home; undefined ones come back as "?".
        const std::string back = cp->from_utf8(utf8);
        ASSERT_EQ(back.size(), all.size()) << name;
        for (int b = 0; b < 256; ++b)
            if (back[b] != all[b]) {
                EXPECT_EQ(back[b], '?') << name << " byte " << b;
            }
    }
}

TEST(CodePage, UnknownNamesAreRefused) {
    EXPECT_FALSE(CodePage::open("NO-SUCH-CODE-PAGE"));
}

TEST(CodePage, LocaleLanguageChoosesTheCodePage) {
    const std::map<std::string, std::string> table = {
        {"ru_RU.UTF-8", "CP1251"}, {"uk_UA.UTF-8", "CP1251"},
        {"be_BY", "CP1251"},       {"bg_BG.UTF-8", "CP1251"},
        {"sr_RS", "CP1251"},       {"sr_RS@latin", "CP1250"},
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
    struct Case {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        const char* override_name;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, "ru_RU.UTF-8", nullptr, "CP1251"},
        {nullptr, nullptr, "en_GB.UTF-8", nullptr, "CP1252"},
        {nullptr, "el_GR.UTF-8", "ru_RU.UTF-8", nullptr, "CP1253"},
        {"tr_TR.UTF-8", "el_GR.UTF-8", "ru_RU.UTF-8", nullptr, "CP1254"},
        {"", "", "pl_PL.UTF-8", nullptr, "CP1250"},
        {nullptr, nullptr, nullptr, nullptr, "CP1252"},
        {nullptr, nullptr, "en_US.UTF-8", "1251", "CP1251"},
        {"de_DE.UTF-8", nullptr, nullptr, "windows-1257", "CP1257"},
        {nullptr, nullptr, "ru_RU.UTF-8", "cp1253", "CP1253"},
        // An override that names no 8-bit Windows code page is not taken.
        {nullptr, nullptr, "ru_RU.UTF-8", "UTF-8", "CP1251"},
        {nullptr, nullptr, "ru_RU.UTF-8", "", "CP1251"},
    };
    for (const auto& c : cases) {
        ScopedEnv env{{"LC_ALL", c.lc_all},
                      {"LC_CTYPE", c.lc_ctype},
                      {"LANG", c.lang},
                      {kCodePageVariable, c.override_name}};
        EXPECT_EQ(system_code_page_name(), c.expected)
            << (c.lang ? c.lang : "-") << " / " << (c.override_name ? c.override_name : "-");
        EXPECT_EQ(CodePage::system().name(), c.expected);
    }
}

} // namespace
} // namespace kv::text
