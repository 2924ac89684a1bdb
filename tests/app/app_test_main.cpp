// One QApplication for every widget test, on the offscreen platform unless
// the caller chose another.

#include "app/application.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    SetUpApplication(application, QCoreApplication::applicationFilePath());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
