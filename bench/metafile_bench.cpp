// Metafiles whose few bytes ask for much work, each loaded and painted as the
// program does: at the picture's own size (705 x 585) and at the preview
// pane's (150 x 106). StretchDiBits* are one bitmap record of the picture's
// size at 16 and at 8 bits per pixel, each of whose pixels is decoded. Aims: a
// load and first paint under 1 s and under 100 MB above the picture's pixels,
// for every case. Repaint/* draws a picture that was painted before, beside a
// bitmap of the same size: a repaint should cost what the bitmap's does.
//
// PeakRssMB is the process's peak resident memory after the case; run one
// case at a time (--benchmark_filter) to read it for that case alone.

#include "support/metafile_test_writer.h"

#include "surface/bitmap.h"
#include "surface/metafile/metafile.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Case {
    const char *name;
    std::function<std::vector<std::uint8_t>()> make;
};

const std::vector<Case> &cases() {
    static const std::vector<Case> kCases = {
        {"RleBrushEmf40", [] { return metafile_test::rleBrushEmf(40); }},
        {"RleBrushEmf400", [] { return metafile_test::rleBrushEmf(400); }},
        {"RleBrushWmf40", [] { return metafile_test::rleBrushWmf(40); }},
        {"CreateRecordsWmf200k", [] { return metafile_test::createRecordsWmf(200'000); }},
        {"CreateRecordsWmf2M", [] { return metafile_test::createRecordsWmf(2'000'000); }},
        {"CornerPolylineEmf4M", [] { return metafile_test::cornerPolylineEmf(4'000'000); }},
        {"ClipPathTextEmf2000", [] { return metafile_test::clipPathTextEmf(2000); }},
        {"ClipPathSavedTextEmf2000", [] { return metafile_test::clipPathTextEmf(2000, true); }},
        {"FarClipTurnedTextEmf2000", [] { return metafile_test::farClipTextEmf(1, 2000, 450); }},
        {"StretchDiBits16Emf", [] { return metafile_test::stretchDiBitsEmf(16); }},
        {"StretchDiBits8Emf", [] { return metafile_test::stretchDiBitsEmf(8); }},
    };
    return kCases;
}

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Load and first paint, into a fresh image of the given size.
void loadAndPaint(benchmark::State &state, const Case &c, int width, int height) {
    const std::vector<std::uint8_t> bytes = c.make();
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        const auto metafile = TMetafile::loadFromBytes(bytes);
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        metafile->Draw(painter, {0, 0, width, height});
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["FileKB"] = static_cast<double>(bytes.size()) / 1024.0;
    state.counters["PeakRssMB"] = peakRssMb();
}

// A picture painted once, then painted again as an uncovered window would.
void repaintMetafile(benchmark::State &state, const Case &c) {
    const auto metafile = TMetafile::loadFromBytes(c.make());
    QImage image(705, 585, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter first(&image);
        metafile->Draw(first, {0, 0, 705, 585});
    }
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        QPainter painter(&image);
        metafile->Draw(painter, {0, 0, 705, 585});
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void repaintBitmap(benchmark::State &state) {
    TBitmap bitmap;
    bitmap.SetWidth(705);
    bitmap.SetHeight(585);
    QImage image(705, 585, QImage::Format_RGB32);
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        QPainter painter(&image);
        bitmap.Draw(painter, {0, 0, 705, 585});
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

const Case kShapes{"Shapes", [] {
                       metafile_test::EmfWriter emf(metafile_test::frameFor(705),
                                                    metafile_test::frameFor(585));
                       emf.record(metafile::EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0})
                           .record(metafile::EMR_SELECTOBJECT, {1});
                       for (std::uint32_t i = 0; i < 200; ++i) {
                           emf.record(metafile::EMR_ELLIPSE, {i * 3, i * 2, 300 + i * 2, 200 + i});
                       }
                       return emf.bytes();
                   }};

void ownSize(benchmark::State &state, std::size_t which) { loadAndPaint(state, cases()[which], 705, 585); }
void preview(benchmark::State &state, std::size_t which) { loadAndPaint(state, cases()[which], 150, 106); }
void repaint(benchmark::State &state, std::size_t which) {
    repaintMetafile(state, which < cases().size() ? cases()[which] : kShapes);
}

} // namespace

#define METAFILE_CASE(name, index)                                                                           \
    BENCHMARK_CAPTURE(ownSize, name, index)->Unit(benchmark::kMillisecond)->Iterations(2);                   \
    BENCHMARK_CAPTURE(preview, name, index)->Unit(benchmark::kMillisecond)->Iterations(2)

METAFILE_CASE(RleBrushEmf40, 0);
METAFILE_CASE(RleBrushEmf400, 1);
METAFILE_CASE(RleBrushWmf40, 2);
METAFILE_CASE(CreateRecordsWmf200k, 3);
METAFILE_CASE(CreateRecordsWmf2M, 4);
METAFILE_CASE(CornerPolylineEmf4M, 5);
METAFILE_CASE(ClipPathTextEmf2000, 6);
METAFILE_CASE(ClipPathSavedTextEmf2000, 7);
METAFILE_CASE(FarClipTurnedTextEmf2000, 8);
// Bitmap records cost milliseconds: timed over as many runs as that takes.
BENCHMARK_CAPTURE(ownSize, StretchDiBits16Emf, 9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(preview, StretchDiBits16Emf, 9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ownSize, StretchDiBits8Emf, 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(preview, StretchDiBits8Emf, 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaint, Metafile200Ellipses, 100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(repaint, ClipPathSavedTextEmf2000, 7)->Unit(benchmark::kMicrosecond);
BENCHMARK(repaintBitmap)->Name("Repaint/Bitmap")->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
