#pragma once

// What a played picture keeps for drawing again, so that a repaint costs no
// more than a bitmap of the pixels it shows.
//
// PaintedPixels: the records played into a transparent raster of the device's
// size, cut to the pixels they painted. Where every painted pixel is opaque
// they are kept without alpha and copied, through a clip of the painted
// pixels when the picture leaves holes; otherwise they are blended.
//
// PixelsOver: a picture whose records combine with the pixels beneath it is
// played over a copy of the device's own pixels; drawn again over the same
// pixels it shows the same result, which is copied.
//
// OverColour: the picture drawn once over a flat colour, cut to the pixels it
// changed there; drawn again over that colour it is copied like a bitmap.

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QTransform>

#include <optional>

namespace metafile {

class PaintedPixels {
public:
    // `raster`: premultiplied, transparent where nothing was drawn.
    [[nodiscard]] static PaintedPixels fromRaster(QImage raster);
    // Draws them where they were played, in the painter's coordinates
    // without its transform.
    void draw(QPainter &painter) const;

private:
    [[nodiscard]] bool copyInto(QPainter &painter) const;

    QPoint at_;
    QImage pixels_;      // RGB32 when every painted pixel is opaque, else premultiplied
    bool holes_ = false; // RGB32 with pixels of the cut left unpainted
    QRegion painted_;    // with holes: the painted pixels
};

// The image a painter draws into, and where its untransformed coordinates lie
// in it; none unless the painter draws straight into an image at whole pixels.
struct DeviceImage {
    const QImage *image = nullptr;
    QPoint offset;
};
[[nodiscard]] std::optional<DeviceImage> deviceImageOf(QPainter &painter);

class PixelsOver {
public:
    // Plays the records (`play`, onto the painter it is given) over a copy of
    // `area` (the painter's untransformed coordinates) of the device's pixels.
    template <typename Play>
    [[nodiscard]] static PixelsOver play(const DeviceImage &device, const QRect &area,
                                         const QTransform &world, Play &&play) {
        PixelsOver over;
        over.area_ = area;
        over.beneath_ = device.image->copy(area.translated(device.offset));
        over.result_ = over.beneath_.copy();
        if (!over.result_.isNull()) {
            QPainter layer(&over.result_);
            layer.setTransform(world * QTransform::fromTranslate(-area.left(), -area.top()));
            play(layer);
        }
        return over;
    }
    // Draws the result where the painter shows it, if the pixels beneath there
    // are still those it was played over; false (nothing drawn) when not.
    [[nodiscard]] bool drawIfSame(QPainter &painter, const DeviceImage &device) const;

private:
    QRect area_;
    QImage beneath_;
    QImage result_;
};

class OverColour {
public:
    // `composite`: the picture drawn over an image filled with `colour`.
    [[nodiscard]] static OverColour fromComposite(const QImage &composite, QRgb colour);
    [[nodiscard]] QRgb colour() const { return colour_; }
    [[nodiscard]] QImage::Format format() const { return format_; }
    // The pixels it changed, in the painter's coordinates without its
    // transform.
    [[nodiscard]] QRect cut() const { return {at_, pixels_.size()}; }
    // Copies the changed pixels where they were drawn, through a painter
    // without a transform that draws over what is beneath.
    void draw(QPainter &painter) const;

private:
    QRgb colour_ = 0;
    QImage::Format format_ = QImage::Format_Invalid;
    QPoint at_;
    QImage pixels_;
};

} // namespace metafile
