#include "app/application.h"

#include <QApplication>
#include <QIcon>

static void initResources() { Q_INIT_RESOURCE(polarplot); }

QString ApplicationTitle(const QString &executablePath) {
    // The title is made from the first 255 characters of the path.
    const QString path = executablePath.left(255);
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        name.truncate(dot);
    }
    if (name.isEmpty()) {
        return name;
    }
    // The first character may be a surrogate pair; it keeps its case whole.
    const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(first) + name.mid(first).toLower();
}

void SetUpApplication(QApplication &application, const QString &executablePath) {
    initResources();
    const QString title = ApplicationTitle(executablePath);
    QCoreApplication::setApplicationName(title);
    QGuiApplication::setDesktopFileName(QStringLiteral(POLARPLOT_APP_ID));
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/polarplot-%1.png").arg(size), QSize(size, size));
    }
    application.setWindowIcon(icon);
}
