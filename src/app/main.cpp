// polarplot: draws polar rose curves in one window until it is closed.

#include "app/application.h"
#include "app/gtk_bridge.h"
#include "app/qt_translations.h"
#include "app/screen_density.h"
#include "app/unit1.h"
#include "plot/number_conversion.h"

#include <QApplication>

#include <cstdio>
#include <exception>

int main(int argc, char *argv[]) {
    // The window works in device pixels; its layout rule alone follows the
    // screen's density.
    takeOverScaling();
    // Screen readers see the window through Qt's accessibility bridge alone.
    GtkBridgeOff gtkBridge(argc, argv);
    QApplication application(argc, argv);
    gtkBridge.restore();
    setUpApplication(application, QCoreApplication::applicationFilePath());
    scaleApplicationFont();
    installQtTranslations(application);
    readDecimalSeparator();
    try {
        TForm1 form;
        form.show();
        return QApplication::exec();
    } catch (const std::exception &error) {
        // Only the window's creation can get here: every handler runs through
        // the window's dispatch point. The window never came to be.
        Unit1::Form1 = nullptr;
        std::fprintf(stderr, "%s: the window could not be created: %s\n",
                     qPrintable(QCoreApplication::applicationName()), error.what());
        return 1;
    }
}
