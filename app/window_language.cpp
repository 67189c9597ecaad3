// SPDX-License-Identifier: MIT
#include "app/window_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// The catalogues are compiled into this library; a static library's resources are registered by
// hand.
static void register_catalogues() {
    // The macro declares a function of the global namespace, so it has to be expanded outside
    // kv::app.
    Q_INIT_RESOURCE(window_catalogues);
}

namespace kv::app {

// The order of the tags decides, not that of the cases: "fr-FR", "de-AT", "en-US" gives German, as
// French matches no case and the loop goes on. An empty list gives Russian.
WindowLanguage choose_window_language(const QStringList& ui_languages) {
    for (const QString& tag : ui_languages) {
        switch (QLocale(tag).language()) {
        case QLocale::Russian:
            return WindowLanguage::Russian;
        case QLocale::English:
            return WindowLanguage::English;
        case QLocale::German:
            return WindowLanguage::German;
        default:
            break;
        }
    }
    return WindowLanguage::Russian;
}

QString language_code(WindowLanguage language) {
    switch (language) {
    case WindowLanguage::English:
        return QStringLiteral("en");
    case WindowLanguage::German:
        return QStringLiteral("de");
    // Leaves the switch for the return at the end, which also serves a value outside the
    // enumerators.
    case WindowLanguage::Russian:
        break;
    }
    return QStringLiteral("ru");
}

WindowLanguage WindowTranslation::system_language() {
    return choose_window_language(QLocale::system().uiLanguages());
}

// The catalogues are registered before the first load, since their ":/" paths resolve only then.
WindowTranslation::WindowTranslation(WindowLanguage language) : language_(language) {
    register_catalogues();
    if (language != WindowLanguage::Russian) {
        // Built into the program from app/translations/<code>.ts.
        auto own = std::make_unique<QTranslator>();
        const QString path =
            QStringLiteral(":/translations/") + language_code(language) + QStringLiteral(".qm");
        if (!own->load(path)) {
            error_ = QStringLiteral("the window's catalogue %1 is missing from the program; the "
                                    "window speaks Russian")
                         .arg(path);
            // Set before Qt's catalogue is chosen below, so that both speak one language: with
            // English missing, qtbase_ru is loaded.
            language_ = WindowLanguage::Russian;
        } else if (QCoreApplication::installTranslator(own.get())) {
            // installTranslator takes no ownership; the list keeps the object alive, at the same
            // address, until the destructor.
            installed_.push_back(std::move(own));
        }
    }
    // Qt's own texts in the same language, from the system's Qt translations when installed.
    auto qt = std::make_unique<QTranslator>();
    // Failure here leaves error_ alone: the translator is dropped and Qt's controls keep their
    // built-in texts.
    if (qt->load(QStringLiteral("qtbase_") + language_code(language_),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(qt.get()))
        installed_.push_back(std::move(qt));
}

// Runs before installed_ is destroyed, so the application lets go of each translator while it
// still exists.
WindowTranslation::~WindowTranslation() {
    for (auto& t : installed_) QCoreApplication::removeTranslator(t.get());
}

} // namespace kv::app
