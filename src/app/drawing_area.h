#pragma once

// Image1: the widget that shows the drawing area's picture and reports the
// mouse presses made on it. It owns the TImage model; a change of the picture
// only schedules a repaint of the rectangle it touched. The picture and the
// presses are in device pixels: where the platform keeps a device pixel
// ratio of its own (Wayland's buffer scale), the surface is the area's size
// in device pixels and is shown one to one.

#include "app/mouse_event.h"
#include "surface/image.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>

class DrawingArea : public QWidget {
    Q_OBJECT

public:
    explicit DrawingArea(QWidget *parent = nullptr);

    [[nodiscard]] TImage &image() { return image_; }

signals:
    // A press of the left, right or middle button, the second press of a
    // double click included, at the device pixel (X, Y) relative to the
    // area's top-left corner.
    // While the left button is held from a press here, presses anywhere are
    // reported, with coordinates outside the area.
    void mouseDown(TMouseButton Button, TShiftState Shift, std::int32_t X, std::int32_t Y);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The area's size in device pixels.
    [[nodiscard]] QSize deviceSize() const;
    // The widget's rectangle that holds every device pixel of the area's
    // rectangle.
    [[nodiscard]] QRect logicalCover(const TRect &area) const;
    // The device pixel of the area under the pointer.
    [[nodiscard]] QPoint devicePixelAt(const QMouseEvent &event) const;
    void followDeviceSize();
    void press(const QMouseEvent &event, bool second);
    void passOn(const QMouseEvent &event);

    TImage image_;
    // The left button went down on the area and is still held: the area
    // then keeps the mouse, and presses outside it are its own.
    bool leftHeld_ = false;
    // Qt keeps sending the mouse here while any button that went down here
    // is held; a press that is not the area's belongs to the control under
    // the pointer, which then has the mouse until every button is up.
    QPointer<QWidget> passedTo_;
};
