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
    QApplication application(argc, argv);
    setUpApplication(application, QCoreApplication::applicationFilePath());
    scaleApplicationFont();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
