/*
 * Checks what encodeBmp writes, mostly by building a BMP file in memory with make, loading it with
 * readBmp and comparing the encoded bytes with a second hand-built file or with single header
 * fields. Bitmaps created in code rather than loaded cover the plain 32-bit form and the empty
 * case. Tests that change a loaded bitmap call Modified, after any setPixelValue, since the form
 * written can depend on whether the bitmap still counts as unchanged. The last test closes the
 * loop by reading the written bytes again and comparing pictures. No state is shared between the
 * tests.
 */
#include "surface/bmp/bmp_writer.h"

#include "support/bmp_test_files.h"
#include "surface/bitmap.h"
#include "surface/bmp/bmp_reader.h"
#include "surface/dib/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

using bmptest::BmpFile;
using bmptest::greys;
using bmptest::make;

namespace {

// Handed to ByteReader as its action for a read beyond the data. Throwing makes a file that is too
// short fail the test, instead of letting a made-up value reach a comparison.
[[noreturn]] void pastTheEnd() { throw std::out_of_range("read past the end of the file"); }

// Offsets count from the start of the file, so header fields sit 14 bytes further on than in the
// info header alone: 10 is the pixel offset, 14 the header size, 30 the compression, 34 the image
// size and 46 the colours used.
std::uint32_t u32At(const std::vector<std::uint8_t> &bytes, std::size_t offset) {
    return ByteReader(bytes, pastTheEnd).u32At(offset);
}
std::uint16_t u16At(const std::vector<std::uint8_t> &bytes, std::size_t offset) {
    return ByteReader(bytes, pastTheEnd).u16At(offset);
}

// The size is odd on purpose in both directions, and at 4 bytes a pixel the rows need no padding:
// 705 * 4 = 2820 bytes a row, times 585 rows is 1649700, and the 54 header bytes bring the file to
// 1649754.
TEST(BmpWriter, WritesTheCreatedSurfaceAsA32BitBottomUpFile) {
    TBitmap surface;
    surface.SetWidth(705);
    surface.SetHeight(585);
    // The two marked pixels are the first and the last in a bottom-up file, so swapped rows or a
    // wrong starting corner would show at one end of the data. Their three channels differ, which
    // also exposes a wrong byte order.
    surface.setPixelValue(0, 584, surface.pixelValueFor(RGB(0x10, 0x20, 0x30))); // bottom-left
    surface.setPixelValue(704, 0, surface.pixelValueFor(RGB(0x40, 0x50, 0x60))); // top-right

    const auto file = encodeBmp(surface);
    ASSERT_EQ(file.size(), 1649754U);
    // The expected header is put together field by field and compared as one block, so a field of
    // the wrong width shifts what follows it and fails too.
    ByteWriter header;
    header.bytes(kBmpFileType);
    header.u32(1649754); // file size
    header.u32(0);       // reserved
    header.u32(54);      // pixel offset
    header.u32(40);      // header size
    header.i32(705);
    header.i32(585);
    header.u16(1);       // planes
    header.u16(32);      // bits per pixel
    header.u32(0);       // compression
    header.u32(1649700); // image size
    header.u32(0);       // resolutions
    header.u32(0);
    header.u32(0); // colours used
    header.u32(0); // colours important
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 54), header.data());
    // The first row of pixel data is the bottom row: blue, green, red, 0.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 54, file.begin() + 62),
              (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 0, 0xFF, 0xFF, 0xFF, 0}));
    // The top row is stored last, so its rightmost pixel, x = 704, takes the final four bytes.
    const std::size_t lastPixel = file.size() - 4;
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(lastPixel), file.end()),
              (std::vector<std::uint8_t>{0x60, 0x50, 0x40, 0}));
}

// An empty bitmap gives no bytes at all, not a header with zero sizes. The reader has to accept
// zero bytes as an empty bitmap in turn, or such a bitmap could not be saved and loaded again.
TEST(BmpWriter, WritesAnEmptyBitmapAsNothing) {
    TBitmap empty;
    EXPECT_TRUE(encodeBmp(empty).empty());
    EXPECT_TRUE(readBmp(encodeBmp(empty))->empty());
}

// A loaded bitmap is written in its own layout behind the 40-byte header:
// for these files (40-byte headers, table as long as colours used says, or
// colours used 0 for the full table) the written file is the file read, with
// colours used set to the entries written.
TEST(BmpWriter, WritesALoadedBitmapInItsOwnLayout) {
    struct Case {
        const char *name = "";
        BmpFile file;
    };
    // The comparison is byte for byte, so each case states the image size the writer fills in.
    // Rows are padded to 4 bytes: 9 pixels at 1 bit take 2 bytes and 2 of padding, so two rows
    // make 8. Some padding bytes are deliberately not zero (0xAA, 0xBB, 9, 0xAB), which shows that
    // the padding is carried through and not cleared.
    const Case cases[] = {
        {"1 bpp",
         {.width = 9,
          .height = 2,
          .bitsPerPixel = 1,
          .imageSize = 8,
          .coloursUsed = 2,
          .table = greys(2),
          .pixels = {0xFF, 0x80, 0xAA, 0xBB, 0x01, 0x00, 0xCC, 0xDD}}},
        {"4 bpp, 5 entries",
         {.width = 3,
          .height = 1,
          .bitsPerPixel = 4,
          .imageSize = 4,
          .coloursUsed = 5,
          .table = greys(5),
          .pixels = {0x12, 0x40, 0, 0}}},
        {"8 bpp top-down with resolution and important colours",
         {.width = 2,
          .height = -2,
          .bitsPerPixel = 8,
          .imageSize = 8,
          .xPelsPerMeter = 3780,
          .yPelsPerMeter = -7,
          .coloursUsed = 256,
          .coloursImportant = 7,
          .table = greys(256),
          .pixels = {1, 2, 9, 9, 3, 4, 9, 9}}},
        {"16 bpp 555",
         {.width = 1, .height = 2, .bitsPerPixel = 16, .imageSize = 8, .pixels = {1, 2, 3, 4, 5, 6, 7, 8}}},
        {"16 bpp 565 masks",
         {.width = 1,
          .height = 1,
          .bitsPerPixel = 16,
          .compression = BI_BITFIELDS,
          .imageSize = 4,
          .masks = {0xF800, 0x07E0, 0x001F},
          .pixels = {0x12, 0x34, 0x56, 0x78}}},
        {"24 bpp", {.width = 1, .height = 1, .bitsPerPixel = 24, .imageSize = 4, .pixels = {1, 2, 3, 0xAB}}},
        {"32 bpp bit fields",
         {.width = 1,
          .height = -1,
          .bitsPerPixel = 32,
          .compression = BI_BITFIELDS,
          .imageSize = 4,
          .masks = {0x3FF00000, 0x000FFC00, 0x000003FF},
          .pixels = {1, 2, 3, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto original = make(c.file);
        const auto bitmap = readBmp(original);
        // Equality also covers the file size and the pixel offset, which make works out itself:
        // with three masks after the header, for example, the pixels start at 54 + 12 = 66.
        EXPECT_EQ(encodeBmp(*bitmap), original);
    }
}

TEST(BmpWriter, DropsWhatTheFileHadBeyondTheLayout) {
    // A 124-byte header, a gap before the pixels and colours used 0 become a
    // 40-byte header with the masks after it, no gap, colours used counted.
    const auto v5 = readBmp(make({.headerSize = kBitmapV5HeaderSize,
                                  .width = 1,
                                  .height = 1,
                                  .bitsPerPixel = 32,
                                  .compression = BI_BITFIELDS,
                                  .masks = {0xFF, 0xFF00, 0xFF0000},
                                  .gap = 6,
                                  .pixels = {1, 2, 3, 4}}));
    // The file shrinks from 14 + 124 + 6 + 4 = 148 bytes to 14 + 40 + 12 + 4 = 70. The masks lay
    // inside the long header and must move behind the short one to survive.
    EXPECT_EQ(encodeBmp(*v5), make({.width = 1,
                                    .height = 1,
                                    .bitsPerPixel = 32,
                                    .compression = BI_BITFIELDS,
                                    .imageSize = 4,
                                    .masks = {0xFF, 0xFF00, 0xFF0000},
                                    .pixels = {1, 2, 3, 4}}));
    // Colours used 0 at 4 bits stands for the full 16 entries. The writer states that number
    // outright, and fills in the image size that was left 0 here.
    const auto full = readBmp(
        make({.width = 1, .height = 1, .bitsPerPixel = 4, .table = greys(16), .pixels = {0x50, 0, 0, 0}}));
    EXPECT_EQ(encodeBmp(*full), make({.width = 1,
                                      .height = 1,
                                      .bitsPerPixel = 4,
                                      .imageSize = 4,
                                      .coloursUsed = 16,
                                      .table = greys(16),
                                      .pixels = {0x50, 0, 0, 0}}));
}

TEST(BmpWriter, WritesAnOs2BitmapBackInTheOs2Form) {
    for (std::uint16_t bits : {1, 4, 8, 24}) {
        SCOPED_TRACE(bits);
        // 2, 16 or 256 entries. The OS/2 header has no field for the number of colours, so the
        // table must have its full length; 24-bit pixels have none.
        const std::size_t entries = bits <= 8 ? std::size_t{1} << bits : 0;
        // Sixteen pixel bytes are just enough for two 24-bit rows of 8. The other depths use only
        // the first 8, and the surplus must not come back in the written file.
        const auto original = make({.headerSize = kBitmapCoreHeaderSize,
                                    .width = 2,
                                    .height = 2,
                                    .bitsPerPixel = bits,
                                    .table = greys(entries),
                                    .pixels = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0,
                                               0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0xFF}});
        auto bitmap = readBmp(original);
        // Drawing on it keeps the form.
        bitmap->setPixelValue(0, 0, 1);
        bitmap->Modified({0, 0, 1, 1});
        // The expected file is the original with three corrections: the pixels as they are after
        // the drawing, the surplus bytes cut off, and the file size to match.
        auto expected = original;
        // File header, OS/2 header and 3-byte entries: 26 for 24 bits, 32 for 1 bit, 74 for 4 bits
        // and 794 for 8 bits.
        const std::size_t pixelOffset = 14 + 12 + 3 * entries;
        // Two 24-bit pixels take 6 bytes, padded to 8; two pixels of the smaller depths take at
        // most 2, padded to 4.
        const std::size_t rowStride = bits == 24 ? 8 : 4;
        std::copy(bitmap->bits().begin(), bitmap->bits().end(),
                  expected.begin() + static_cast<std::ptrdiff_t>(pixelOffset));
        expected.resize(pixelOffset + rowStride * 2);
        const auto fileSize = static_cast<std::uint32_t>(expected.size());
        // The file size is stored at bytes 2 to 5, lowest byte first. At 8 bits it is 794 + 8 =
        // 802, or 0x322, giving 0x22, 0x03, 0, 0.
        for (unsigned i = 0; i < 4; ++i) {
            expected[2 + i] = static_cast<std::uint8_t>(fileSize >> (8 * i));
        }
        const auto written = encodeBmp(*bitmap);
        EXPECT_EQ(written, expected);
        EXPECT_EQ(u32At(written, 10), pixelOffset);
    }
}

TEST(BmpWriter, WritesARunLengthEncodedFileBackByteForByteUntilItChanges) {
    // The data reads: three pixels of entry 1, end of line, two pixels of entry 0, end of bitmap.
    // The bottom row is therefore white, and the top row has two black pixels and a third that the
    // data never sets.
    const auto original = make({.width = 3,
                                .height = 2,
                                .bitsPerPixel = 8,
                                .compression = BI_RLE8,
                                .imageSize = 8,
                                .xPelsPerMeter = 99,
                                .yPelsPerMeter = -3,
                                .coloursUsed = 2,
                                .table = greys(2),
                                .pixels = {3, 1, 0, 0, 2, 0, 0, 1}});
    auto bitmap = readBmp(original);
    EXPECT_EQ(encodeBmp(*bitmap), original);

    // The colour is not in the two-entry table, so it can only survive if the changed bitmap is
    // written without one. The pixel is also the one the runs left out, so the expected bytes
    // below don't depend on how the reader fills it.
    bitmap->setPixelValue(2, 0, bitmap->pixelValueFor(RGB(1, 2, 3)));
    bitmap->Modified({2, 0, 3, 1});
    const auto written = encodeBmp(*bitmap);
    // Three pixels of 4 bytes in two rows make 24 bytes, and 78 with the headers. Neither the
    // table nor the run-length data is left.
    ASSERT_EQ(written.size(), 54U + 3 * 4 * 2);
    EXPECT_EQ(u32At(written, 10), 54U); // pixel offset: no table
    EXPECT_EQ(u32At(written, 14), 40U);
    EXPECT_EQ(u32At(written, 22), 2U); // bottom-up
    EXPECT_EQ(u16At(written, 28), 32U);
    EXPECT_EQ(u32At(written, 30), 0U); // no compression
    EXPECT_EQ(u32At(written, 34), 24U);
    EXPECT_EQ(u32At(written, 38), 99U); // the file's resolution
    // The resolution is a signed field read through an unsigned helper, so it is cast back before
    // comparing.
    EXPECT_EQ(static_cast<std::int32_t>(u32At(written, 42)), -3);
    EXPECT_EQ(u32At(written, 46), 0U);
    const std::vector<std::uint8_t> pixels(written.begin() + 54, written.end());
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, //
                                                 0,   0,   0,   0, 0,   0,   0,   0, 3,   2,   1,   0}));
}

// The three places where the counts in the header are made to describe what
// is written rather than what the bitmap held.
TEST(BmpWriter, HeaderCountsTheColourTableActuallyWritten) {
    {
        // Modified is called without touching a pixel: being marked as changed is enough to reset
        // the important colours from 16 to 0. The short table stays at 16 entries and is not
        // filled up to 256, so the pixels start at 14 + 40 + 64 = 118.
        SCOPED_TRACE("an 8-bit table of 16 entries, after a change");
        auto bitmap = readBmp(make({.width = 1,
                                    .height = 1,
                                    .bitsPerPixel = 8,
                                    .coloursUsed = 16,
                                    .coloursImportant = 16,
                                    .table = greys(16),
                                    .pixels = {15, 0, 0, 0}}));
        bitmap->Modified({0, 0, 1, 1});
        const auto written = encodeBmp(*bitmap);
        EXPECT_EQ(u32At(written, 10), 14U + 40 + 16 * 4);
        EXPECT_EQ(u32At(written, 46), 16U); // colours used
        EXPECT_EQ(u32At(written, 50), 0U);  // colours important after a change
        EXPECT_EQ(written.size(), 14U + 40 + 16 * 4 + 4);
        EXPECT_EQ(readBmp(written)->pixel(0, 0), RGB(255, 255, 255));
    }
    {
        // The five entries push the pixels of the file read to 74. In the file written they start
        // at 54, straight after the header.
        SCOPED_TRACE("24 bits with colours used 5 in the file: no table, colours used 0");
        const auto bitmap = readBmp(make({.width = 1,
                                          .height = 1,
                                          .bitsPerPixel = 24,
                                          .coloursUsed = 5,
                                          .table = greys(5),
                                          .pixels = {1, 2, 3, 0}}));
        EXPECT_EQ(
            encodeBmp(*bitmap),
            make({.width = 1, .height = 1, .bitsPerPixel = 24, .imageSize = 4, .pixels = {1, 2, 3, 0}}));
    }
    {
        SCOPED_TRACE("300 entries: 256 written and counted");
        const auto bitmap = readBmp(make({.width = 1,
                                          .height = 1,
                                          .bitsPerPixel = 8,
                                          .coloursUsed = 300,
                                          .table = greys(300),
                                          .pixels = {7, 0, 0, 0}}));
        // Cut from the 300-entry table, not made with greys(256), because the steps differ: entry
        // 255 is 255 * 255 / 299 = 217 here but would be 255 there.
        auto table = greys(300);
        table.resize(256);
        EXPECT_EQ(encodeBmp(*bitmap), make({.width = 1,
                                            .height = 1,
                                            .bitsPerPixel = 8,
                                            .imageSize = 4,
                                            .coloursUsed = 256,
                                            .table = table,
                                            .pixels = {7, 0, 0, 0}}));
    }
}

// The bitmap holds the file's zero masks and shows black; the file written
// has the writer's own masks in their place.
TEST(BmpWriter, WritesTheDefaultMasksForAZeroRedMask) {
    struct Case {
        std::uint16_t bitsPerPixel;
        std::vector<std::uint32_t> read; // red 0, the others missing the pixel
        std::array<std::uint32_t, 3> written;
        std::vector<std::uint8_t> pixels;
    };
    // Each pixel has only its red bits set: the bytes 0, 0xF8 form 0xF800, which the green and
    // blue masks miss. With a red mask of 0 nothing is left to show, while the written masks pick
    // up full red.
    const Case cases[] = {
        {16, {0, 0x07E0, 0x001F}, {0xF800, 0x07E0, 0x001F}, {0, 0xF8, 0, 0}},
        {32, {0, 0xFF00, 0xFF}, {0x00FF0000, 0x0000FF00, 0x000000FF}, {0, 0, 0xFF, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bitsPerPixel);
        auto bitmap = readBmp(make({.width = 1,
                                    .height = 1,
                                    .bitsPerPixel = c.bitsPerPixel,
                                    .compression = BI_BITFIELDS,
                                    .masks = c.read,
                                    .pixels = c.pixels}));
        EXPECT_EQ(bitmap->pixel(0, 0), clBlack);
        const auto written = encodeBmp(*bitmap);
        // With a 40-byte header the masks follow at 14 + 40 = 54, one every 4 bytes, in the order
        // red, green, blue.
        EXPECT_EQ(u32At(written, 54), c.written[0]);
        EXPECT_EQ(u32At(written, 58), c.written[1]);
        EXPECT_EQ(u32At(written, 62), c.written[2]);
        // This is a case where saving changes the picture: the pixel was black in the bitmap and
        // is red once the written file is read.
        EXPECT_EQ(readBmp(written)->pixel(0, 0), RGB(0xFF, 0, 0));
    }
}

// Whatever was read, saving it and reading that again gives the same picture.
TEST(BmpWriter, AWrittenFileReadsBackToTheSamePicture) {
    // The files cover the depths, both header families, both row orders, tables that are short,
    // full or too long, and a gap before the pixels. In the 24-bit file the nine unneeded entries
    // take 36 bytes and the gap 3, so its pixels start at 93. The last file ends its run-length
    // data after one row of three, leaving two rows unset.
    const std::vector<std::vector<std::uint8_t>> files = {
        make({.width = 5,
              .height = 3,
              .bitsPerPixel = 1,
              .table = greys(2),
              .pixels = std::vector<std::uint8_t>(12, 0x5A)}),
        make({.width = 5,
              .height = 3,
              .bitsPerPixel = 4,
              .coloursUsed = 3,
              .table = greys(3),
              .pixels = std::vector<std::uint8_t>(12, 0x21)}),
        make({.width = 5,
              .height = -3,
              .bitsPerPixel = 8,
              .coloursUsed = 300,
              .table = greys(300),
              .pixels = std::vector<std::uint8_t>(24, 0xC8)}),
        make({.headerSize = kBitmapCoreHeaderSize,
              .width = 5,
              .height = 3,
              .bitsPerPixel = 8,
              .table = greys(256),
              .pixels = std::vector<std::uint8_t>(24, 9)}),
        make({.headerSize = kBitmapV4HeaderSize,
              .width = 3,
              .height = 3,
              .bitsPerPixel = 16,
              .compression = BI_BITFIELDS,
              .masks = {0x0F00, 0x00F0, 0x000F},
              .pixels = std::vector<std::uint8_t>(24, 0x37)}),
        make({.width = 3,
              .height = 3,
              .bitsPerPixel = 24,
              .coloursUsed = 9,
              .table = greys(9),
              .pixelOffset = 54 + 36 + 3,
              .gap = 3,
              .pixels = std::vector<std::uint8_t>(36, 0x81)}),
        make({.width = 3,
              .height = 3,
              .bitsPerPixel = 8,
              .compression = BI_RLE8,
              .imageSize = 4,
              .table = greys(256),
              .pixels = {3, 200, 0, 1}}),
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        auto first = readBmp(files[i]);
        // The first pass saves the bitmap as loaded, the second after Modified, which can select
        // another form, as for the run-length file. The fresh copy is compared with the bitmap as
        // it stands in that pass, not with the file.
        for (int pass = 0; pass < 2; ++pass) {
            const auto again = readBmp(encodeBmp(*first));
            ASSERT_EQ(again->Width(), first->Width());
            // The height in info keeps its sign, negative for top-down files, so this also catches
            // a flipped row order, which Height() would hide. A wrong size stops the test here,
            // because the loops below use the first bitmap's size on both.
            ASSERT_EQ(again->info().Height, first->info().Height);
            EXPECT_EQ(again->info().bitsPerPixel, first->info().bitsPerPixel);
            EXPECT_EQ(again->info().compression, first->info().compression);
            EXPECT_EQ(again->os2(), first->os2());
            EXPECT_EQ(again->bits(), first->bits());
            // Equal pixel bytes are not enough: a lost table entry or a changed mask would leave
            // the bytes alone and show only in the colours.
            for (std::int32_t y = 0; y < first->Height(); ++y) {
                for (std::int32_t x = 0; x < first->Width(); ++x) {
                    EXPECT_EQ(again->pixel(x, y), first->pixel(x, y));
                }
            }
            // Second pass: the same after a change.
            first->Modified({0, 0, 1, 1});
        }
    }
}

} // namespace
