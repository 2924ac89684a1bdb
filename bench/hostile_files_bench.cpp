// Load and first paint of crafted worst cases, each as the program meets it:
// loadPictureFromFile, then a draw at the picture's own size into the drawing
// area (705 x 585) and one scaled to fit into the preview pane's box
// (150 x 106). Aims: under 1 s and under 100 MB above the picture's own
// pixels, for each. peak_MiB is how far the resident size rose during one
// load and paint (pixels that a file does not supply take no memory), held_MiB
// how far above the start it stayed while the picture was held.
//
// Beside them, the everyday load of a 705 x 585 drawing against a plain read
// of its bytes: the memory check is asked only for pictures of 64 MiB and
// more, so the two should be close.

#include "plain_read.h"
#include "process_memory.h"

#include "rtl/exceptions.h"
#include "support/bmp_test_files.h"
#include "support/icon_test_files.h"
#include "support/metafile_test_writer.h"
#include "surface/dib/dib_format.h"
#include "surface/files/picture_io.h"
#include "surface/graphic.h"
#include "surface/icon/icon_format.h"
#include "surface/metafile/emf_format.h"
#include "surface/metafile/wmf_format.h"
#include "surface/picture.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The folder of the crafted files, removed with all it holds when the
// benchmark ends (the links to /proc are removed, not followed).
class ScratchFolder {
public:
    ScratchFolder() {
        if (::mkdtemp(path_.data()) == nullptr) {
            std::abort();
        }
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] const std::string &path() const { return path_; }

private:
    std::string path_ = "/tmp/polarplot_hostile_XXXXXX";
};

const std::string &folder() {
    static const ScratchFolder kFolder;
    return kFolder.path();
}

std::string write(const std::string &name, const Bytes &bytes) {
    std::string path = folder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A 79-byte icon: its one PNG entry holds the signature, IHDR and a text
// chunk of the given type that claims 2^31 - 1 bytes.
Bytes textChunkIcon(const char *type) {
    QImage picture(20, 12, QImage::Format_ARGB32);
    picture.fill(qRgb(10, 20, 30));
    const Bytes png = icontest::pngBytes(picture);
    constexpr std::size_t kIhdrEnd = kPngSignature.size() + 25; // length, type, 13 bytes, CRC
    Bytes entry(png.begin(), png.begin() + kIhdrEnd);
    icontest::putBigEndian(entry, 0x7FFFFFFF); // the chunk's length
    entry.insert(entry.end(), type, type + 4);
    entry.insert(entry.end(), {'T', 'i', 't', 'l', 'e', 0, 'x'});
    entry.resize(57, 0);
    return icontest::buildIco({{.dirWidth = 20, .dirHeight = 12, .dirBitCount = 32, .data = entry}});
}

// A BMP header alone, for a picture of width x height at 32 bits, and four
// bytes of pixels.
Bytes headerOnlyBmp(std::int32_t width, std::int32_t height) {
    return bmptest::make({.width = width, .height = height, .bitsPerPixel = 32, .pixels = {1, 2, 3, 4}});
}

// A 705 x 585 drawing as the program saves it: 32 bits, bottom-up.
Bytes everydayBmp() {
    return bmptest::make(
        {.width = 705, .height = 585, .bitsPerPixel = 32, .pixels = Bytes(std::size_t{705} * 585 * 4, 0xFF)});
}

// Returns the resident size while the picture is still held, in KiB.
std::uint64_t loadAndPaint(const std::string &path) {
    TPicture picture;
    try {
        loadPictureFromFile(picture, path);
    } catch (const Exception &) {
        return statusKiB("VmRSS:"); // a clear error is an outcome too
    }
    const TGraphic *graphic = picture.Graphic();
    if (graphic == nullptr || graphic->Width() <= 0 || graphic->Height() <= 0) {
        return statusKiB("VmRSS:");
    }
    {
        QImage area(705, 585, QImage::Format_RGB32);
        area.fill(Qt::white);
        QPainter painter(&area);
        painter.setClipRect(0, 0, 705, 585);
        graphic->Draw(painter, {0, 0, graphic->Width(), graphic->Height()});
    }
    const QSize fitted = QSize(graphic->Width(), graphic->Height()).scaled(150, 106, Qt::KeepAspectRatio);
    if (!fitted.isEmpty()) {
        QImage preview(fitted, QImage::Format_ARGB32_Premultiplied);
        preview.fill(Qt::transparent);
        QPainter painter(&preview);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(static_cast<double>(fitted.width()) / graphic->Width(),
                      static_cast<double>(fitted.height()) / graphic->Height());
        graphic->Draw(painter, {0, 0, graphic->Width(), graphic->Height()});
    }
    return statusKiB("VmRSS:");
}

void hostileBench(benchmark::State &state, const std::string &path) {
    double peakMiB = 0;
    double heldMiB = 0;
    while (state.KeepRunning()) {
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak resident size
        const std::uint64_t before = statusKiB("VmRSS:");
        const std::uint64_t held = loadAndPaint(path);
        // The first round's rise counts: later ones reuse what it freed.
        peakMiB = std::max(peakMiB, static_cast<double>(statusKiB("VmHWM:") - before) / 1024.0);
        heldMiB = std::max(heldMiB, static_cast<double>(held > before ? held - before : 0) / 1024.0);
    }
    state.counters["peak_MiB"] = peakMiB;
    state.counters["held_MiB"] = heldMiB;
}

std::string link(const std::string &name, const char *target) {
    std::string path = folder() + "/" + name;
    ::unlink(path.c_str());
    if (::symlink(target, path.c_str()) != 0) {
        std::abort();
    }
    return path;
}

std::string textIcon() { return write("text.ico", textChunkIcon("tEXt")); }
std::string ztxtIcon() { return write("ztxt.ico", textChunkIcon("zTXt")); }
std::string itxtIcon() { return write("itxt.ico", textChunkIcon("iTXt")); }
std::string pagemapEmf() { return link("pagemap.emf", "/proc/self/pagemap"); }
std::string pagemapWmf() { return link("pagemap.wmf", "/proc/self/pagemap"); }
std::string pagemapIco() { return link("pagemap.ico", "/proc/self/pagemap"); }
std::string largeBmp() { return write("large.bmp", headerOnlyBmp(16000, 16000)); }

// `start`, then zeros up to 1 GiB that take no room on the disk.
std::string sparse(const std::string &name, const Bytes &start) {
    std::string path = write(name, start);
    if (::truncate(path.c_str(), off_t{1} << 30) != 0) {
        std::abort();
    }
    return path;
}

std::string zerosEmf() { return sparse("zeros.emf", {}); }
std::string tailWmf() {
    return sparse("tail.wmf",
                  metafile_test::WmfWriter(100, 100, 96).record(metafile::META_MOVETO, {5, 5}).bytes());
}
std::string tailEmf() {
    return sparse("tail.emf", metafile_test::EmfWriter().record(metafile::EMR_MOVETOEX, {10, 10}).bytes());
}

void hostileCase(benchmark::State &state, std::string (*make)()) { hostileBench(state, make()); }

BENCHMARK_CAPTURE(hostileCase, IconPngTextChunk2GiB, &textIcon)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(hostileCase, IconPngZtxtChunk2GiB, &ztxtIcon)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(hostileCase, IconPngItxtChunk2GiB, &itxtIcon)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(hostileCase, PagemapAsEmf, &pagemapEmf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(hostileCase, PagemapAsWmf, &pagemapWmf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(hostileCase, PagemapAsIco, &pagemapIco)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(hostileCase, ZerosAsEmf1GiB, &zerosEmf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(hostileCase, SmallWmfWith1GiBTail, &tailWmf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(hostileCase, SmallEmfWith1GiBTail, &tailEmf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(hostileCase, Bmp58BytesOf16000x16000, &largeBmp)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

const std::string &everyday() {
    static const std::string kPath = write("everyday.bmp", everydayBmp());
    return kPath;
}

void everydayPlainReadBench(benchmark::State &state) {
    while (state.KeepRunning()) {
        const std::vector<std::uint8_t> bytes = plainRead(everyday());
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(everydayPlainReadBench)->Name("Everyday705x585/PlainRead")->Unit(benchmark::kMicrosecond);

void everydayLoadBench(benchmark::State &state) {
    while (state.KeepRunning()) {
        TPicture picture;
        loadPictureFromFile(picture, everyday());
        benchmark::DoNotOptimize(picture.Graphic());
    }
}
BENCHMARK(everydayLoadBench)->Name("Everyday705x585/LoadPictureFromFile")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
