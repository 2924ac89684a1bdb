#include "surface/bitmap.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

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

// A picture drawn much smaller than it is (the preview's box) is converted
// from every step-th pixel, at no more than this many pixels, before the
// painter scales it down: converting all of a huge picture for a thumbnail
// would cost the whole picture.
constexpr std::int64_t kMostConvertedPixels = std::int64_t{1} << 20U;

// The step between the pixels converted: 1, or what brings the reachable
// part down to kMostConvertedPixels without going below the device's
// resolution of it.
int SampleStep(const QPainter &painter, const QRect &visible) {
    const std::int64_t pixels = std::int64_t{visible.width()} * visible.height();
    if (pixels <= kMostConvertedPixels) {
        return 1;
    }
    const QRectF onDevice = painter.combinedTransform().mapRect(QRectF(visible));
    const double shrink = std::min(visible.width() / std::max(onDevice.width(), 1.0),
                                   visible.height() / std::max(onDevice.height(), 1.0));
    const double wanted = std::ceil(std::sqrt(static_cast<double>(pixels) / kMostConvertedPixels));
    return static_cast<int>(std::max(1.0, std::min(wanted, std::floor(shrink))));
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
    const int step = SampleStep(painter, visible);
    const int columns = (visible.width() + step - 1) / step;
    const int rows = (visible.height() + step - 1) / step;
    QImage image(columns, rows, QImage::Format_RGB32);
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
    for (int y = 0; y < rows; ++y) {
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        const int row = top + y * step;
        if (displayFormat) {
            const std::uint8_t *in = ScanLine(row) + static_cast<std::size_t>(left) * 4;
            for (int x = 0; x < columns; ++x, in += static_cast<std::size_t>(step) * 4) {
                out[x] = qRgb(in[2], in[1], in[0]);
            }
        } else if (info_.BitsPerPixel <= 8) {
            for (int x = 0; x < columns; ++x) {
                out[x] = palette[PixelValue(left + x * step, row) & 0xFFU];
            }
        } else {
            for (int x = 0; x < columns; ++x) {
                const TColor c = ColourOfValue(PixelValue(left + x * step, row));
                out[x] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
            }
        }
    }
    if (step == 1) {
        painter.drawImage(visible.topLeft(), image);
    } else {
        painter.drawImage(QRectF(visible), image);
    }
}
