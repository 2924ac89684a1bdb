/*
 * Walks the locale's interface languages in order of preference and installs the first Qt
 * catalogue that loads.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool installQtTranslations(QCoreApplication &application, const QLocale &locale) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (QString language : locale.uiLanguages()) {
        // uiLanguages writes "de-AT", while the catalogue files are named with an underscore, as
        // in "qt_de_AT".
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        // These two name no language, so the search moves on to the next entry.
        if (language == QLatin1String("C") || language == QLatin1String("POSIX")) {
            continue;
        }
        if (language == QLatin1String("en") || language.startsWith(QLatin1String("en_"))) {
            return false;
        }
        // "qt_ru_RU" falls back to "qt_ru"; the "qt" catalogue brings the
        // modules' catalogues with it.
        auto *translator = new QTranslator(&application);
        // An installed translator must stay alive while it is in use; its parent, the application,
        // sees to that.
        if (translator->load(QStringLiteral("qt_") + language, folder)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
        delete translator;
    }
    return false;
}
