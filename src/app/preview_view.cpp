/*
 * Draws a borrowed graphic into an image kept by the frame and paints from that image, or writes a
 * short text instead. A new graphic or a new size runs render, which settles the image, its
 * position and the failure flag; paintEvent only reads them and does not call the graphic. The
 * graphic must stay alive as long as it is set, since a resize draws it again.
 */
#include "app/preview_view.h"

#include "surface/graphic.h"
#include "surface/icon/icon.h"
#include "surface/metafile/metafile.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

// A 400x200 picture in a 100x100 area at the origin becomes 100x50 at (0, 25); a smaller one is
// enlarged, 16x16 to 100x100.
QRect fittedRect(const QSize &picture, const QRect &area) {
    if (picture.isEmpty() || area.isEmpty()) {
        return {};
    }
    const QSize size = picture.scaled(area.size(), Qt::KeepAspectRatio);
    return {area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2,
            size.width(), size.height()};
}

namespace {

// Not clipped: a picture 48 wide in an area 32 wide from 0 starts at -8, and render cuts off what
// sticks out.
QRect centredRect(const QSize &picture, const QRect &area) {
    return {area.left() + (area.width() - picture.width()) / 2,
            area.top() + (area.height() - picture.height()) / 2, picture.width(), picture.height()};
}

} // namespace

PreviewView::PreviewView(int margin, Icons icons, QWidget *parent)
    : QFrame(parent), margin_(margin), icons_(icons) {}

void PreviewView::setGraphic(const TGraphic *graphic) {
    graphic_ = graphic;
    render();
    update();
}

QString PreviewView::text() const {
    if (graphic_ == nullptr) {
        return QString::fromLatin1(kNoPictureText);
    }
    if (invalid_) {
        return QString::fromLatin1(kInvalidImageText);
    }
    return {};
}

// Drawn once per picture and size into an image of its own, so that a graphic
// whose drawing fails halfway leaves nothing half drawn in the frame.
void PreviewView::render() {
    image_ = QImage();
    invalid_ = false;
    if (graphic_ == nullptr) {
        return;
    }
    const QRect area = contentsRect().adjusted(margin_, margin_, -margin_, -margin_);
    const QSize own(std::max(graphic_->Width(), 0), std::max(graphic_->Height(), 0));
    const bool icon = icons_ == Icons::OwnSize && dynamic_cast<const TIcon *>(graphic_) != nullptr;
    const QRect target = icon ? centredRect(own, area) : fittedRect(own, area);
    const QRect visible = target & area;
    // invalid_ stays false here, so a frame with no room or a graphic without size leaves the
    // frame blank, without words.
    if (visible.isEmpty()) {
        return;
    }
    QImage image(visible.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        invalid_ = true;
        return;
    }
    image.fill(Qt::transparent);
    try {
        // Declared inside the try block so that the painter has ended before the image is moved or
        // destroyed.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image begins at visible, not at target: with target at -8 and visible at 0, drawing
        // shifts by -8.
        painter.translate(target.topLeft() - visible.topLeft());
        if (dynamic_cast<const TMetafile *>(graphic_) != nullptr) {
            graphic_->Draw(painter, TRect{0, 0, target.width(), target.height()});
        } else {
            // own has no zero side here, since fittedRect would have given an empty target above;
            // 400x200 into 100x50 scales by 0.25.
            if (!icon) {
                painter.scale(static_cast<double>(target.width()) / own.width(),
                              static_cast<double>(target.height()) / own.height());
            }
            graphic_->Draw(painter, TRect{0, 0, own.width(), own.height()});
        }
    } catch (...) {
        invalid_ = true;
        return;
    }
    image_ = std::move(image);
    imageAt_ = visible.topLeft();
}

void PreviewView::paintEvent(QPaintEvent *event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QString words = text();
    if (!words.isEmpty()) {
        painter.drawText(contentsRect(), Qt::AlignCenter, words);
        return;
    }
    if (!image_.isNull()) {
        painter.drawImage(imageAt_, image_);
    }
}

void PreviewView::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    render();
}

void PreviewView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (graphic_ != nullptr && event->button() == Qt::LeftButton) {
        emit doubleClicked();
        return;
    }
    QFrame::mouseDoubleClickEvent(event);
}
