// Lines on the canvas alone: a 360-segment rose on the 705 x 585 surface at
// several sizes and in several pixel formats, and single lines whose ends lie
// far outside the bitmap, to show that a line costs the pixels it paints.

#include "surface/bitmap.h"
#include "surface/canvas.h"
#include "surface/image.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The middle of the 705 x 585 surface, halves rounded down: 705 / 2 = 352 and 585 / 2 = 292.
constexpr std::int32_t kCentreX = 352;
constexpr std::int32_t kCentreY = 292;

// One point per degree from 1 to 360. Degree 0 has radius 0, the centre itself, which the caller's
// MoveTo supplies. For size 200, step 15 gives sin(90°) = 1, so radius 200 and the point (545,
// 343) after truncation.
std::vector<TPoint> rosePoints(double size) {
    std::vector<TPoint> points;
    for (int step = 1; step <= 360; ++step) {
        const double angle = step * 3.14159265358979323846 / 180;
        const double radius = size * std::sin(6 * angle);
        // Converting a double outside the 32-bit range to an integer is undefined, so the clamp
        // must come before the casts below.
        const double x = std::clamp(kCentreX + radius * std::cos(angle), -2147483648.0, 2147483647.0);
        const double y = std::clamp(kCentreY + radius * std::sin(angle), -2147483648.0, 2147483647.0);
        points.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    }
    return points;
}

std::unique_ptr<TBitmap> surface(std::uint16_t bitsPerPixel) {
    if (bitsPerPixel == kDisplayBitsPerPixel) {
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->SetWidth(kImageWidth);
        bitmap->SetHeight(kImageHeight);
        return bitmap;
    }
    DibInfo info;
    info.Width = kImageWidth;
    info.Height = kImageHeight;
    info.bitsPerPixel = bitsPerPixel;
    std::vector<RgbQuad> table;
    // Only depths up to 8 bits index a colour table; at 24 bits it stays empty.
    if (bitsPerPixel <= 8) {
        for (std::size_t i = 0; i < (std::size_t{1} << bitsPerPixel); ++i) {
            // Spreads the entries evenly over 0 to 255: at 4 bits the divisor is 15, so entry 1
            // gets 17 and entry 15 gets 255.
            const auto v = static_cast<std::uint8_t>(i * 255 / ((std::size_t{1} << bitsPerPixel) - 1));
            table.push_back({v, static_cast<std::uint8_t>(255 - v), v, 0});
        }
    }
    return TBitmap::fromDib(info, table, {}, false);
}

// Points, bitmap and pen are prepared before the loop, so only the drawing is timed.
void roseOnCanvas(benchmark::State &state, double size, std::uint16_t bitsPerPixel) {
    const std::vector<TPoint> points = rosePoints(size);
    auto bitmap = surface(bitsPerPixel);
    TCanvas &canvas = bitmap->Canvas();
    canvas.Pen().Color = RGB(255, 0, 0);
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        // LineTo continues from the last position, so each round must return to the centre to draw
        // the same 360 lines.
        canvas.MoveTo(kCentreX, kCentreY);
        for (const TPoint &p : points) {
            canvas.LineTo(p.X, p.Y);
        }
        benchmark::ClobberMemory();
    }
    // One item is one LineTo, which makes the reported rate lines per second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
}

// One line across the surface; its ends `reach` pixels beyond the edges.
void lineThrough(benchmark::State &state) {
    const auto reach = static_cast<std::int64_t>(state.range(0));
    auto bitmap = surface(kDisplayBitsPerPixel);
    TCanvas &canvas = bitmap->Canvas();
    const auto clampToInt = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));
    };
    // The ends lie on the diagonal x = y, so a larger reach lengthens the line but leaves its
    // visible part unchanged. At reach 2000000000 they are -2000000000 and 2000000585: each fits
    // 32 bits, their difference does not.
    const std::int32_t from = clampToInt(-reach);
    const std::int32_t to = clampToInt(kImageHeight + reach);
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        canvas.MoveTo(from, from);
        canvas.LineTo(to, to);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK_CAPTURE(roseOnCanvas, size10_32bpp, 10.0, 32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(roseOnCanvas, size200_32bpp, 200.0, 32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(roseOnCanvas, size1e9_32bpp, 1e9, 32)->Unit(benchmark::kMicrosecond);
// Same rose as size200_32bpp, wholly inside the surface, so these differ from it only in pixel
// format.
BENCHMARK_CAPTURE(roseOnCanvas, size200_24bpp, 200.0, 24)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(roseOnCanvas, size200_8bpp, 200.0, 8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(roseOnCanvas, size200_4bpp, 200.0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(roseOnCanvas, size200_1bpp, 200.0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(lineThrough)
    ->ArgName("reach")
    ->Arg(0)
    ->Arg(1000)
    ->Arg(1000000)
    ->Arg(2000000000)
    ->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
