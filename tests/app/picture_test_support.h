#pragma once

// Shared by the picture dialog and command tests: a QApplication, a driver
// that acts on a file dialog once it is shown modally, and small files.

#include "support/metafile_test_writer.h"

#include <QApplication>
#include <QByteArray>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Qt's strings print as text through qt_printers.h, which the build
// includes in every test of the suite.

namespace picture_test {

// app_tests may already have made the application in its main.
inline void EnsureApplication() {
    if (QApplication::instance() != nullptr) {
        return;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "app_tests";
    static char *argv[] = {name, nullptr};
    static auto *application = new QApplication(argc, argv);
    (void)application;
}

// None of these tests expects a question or warning box: one that appears
// (say, an overwrite question) is a failure and is closed, so that the test
// ends instead of waiting for a click.
inline void CloseUnexpectedBoxes() {
    static QTimer *watchdog = nullptr;
    if (watchdog != nullptr) {
        return;
    }
    watchdog = new QTimer;
    QObject::connect(watchdog, &QTimer::timeout, watchdog, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "unexpected box: " << box->text().toStdString();
            box->reject();
        }
    });
    watchdog->start(100);
}

// Calls action with the first modal widget of type W once one is shown. A
// widget that does not appear within seconds, or a question box that was not
// expected, is a failure rather than a hang.
template <typename W> void WhenShown(std::function<void(W &)> action) {
    CloseUnexpectedBoxes();
    auto *timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action, clock] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *widget = qobject_cast<W *>(modal);
        if (widget == nullptr || !widget->isVisible()) {
            if (clock->elapsed() > 10000) {
                ADD_FAILURE() << "the expected window was not shown";
                timer->deleteLater();
                timer->stop();
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        action(*widget);
    });
    timer->start(10);
}

inline QLineEdit *NameField(QFileDialog &dialog) {
    return dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

// Types a name into the dialog's name field and presses Enter, as a user does.
inline void TypeNameAndConfirm(QFileDialog &dialog, const QString &name) {
    QLineEdit *field = NameField(dialog);
    ASSERT_NE(field, nullptr);
    // With the focus in the field, as while typing, the dialog lets go of a
    // file selected in its list; otherwise that file would win over the text.
    dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    field->setFocus();
    field->setText(name);
    QTest::keyClick(field, Qt::Key_Return);
    if (dialog.isVisible()) {
        ADD_FAILURE() << "the dialog did not take " << name.toStdString();
        dialog.reject();
    }
}

inline void Cancel(QFileDialog &dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }

inline std::vector<std::uint8_t> ReadAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

inline void WriteAll(const QString &path, const std::vector<std::uint8_t> &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
}

inline std::uint32_t U32(const std::vector<std::uint8_t> &b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at)) | static_cast<std::uint32_t>(b.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(b.at(at + 2)) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

inline std::uint16_t U16(const std::vector<std::uint8_t> &b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

inline void Put16(std::vector<std::uint8_t> &b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void Put32(std::vector<std::uint8_t> &b, std::uint32_t v) {
    Put16(b, static_cast<std::uint16_t>(v));
    Put16(b, static_cast<std::uint16_t>(v >> 16));
}

// A 16 x 16 icon with one 32-bit image, every pixel opaque red.
inline std::vector<std::uint8_t> IconFile(int size = 16) {
    const auto side = static_cast<std::uint32_t>(size);
    const std::uint32_t maskRow = (side + 31) / 32 * 4;
    const std::uint32_t imageBytes = 40 + side * side * 4 + maskRow * side;
    std::vector<std::uint8_t> b;
    Put16(b, 0);                                  // reserved
    Put16(b, 1);                                  // type: icon
    Put16(b, 1);                                  // number of images
    b.push_back(static_cast<std::uint8_t>(side)); // width
    b.push_back(static_cast<std::uint8_t>(side)); // height
    b.push_back(0);                               // colours in palette
    b.push_back(0);                               // reserved
    Put16(b, 1);                                  // planes
    Put16(b, 32);                                 // bits per pixel
    Put32(b, imageBytes);                         // bytes of the image
    Put32(b, 22);                                 // offset of the image
    Put32(b, 40);                                 // information header size
    Put32(b, side);                               // width
    Put32(b, side * 2);                           // height: colour and mask
    Put16(b, 1);                                  // planes
    Put16(b, 32);                                 // bits per pixel
    for (int i = 0; i < 6; ++i) {
        Put32(b, 0); // compression, image size, resolutions, colours
    }
    for (std::uint32_t i = 0; i < side * side; ++i) {
        Put32(b, 0xFFFF0000); // blue, green, red, alpha: opaque red
    }
    b.insert(b.end(), static_cast<std::size_t>(maskRow) * side, 0); // AND mask: all shown
    return b;
}

// A placeable Windows metafile 100 x 50 units at 96 per inch holding only the
// end-of-file record.
inline std::vector<std::uint8_t> MetafileFile() { return metafile_test::WmfWriter(100, 50, 96).Bytes(); }

// An enhanced metafile of a 100 x 50 frame (0.01 mm) holding only its header
// and the end-of-file record.
inline std::vector<std::uint8_t> EnhancedMetafileFile() { return metafile_test::EmfWriter(100, 50).Bytes(); }

} // namespace picture_test
