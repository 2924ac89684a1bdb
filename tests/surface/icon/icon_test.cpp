/*
 * Exercises TIcon from raw file bytes to drawn pixels, along with the PNG helpers pngPixelChunksOf
 * and decodeIconPng. A typical test assembles a file in memory with buildIco, passes it to load,
 * draws it with render onto a canvas of one known colour, and reads pixels back through shownAt or
 * untouched. The tests pin a split in error handling: a bad header or type throws from
 * loadFromBytes, while an image that cannot be decoded leaves a usable icon that reports the
 * directory's size and draws nothing. Files that must fail to load go through failureOf, which
 * turns the exception into its message. Both load and failureOf first hand the bytes to
 * keepAsSeed, so running the tests can also write files to disk.
 */
#include "surface/icon/icon.h"

#include "rtl/exceptions.h"
#include "surface/dib/little_endian.h"
#include "surface/icon/icon_format.h"
#include "surface/icon/icon_png.h"

#include "support/icon_test_files.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using icontest::buildIco;
using icontest::Bytes;
using icontest::crc32;
using icontest::DibImage;
using icontest::IcoImage;
using icontest::makeDib;
using icontest::pngChunk;

// Overwrites four bytes in place, lowest byte first, as ICO and DIB fields are stored. There is no
// bounds check, so at + 4 must not exceed the size of b.
void set32(Bytes &b, std::size_t at, std::uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Wraps the shared helper so that a failed encoding is reported in the test that asked for it. The
// expectation is non-fatal, so an empty result is still returned to the caller.
Bytes pngBytes(const QImage &image) {
    Bytes png = icontest::pngBytes(image);
    EXPECT_FALSE(png.empty());
    return png;
}

// A one-colour image of the given depth.
Bytes solidDib(int width, int height, unsigned bits, QRgb colour) {
    DibImage s{width, height, bits, {colour}, nullptr};
    // Up to 8 bits the value is a palette index, and 0 picks the single table entry. Deeper images
    // hold the colour itself, with alpha forced to 255 so that a 32-bit image is opaque. The
    // lambda captures by reference, which holds because makeDib runs before the function returns.
    s.value = [&](int, int) { return bits <= 8 ? 0U : (0xFF000000U | colour); };
    return makeDib(s);
}

// A PNG whose IHDR claims the given size (the chunk's checksum made to match).
Bytes pngClaiming(std::uint32_t width, std::uint32_t height) {
    // Starts from a real 1 x 1 PNG so that everything except the size stays well formed.
    Bytes png = pngBytes(QImage(1, 1, QImage::Format_ARGB32));
    auto bigEndian = [&](std::size_t at, std::uint32_t v) {
        for (unsigned i = 0; i < 4; ++i) {
            png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
        }
    };
    // The width follows the 8-byte signature, 4-byte length and 4-byte type, hence 16, and the
    // height follows at 20. The checksum stands after the 13 data bytes, at 16 + 13 = 29, and has
    // to be computed last because it covers both sizes.
    bigEndian(16, width);
    bigEndian(20, height);
    bigEndian(29, crc32(png.data() + 12, 17)); // over the chunk type and its 13 data bytes
    return png;
}

Bytes joined(const std::vector<Bytes> &parts) {
    Bytes all;
    for (const Bytes &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The PNG with `extra` put right after its IHDR chunk (signature 8 bytes,
// IHDR 25), where text and profile chunks usually stand.
Bytes withChunkAfterHeader(Bytes png, const Bytes &extra) {
    png.insert(png.begin() + 33, extra.begin(), extra.end());
    return png;
}

// The types of the chunks of a well-formed PNG, in order.
std::vector<std::string> chunkTypes(const Bytes &png) {
    std::vector<std::string> types;
    // Each chunk costs 12 bytes besides its data: length, type and checksum. IHDR at 8 with 13
    // data bytes leads to 8 + 12 + 13 = 33. Lengths are taken at their word, so a damaged PNG
    // gives a shortened or meaningless list.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = (std::uint32_t{png[at]} << 24U) | (std::uint32_t{png[at + 1]} << 16U) |
                                     (std::uint32_t{png[at + 2]} << 8U) | png[at + 3];
        types.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                           png.begin() + static_cast<std::ptrdiff_t>(at) + 8);
        at += 12 + std::size_t{length};
    }
    return types;
}

// Opaque, since qRgb sets alpha to 255, so it can be compared directly with pixels read from the
// canvas.
constexpr QRgb kBackground = qRgb(0x12, 0x34, 0x56);
// The two offsets are non-zero and differ, so a drawing that ignores its position or swaps the
// axes lands on the wrong pixels.
constexpr int kAtX = 3;
constexpr int kAtY = 2;

// With POLARPLOT_SEED_DIR set, every file the tests load is kept in
// $POLARPLOT_SEED_DIR/icon_fuzzer/ as a seed for the fuzz target.
void keepAsSeed(const Bytes &file) {
    const char *dir = std::getenv("POLARPLOT_SEED_DIR");
    if (dir == nullptr || *dir == 0) {
        return;
    }
    // The same bytes give the same name, so repeated runs overwrite a seed instead of piling up
    // copies.
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a: names the seed by its content
    for (const std::uint8_t b : file) {
        hash = (hash ^ b) * 1099511628211ULL;
    }
    const std::filesystem::path folder = std::filesystem::path(dir) / "icon_fuzzer";
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / (std::to_string(hash) + ".ico"), std::ios::binary);
    out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    // A fatal assertion returns from this function alone; the caller goes on and loads the file
    // anyway, in a test already marked as failed.
    ASSERT_TRUE(out.good()) << "cannot write a seed into " << folder;
}

// The seed is written before parsing, so a file that makes the load throw is kept too, and before
// the move, which may leave the buffer empty.
std::unique_ptr<TIcon> load(Bytes file) {
    keepAsSeed(file);
    return TIcon::loadFromBytes(std::move(file));
}

// The icon drawn at (kAtX, kAtY) into an image filled with kBackground.
QImage render(const TIcon &icon, int side = 48) {
    // The target rectangle has the icon's own size, so one image pixel should fall on one canvas
    // pixel. The default side of 48 leaves room for a 32 x 32 icon at the offset and a margin in
    // which stray drawing shows. Larger icons need a larger side unless clipping is acceptable.
    QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(kBackground);
    QPainter painter(&canvas);
    icon.Draw(painter, TRect{kAtX, kAtY, kAtX + icon.Width(), kAtY + icon.Height()});
    painter.end();
    return canvas;
}

// Takes coordinates relative to the icon's top left corner. After the offset is added they must
// still lie inside the canvas.
QRgb shownAt(const QImage &canvas, int x, int y) { return canvas.pixel(kAtX + x, kAtY + y); }

// Compares the whole canvas, not just the icon's rectangle, so drawing in the wrong place is
// noticed as well. Painting in exactly kBackground would pass as untouched, so test images need
// other colours.
bool untouched(const QImage &canvas) {
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (canvas.pixel(x, y) != kBackground) {
                return false;
            }
        }
    }
    return true;
}

// Gives text of the form #aarrggbb, so a failed comparison prints readable colours, alpha
// included, rather than plain integers.
std::string hex(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb).toStdString(); }

// Returns the message of the expected exception type E. A different exception passes through and
// fails the test, and a load that succeeds yields a text that matches none of the expected
// messages.
template <class E> std::string failureOf(Bytes file) {
    keepAsSeed(file);
    try {
        (void)TIcon::loadFromBytes(std::move(file));
    } catch (const E &e) {
        return e.Message();
    }
    return "no failure";
}

} // namespace

// Each prefix of 0 to 5 bytes comes from a header that announces type 1 and one entry, so the
// missing bytes are the one reason for refusal.
TEST(IconLoad, IncompleteHeaderIsAReadError) {
    const Bytes header{0, 0, 1, 0, 1, 0};
    for (std::size_t length = 0; length < 6; ++length) {
        EXPECT_EQ(failureOf<EReadError>(Bytes(header.begin(), header.begin() + length)), "Stream read error")
            << length << " bytes";
    }
}

TEST(IconLoad, TypeOtherThanZeroOrOneIsNotAnIcon) {
    // 0x100 has a low byte of 0 and would pass for type 0 if the high byte were not read.
    for (const unsigned type : {2U, 3U, 0x100U, 0xFFFFU}) {
        Bytes file{0, 0, 0, 0, 0, 0};
        storeU16(file, kIdTypeAt, static_cast<std::uint16_t>(type));
        EXPECT_EQ(failureOf<EInvalidGraphic>(file), "Icon image is not valid") << "type " << type;
    }
    // A cursor with a perfectly good image is refused all the same.
    EXPECT_EQ(failureOf<EInvalidGraphic>(buildIco({{32, 32, 24, solidDib(32, 32, 24, qRgb(1, 2, 3))}}, 2)),
              "Icon image is not valid");
}

TEST(IconLoad, NothingBeyondTheTypeIsExaminedAtLoad) {
    // Reserved field set, 500 entries announced, none present, junk after.
    const Bytes file{0xFF, 0xFF, 1, 0, 0xF4, 0x01, 0xDE, 0xAD};
    std::unique_ptr<TIcon> icon;
    ASSERT_NO_THROW(icon = load(file));
    // The two bytes left after the header are too few for a 16-byte directory entry, so there is
    // no entry to take a size from, whatever count is announced.
    EXPECT_EQ(icon->Width(), 0);
    EXPECT_EQ(icon->Height(), 0);
    EXPECT_TRUE(untouched(render(*icon)));
}

TEST(IconDraw, TypeZeroShowsTheDefaultApplicationIconAtItsPlace) {
    // The directory of a type-0 file is not consulted, even a valid one.
    const auto icon = load(buildIco({{16, 16, 24, solidDib(16, 16, 24, qRgb(200, 0, 0))}}, 0));
    ASSERT_EQ(icon->Width(), 32);
    ASSERT_EQ(icon->Height(), 32);
    const QImage canvas = render(*icon);
    int changed = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const bool inside = x >= kAtX && x < kAtX + 32 && y >= kAtY && y < kAtY + 32;
            if (canvas.pixel(x, y) != kBackground) {
                ASSERT_TRUE(inside) << "drawn outside at " << x << "," << y;
                ++changed;
                // Red is the colour of the file's own image, so meeting it here would mean that
                // the directory had been used after all.
                EXPECT_NE(canvas.pixel(x, y), qRgb(200, 0, 0));
            }
        }
    }
    // More than 512 of the 1024 pixels must change, which shows a real picture without tying the
    // test to its exact design.
    EXPECT_GT(changed, 32 * 32 / 2);
    EXPECT_EQ(shownAt(canvas, 0, 0), kBackground) << "the corners are transparent";
}

struct ChoiceCase {
    const char *name;
    std::vector<IcoImage> images;
    // Index into images of the one that should be drawn.
    std::size_t expected;
};

// Each image is one colour of its own, so the colour drawn tells which was chosen.
IcoImage solidImage(std::uint8_t w, std::uint8_t h, std::uint16_t bits, std::uint16_t dirBits) {
    // The counter lives across calls, so colours differ between images within a case and between
    // cases. The first call gives (53, 101, 254). The blue part is 255 - serial, so the total
    // number of calls has to stay within 255.
    static int serial = 0;
    ++serial;
    const QRgb colour = qRgb((serial * 53) % 256, (serial * 101) % 256, 255 - serial);
    // The depth in the directory may differ from that of the bitmap, which lets a case leave it at
    // 0. A side of 0 stands for 256, which does not fit the directory's single byte.
    return {w, h, dirBits, solidDib(w == 0 ? 256 : w, h == 0 ? 256 : h, bits, colour)};
}
IcoImage solidImage(std::uint8_t w, std::uint8_t h, std::uint16_t bits) {
    return solidImage(w, h, bits, bits);
}

TEST(IconDraw, ChoosesTheImageNearest32WithTheMostColours) {
    // Distance is |w - 32| + |h - 32|, then depth decides, then order. 16 x 16 and 48 x 48 both
    // score 32, so depth settles it. 40 x 32 scores 8 against 16 for 24 x 24; comparing only the
    // larger difference would tie at 8 and let the deeper image win. A 0 x 0 entry scores 448 as
    // 256 x 256; read literally it would score 64, tie with 64 x 64 and win by depth.
    const std::vector<ChoiceCase> cases{
        {"exact size beats more colours",
         {solidImage(16, 16, 32), solidImage(32, 32, 4), solidImage(48, 48, 32)},
         1},
        {"at the same size the deepest",
         {solidImage(32, 32, 4), solidImage(32, 32, 24), solidImage(32, 32, 8)},
         1},
        {"equally far above and below", {solidImage(16, 16, 8), solidImage(48, 48, 32)}, 1},
        {"equally far, deeper first", {solidImage(16, 16, 32), solidImage(48, 48, 8)}, 0},
        {"0 in the directory is 256", {solidImage(0, 0, 32), solidImage(64, 64, 1)}, 1},
        {"sum of both sides' distances", {solidImage(40, 32, 1), solidImage(24, 24, 32)}, 0},
        {"a full tie keeps the first", {solidImage(32, 32, 8), solidImage(32, 32, 8)}, 0},
        {"unrecorded depth read from the image",
         {solidImage(32, 32, 4, 0), solidImage(32, 32, 32, 0), solidImage(32, 32, 8, 0)},
         1},
    };
    for (const ChoiceCase &c : cases) {
        SCOPED_TRACE(c.name);
        const IcoImage &want = c.images[c.expected];
        const int side = want.dirWidth == 0 ? 256 : want.dirWidth;
        const auto icon = load(buildIco(c.images));
        EXPECT_EQ(icon->Width(), side);
        EXPECT_EQ(icon->Height(), want.dirHeight == 0 ? 256 : want.dirHeight);
        // Right after the header: the one colour-table entry, or the first pixel.
        const std::uint8_t *p = want.data.data() + 40;
        // Table entries and pixels alike are stored blue, green, red, so the bytes are picked in
        // reverse.
        const QRgb colour = qRgb(p[2], p[1], p[0]);
        // A 256-pixel icon at offset 3 reaches 259, which the default canvas could not hold.
        const QImage canvas = render(*icon, 300);
        EXPECT_EQ(hex(shownAt(canvas, side / 2, side / 2)), hex(colour));
    }
}

TEST(IconDraw, DirectoryEntriesBeyondTheFileAreIgnored) {
    // The file ends halfway through the second entry, a 32 x 32 one that
    // would be chosen if its half were taken for an entry.
    Bytes file = buildIco({solidImage(16, 16, 8), solidImage(32, 32, 32)});
    // Keeps the 6-byte header, one full 16-byte entry and 8 bytes of the next, 30 in all. The
    // header still announces two entries, so the file's length has to limit the directory walk.
    file.resize(6 + 16 + 8);
    const auto icon = load(file);
    EXPECT_EQ(icon->Width(), 16);
    EXPECT_EQ(icon->Height(), 16);
    EXPECT_TRUE(untouched(render(*icon))) << "the complete entry's image lies beyond the file";
}

struct DepthCase {
    unsigned bits;
    // 0 means the full table for the depth, as in the bitmap header field.
    std::uint32_t coloursUsed;
};

TEST(IconDraw, BmpCodedImagesOfEachDepthWithTheirAndMask) {
    // 13 pixels across pads every depth's rows; colours vary by row so that
    // the bottom-up order shows.
    constexpr int kW = 13;
    constexpr int kH = 5;
    // The expression equals x * (y + 1), so column 0 and all of row 2 are masked, while elsewhere
    // it is every third column. The pattern differs between rows and is not symmetric, so a
    // flipped or shifted mask shows.
    auto masked = [](int x, int y) { return (x * y + x) % 3 == 0; };
    // Thirteen pixels take 2, 7, 13 and 39 bytes at 1, 4, 8 and 24 bits, padded to 4, 8, 16 and
    // 40. The case with 3 colours used has a table shorter than its depth allows, so the pixels
    // begin earlier in the data.
    for (const DepthCase d : {DepthCase{1, 0}, DepthCase{4, 0}, DepthCase{8, 0}, DepthCase{8, 3},
                              DepthCase{24, 0}, DepthCase{32, 0}}) {
        SCOPED_TRACE("bits " + std::to_string(d.bits) + " colours used " + std::to_string(d.coloursUsed));
        std::vector<QRgb> palette;
        for (unsigned i = 0; i < 256; ++i) {
            palette.push_back(qRgb(static_cast<int>(i * 37 % 256), static_cast<int>(i * 91 % 256),
                                   static_cast<int>(255 - i)));
        }
        // Gives 2, 16 or 256 entries, or the explicit 3. It is 0 for the deeper images, which take
        // the other branch below and so do not divide by it.
        const unsigned entries = d.coloursUsed != 0 ? d.coloursUsed : (d.bits <= 8 ? 1U << d.bits : 0U);
        auto expected = [&](int x, int y) -> QRgb {
            if (d.bits <= 8) {
                return palette[static_cast<unsigned>(x + 3 * y) % entries];
            }
            // The largest values are 12 * 19 = 228, 4 * 50 = 200 and 16 * 7 = 112, so no component
            // overflows its byte.
            return qRgb(x * 19, y * 50, (x + y) * 7);
        };
        DibImage image{kW, kH, d.bits, palette, nullptr, masked, d.coloursUsed};
        image.value = [&](int x, int y) {
            // 32-bit pixels with alpha 0 throughout: the AND mask decides.
            return d.bits <= 8 ? static_cast<std::uint32_t>(x + 3 * y) % entries
                               : (expected(x, y) & 0xFFFFFFU);
        };
        const auto icon = load(buildIco({{kW, kH, static_cast<std::uint16_t>(d.bits), makeDib(image)}}));
        ASSERT_EQ(icon->Width(), kW);
        ASSERT_EQ(icon->Height(), kH);
        const QImage canvas = render(*icon);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                ASSERT_EQ(hex(shownAt(canvas, x, y)), hex(masked(x, y) ? kBackground : expected(x, y)))
                    << "at " << x << "," << y;
            }
        }
        // The pixels just right of and just below the image must stay clear, so row padding is not
        // drawn as picture.
        EXPECT_EQ(canvas.pixel(kAtX + kW, kAtY), kBackground);
        EXPECT_EQ(canvas.pixel(kAtX, kAtY + kH), kBackground);
    }
}

TEST(IconDraw, AlphaChannelOfA32BitImageReplacesTheAndMask) {
    const std::vector<std::uint32_t> alphas{0, 128, 255, 255};
    // The AND bit is set for all but the last pixel, against what the alpha values say for pixels
    // 1 and 2. Pixel 2 is the telling one: alpha makes it opaque, while the mask would hide it.
    DibImage image{4, 1, 32, {}, nullptr, [](int x, int) { return x != 3; }};
    image.value = [&](int x, int) { return (alphas[static_cast<std::size_t>(x)] << 24U) | 0xFF0000U; };
    const auto icon = load(buildIco({{4, 1, 32, makeDib(image)}}));
    const QImage canvas = render(*icon);
    EXPECT_EQ(hex(shownAt(canvas, 0, 0)), hex(kBackground));
    const QRgb half = shownAt(canvas, 1, 0);
    // Source-over blending for alpha 128, with src already multiplied by alpha. Red comes to 128 +
    // 18 * 127 / 255 = 136; green and blue keep about half the background, 25 and 42. The
    // tolerance of 2 allows for rounding in the painter.
    auto over = [](int src, int dst) { return src + dst * 127 / 255; };
    EXPECT_NEAR(qRed(half), over(255 * 128 / 255, qRed(kBackground)), 2);
    EXPECT_NEAR(qGreen(half), over(0, qGreen(kBackground)), 2);
    EXPECT_NEAR(qBlue(half), over(0, qBlue(kBackground)), 2);
    EXPECT_EQ(hex(shownAt(canvas, 2, 0)), hex(qRgb(255, 0, 0))) << "opaque although the AND bit is set";
    EXPECT_EQ(hex(shownAt(canvas, 3, 0)), hex(qRgb(255, 0, 0)));
}

TEST(IconDraw, PngCodedImageAtItsOwnSize) {
    QImage source(20, 10, QImage::Format_ARGB32);
    source.fill(Qt::transparent);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            source.setPixel(x, y, qRgb(0, 0, 255));
        }
    }
    // A single odd pixel off the diagonal exposes mirroring, transposition or scaling, which the
    // plain blue half would not.
    source.setPixel(3, 4, qRgb(0, 255, 0));
    // The directory's size is wrong on purpose: the image's own size counts.
    const auto icon = load(buildIco({{32, 32, 32, pngBytes(source)}}));
    EXPECT_EQ(icon->Width(), 20);
    EXPECT_EQ(icon->Height(), 10);
    const QImage canvas = render(*icon);
    EXPECT_EQ(hex(shownAt(canvas, 0, 0)), hex(qRgb(0, 0, 255)));
    EXPECT_EQ(hex(shownAt(canvas, 3, 4)), hex(qRgb(0, 255, 0)));
    EXPECT_EQ(hex(shownAt(canvas, 15, 5)), hex(kBackground));
    // Column 20 is the first one past the image, though still within the 32 columns the directory
    // claims.
    EXPECT_EQ(hex(shownAt(canvas, 20, 0)), hex(kBackground));
}

TEST(IconDraw, LargestDecodableSide) {
    // 1024 pixels across is decoded; 1025 is not, whatever the data hold.
    for (const int width : {1024, 1025}) {
        DibImage image{width, 1, 1, {qRgb(9, 9, 9), qRgb(200, 100, 50)}, [](int, int) { return 1U; }};
        const auto icon = load(buildIco({{0, 1, 1, makeDib(image)}}));
        // With a side of 8 just the first five columns of the icon are visible, which is enough
        // because all its pixels have the same colour.
        const QImage canvas = render(*icon, 8);
        if (width == 1024) {
            EXPECT_EQ(icon->Width(), 1024);
            EXPECT_EQ(hex(shownAt(canvas, 0, 0)), hex(qRgb(200, 100, 50)));
        } else {
            EXPECT_EQ(icon->Width(), 256) << "the directory's size";
            EXPECT_TRUE(untouched(canvas));
        }
    }
    // The same limit on the side holds for PNG images, and here too the directory's 0 is reported
    // as 256.
    QImage wide(1100, 4, QImage::Format_ARGB32);
    wide.fill(qRgb(1, 2, 3));
    const auto png = load(buildIco({{0, 4, 32, pngBytes(wide)}}));
    EXPECT_EQ(png->Width(), 256);
    EXPECT_TRUE(untouched(render(*png, 8)));
}

struct CorruptCase {
    const char *name;
    std::function<void(Bytes &)> spoil; // applied to a file whose one 16 x 16 image is at offset 22
};

TEST(IconDraw, ImagesThatCannotBeDecodedDrawNothingAtTheDirectorySize) {
    // The 6-byte header and one 16-byte entry come first. In that entry the image's length is at
    // 14 and its offset at 18. Within the bitmap header the width is at +4, the height at +8, the
    // depth at +14, the compression at +16 and the number of colours used at +32.
    constexpr std::size_t kImage = 22;
    // Each case spoils one aspect of a file that otherwise draws. The stored height covers the XOR
    // and AND bitmaps together, so a height of 1 leaves no whole row for the picture. The cut
    // inside the XOR bitmap keeps the 40-byte header, a table of 256 * 4 = 1024 bytes and 100
    // bytes of pixels.
    const std::vector<CorruptCase> cases{
        {"offset beyond the file", [](Bytes &f) { set32(f, 18, static_cast<std::uint32_t>(f.size()) + 10); }},
        {"offset at the end of the file",
         [](Bytes &f) { set32(f, 18, static_cast<std::uint32_t>(f.size())); }},
        {"offset and length at the top of the range",
         [](Bytes &f) {
             // The sum of these two does not fit in 32 bits, so a range check that adds them in
             // that width would work on a wrapped value.
             set32(f, 14, 0xFFFFFFFFU);
             set32(f, 18, 0xFFFFFFFFU);
         }},
        {"length one short of the AND mask",
         [](Bytes &f) { set32(f, 14, static_cast<std::uint32_t>(f.size() - kImage - 1)); }},
        {"file ends inside the XOR bitmap", [](Bytes &f) { f.resize(kImage + 40 + 1024 + 100); }},
        {"header size beyond the image", [](Bytes &f) { set32(f, kImage, 0xFFFFFFF0U); }},
        {"header size of the OS/2 form", [](Bytes &f) { set32(f, kImage, kBitmapCoreHeaderSize); }},
        {"width 0", [](Bytes &f) { set32(f, kImage + 4, 0); }},
        {"negative width", [](Bytes &f) { set32(f, kImage + 4, static_cast<std::uint32_t>(-16)); }},
        {"height 0", [](Bytes &f) { set32(f, kImage + 8, 0); }},
        {"height of one row", [](Bytes &f) { set32(f, kImage + 8, 1); }},
        {"negative height", [](Bytes &f) { set32(f, kImage + 8, static_cast<std::uint32_t>(-32)); }},
        {"huge sides",
         [](Bytes &f) {
             // Both sides are positive as signed numbers, so a sign check lets them through, yet
             // their product exceeds 32 bits. The height is even and halves exactly.
             set32(f, kImage + 4, 0x7FFFFFFF);
             set32(f, kImage + 8, 0x7FFFFFFE);
         }},
        {"16 bits per pixel", [](Bytes &f) { f[kImage + 14] = 16; }},
        {"2 bits per pixel", [](Bytes &f) { f[kImage + 14] = 2; }},
        {"0 bits per pixel", [](Bytes &f) { f[kImage + 14] = 0; }},
        {"run-length compression", [](Bytes &f) { set32(f, kImage + 16, BI_RLE8); }},
        {"bit-field compression", [](Bytes &f) { set32(f, kImage + 16, BI_BITFIELDS); }},
        {"colour table beyond the file", [](Bytes &f) { set32(f, kImage + 32, 0xFFFFFFFFU); }},
        {"PNG signature then junk",
         [](Bytes &f) {
             // The first 8 bytes are a complete PNG signature, so the image is taken for a PNG and
             // fails at its first chunk, with the remains of the bitmap behind it.
             const Bytes junk{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 4, 5, 6, 7, 8, 9};
             std::copy(junk.begin(), junk.end(), f.begin() + kImage);
         }},
        {"PNG claiming 100000 x 100000",
         [](Bytes &f) {
             const Bytes png = pngClaiming(100000, 100000);
             // Drops the bitmap but keeps the header and directory entry. The offset of 22 remains
             // right, while the length has to be set to the new size.
             f.resize(kImage);
             f.insert(f.end(), png.begin(), png.end());
             set32(f, 14, static_cast<std::uint32_t>(png.size()));
         }},
        {"truncated PNG",
         [](Bytes &f) {
             QImage picture(16, 16, QImage::Format_RGB32);
             picture.fill(qRgb(7, 7, 7));
             Bytes png = pngBytes(picture);
             png.resize(png.size() / 2);
             f.resize(kImage);
             f.insert(f.end(), png.begin(), png.end());
             // The length matches the shortened data, so the entry lies wholly within the file and
             // the PNG itself is what is incomplete.
             set32(f, 14, static_cast<std::uint32_t>(png.size()));
         }},
    };
    const Bytes good = buildIco({{16, 16, 8, solidDib(16, 16, 8, qRgb(250, 0, 0))}});
    // Without this check the cases below could pass simply because the base file drew nothing.
    ASSERT_FALSE(untouched(render(*load(good)))) << "the unspoilt file draws";
    for (const CorruptCase &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = good;
        c.spoil(file);
        const auto icon = load(file);
        EXPECT_EQ(icon->Width(), 16);
        EXPECT_EQ(icon->Height(), 16);
        const QImage canvas = render(*icon);
        EXPECT_TRUE(untouched(canvas));
        // The second draw guards against state left by the failed first attempt changing the
        // outcome.
        EXPECT_TRUE(untouched(render(*icon))) << "drawn a second time";
    }
}

TEST(IconDraw, IconWithoutImagesIsEmpty) {
    const auto icon = load(buildIco({}));
    EXPECT_EQ(icon->Width(), 0);
    EXPECT_EQ(icon->Height(), 0);
    EXPECT_TRUE(untouched(render(*icon)));
}

// A small PNG to carry the chunks under test: 4 x 3, one colour a row.
QImage rowsPicture() {
    QImage picture(4, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // The rows come out as (0, 200, 255), (40, 200, 195) and (80, 200, 135), so lost or
            // swapped rows are told apart.
            picture.setPixel(x, y, qRgb(40 * y, 200, 255 - 60 * y));
        }
    }
    return picture;
}

TEST(IconPng, TextAndOtherAncillaryChunksAreLeftOutAndThePixelsStay) {
    const Bytes plain = pngBytes(rowsPicture());
    const Bytes latin{'T', 'i', 't', 'l', 'e', 0, 'r', 'o', 's', 'e'};
    const Bytes compressed{'C', 0, 0, 0x78, 0x9C, 0x03,
                           0,   0, 0, 0,    1}; // keyword, method 0, empty zlib stream
    // A one-letter keyword and its terminator, compression flag and method 0, an empty language
    // tag and an empty translated keyword, then the text.
    const Bytes international{'T', 0, 0, 0, 0, 0, 'r'};
    const Bytes profile{'p', 0, 0, 0x78, 0x9C, 0x03, 0, 0, 0, 0, 1};
    const std::vector<std::pair<const char *, Bytes>> extras{
        {"tEXt", pngChunk("tEXt", latin)},
        {"zTXt", pngChunk("zTXt", compressed)},
        {"iTXt", pngChunk("iTXt", international)},
        {"iCCP", pngChunk("iCCP", profile)},
        {"all of them and an unknown one",
         joined({pngChunk("tEXt", latin), pngChunk("zTXt", compressed), pngChunk("iTXt", international),
                 pngChunk("prVt", {1, 2, 3})})},
    };
    for (const auto &[name, extra] : extras) {
        SCOPED_TRACE(name);
        const Bytes png = withChunkAfterHeader(plain, extra);
        const PngPixelChunks kept = pngPixelChunksOf(png);
        // The output is checked against a list of allowed types, so a chunk that slips through is
        // caught even if its type is unknown here.
        for (const std::string &type : chunkTypes(kept.bytes)) {
            EXPECT_TRUE(type == "IHDR" || type == "IDAT" || type == "IEND" || type == "PLTE") << type;
        }
        EXPECT_EQ(kept.header.Width, 4U);
        EXPECT_EQ(kept.header.Height, 3U);
        const auto icon = load(buildIco({{4, 3, 32, png}}));
        ASSERT_EQ(icon->Width(), 4);
        const QImage canvas = render(*icon);
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(hex(shownAt(canvas, 2, y)), hex(qRgb(40 * y, 200, 255 - 60 * y)));
        }
    }
}

TEST(IconPng, TransparencyChunkIsKept) {
    QImage picture(2, 1, QImage::Format_Indexed8);
    // A palette PNG keeps the alpha of its colours in tRNS. If that chunk were dropped, pixel 0
    // would turn into opaque black instead of showing the background.
    picture.setColorTable({qRgba(0, 0, 0, 0), qRgb(0, 128, 0)});
    picture.setPixel(0, 0, 0);
    picture.setPixel(1, 0, 1);
    const Bytes png = pngBytes(picture);
    ASSERT_NE(std::find(chunkTypes(png).begin(), chunkTypes(png).end(), "tRNS"), chunkTypes(png).end())
        << "the fixture needs its transparency chunk";
    const std::vector<std::string> types = chunkTypes(pngPixelChunksOf(png).bytes);
    EXPECT_NE(std::find(types.begin(), types.end(), "tRNS"), types.end());
    const QImage canvas = render(*load(buildIco({{2, 1, 8, png}})));
    EXPECT_EQ(hex(shownAt(canvas, 0, 0)), hex(kBackground));
    EXPECT_EQ(hex(shownAt(canvas, 1, 0)), hex(qRgb(0, 128, 0)));
}

struct ChunkCase {
    const char *name;
    std::function<Bytes(const Bytes &)> make; // from a well-formed PNG
};

TEST(IconPng, AChunkClaimingMoreThanTheEntryHoldsRefusesTheImage) {
    const Bytes plain = pngBytes(rowsPicture());
    // The third argument of pngChunk sets the claimed length apart from the data really present.
    // The other cases cut the PNG short or break the order or size of its first chunk.
    const std::vector<ChunkCase> cases{
        {"tEXt claiming 2^31 - 1",
         [](const Bytes &png) {
             return withChunkAfterHeader(png, pngChunk("tEXt", {'a', 0, 'b'}, 0x7FFFFFFF));
         }},
        {"zTXt claiming 2^31 - 1",
         [](const Bytes &png) {
             return withChunkAfterHeader(png, pngChunk("zTXt", {'a', 0, 0}, 0x7FFFFFFF));
         }},
        {"iTXt claiming 2^31 - 1",
         [](const Bytes &png) {
             return withChunkAfterHeader(png, pngChunk("iTXt", {'a', 0, 0}, 0x7FFFFFFF));
         }},
        {"an unknown chunk claiming 2^32 - 1",
         [](const Bytes &png) { return withChunkAfterHeader(png, pngChunk("prVt", {1}, 0xFFFFFFFF)); }},
        {"a text chunk one byte longer than the rest of the entry",
         [](const Bytes &png) {
             const auto rest = static_cast<std::uint32_t>(png.size() - 33);
             return withChunkAfterHeader(png, pngChunk("tEXt", {'a', 0, 'b'}, rest + 1));
         }},
        {"the entry ending inside a chunk's frame",
         [](const Bytes &png) { return Bytes(png.begin(), png.end() - 4); }},
        {"the entry ending inside IHDR",
         [](const Bytes &png) { return Bytes(png.begin(), png.begin() + 20); }},
        {"a first chunk other than IHDR",
         [](const Bytes &png) {
             Bytes moved(png.begin(), png.begin() + 8);
             const Bytes text = pngChunk("tEXt", {'a', 0, 'b'});
             moved.insert(moved.end(), text.begin(), text.end());
             moved.insert(moved.end(), png.begin() + 8, png.end());
             return moved;
         }},
        {"IHDR of 12 bytes",
         [](const Bytes &png) {
             // Takes 12 of the 13 IHDR data bytes, leaving out the last. The chunks from offset 33
             // on follow unchanged.
             Bytes header(png.begin() + 16, png.begin() + 28);
             Bytes cut(png.begin(), png.begin() + 8);
             const Bytes chunk = pngChunk("IHDR", header);
             cut.insert(cut.end(), chunk.begin(), chunk.end());
             cut.insert(cut.end(), png.begin() + 33, png.end());
             return cut;
         }},
        {"signature only", [](const Bytes &png) { return Bytes(png.begin(), png.begin() + 8); }},
    };
    ASSERT_NO_THROW((void)pngPixelChunksOf(plain));
    for (const ChunkCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes png = c.make(plain);
        // Called directly, the filter throws; through TIcon the same bytes must load and draw
        // without an exception. The directory says 16 while the picture is 4 wide, so a width of
        // 16 proves the fallback.
        EXPECT_THROW((void)pngPixelChunksOf(png), EInvalidGraphic);
        const auto icon = load(buildIco({{16, 16, 32, png}}));
        EXPECT_EQ(icon->Width(), 16) << "the directory's size";
        EXPECT_TRUE(untouched(render(*icon)));
    }
}

TEST(IconPng, BytesAfterTheEndChunkAreIgnored) {
    Bytes png = pngBytes(rowsPicture());
    const PngPixelChunks whole = pngPixelChunksOf(png);
    // These five bytes are too few for a chunk's frame and would be refused before IEND, so
    // acceptance shows that reading stops there.
    png.insert(png.end(), {0, 0, 0, 5, 'x'}); // a chunk cut short, but after IEND
    const PngPixelChunks kept = pngPixelChunksOf(png);
    EXPECT_EQ(kept.bytes, whole.bytes);
    EXPECT_EQ(chunkTypes(kept.bytes).back(), "IEND");
}

TEST(IconPng, DecoderAllocationFitsTheLargestImageAndIsPutBack) {
    // 1024 x 1024 at 16 bits a sample decodes into 8 bytes a pixel: the
    // bound sized from the image's header must leave room for it.
    QImage deep(1024, 1024, QImage::Format_RGBA64);
    deep.fill(QColor(10, 20, 30));
    const Bytes png = pngBytes(deep);
    // The bit depth follows the width at 16 and the height at 20. If the encoder had reduced the
    // image to 8 bits, the test would no longer reach the 8 MiB it is meant to need.
    ASSERT_EQ(png[24], 16) << "a 16-bit PNG";
    // The limit is shared by the whole process, so a changed value left behind would affect image
    // reading elsewhere.
    const int before = QImageReader::allocationLimit();
    const QImage decoded = decodeIconPng(png);
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.size(), QSize(1024, 1024));
    // The last pixel is the one that would be missing if decoding had stopped early.
    EXPECT_EQ(hex(decoded.pixel(1023, 1023)), hex(qRgb(10, 20, 30)));
    EXPECT_EQ(QImageReader::allocationLimit(), before);
}
