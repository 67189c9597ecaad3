// SPDX-License-Identifier: MIT
#pragma once
// The language the window speaks. Its texts are written in Russian in the code (tr() and
// QCoreApplication::translate); the English and German catalogues, compiled from the Qt Linguist
// sources in app/translations/, are built into the program. The locale chooses, as Qt reads it:
// LANGUAGE (a list), else LC_ALL, LC_MESSAGES, LANG. The first of its languages that the window
// has wins; Russian where it has none of them.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTranslator;

namespace kv::app {

enum class WindowLanguage { Russian, English, German };

// The first of `ui_languages` (tags as QLocale::uiLanguages gives them, most wanted first) that the
// window speaks, by the language alone ("de-AT" is German); Russian when it speaks none of them.
WindowLanguage choose_window_language(const QStringList& ui_languages);

// The language's code as catalogues are named by it: "ru", "en", "de".
QString language_code(WindowLanguage language);

// The window's texts in one language, installed into the running application until this object
// ends: the program's own catalogue (none for Russian, the texts as written) and, where the system
// has it, Qt's own for the texts of Qt's controls (a field's context menu, a message box's button).
class WindowTranslation {
  public:
    // With a QCoreApplication in place.
    explicit WindowTranslation(WindowLanguage language);
    // The language the locale of this process asks for (QLocale::system()).
    static WindowLanguage system_language();
    ~WindowTranslation();
    WindowTranslation(const WindowTranslation&) = delete;
    WindowTranslation& operator=(const WindowTranslation&) = delete;

    WindowLanguage language() const { return language_; }
    // Empty, or why the program's catalogue could not be installed (the window then speaks
    // Russian): a fault of the build, as the catalogues are part of the program.
    const QString& error() const { return error_; }

  private:
    WindowLanguage language_;
    QString error_;
    std::vector<std::unique_ptr<QTranslator>> installed_;
};

} // namespace kv::app
