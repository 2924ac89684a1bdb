/*
 * Sizes a dialog around one picture and shows it. The constructor hands the graphic to the view,
 * then centres the window on the parent's screen, or on the primary screen when there is no
 * parent. showPreviewWindow builds the dialog on the stack and blocks in its event loop until it
 * is closed.
 */
#include "app/preview_window.h"

#include "app/preview_view.h"
#include "surface/graphic.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

// A negative side counts as 0, so the margins alone remain, 10 by 10. On a 1000 by 800 screen, a
// 900 by 200 picture wants 910 by 210 and gets 750 by 210.
QSize previewWindowSize(const QSize &picture, const QSize &screen) {
    const int width = std::max(picture.width(), 0) + 2 * kPreviewMargin;
    const int height = std::max(picture.height(), 0) + 2 * kPreviewMargin;
    return {std::min(width, screen.width() * 3 / 4), std::min(height, screen.height() * 3 / 4)};
}

PreviewWindow::PreviewWindow(const TGraphic &graphic, QWidget *parent)
    : QDialog(parent), view_(new PreviewView(kPreviewMargin, PreviewView::Icons::Scaled, this)) {
    setWindowTitle(QStringLiteral("Preview"));
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->setGraphic(&graphic);

    QScreen *screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect screenArea = screen->geometry();
        const QSize size = previewWindowSize(QSize(graphic.Width(), graphic.Height()), screenArea.size());
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, screenArea));
    }
}

void showPreviewWindow(const TGraphic &graphic, QWidget *parent) {
    PreviewWindow window(graphic, parent);
    window.exec();
}
