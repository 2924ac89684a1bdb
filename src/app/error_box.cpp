#include "app/error_box.h"

#include "app/application.h"

#include "rtl/exceptions.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

void ShowErrorBox(const QString &message) {
    if (QWidget *grabber = QWidget::mouseGrabber()) {
        grabber->releaseMouse();
    }
    const QPointer<QWidget> activeWindow = QApplication::activeWindow();
    const QPointer<QWidget> focused = QApplication::focusWidget();

    const QString text = QString::fromStdString(rtl::ErrorBoxText(message.toStdString()));
    QMessageBox box(QMessageBox::Critical, TitleOfApplication(), text, QMessageBox::Ok, activeWindow);
    // A message is text, never markup, whatever characters a file name brings.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();

    if (activeWindow) {
        activeWindow->activateWindow();
    }
    if (focused) {
        focused->setFocus(Qt::OtherFocusReason);
    }
}
