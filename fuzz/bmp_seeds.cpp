// Writes the seed inputs of bmp_fuzzer: one small file of each layout the
// reader knows, a few that end early, and small files of large pictures,
// whose drawing into the preview's box must cost what the box holds.

#include "support/bmp_test_files.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using bmptest::BmpFile;
using bmptest::greys;
using bmptest::make;

namespace {

// Fills pixel data with a fixed sequence, so each run writes identical seeds. Because 37 is odd,
// all 256 byte values appear before the sequence repeats.
std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The cast keeps the low eight bits: i = 6 gives 233, and i = 7 gives 270, stored as 14.
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    return bytes;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    // Held in a variable because two seeds, rle8 and large-rle8, use this stream and take
    // imageSize from its length; an edit here changes both.
    const std::vector<std::uint8_t> rle8 = {3, 1, 0, 3, 4, 5, 6, 0, 0, 0, 0, 2, 1, 1, 2, 7, 0, 0, 5, 9, 0, 1};
    const std::vector<std::uint8_t> rle4 = {3, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0,
                                            0, 0,    2, 1, 1,    4,    0xAB, 0, 1};
    // Uncompressed rows are padded to four bytes, which sets the pattern sizes: seven pixels at 24
    // bits take 21 bytes, padded to 24, and five rows make 120. A negative height stores the rows
    // top down. large-in-58-bytes declares 11000 x 11000 x 4 = 484,000,000 bytes of pixels, just
    // under the fuzzer's 512 MiB limit, but supplies four. Names become file names, so they must
    // be unique.
    const std::vector<std::pair<std::string, BmpFile>> seeds = {
        {"pal1", {.width = 7, .height = 5, .bitsPerPixel = 1, .table = greys(2), .pixels = pattern(20)}},
        {"pal4",
         {.width = 7,
          .height = 5,
          .bitsPerPixel = 4,
          .coloursUsed = 6,
          .table = greys(6),
          .pixels = pattern(20)}},
        {"pal8", {.width = 7, .height = -5, .bitsPerPixel = 8, .table = greys(256), .pixels = pattern(40)}},
        {"os2",
         {.headerSize = kBitmapCoreHeaderSize,
          .width = 7,
          .height = 5,
          .bitsPerPixel = 8,
          .table = greys(256),
          .pixels = pattern(40)}},
        {"rgb16", {.width = 7, .height = 5, .bitsPerPixel = 16, .pixels = pattern(80)}},
        {"rgb16bf",
         {.width = 7,
          .height = 5,
          .bitsPerPixel = 16,
          .compression = BI_BITFIELDS,
          .masks = {0xF800, 0x7E0, 0x1F},
          .pixels = pattern(80)}},
        {"rgb24",
         {.width = 7, .height = 5, .bitsPerPixel = 24, .xPelsPerMeter = 2835, .pixels = pattern(120)}},
        {"rgb32v5",
         {.headerSize = kBitmapV5HeaderSize,
          .width = 7,
          .height = 5,
          .bitsPerPixel = 32,
          .compression = BI_BITFIELDS,
          .masks = {0xFF, 0xFF00, 0xFF0000},
          .pixels = pattern(140)}},
        {"gap",
         {.width = 7,
          .height = 5,
          .bitsPerPixel = 24,
          .pixelOffset = kBitmapFileHeaderSize + kBitmapInfoHeaderSize + 9,
          .gap = 9,
          .pixels = pattern(120)}},
        {"rle8",
         {.width = 7,
          .height = 5,
          .bitsPerPixel = 8,
          .compression = BI_RLE8,
          .imageSize = static_cast<std::uint32_t>(rle8.size()),
          .table = greys(256),
          .pixels = rle8}},
        {"rle4",
         {.width = 7,
          .height = 5,
          .bitsPerPixel = 4,
          .compression = BI_RLE4,
          .imageSize = static_cast<std::uint32_t>(rle4.size()),
          .table = greys(16),
          .pixels = rle4}},
        {"large-in-58-bytes", {.width = 11000, .height = 11000, .bitsPerPixel = 32, .pixels = pattern(4)}},
        {"large-rle8",
         {.width = 8000,
          .height = 2000,
          .bitsPerPixel = 8,
          .compression = BI_RLE8,
          .imageSize = static_cast<std::uint32_t>(rle8.size()),
          .table = greys(256),
          .pixels = rle8}},
    };
    for (const auto &[name, file] : seeds) {
        auto bytes = make(file);
        // The whole file has to be written first, since the second pass shortens the same buffer.
        for (const bool cut : {false, true}) {
            if (cut) {
                // Needs at least seven bytes, or the unsigned subtraction wraps. The smallest seed
                // has 58, and its 51 remaining bytes end inside the 54 bytes of headers; the
                // others lose the end of their pixel data.
                bytes.resize(bytes.size() - 7);
            }
            // Gives pal1.bmp and pal1-cut.bmp, for example, replacing earlier files. The folder
            // must already exist, as opening a stream does not create it.
            std::ofstream out(std::string(argv[1]) + "/" + name + (cut ? "-cut" : "") + ".bmp",
                              std::ios::binary);
            out.write(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
    }
    return 0;
}
