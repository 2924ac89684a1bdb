#include "surface/bitmap.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

// Only the part of the bitmap inside the painter's clip region is converted,
// so a repaint of a dirty rectangle costs that rectangle, not the bitmap.
void TBitmap::Draw(QPainter &painter, const TRect &dest) const {
    if (Empty() || bits_.empty()) {
        return;
    }
    QRect visible(dest.Left, dest.Top, Width(), Height());
    if (painter.hasClipping()) {
        visible &= painter.clipBoundingRect().toAlignedRect();
    }
    if (visible.isEmpty()) {
        return;
    }
    const int left = visible.left() - dest.Left;
    const int top = visible.top() - dest.Top;
    QImage image(visible.width(), visible.height(), QImage::Format_RGB32);
    const bool displayFormat = info_.BitsPerPixel == 32 && info_.Compression == kBiRgb;
    for (int y = 0; y < visible.height(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        if (displayFormat) {
            const std::uint8_t *in = ScanLine(top + y) + static_cast<std::size_t>(left) * 4;
            for (int x = 0; x < visible.width(); ++x, in += 4) {
                out[x] = qRgb(in[2], in[1], in[0]);
            }
        } else {
            for (int x = 0; x < visible.width(); ++x) {
                const TColor c = Pixel(left + x, top + y);
                out[x] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
            }
        }
    }
    painter.drawImage(visible.topLeft(), image);
}
