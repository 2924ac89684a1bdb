// BMP-coded icons loaded and painted for the first time, as the program does
// with an opened .ico: the file read, its directory checked, the chosen image
// decoded and drawn into an image of its size. Aim: no slower than the
// icon decoder that read the image's bytes by itself, before icons shared the
// device-independent bitmap's decoder.
//
// Only the picture's public interface is used (loading by file name, then
// Draw), so that this file also builds against earlier trees.

#include "support/icon_test_files.h"

#include "surface/files/picture_io.h"
#include "surface/graphic.h"
#include "surface/picture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct IconCase {
    const char *name;
    int side;
    unsigned bits;
};

// A picture of some variety: every palette entry and every channel used.
std::uint32_t colourAt(int x, int y, unsigned bits) {
    const auto v = static_cast<std::uint32_t>(x * 7 + y * 13);
    if (bits <= 8) {
        return v % (1U << bits);
    }
    // Mostly opaque, with a transparent corner, so the alpha channel counts.
    const std::uint32_t alpha = x < 8 && y < 8 ? 0U : 0xFFU;
    return (alpha << 24U) | ((v * 3U & 0xFFU) << 16U) | ((v * 5U & 0xFFU) << 8U) | (v & 0xFFU);
}

icontest::Bytes iconBytes(const IconCase &c) {
    icontest::DibImage image;
    image.Width = c.side;
    image.Height = c.side;
    image.bits = c.bits;
    for (unsigned i = 0; c.bits <= 8 && i < (1U << c.bits); ++i) {
        image.palette.push_back(qRgb(static_cast<int>(i * 37 % 256), static_cast<int>(i * 91 % 256),
                                     static_cast<int>(255 - i % 256)));
    }
    const unsigned bits = c.bits;
    image.value = [bits](int x, int y) { return colourAt(x, y, bits); };
    image.masked = [](int x, int y) { return (x + y) % 5 == 0; };
    const auto dirSide = static_cast<std::uint8_t>(c.side >= 256 ? 0 : c.side);
    return icontest::buildIco(
        {{dirSide, dirSide, static_cast<std::uint16_t>(c.bits), icontest::makeDib(image)}});
}

std::string writeIcon(const IconCase &c) {
    std::string path = "/tmp/polarplot_bench_icon_" + std::to_string(::getpid()) + "_" + c.name + ".ico";
    const icontest::Bytes bytes = iconBytes(c);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void loadAndPaintIcon(benchmark::State &state, IconCase c) {
    const std::string path = writeIcon(c);
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        TPicture picture;
        loadPictureFromFile(picture, path);
        QImage image(c.side, c.side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        picture.Graphic()->Draw(painter, {0, 0, c.side, c.side});
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    ::unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * c.side * c.side);
}

} // namespace

BENCHMARK_CAPTURE(loadAndPaintIcon, Bmp32bit256, IconCase{"bmp32_256", 256, 32})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(loadAndPaintIcon, Bmp24bit256, IconCase{"bmp24_256", 256, 24})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(loadAndPaintIcon, Bmp8bit48, IconCase{"bmp8_48", 48, 8})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(loadAndPaintIcon, Bmp4bit32Masked, IconCase{"bmp4_32", 32, 4})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(loadAndPaintIcon, Bmp1bit32Masked, IconCase{"bmp1_32", 32, 1})
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
