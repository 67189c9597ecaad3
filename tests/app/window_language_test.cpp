// SPDX-License-Identifier: MIT
// Which language the locale's list of languages gives the window, and what installing one does.
// The window under each locale, as the program starts it, is translated_window_test.cpp.

#include "app/radio_window.h"
#include "app/window_language.h"

#include <gtest/gtest.h>

#include <optional>

namespace kv::test {
namespace {

using app::WindowLanguage;

TEST(WindowLanguage, TheFirstLanguageTheWindowSpeaksWinsAndRussianStandsForTheRest) {
    struct Case {
        QStringList ui_languages;
        WindowLanguage want;
    };
    const Case cases[] = {
        {{}, WindowLanguage::Russian},
        {{"C"}, WindowLanguage::Russian},
        {{"ru-RU", "ru-Cyrl-RU", "ru"}, WindowLanguage::Russian},
        {{"en-US", "en-Latn-US", "en"}, WindowLanguage::English},
        {{"en-GB"}, WindowLanguage::English},
        {{"de-DE", "de-Latn-DE", "de"}, WindowLanguage::German},
        // Only the language counts: no country of its own needed.
        {{"de-AT", "de-Latn-AT"}, WindowLanguage::German},
        {{"de-CH"}, WindowLanguage::German},
        {{"fr-FR", "fr-Latn-FR", "fr"}, WindowLanguage::Russian},
        {{"uk-UA"}, WindowLanguage::Russian},
        // A list (LANGUAGE): the first the window has, past those it has not.
        {{"pt-BR", "pt", "de", "de-DE"}, WindowLanguage::German},
        {{"ru", "en"}, WindowLanguage::Russian},
        {{"fr", "en", "de"}, WindowLanguage::English},
        {{"not a language", "de"}, WindowLanguage::German},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ui_languages.join(',').toStdString());
        EXPECT_EQ(app::choose_window_language(c.ui_languages), c.want);
    }
}

TEST(WindowLanguage, AnInstalledLanguageLastsAsLongAsItsTranslation) {
    EXPECT_EQ(app::Form1::error_caption(), "Ошибка!");
    {
        const app::WindowTranslation german(WindowLanguage::German);
        EXPECT_EQ(german.language(), WindowLanguage::German);
        EXPECT_EQ(german.error(), "");
        EXPECT_EQ(app::Form1::error_caption(), "Fehler!");
        {
            // A later one covers it while it lasts.
            const app::WindowTranslation english(WindowLanguage::English);
            EXPECT_EQ(app::Form1::error_caption(), "Error!");
        }
        EXPECT_EQ(app::Form1::error_caption(), "Fehler!");
    }
    EXPECT_EQ(app::Form1::error_caption(), "Ошибка!");
    const app::WindowTranslation russian(WindowLanguage::Russian);
    EXPECT_EQ(russian.error(), "");
    EXPECT_EQ(app::Form1::error_caption(), "Ошибка!");
}

} // namespace
} // namespace kv::test
