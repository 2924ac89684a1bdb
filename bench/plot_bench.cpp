// One plot command, 360 steps and lines, on the 705 x 585 surface, against
// QPainter drawing the same 360 segments into a QImage of that size. The
// command's two halves are measured apart as well: the 360 steps (each an x87
// fsin, and with A = B one fsincos for the cosine and the sine) and the 360
// lines through the canvas.

#include "bench_window.h"

#include "plot/number_conversion.h"
#include "plot/plot_command.h"
#include "plot/plot_variables.h"
#include "plot/rose_curve.h"
#include "surface/canvas.h"
#include "surface/image.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPoint>

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kCentreX = 352;
constexpr std::int32_t kCentreY = 292;

void plotCommand(benchmark::State &state, const char *size) {
    setDecimalSeparator(".");
    BenchWindow window(size);
    plotCurve(window, kCentreX, kCentreY); // creates the surface outside the timing
    while (state.KeepRunning()) {
        plotCurve(window, kCentreX, kCentreY);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCurveSteps);
}

// The end points of the curve that the command draws with K = 6, A = B = 1.
std::vector<QPoint> curvePoints(double size) {
    Unit1::FactorK = 6.0;
    Unit1::CoefA = 1.0;
    Unit1::CoefB = 1.0;
    Unit1::CurveSize = size;
    std::vector<QPoint> points{{kCentreX, kCentreY}};
    for (std::int32_t step = 1; step <= kCurveSteps; ++step) {
        const TPoint point = ComputeStep(step, kCentreX, kCentreY);
        points.emplace_back(point.X, point.Y);
    }
    return points;
}

void curveSteps(benchmark::State &state) {
    Unit1::FactorK = 6.0;
    Unit1::CoefA = 1.0;
    Unit1::CoefB = 1.0;
    Unit1::CurveSize = 200.0;
    while (state.KeepRunning()) {
        for (std::int32_t step = 1; step <= kCurveSteps; ++step) {
            benchmark::DoNotOptimize(ComputeStep(step, kCentreX, kCentreY));
        }
    }
    state.SetItemsProcessed(state.iterations() * kCurveSteps);
}

// What the command does after the steps: canvas access and a line, 360 times.
void canvasSegments(benchmark::State &state, double size) {
    const std::vector<QPoint> points = curvePoints(size);
    TImage image;
    image.Canvas().Pen().Color = RGB(255, 0, 0);
    while (state.KeepRunning()) {
        image.Canvas().MoveTo(points[0].x(), points[0].y());
        for (std::size_t i = 1; i < points.size(); ++i) {
            image.Canvas().LineTo(points[i].x(), points[i].y());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCurveSteps);
}

void qPainterSegments(benchmark::State &state, double size) {
    const std::vector<QPoint> points = curvePoints(size);
    QImage image(kImageWidth, kImageHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPen pen(QColor(255, 0, 0));
    pen.setWidth(static_cast<int>(state.range(0)));
    pen.setCapStyle(Qt::FlatCap);
    while (state.KeepRunning()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(pen);
        for (std::size_t i = 1; i < points.size(); ++i) {
            painter.drawLine(points[i - 1], points[i]);
        }
        painter.end();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCurveSteps);
}

} // namespace

BENCHMARK_CAPTURE(plotCommand, size10, "10")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plotCommand, size200, "200")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plotCommand, size1e9, "1e9")->Unit(benchmark::kMicrosecond);
BENCHMARK(curveSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(canvasSegments, size10, 10.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(canvasSegments, size200, 200.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(canvasSegments, size1e9, 1e9)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(qPainterSegments, size10, 10.0)
    ->ArgName("penWidth")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(qPainterSegments, size200, 200.0)
    ->ArgName("penWidth")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(qPainterSegments, size1e9, 1e9)
    ->ArgName("penWidth")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
