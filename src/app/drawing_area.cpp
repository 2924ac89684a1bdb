#include "app/drawing_area.h"

#include "app/system_colours.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>
#include <optional>
#include <utility>

namespace {

std::optional<TMouseButton> mouseButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return TMouseButton::mbLeft;
    case Qt::RightButton:
        return TMouseButton::mbRight;
    case Qt::MiddleButton:
        return TMouseButton::mbMiddle;
    default:
        return std::nullopt;
    }
}

TShiftState shiftState(const QMouseEvent &event, bool second) {
    const Qt::KeyboardModifiers keys = event.modifiers();
    const Qt::MouseButtons buttons = event.buttons();
    const std::pair<bool, TShiftStateFlag> flags[] = {
        {keys.testFlag(Qt::ShiftModifier), ssShift},
        {keys.testFlag(Qt::AltModifier), ssAlt},
        {keys.testFlag(Qt::ControlModifier), ssCtrl},
        {buttons.testFlag(Qt::LeftButton), ssLeft},
        {buttons.testFlag(Qt::RightButton), ssRight},
        {buttons.testFlag(Qt::MiddleButton), ssMiddle},
        {second, ssDouble},
    };
    TShiftState shift = 0;
    for (const auto &[held, flag] : flags) {
        if (held) {
            shift |= flag;
        }
    }
    return shift;
}

} // namespace

DrawingArea::DrawingArea(QWidget *parent) : QWidget(parent), image_(kImageWidth, kImageHeight) {
    // Everything is painted here: the picture and the window colour around it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    image_.setOnInvalidate([this](const TRect &area) {
        update(area.left, area.top, area.right - area.left, area.bottom - area.top);
    });
    image_.setOnRepaint([this] { repaint(); });
}

void DrawingArea::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    const QRect area(0, 0, image_.Width(), image_.Height());
    const QRegion region = event->region().intersected(area);
    painter.setClipRegion(region);

    const TGraphic *graphic = image_.Picture().Graphic();
    QRegion background = region;
    if (graphic != nullptr && image_.Picture().heldBitmap() != nullptr) {
        // A bitmap is opaque: the window colour shows only beyond its edges.
        background -= QRect(0, 0, graphic->Width(), graphic->Height());
    }
    for (const QRect &rect : background) {
        painter.fillRect(rect, systemColour(SystemColour::clBtnFace));
    }
    if (graphic != nullptr) {
        graphic->Draw(painter, TRect{0, 0, graphic->Width(), graphic->Height()});
    }
}

// The layout, scaled to the screen and the font, decides the area's size; a
// surface created afterwards takes it.
void DrawingArea::resizeEvent(QResizeEvent *event) {
    image_.setSize(event->size().width(), event->size().height());
    QWidget::resizeEvent(event);
}

void DrawingArea::mousePressEvent(QMouseEvent *event) { press(*event, false); }

void DrawingArea::mouseDoubleClickEvent(QMouseEvent *event) { press(*event, true); }

void DrawingArea::mouseMoveEvent(QMouseEvent *event) {
    if (passedTo_) {
        passOn(*event);
    }
}

void DrawingArea::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        leftHeld_ = false;
    }
    if (passedTo_) {
        passOn(*event);
        if (event->buttons() == Qt::NoButton) {
            passedTo_ = nullptr;
        }
    }
}

void DrawingArea::passOn(const QMouseEvent &event) {
    if (!passedTo_) {
        QWidget *top = window();
        QWidget *under = top->childAt(top->mapFromGlobal(event.globalPosition().toPoint()));
        if (under == nullptr || under == this) {
            return;
        }
        passedTo_ = under;
    }
    QMouseEvent copy(event.type(), passedTo_->mapFromGlobal(event.globalPosition()), event.scenePosition(),
                     event.globalPosition(), event.button(), event.buttons(), event.modifiers(),
                     event.pointingDevice());
    QApplication::sendEvent(passedTo_, &copy);
}

void DrawingArea::press(const QMouseEvent &event, bool second) {
    const std::optional<TMouseButton> button = mouseButton(event.button());
    if (!button) {
        return;
    }
    const QPointF position = event.position();
    // A release can go elsewhere (to the error box a failed plot opened):
    // the left button is held only while the event says so.
    if (!(event.buttons() & Qt::LeftButton)) {
        leftHeld_ = false;
    }
    if ((event.buttons() & ~event.button()) == Qt::NoButton) {
        passedTo_ = nullptr;
    }
    // Qt hands every press to the widget where the first held button went
    // down; only a held left button makes presses beyond the area count.
    if (passedTo_ || (!leftHeld_ && !QRectF(0, 0, image_.Width(), image_.Height()).contains(position))) {
        passOn(event);
        return;
    }
    if (*button == TMouseButton::mbLeft) {
        leftHeld_ = true;
    }
    emit mouseDown(*button, shiftState(event, second), static_cast<std::int32_t>(std::floor(position.x())),
                   static_cast<std::int32_t>(std::floor(position.y())));
}
