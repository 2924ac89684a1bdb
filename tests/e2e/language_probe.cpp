// Starts as the program starts, with Qt's translations for the environment's
// language, then shows the open dialog, the error box and a field's context
// menu one after the other and prints the texts of their buttons and items,
// one line each: "open: &Open|Cancel", "box: OK", "menu: &Undo|...".

#include "app/application.h"
#include "app/error_box.h"
#include "app/picture_dialog.h"
#include "app/qt_translations.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

void print(const char *what, const QStringList &texts) {
    std::printf("%s: %s\n", what, qPrintable(texts.join(QLatin1Char('|'))));
    std::fflush(stdout);
}

// Prints the visible buttons of the next modal window, then closes it.
void reportNextModal(const char *what) {
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, what] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        timer->deleteLater();
        timer->stop();
        QStringList texts;
        for (const QAbstractButton *button : modal->findChildren<QAbstractButton *>()) {
            if (button->isVisible() && !button->text().isEmpty()) {
                texts << button->text();
            }
        }
        print(what, texts);
        modal->close();
    });
    timer->start(20);
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    setUpApplication(application, QCoreApplication::applicationFilePath());
    installQtTranslations(application);

    reportNextModal("open");
    TOpenPictureDialog dialog(nullptr);
    (void)dialog.execute();

    reportNextModal("box");
    showErrorBox(QStringLiteral("Bitmap image is not valid"));

    QLineEdit field;
    field.setText(QStringLiteral("1"));
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList items;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator()) {
            items << action->text().section(QLatin1Char('\t'), 0, 0);
        }
    }
    print("menu", items);
    return 0;
}
