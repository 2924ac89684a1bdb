// One QApplication for every widget test, on the offscreen platform unless
// the caller chose another.

#include "app/application.h"
#include "app/screen_density.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // As the program starts: a child run at another density asks for it
    // through the variables that would make Qt scale.
    takeOverScaling();
    // A device pixel ratio that stands in for the platform's own (Wayland's
    // buffer scale): Qt's global factor, which it applies with its automatic
    // scaling off, gives every window that ratio on each Qt release. The
    // offscreen platform's per-screen `dpr` reached the windows in Qt 6.4;
    // Qt 6.8 takes a window's ratio from its platform window, which there
    // keeps 1.
    if (const QByteArray ratio = qgetenv("POLARPLOT_TEST_DEVICE_PIXEL_RATIO"); !ratio.isEmpty()) {
        qputenv("QT_SCALE_FACTOR", ratio);
    }
    QApplication application(argc, argv);
    setUpApplication(application, QCoreApplication::applicationFilePath());
    scaleApplicationFont();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
