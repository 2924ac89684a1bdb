/*
 * Google Test cases check how TBitmap creates, loads, changes and paints its pixels, with TCanvas
 * as the drawing side and a QImage as the screen. Small helpers build a DibInfo and a colour
 * table, which go through the factory functions to give a bitmap with a known layout. The format
 * tests then follow a colour into a raw pixel value and back, while the display tests paint onto a
 * marker-coloured image and compare it with what the bitmap holds. Tables of parameter cases run
 * the same body over many layouts.
 */
#include "rtl/exceptions.h"
#include "surface/bitmap.h"
#include "surface/canvas.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Masks stay zero and compression stays BI_RGB unless a case passes them, so a plain call
// describes an uncompressed image. A negative height means top-down rows.
DibInfo layout(std::int32_t width, std::int32_t height, std::uint16_t bitsPerPixel,
               std::uint32_t compression = BI_RGB, std::array<std::uint32_t, 3> masks = {}) {
    DibInfo info;
    info.Width = width;
    info.Height = height;
    info.bitsPerPixel = bitsPerPixel;
    info.compression = compression;
    info.masks = masks;
    return info;
}

// Passes no pixel bytes, so the bitmap starts with all pixel values 0, as the FromDib test
// confirms for missing bytes. Enough for tests that look at formats or draw their own pixels.
std::unique_ptr<TBitmap> loadDib(const DibInfo &info, std::vector<RgbQuad> table = {}) {
    return TBitmap::fromDib(info, std::move(table), {}, false);
}

// Takes red, green, blue in reading order and stores them blue first, the order of a colour table
// entry. The fourth byte stays 0.
constexpr RgbQuad quad(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {b, g, r, 0}; }

TEST(CreatedBitmap, ComesIntoBeingWhiteInTheDisplayFormatOnceBothSizesAreSet) {
    TBitmap bitmap;
    EXPECT_TRUE(bitmap.empty());
    bitmap.SetWidth(705);
    // One size alone makes no pixels: the height is still 0 here, so allocation has to wait for
    // the second setter.
    EXPECT_FALSE(bitmap.hasPixels());
    EXPECT_EQ(bitmap.Height(), 0);
    bitmap.SetHeight(585);
    ASSERT_TRUE(bitmap.hasPixels());
    EXPECT_EQ(bitmap.Width(), 705);
    EXPECT_EQ(bitmap.Height(), 585);
    EXPECT_EQ(bitmap.info().Height, 585); // bottom-up rows
    EXPECT_EQ(bitmap.info().bitsPerPixel, 32);
    EXPECT_EQ(bitmap.info().compression, BI_RGB);
    EXPECT_EQ(bitmap.info().xPelsPerMeter, 0);
    EXPECT_EQ(bitmap.info().coloursUsed, 0U);
    EXPECT_TRUE(bitmap.deviceDependent());
    EXPECT_TRUE(bitmap.colourTable().empty());
    EXPECT_FALSE(bitmap.fileCopy().has_value());
    // 705 pixels of 4 bytes give 2820 bytes a row, already a multiple of 4, and 585 such rows give
    // the 1649700 bytes checked next.
    EXPECT_EQ(bitmap.rowStride(), 2820U);
    ASSERT_EQ(bitmap.bits().size(), 1649700U);
    // Steps one pixel at a time: blue, green and red are full, while the fourth byte stays 0. That
    // zero matters when drawing, because it must not end up as a transparent pixel.
    for (std::size_t i = 0; i < bitmap.bits().size(); i += 4) {
        ASSERT_EQ(bitmap.bits()[i], 0xFF);
        ASSERT_EQ(bitmap.bits()[i + 1], 0xFF);
        ASSERT_EQ(bitmap.bits()[i + 2], 0xFF);
        ASSERT_EQ(bitmap.bits()[i + 3], 0x00);
    }
    EXPECT_EQ(bitmap.pixel(704, 584), clWhite);
}

TEST(CreatedBitmap, ANegativeSizeCountsAsZero) {
    TBitmap bitmap;
    bitmap.SetWidth(-5);
    bitmap.SetHeight(-7);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_FALSE(bitmap.hasPixels());
}

struct AbsurdSize {
    std::int32_t width;
    std::int32_t height;
};

// Google Test finds this by argument-dependent lookup and prints the size in failure messages
// instead of the raw bytes of the struct. The other PrintTo overloads do the same for their cases.
void PrintTo(const AbsurdSize &size, std::ostream *out) { *out << size.width << " x " << size.height; }

class AbsurdSizeTest : public ::testing::TestWithParam<AbsurdSize> {};

TEST_P(AbsurdSizeTest, FailsWithOutOfResourcesAndLeavesNoPixels) {
    TBitmap bitmap;
    bitmap.SetWidth(GetParam().width);
    try {
        // The failure is expected from this call and not from SetWidth, since a width with a zero
        // height asks for no memory yet.
        bitmap.SetHeight(GetParam().height);
        FAIL() << "no failure";
    } catch (const EOutOfResources &e) {
        EXPECT_EQ(e.Message(), "Out of system resources");
    }
    // After the exception the height must be back at 0; a height kept without pixels would let
    // later code index a buffer that does not exist.
    EXPECT_FALSE(bitmap.hasPixels());
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_TRUE(bitmap.empty());
    // Nothing is left half made: a sane size afterwards works.
    bitmap.SetWidth(3);
    // 3 pixels of 4 bytes make 12 bytes a row, and two rows make 24.
    bitmap.SetHeight(2);
    EXPECT_EQ(bitmap.bits().size(), 24U);
}

// The 23171 case sits just past a limit: 23171 x 23171 x 4 is 2147580964 bytes, more than the
// largest signed 32-bit number, 2147483647, while 23170 squared times 4 would still fit. The cases
// with a side of 1 show that a single huge side is enough to fail.
INSTANTIATE_TEST_SUITE_P(Sizes, AbsurdSizeTest,
                         ::testing::Values(AbsurdSize{kMax, kMax}, AbsurdSize{100000, 100000},
                                           AbsurdSize{23171, 23171}, AbsurdSize{1, kMax},
                                           AbsurdSize{kMax, 1}));

// One colour sent through one pixel format. The colour going in and the colour coming out are
// separate fields because a format with few bits or a small table cannot hold them all.
struct PenCase {
    const char *name;
    DibInfo info;
    std::vector<RgbQuad> table;
    TColor colour;
    // For 5-5-5, RGB(128, 64, 32) becomes the fields 16, 8 and 4, so the value is 16 * 1024 + 8 *
    // 32 + 4 = 16644.
    std::uint32_t value; // the pixel value that stands for the colour
    // Fields widen back to 8 bits over the full range: 16 out of 31 shows as 132 and not 128, and
    // 31 shows as 255, which keeps white white.
    TColor shown;        // what that pixel value shows as
};

void PrintTo(const PenCase &c, std::ostream *os) { *os << c.name; }

class PenValueTest : public ::testing::TestWithParam<PenCase> {};

// Checks the conversion twice, first through the two conversion functions and then through a real
// pixel drawn with the pen, so that the canvas and the bitmap must agree on the format.
TEST_P(PenValueTest, EncodesTheColourInTheBitmapsOwnFormat) {
    const PenCase &c = GetParam();
    auto bitmap = loadDib(c.info, c.table);
    EXPECT_EQ(bitmap->pixelValueFor(c.colour), c.value);
    EXPECT_EQ(bitmap->colourOfValue(c.value), c.shown);
    // Drawn and read back through the pixels.
    TCanvas &canvas = bitmap->Canvas();
    canvas.Pen().Color = c.colour;
    canvas.MoveTo(0, 0);
    // The end point of a line is not painted, so this one-step line sets just pixel (0, 0). The
    // layouts in the table are at least two pixels wide and leave room for it.
    canvas.LineTo(1, 0);
    EXPECT_EQ(bitmap->pixelValue(0, 0), c.value);
    EXPECT_EQ(bitmap->pixel(0, 0), c.shown);
}

// The cast wraps above 255, so with 300 entries number 256 is black again and number 280 is gray
// 24 until it is replaced.
std::vector<RgbQuad> grays(std::size_t count) {
    std::vector<RgbQuad> table(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        table[i] = quad(v, v, v);
    }
    return table;
}

// Puts an exact match for (10, 20, 30) at index 280, which an 8-bit pixel cannot address. The
// search must pass it over and settle for gray 20, whose squared distance is 100 + 0 + 100 = 200,
// against 203 for grays 19 and 21.
std::vector<RgbQuad> graysThenExact() {
    std::vector<RgbQuad> table = grays(300);
    table[280] = quad(10, 20, 30);
    return table;
}

// On a tie the lower index wins: (1, 0, 0) is equally far from entries 0 and 1 and gives 0. Mask
// bits above the pixel width are lost, so the red mask 0x00FF0000 at 16 bpp leaves white as cyan.
// Split masks take the high bits first: red 0xAB under 0x00F000F0 puts A in bits 20 to 23 and B in
// bits 4 to 7, which with green 0x12 and blue 0xCD gives 0x0CA012BD.
INSTANTIATE_TEST_SUITE_P(
    Formats, PenValueTest,
    ::testing::Values(
        PenCase{"1 bpp nearest",
                layout(2, 1, 1),
                {quad(0, 0, 0), quad(255, 255, 255)},
                RGB(200, 50, 50),
                0,
                clBlack},
        PenCase{"1 bpp white", layout(2, 1, 1), {quad(0, 0, 0), quad(255, 255, 255)}, clWhite, 1, clWhite},
        PenCase{"1 bpp one entry", layout(2, 1, 1), {quad(10, 10, 10)}, clWhite, 0, RGB(10, 10, 10)},
        PenCase{"1 bpp no table", layout(2, 1, 1), {}, clWhite, 0, clBlack},
        PenCase{"4 bpp short table",
                layout(3, 1, 4),
                {quad(255, 0, 0), quad(0, 255, 0), quad(0, 0, 255)},
                RGB(0, 0, 250),
                2,
                RGB(0, 0, 255)},
        PenCase{
            "4 bpp equally near", layout(3, 1, 4), {quad(0, 0, 0), quad(2, 0, 0)}, RGB(1, 0, 0), 0, clBlack},
        PenCase{"8 bpp only 256 entries count", layout(2, 1, 8), graysThenExact(), RGB(10, 20, 30), 20,
                RGB(20, 20, 20)},
        PenCase{"16 bpp 5-5-5 white", layout(2, 1, 16), {}, clWhite, 0x7FFF, clWhite},
        PenCase{"16 bpp 5-5-5", layout(2, 1, 16), {}, RGB(128, 64, 32), 16644, RGB(132, 66, 33)},
        PenCase{"16 bpp 5-6-5",
                layout(2, 1, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}),
                {},
                RGB(0, 255, 0),
                0x07E0,
                RGB(0, 255, 0)},
        PenCase{"16 bpp one-bit masks",
                layout(2, 1, 16, BI_BITFIELDS, {0x8000, 0x4000, 0x2000}),
                {},
                RGB(200, 100, 128),
                0xA000,
                RGB(255, 0, 255)},
        PenCase{"16 bpp mask beyond the pixel",
                layout(2, 1, 16, BI_BITFIELDS, {0x00FF0000, 0xFF00, 0xFF}),
                {},
                clWhite,
                0xFFFF,
                RGB(0, 255, 255)},
        PenCase{"24 bpp", layout(2, 1, 24), {}, RGB(0x12, 0x34, 0x56), 0x123456, RGB(0x12, 0x34, 0x56)},
        PenCase{"32 bpp", layout(2, 1, 32), {}, RGB(0x12, 0x34, 0x56), 0x123456, RGB(0x12, 0x34, 0x56)},
        PenCase{"32 bpp ignores the top byte of the colour",
                layout(2, 1, 32),
                {},
                0x02563412,
                0x123456,
                RGB(0x12, 0x34, 0x56)},
        PenCase{"32 bpp 10-10-10",
                layout(2, 1, 32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF}),
                {},
                RGB(128, 0, 255),
                0x202003FF,
                RGB(128, 0, 255)},
        PenCase{"32 bpp full-width mask",
                layout(2, 1, 32, BI_BITFIELDS, {0xFFFFFFFF, 0, 0}),
                {},
                RGB(255, 9, 9),
                0xFFFFFFFF,
                RGB(255, 0, 0)},
        PenCase{"32 bpp non-contiguous masks",
                layout(2, 1, 32, BI_BITFIELDS, {0x00F000F0, 0x0000FF00, 0x0F00000F}),
                {},
                RGB(0xAB, 0x12, 0xCD),
                0x0CA012BD,
                RGB(0xAB, 0x12, 0xCD)},
        PenCase{"32 bpp zero masks", layout(2, 1, 32, BI_BITFIELDS, {0, 0, 0}), {}, clWhite, 0, clBlack}),
    [](const auto &param) {
        // Google Test accepts letters, digits and underscores in a parameter name, so "1 bpp
        // white" becomes "1_bpp_white". Names must still differ after this replacement, or the
        // suite cannot be registered.
        std::string name = param.param.name;
        for (char &ch : name) {
            // The cast is needed because isalnum is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(PixelValues, BeyondTheColourTableShowBlack) {
    auto eight = loadDib(layout(2, 1, 8), {quad(1, 2, 3), quad(4, 5, 6)});
    EXPECT_EQ(eight->colourOfValue(1), RGB(4, 5, 6));
    // Values 2 and 255 fit in an 8-bit pixel but the table has two entries, so the lookup must
    // check the table size and not just the bit depth.
    EXPECT_EQ(eight->colourOfValue(2), clBlack);
    EXPECT_EQ(eight->colourOfValue(255), clBlack);
    // A table longer than the pixel can address: only its first entries count.
    auto one = loadDib(layout(2, 1, 1), {quad(1, 1, 1), quad(2, 2, 2), quad(3, 3, 3)});
    EXPECT_EQ(one->colourOfValue(1), RGB(2, 2, 2));
    // Here the third entry exists, yet one bit addresses two values, so 2 is out of range and
    // shows black instead of gray 3.
    EXPECT_EQ(one->colourOfValue(2), clBlack);
}

TEST(PixelValues, TheRememberedPenValueFollowsAChangeOfFormat) {
    auto loaded = loadDib(layout(2, 2, 8), {quad(0, 0, 0), quad(255, 255, 255)});
    EXPECT_EQ(loaded->pixelValueFor(clWhite), 1U);
    // Changing the size replaces the 8-bit indexed pixels with 32-bit ones. If the index 1 found
    // above were reused for white, it would mean an almost black blue in the new format.
    loaded->SetWidth(3); // fresh display pixels
    ASSERT_EQ(loaded->info().bitsPerPixel, 32);
    EXPECT_EQ(loaded->pixelValueFor(clWhite), 0xFFFFFFU);
}

TEST(FromDib, KeepsTheFilesLayoutAndFitsThePixelsToIt) {
    // 37 pixels of 4 bits take 148 bits, or 18.5 bytes, which is padded to a 20-byte row. Three
    // rows give 60 bytes, and the negative height is kept in the info while Height() reports 3.
    DibInfo info = layout(37, -3, 4);
    info.xPelsPerMeter = 3780;
    info.yPelsPerMeter = 2835;
    info.coloursUsed = 3;
    info.coloursImportant = 2;
    info.imageSize = 60;
    const std::vector<RgbQuad> table{quad(1, 2, 3), quad(4, 5, 6), quad(7, 8, 9)};
    auto shortBits = TBitmap::fromDib(info, table, {0xAB, 0xCD}, true);
    EXPECT_EQ(shortBits->rowStride(), 20U);
    ASSERT_EQ(shortBits->bits().size(), 60U);
    EXPECT_EQ(shortBits->bits()[0], 0xAB);
    EXPECT_EQ(shortBits->bits()[1], 0xCD);
    EXPECT_EQ(shortBits->bits()[59], 0x00); // missing bytes read as 0
    EXPECT_EQ(shortBits->info().xPelsPerMeter, 3780);
    EXPECT_EQ(shortBits->info().yPelsPerMeter, 2835);
    EXPECT_EQ(shortBits->info().coloursUsed, 3U);
    EXPECT_EQ(shortBits->info().coloursImportant, 2U);
    EXPECT_EQ(shortBits->info().Height, -3);
    EXPECT_EQ(shortBits->Height(), 3);
    EXPECT_EQ(shortBits->colourTable(), table);
    EXPECT_TRUE(shortBits->os2());
    EXPECT_FALSE(shortBits->deviceDependent());

    // 37 one-bit pixels need 5 bytes, padded to 8, so two rows hold 16 of the 100 bytes given and
    // the rest is cut off.
    auto longBits = TBitmap::fromDib(layout(37, 2, 1), {}, std::vector<std::uint8_t>(100, 0x55), false);
    EXPECT_EQ(longBits->rowStride(), 8U);
    EXPECT_EQ(longBits->bits(), std::vector<std::uint8_t>(16, 0x55));
    // 37 pixels of 3 bytes are 111 bytes, padded to 112.
    EXPECT_EQ(TBitmap::fromDib(layout(37, 1, 24), {}, {}, false)->rowStride(), 112U);
}

struct BadLayout {
    const char *name;
    DibInfo info;
};

void PrintTo(const BadLayout &c, std::ostream *os) { *os << c.name; }

class BadLayoutTest : public ::testing::TestWithParam<BadLayout> {};

// No pixel bytes are passed, so the refusal has to come from the layout alone.
TEST_P(BadLayoutTest, IsRefusedAsNotABitmap) {
    try {
        (void)TBitmap::fromDib(GetParam().info, {}, {}, false);
        FAIL() << "accepted";
    } catch (const EInvalidGraphic &e) {
        EXPECT_EQ(e.Message(), "Bitmap image is not valid");
    }
}

// Bit fields are refused here at 8 and 24 bpp, while the pen cases load them at 16 and 32. A
// height of -2^31 has no positive counterpart in 32 bits, so it cannot be turned into a row count.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BadLayoutTest,
    ::testing::Values(BadLayout{"2 bpp", layout(1, 1, 2)}, BadLayout{"0 bpp", layout(1, 1, 0)},
                      BadLayout{"64 bpp", layout(1, 1, 64)},
                      BadLayout{"bit fields at 24 bpp", layout(1, 1, 24, BI_BITFIELDS)},
                      BadLayout{"bit fields at 8 bpp", layout(1, 1, 8, BI_BITFIELDS)},
                      BadLayout{"run-length at 8 bpp", layout(1, 1, 8, BI_RLE8)},
                      BadLayout{"compression 7 at 32 bpp", layout(1, 1, 32, 7)},
                      BadLayout{"negative width", layout(-1, 1, 8)},
                      BadLayout{"height -2^31", layout(1, std::numeric_limits<std::int32_t>::min(), 8)}));

TEST(FromDisplayPixels, KeepsTheFileCopyAndIsDeviceDependent) {
    // Gives one pixel where four are needed; the buffer still comes out at 2 x 2 x 4 = 16 bytes.
    // The bytes 1, 2, 3 are blue, green and red, hence RGB(3, 2, 1) in the bottom row.
    auto bitmap = TBitmap::fromDisplayPixels(2, 2, {1, 2, 3, 0}, std::vector<std::uint8_t>{'B', 'M'});
    EXPECT_TRUE(bitmap->deviceDependent());
    EXPECT_EQ(bitmap->info().bitsPerPixel, 32);
    EXPECT_EQ(bitmap->info().Height, 2);
    EXPECT_EQ(bitmap->bits().size(), 16U);
    ASSERT_TRUE(bitmap->fileCopy().has_value());
    EXPECT_EQ(*bitmap->fileCopy(), (std::vector<std::uint8_t>{'B', 'M'}));
    // The first bytes are the bottom row.
    EXPECT_EQ(bitmap->pixel(0, 1), RGB(3, 2, 1));
    EXPECT_THROW((void)TBitmap::fromDisplayPixels(-1, 2, {}, std::nullopt), EInvalidGraphic);
    // A negative height is an error for display pixels, unlike fromDib, where it selects top-down
    // rows.
    EXPECT_THROW((void)TBitmap::fromDisplayPixels(1, -2, {}, std::nullopt), EInvalidGraphic);
}

TEST(ScanLine, CountsRowsFromTheTopInEitherRowOrder) {
    // One 8-bit pixel is padded to a 4-byte row, so these are two rows with the pixel in the first
    // byte of each. Row 0 from the top starts at offset 4 when bottom-up and at offset 0 when
    // top-down.
    const std::vector<std::uint8_t> bits{0x10, 0, 0, 0, 0x20, 0, 0, 0};
    auto bottomUp = TBitmap::fromDib(layout(1, 2, 8), grays(256), bits, false);
    auto topDown = TBitmap::fromDib(layout(1, -2, 8), grays(256), bits, false);
    EXPECT_EQ(bottomUp->scanLine(0), bottomUp->bits().data() + 4);
    EXPECT_EQ(bottomUp->pixel(0, 0), RGB(0x20, 0x20, 0x20));
    EXPECT_EQ(topDown->scanLine(0), topDown->bits().data());
    EXPECT_EQ(topDown->pixel(0, 0), RGB(0x10, 0x10, 0x10));
}

TEST(Modified, DrawingDropsTheFileCopyAndTheColourCounts) {
    DibInfo info = layout(4, 4, 8);
    info.coloursUsed = 2;
    info.coloursImportant = 2;
    info.xPelsPerMeter = 100;
    auto bitmap = TBitmap::fromDib(info, {quad(0, 0, 0), quad(255, 255, 255)}, {}, false);
    TCanvas &canvas = bitmap->Canvas();
    // The drawing clears both colour counts but must leave the resolution and the table itself
    // alone.
    canvas.LineTo(2, 2);
    EXPECT_EQ(bitmap->info().coloursUsed, 0U);
    EXPECT_EQ(bitmap->info().coloursImportant, 0U);
    EXPECT_EQ(bitmap->info().xPelsPerMeter, 100);
    EXPECT_EQ(bitmap->colourTable().size(), 2U);
}

// Every line is a drawing operation on the bitmap, wherever it falls; only
// the repaint notice waits for a pixel that was painted.
TEST(Modified, ALineThatMissesTheBitmapStillCountsAsAChange) {
    struct Case {
        const char *name = "";
        TPoint from;
        TPoint to;
    };
    // The bitmap is 4 wide, so x = 4 is the first column outside. A line that starts and ends on
    // one pixel paints nothing, because the end point is left out.
    const Case cases[] = {
        {"outside, left", {-10, -10}, {-10, 100}},
        {"along x = 4, just past the right edge", {4, 100}, {4, -1}},
        {"start and end the same pixel", {1, 1}, {1, 1}},
    };
    for (const Case &c : cases) {
        const std::vector<std::uint8_t> file{'B', 'M', 1, 2, 3};
        auto bitmap = TBitmap::fromDisplayPixels(4, 4, {}, file);
        int notices = 0;
        bitmap->SetOnChange([&notices](const TRect &) { ++notices; });
        TCanvas &canvas = bitmap->Canvas();
        canvas.MoveTo(c.from.X, c.from.Y);
        canvas.LineTo(c.to.X, c.to.Y);
        EXPECT_EQ(notices, 0) << c.name;
        EXPECT_FALSE(bitmap->fileCopy().has_value()) << c.name;
    }

    DibInfo info = layout(4, 4, 8);
    info.coloursUsed = 2;
    info.coloursImportant = 2;
    auto indexed = TBitmap::fromDib(info, {quad(0, 0, 0), quad(255, 255, 255)}, {}, false);
    // Repeats the check for an indexed bitmap, where the trace of a change is the cleared colour
    // counts and not a dropped file copy.
    indexed->Canvas().MoveTo(50, 50);
    indexed->Canvas().LineTo(60, 60);
    EXPECT_EQ(indexed->info().coloursUsed, 0U);
    EXPECT_EQ(indexed->info().coloursImportant, 0U);
}

TEST(Modified, ALineThatPaintsReportsWhatItPainted) {
    auto bitmap = TBitmap::fromDisplayPixels(4, 4, {}, std::vector<std::uint8_t>{'B', 'M'});
    std::vector<TRect> notices;
    bitmap->SetOnChange([&notices](const TRect &area) { notices.push_back(area); });
    bitmap->Canvas().MoveTo(3, 0);
    bitmap->Canvas().LineTo(3, 2);
    ASSERT_EQ(notices.size(), 1U);
    // The area is left, top, right, bottom with right and bottom exclusive: the line paints (3, 0)
    // and (3, 1), not its end point (3, 2).
    EXPECT_EQ(notices[0], (TRect{3, 0, 4, 2}));
    EXPECT_FALSE(bitmap->fileCopy().has_value());
}

// A device of `size` filled with a marker colour, the bitmap drawn on it.
QImage shown(const TBitmap &bitmap, QSize size, TRect dest, const QRect *clip = nullptr) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(0x12, 0x34, 0x56));
    QPainter painter(&image);
    // The clip has to be set before Draw, since it limits the painting that follows.
    if (clip != nullptr) {
        painter.setClipRect(*clip);
    }
    bitmap.Draw(painter, dest);
    painter.end();
    return image;
}

// Drops alpha so that device pixels compare directly with TColor values; opacity is checked
// separately in expectShownAsHeld.
TColor at(const QImage &image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return RGB(static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
               static_cast<std::uint8_t>(qBlue(p)));
}

// Must stay equal to the fill colour used for the test images, or untouched pixels would be taken
// for painted ones.
constexpr TColor kMarker = RGB(0x12, 0x34, 0x56);

TEST(Display, CopiesTheSurfacePixelForPixelAtTheDestination) {
    TBitmap bitmap;
    bitmap.SetWidth(6);
    bitmap.SetHeight(4);
    TCanvas &canvas = bitmap.Canvas();
    canvas.Pen().Color = RGB(255, 0, 0);
    canvas.MoveTo(0, 0);
    canvas.LineTo(6, 4);
    const QImage image = shown(bitmap, QSize(10, 8), {3, 2, 9, 6});
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            // The destination's right and bottom edges are exclusive, so 3 to 9 covers six columns
            // and 2 to 6 covers four rows. Subtracting the origin maps device (4, 2) to bitmap (1,
            // 0).
            const bool inside = x >= 3 && x < 9 && y >= 2 && y < 6;
            ASSERT_EQ(at(image, x, y), inside ? bitmap.pixel(x - 3, y - 2) : kMarker) << x << ", " << y;
        }
    }
    EXPECT_EQ(at(image, 3, 2), RGB(255, 0, 0));
    EXPECT_EQ(at(image, 4, 2), clWhite);
}

TEST(Display, DrawsOnlyInsideThePaintersClip) {
    TBitmap bitmap;
    bitmap.SetWidth(8);
    bitmap.SetHeight(8);
    // Covers columns 2 to 4 and rows 3 to 4.
    const QRect clip(2, 3, 3, 2);
    const QImage image = shown(bitmap, QSize(8, 8), {0, 0, 8, 8}, &clip);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(at(image, x, y), clip.contains(x, y) ? clWhite : kMarker) << x << ", " << y;
        }
    }
}

TEST(Display, ShowsOnlyTheTopLeftOfABitmapLargerThanTheDevice) {
    TBitmap bitmap;
    bitmap.SetWidth(1000);
    bitmap.SetHeight(800);
    // setPixelValue takes a raw value in the bitmap's format, so the colour is converted first.
    // The pixel chosen is the last one the 705 x 585 device can reach.
    bitmap.setPixelValue(704, 584, bitmap.pixelValueFor(RGB(0, 0, 255)));
    const QImage image = shown(bitmap, QSize(705, 585), {0, 0, 1000, 800});
    EXPECT_EQ(at(image, 704, 584), RGB(0, 0, 255));
    EXPECT_EQ(at(image, 0, 0), clWhite);
}

struct ShownCase {
    const char *name;
    DibInfo info;
    std::vector<RgbQuad> table;
    std::vector<std::uint8_t> bits; // one row
    std::vector<TColor> shown;      // the row's pixels as shown
};

void PrintTo(const ShownCase &c, std::ostream *os) { *os << c.name; }

class DisplayFormatTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(DisplayFormatTest, ShowsEachPixelInItsColour) {
    const ShownCase &c = GetParam();
    auto bitmap = TBitmap::fromDib(c.info, c.table, c.bits, false);
    const auto width = static_cast<int>(c.shown.size());
    // The device is one pixel wider than the row, which leaves a marker column to show that
    // painting stops at the right edge.
    const QImage image = shown(*bitmap, QSize(width + 1, 1), {0, 0, width, 1});
    for (int x = 0; x < width; ++x) {
        EXPECT_EQ(at(image, x, 0), c.shown[static_cast<std::size_t>(x)]) << x;
    }
    EXPECT_EQ(at(image, width, 0), kMarker);
}

// Bytes are given as they lie in memory. The leftmost 1-bit pixel is the highest bit and the left
// 4-bit pixel the high half, so 0x01, 0x27 reads 0, 1, 2, 7, and 7 lies past the three-entry table
// and shows black. Wider pixels are little-endian: 0x10, 0x02 is 0x0210, green 16 and blue 16,
// shown as 132 each. In 5-5-5 the top bit has no effect, so 0xFFFF is white.
INSTANTIATE_TEST_SUITE_P(
    Formats, DisplayFormatTest,
    ::testing::Values(
        ShownCase{"1 bpp",
                  layout(3, 1, 1),
                  {quad(0, 0, 0), quad(255, 255, 0)},
                  {0b10100000},
                  {RGB(255, 255, 0), clBlack, RGB(255, 255, 0)}},
        ShownCase{"4 bpp short table",
                  layout(4, -1, 4),
                  {quad(10, 0, 0), quad(0, 20, 0), quad(0, 0, 30)},
                  {0x01, 0x27},
                  {RGB(10, 0, 0), RGB(0, 20, 0), RGB(0, 0, 30), clBlack}},
        ShownCase{
            "8 bpp beyond the table", layout(2, 1, 8), {quad(9, 9, 9)}, {0, 200}, {RGB(9, 9, 9), clBlack}},
        ShownCase{"16 bpp 5-5-5",
                  layout(3, 1, 16),
                  {},
                  {0x00, 0x7C, 0x10, 0x02, 0xFF, 0xFF},
                  {RGB(255, 0, 0), RGB(0, 132, 132), clWhite}},
        ShownCase{"16 bpp 5-6-5",
                  layout(2, 1, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}),
                  {},
                  {0xE0, 0x07, 0x1F, 0x00},
                  {RGB(0, 255, 0), RGB(0, 0, 255)}},
        ShownCase{"24 bpp", layout(1, 1, 24), {}, {0x56, 0x34, 0x12}, {RGB(0x12, 0x34, 0x56)}},
        ShownCase{"32 bpp 10-10-10",
                  layout(2, 1, 32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF}),
                  {},
                  {0x00, 0x00, 0xF0, 0x3F, 0xFF, 0x03, 0x00, 0x00},
                  {RGB(255, 0, 0), RGB(0, 0, 255)}},
        ShownCase{"32 bpp non-contiguous",
                  layout(1, 1, 32, BI_BITFIELDS, {0x00F000F0, 0x0000FF00, 0x0F00000F}),
                  {},
                  {0xBD, 0x12, 0xA0, 0x0C},
                  {RGB(0xAB, 0x12, 0xCD)}}),
    [](const auto &param) {
        std::string name = param.param.name;
        for (char &ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(Display, APictureDrawnFarSmallerShowsItsPartsInPlace) {
    // 2400 x 1800 (more pixels than are converted whole) drawn at a 24th of
    // its size, as into the preview's box: the left third red, the rest blue
    // with one green row band in the middle.
    constexpr int kWidth = 2400;
    constexpr int kHeight = 1800;
    // 7200 bytes is already a multiple of 4, so rows need no padding and the offset below can use
    // the plain product.
    const std::size_t stride = std::size_t{kWidth} * 3;
    std::vector<std::uint8_t> bits(stride * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t *p =
                bits.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3;
            const bool band = y >= 800 && y < 1000; // bottom-up rows: the middle either way
            p[0] = band ? 0 : (x < kWidth / 3 ? 0 : 255);
            p[1] = band ? 255 : 0;
            p[2] = band ? 0 : (x < kWidth / 3 ? 255 : 0);
        }
    }
    auto bitmap = TBitmap::fromDib(layout(kWidth, kHeight, 24), {}, bits, false);
    QImage image(100, 75, QImage::Format_ARGB32);
    image.fill(QColor(0x12, 0x34, 0x56));
    QPainter painter(&image);
    // The scale turns the 2400 x 1800 destination into exactly 100 x 75 device pixels.
    painter.scale(1.0 / 24, 1.0 / 24);
    bitmap->Draw(painter, {0, 0, kWidth, kHeight});
    painter.end();
    EXPECT_EQ(at(image, 10, 10), RGB(255, 0, 0));
    EXPECT_EQ(at(image, 60, 10), RGB(0, 0, 255));
    // Device row 37 covers source rows 888 to 911, well inside the green band from 800 to 999. Row
    // 10 covers 240 to 263, outside it, and column 10 falls left of the red limit at 800.
    EXPECT_EQ(at(image, 60, 37), RGB(0, 255, 0));
    EXPECT_EQ(at(image, 99, 74), RGB(0, 0, 255)) << "the picture reaches the box's last pixel";
}

TEST(Display, AnEmptyBitmapDrawsNothing) {
    const TBitmap empty;
    const QImage image = shown(empty, QSize(4, 4), {0, 0, 0, 0});
    EXPECT_EQ(at(image, 0, 0), kMarker);
}

// Every pixel of the device where the bitmap is drawn at the origin shows the
// bitmap's colour there, opaque; beyond the bitmap the marker stays.
void expectShownAsHeld(const TBitmap &bitmap, QSize device) {
    const QImage image = shown(bitmap, device, {0, 0, bitmap.Width(), bitmap.Height()});
    for (int y = 0; y < device.height(); ++y) {
        for (int x = 0; x < device.width(); ++x) {
            const bool inside = x < bitmap.Width() && y < bitmap.Height();
            ASSERT_EQ(at(image, x, y), inside ? bitmap.pixel(x, y) : kMarker) << x << ", " << y;
            // The fourth byte of a display pixel can be 0, so copying it straight into an ARGB
            // image would give a transparent pixel with the right colour.
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 255) << x << ", " << y;
        }
    }
}

std::unique_ptr<TBitmap> displaySurface(std::int32_t width, std::int32_t height) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    return bitmap;
}

// The display keeps what it has shown and brings it up to date from the
// changes reported since: lines of the canvas, and pixels set and reported
// by others, in every layout, also bitmaps shown on a device smaller than
// they are at first and on a larger one later.
TEST(Display, ShowsEveryReportedChangeAfterTheFirstDraw) {
    struct Case {
        const char *name;
        // A factory and not a finished bitmap, because TBitmap is handed out through unique_ptr
        // and the cases are const.
        std::function<std::unique_ptr<TBitmap>()> make;
        QSize firstDevice;
    };
    // Holds both pen colours and white exactly, so the 4 and 8 bpp cases can show them unchanged.
    // At 1 bpp just the first two entries count and the reds and blues go to the nearest of them.
    const std::vector<RgbQuad> table{quad(0, 0, 0), quad(255, 255, 255), quad(200, 0, 0), quad(0, 0, 200)};
    const Case cases[] = {
        {"created surface", [] { return displaySurface(40, 30); }, QSize(40, 30)},
        {"created surface, small device first", [] { return displaySurface(40, 30); }, QSize(15, 10)},
        {"8 bpp top-down", [&table] { return TBitmap::fromDib(layout(40, -30, 8), table, {}, false); },
         QSize(40, 30)},
        {"4 bpp, small device first",
         [&table] { return TBitmap::fromDib(layout(40, 30, 4), table, {}, false); }, QSize(7, 30)},
        {"1 bpp", [&table] { return TBitmap::fromDib(layout(40, 30, 1), table, {}, false); }, QSize(40, 30)},
        {"16 bpp", [] { return TBitmap::fromDib(layout(40, 30, 16), {}, {}, false); }, QSize(40, 30)},
        {"24 bpp", [] { return TBitmap::fromDib(layout(40, 30, 24), {}, {}, false); }, QSize(40, 8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = c.make();
        // This first draw has to happen before the changes, so that later draws must update what
        // was already shown. With a smaller device it reaches part of the bitmap, and the rest
        // must still be right when the larger device asks for it.
        expectShownAsHeld(*bitmap, c.firstDevice);
        TCanvas &canvas = bitmap->Canvas();
        canvas.Pen().Color = RGB(200, 0, 0);
        canvas.MoveTo(-5, 3);
        canvas.LineTo(45, 27);
        canvas.Pen().Color = RGB(0, 0, 200);
        // Continues from (45, 27), where the last line ended; both of these lines run outside the
        // bitmap, so their painted areas have to be clipped.
        canvas.LineTo(20, -9);
        bitmap->setPixelValue(39, 29, bitmap->pixelValueFor(clWhite));
        bitmap->setPixelValue(0, 0, bitmap->pixelValueFor(RGB(200, 0, 0)));
        // setPixelValue is followed by an explicit report here, in contrast to the canvas lines,
        // which report themselves. This one covers the whole bitmap, and the next covers the
        // single pixel (3, 25).
        bitmap->Modified({0, 0, 40, 30});
        bitmap->setPixelValue(3, 25, bitmap->pixelValueFor(RGB(0, 0, 200)));
        bitmap->Modified({3, 25, 4, 26});
        // Two columns and one row larger than the bitmap, so the marker beyond its edges is
        // checked as well.
        expectShownAsHeld(*bitmap, QSize(42, 31));
        canvas.Pen().Color = clWhite;
        canvas.MoveTo(0, 29);
        canvas.LineTo(39, 0);
        expectShownAsHeld(*bitmap, QSize(42, 31));
    }
}

// A painter that scales (the preview pane) gets the reachable part converted
// on the spot, and the same colours.
TEST(Display, ShowsTheSamePixelsThroughAScalingPainter) {
    auto bitmap = displaySurface(8, 6);
    bitmap->Canvas().Pen().Color = RGB(0, 0, 255);
    bitmap->Canvas().MoveTo(0, 5);
    // Ending at x = 8 fills the whole bottom row, columns 0 to 7, because the end point is not
    // painted.
    bitmap->Canvas().LineTo(8, 5);
    QImage image(QSize(16, 12), QImage::Format_ARGB32);
    image.fill(QColor(0x12, 0x34, 0x56));
    QPainter painter(&image);
    painter.scale(2, 2);
    bitmap->Draw(painter, {0, 0, 8, 6});
    painter.end();
    // At double size device (1, 11) falls on bitmap (0, 5) and (15, 10) on (7, 5), both on the
    // blue row, while (7, 7) falls on (3, 3), which is still white.
    EXPECT_EQ(at(image, 1, 11), RGB(0, 0, 255));
    EXPECT_EQ(at(image, 15, 10), RGB(0, 0, 255));
    EXPECT_EQ(at(image, 7, 7), clWhite);
}

} // namespace
