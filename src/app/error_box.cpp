#include "app/error_box.h"

#include "app/application.h"

#include "rtl/exceptions.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace {

// A window manager may leave the keyboard focus nowhere when the box goes and
// ignore a program's own request to activate a window (some heed only
// pagers). The X protocol lets the program that had the focus give it to its
// window directly.
void giveKeyboardFocus(QWidget &window) {
#if QT_CONFIG(xcb)
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return;
    }
    xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window.winId()),
                        XCB_CURRENT_TIME);
    xcb_flush(x11->connection());
#else
    (void)window;
#endif
}

} // namespace

void showErrorBox(const QString &message) {
    if (QWidget *grabber = QWidget::mouseGrabber()) {
        grabber->releaseMouse();
    }
    const QPointer<QWidget> activeWindow = QApplication::activeWindow();
    const QPointer<QWidget> focused = QApplication::focusWidget();

    const QString text = QString::fromStdString(rtl::errorBoxText(message.toStdString()));
    QMessageBox box(QMessageBox::Critical, titleOfApplication(), text, QMessageBox::Ok, activeWindow);
    // A message is text, never markup, whatever characters a file name brings.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();

    if (activeWindow) {
        activeWindow->activateWindow();
        giveKeyboardFocus(*activeWindow);
    }
    if (focused) {
        focused->setFocus(Qt::OtherFocusReason);
    }
}
