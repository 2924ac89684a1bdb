#pragma once

// Qt's own texts (the file dialogs, the message box's buttons, the edits'
// context menus) in the desktop's language, from the translations installed
// with Qt. The window's own texts are stored and never translated.

#include <QLocale>

class QCoreApplication;

// Installs Qt's translation for the first of the locale's interface
// languages that has one. English, the language of Qt's own texts, met
// before any translation keeps them as they are. Returns whether a
// translation was installed.
bool installQtTranslations(QCoreApplication &application, const QLocale &locale = QLocale::system());
