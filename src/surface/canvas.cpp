#include "surface/canvas.h"

#include "surface/bitmap.h"

#include <algorithm>
#include <cstdlib>

void TCanvas::MoveTo(std::int32_t x, std::int32_t y) { penPos_ = {x, y}; }

// Bresenham's line from the current position, the end pixel excluded; each
// pixel is checked against the bitmap.
void TCanvas::LineTo(std::int32_t x, std::int32_t y) {
    const TPoint from = penPos_;
    penPos_ = {x, y};
    if (bitmap_.Empty() || bitmap_.Bits().empty()) {
        return;
    }
    const std::uint32_t value = bitmap_.PixelValueFor(pen_.Color);
    const std::int64_t dx = std::llabs(std::int64_t{x} - from.X);
    const std::int64_t dy = std::llabs(std::int64_t{y} - from.Y);
    const int sx = x > from.X ? 1 : -1;
    const int sy = y > from.Y ? 1 : -1;
    std::int64_t cx = from.X;
    std::int64_t cy = from.Y;
    std::int64_t err = dx - dy;
    TRect touched{bitmap_.Width(), bitmap_.Height(), 0, 0};
    const std::int64_t steps = std::max(dx, dy);
    for (std::int64_t i = 0; i < steps; ++i) {
        if (cx >= 0 && cy >= 0 && cx < bitmap_.Width() && cy < bitmap_.Height()) {
            const auto px = static_cast<std::int32_t>(cx);
            const auto py = static_cast<std::int32_t>(cy);
            bitmap_.SetPixelValue(px, py, value);
            touched = {std::min(touched.Left, px), std::min(touched.Top, py), std::max(touched.Right, px + 1),
                       std::max(touched.Bottom, py + 1)};
        }
        const std::int64_t e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            cx += sx;
        }
        if (e2 < dx) {
            err += dx;
            cy += sy;
        }
    }
    if (!touched.IsEmpty()) {
        bitmap_.Modified(touched);
    }
}
