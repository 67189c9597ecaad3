// The plug-in's 8-bit code page: which one the environment chooses, and conversions that keep
// what they cannot map.

#include "plugin/ansi_code_page.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kv::plugin {
namespace {

// The language part decides and the encoding after the dot does not: bg_BG.UTF-8 and sr_RS both
// give CP1251.
TEST(AnsiCodePage, TheLocalesLanguageChoosesTheCodePage) {
    // The @latin modifier moves Serbian from CP1251 to CP1250. Case does not matter (RU_ru) and
    // the country may be missing (ru). C, POSIX and an empty name fall back to CP1252, as do the
    // western languages.
    const std::pair<const char*, const char*> cases[] = {
        {"ru_RU.UTF-8", "CP1251"}, {"uk_UA", "CP1251"},       {"bg_BG.UTF-8", "CP1251"},
        {"sr_RS", "CP1251"},       {"sr_RS@latin", "CP1250"}, {"el_GR.UTF-8", "CP1253"},
        {"tr_TR.UTF-8", "CP1254"}, {"pl_PL.UTF-8", "CP1250"}, {"cs_CZ", "CP1250"},
        {"hu_HU.UTF-8", "CP1250"}, {"lt_LT.UTF-8", "CP1257"}, {"lv_LV", "CP1257"},
        {"et_EE.UTF-8", "CP1257"}, {"de_DE.UTF-8", "CP1252"}, {"en_US.UTF-8", "CP1252"},
        {"C", "CP1252"},           {"POSIX", "CP1252"},       {"", "CP1252"},
        {"RU_ru", "CP1251"},       {"ru", "CP1251"},
    };
    for (const auto& [locale, page] : cases)
        EXPECT_EQ(code_page_for_locale(locale), page) << locale;
}

// The environment belongs to the whole process, so this fixture saves the variables that matter,
// removes them for the test and puts them back afterwards.
class AnsiCodePageEnvironment : public ::testing::Test {
  protected:
    void SetUp() override {
        // LC_CTYPE is cleared although no case sets it: by the usual locale precedence, a value
        // inherited from outside would override LANG.
        for (const char* v : {kAnsiCodePageVariable, "LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(v);
            // The text is copied before unsetenv, after which the pointer from getenv may no
            // longer be valid. nullopt records that the variable was not set, which differs from
            // set but empty.
            saved.emplace_back(v, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(v);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

TEST_F(AnsiCodePageEnvironment, TheVariableComesFirstThenTheLocale) {
    struct Case {
        const char* setting; // null: unset
        const char* lc_all;
        const char* lang;
        const char* page;
    };
    // The setting wins over LC_ALL, and LC_ALL over LANG. Plain digits get the CP prefix (1250
    // becomes CP1250), another usable name is kept as written, and an empty setting counts as
    // none.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "CP1252"},
        {nullptr, nullptr, "ru_RU.UTF-8", "CP1251"},
        {nullptr, "el_GR.UTF-8", "ru_RU.UTF-8", "CP1253"},
        {"1250", nullptr, "ru_RU.UTF-8", "CP1250"},
        {"WINDOWS-1257", "en_US.UTF-8", nullptr, "WINDOWS-1257"},
        {"", nullptr, "tr_TR", "CP1254"},
        // Not a code page iconv knows, or not an 8-bit one: the locale decides.
        {"no-such-code-page", nullptr, "ru_RU", "CP1251"},
        {"UTF-8", nullptr, "pl_PL", "CP1250"},
        {"932", nullptr, "el_GR", "CP1253"},
    };
    for (const auto& c : cases) {
        // Null removes the variable, so a case does not inherit a value from the one before it.
        auto set = [](const char* name, const char* value) {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        };
        set(kAnsiCodePageVariable, c.setting);
        set("LC_ALL", c.lc_all);
        set("LANG", c.lang);
        // ansi_code_page must look at the environment on each call; a result kept from the first
        // case would fail the second.
        EXPECT_EQ(ansi_code_page().name(), c.page)
            << (c.setting ? c.setting : "-") << " " << (c.lc_all ? c.lc_all : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

TEST(AnsiCodePage, ConvertsBothWaysAndKeepsBytesItCannotMap) {
    auto cp1251 = AnsiCodePage::open("CP1251");
    auto cp1252 = AnsiCodePage::open("CP1252");
    ASSERT_TRUE(cp1251 && cp1252);
    const std::string radio_utf8 = "\xD0\xA0\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE"; // Радио
    // Five single bytes become ten bytes of UTF-8, two for each Cyrillic letter, and the next line
    // takes them back.
    EXPECT_EQ(cp1251->to_utf8("\xD0\xE0\xE4\xE8\xEE"), radio_utf8);
    EXPECT_EQ(cp1251->from_utf8(radio_utf8), "\xD0\xE0\xE4\xE8\xEE");
    EXPECT_EQ(cp1252->to_utf8("\x80 caf\xE9"), "\xE2\x82\xAC caf\xC3\xA9");
    // Undefined in CP1252 (0x81) and in CP1251 (0x98): read as U+0081 / U+0098, written back.
    for (const auto* page : {&*cp1251, &*cp1252}) {
        std::string all;
        // Runs through the byte values 1 to 255, leaving out NUL.
        for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
        // The round trip must give back the same 255 bytes, so text can pass through UTF-8 even
        // where the code page has gaps.
        EXPECT_EQ(page->from_utf8(page->to_utf8(all)), all) << page->name();
    }
    // What the code page cannot hold, and each malformed UTF-8 sequence, become "?".
    EXPECT_EQ(cp1251->from_utf8("caf\xC3\xA9 \xE4\xB8\xAD"), "caf? ?");
    // The literal is split because a hex escape takes as many hex digits as follow: "\xFFb" would
    // read the b as part of it. Both the stray FF and the C3 cut off at the end become one "?"
    // each.
    EXPECT_EQ(cp1252->from_utf8("a\xFF"
                                "b\xC3"),
              "a?b?");
    // The three bytes form one malformed sequence and so give one "?", not three.
    EXPECT_EQ(cp1252->from_utf8("\xED\xA0\x80!"), "?!"); // a surrogate
    // UTF-8 is an encoding iconv knows, but not an 8-bit one, so open refuses it just as it
    // refuses an unknown name.
    EXPECT_FALSE(AnsiCodePage::open("UTF-8"));
    EXPECT_FALSE(AnsiCodePage::open("no-such-code-page"));
}

} // namespace
} // namespace kv::plugin
