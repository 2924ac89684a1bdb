#include "surface/bitmap.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <array>

namespace {

// The part of the bitmap's rectangle that the painter can reach: its clip
// region when it has one, and always the device, so that a bitmap far larger
// than the window costs only what shows.
QRect ReachableArea(const QPainter &painter, const QRect &target) {
    QRect visible = target;
    if (const QPaintDevice *device = painter.device()) {
        bool invertible = false;
        const QTransform inverse = painter.combinedTransform().inverted(&invertible);
        if (invertible) {
            visible &= inverse.mapRect(QRect(0, 0, device->width(), device->height()));
        }
    }
    if (painter.hasClipping()) {
        visible &= painter.clipBoundingRect().toAlignedRect();
    }
    return visible;
}

} // namespace

// Only the reachable part of the bitmap is converted, so a repaint of a dirty
// rectangle costs that rectangle, not the bitmap.
void TBitmap::Draw(QPainter &painter, const TRect &dest) const {
    if (!HasPixels()) {
        return;
    }
    const QRect visible = ReachableArea(painter, QRect(dest.Left, dest.Top, Width(), Height()));
    if (visible.isEmpty()) {
        return;
    }
    const int left = visible.left() - dest.Left;
    const int top = visible.top() - dest.Top;
    QImage image(visible.width(), visible.height(), QImage::Format_RGB32);
    if (image.isNull()) {
        return;
    }
    const bool displayFormat = info_.BitsPerPixel == 32 && info_.Compression == kBiRgb;
    std::array<QRgb, 256> palette{};
    if (info_.BitsPerPixel <= 8) {
        for (std::uint32_t i = 0; i < palette.size(); ++i) {
            const TColor c = ColourOfValue(i);
            palette[i] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
        }
    }
    for (int y = 0; y < visible.height(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        if (displayFormat) {
            const std::uint8_t *in = ScanLine(top + y) + static_cast<std::size_t>(left) * 4;
            for (int x = 0; x < visible.width(); ++x, in += 4) {
                out[x] = qRgb(in[2], in[1], in[0]);
            }
        } else if (info_.BitsPerPixel <= 8) {
            for (int x = 0; x < visible.width(); ++x) {
                out[x] = palette[PixelValue(left + x, top + y) & 0xFFU];
            }
        } else {
            for (int x = 0; x < visible.width(); ++x) {
                const TColor c = ColourOfValue(PixelValue(left + x, top + y));
                out[x] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
            }
        }
    }
    painter.drawImage(visible.topLeft(), image);
}
