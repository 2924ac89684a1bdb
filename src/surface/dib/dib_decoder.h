#pragma once

// The device-independent bitmap, as a BMP file and an icon image hold it: the
// information header in each of its lengths, the bit-field masks, the colour
// table, the rows, and run-length-encoded pixels.
//
// Every read is checked against the source: data that end inside a header,
// the masks or the colour table throw EReadError "Stream read error". Pixels
// are different: those the data do not supply read as zero bytes.

#include "surface/dib/byte_source.h"
#include "surface/dib/dib_format.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// What an information header says, in BITMAPINFOHEADER's terms.
struct DibHeader {
    std::uint32_t headerSize = 0; // biSize
    bool core = false;            // BITMAPCOREHEADER: 16-bit sizes, RGBTRIPLE colours
    std::int32_t width = 0;
    std::int32_t height = 0; // > 0: bottom-up rows; < 0: top-down rows
    std::uint16_t planes = 0;
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t compression = BI_RGB;
    std::uint32_t imageSize = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t coloursImportant = 0;
    std::array<std::uint32_t, 3> masks{}; // red, green, blue
};

// The information header at `at`. BITMAPCOREHEADER when biSize is 12 (both
// sizes unsigned 16-bit: rows always bottom-up); any other length is read
// whole as BITMAPINFOHEADER: a shorter one (the OS/2 2.x form stores only its
// leading fields) holds the fields it reaches, a field it cuts holds the bytes
// it reaches, and the rest is 0; a longer one holds the three masks as far as
// it reaches.
[[nodiscard]] DibHeader readDibHeader(ByteSource &source, std::uint64_t at);

// The entries of the colour table: 2^bits after BITMAPCOREHEADER, else
// biClrUsed, or 2^bits when that is 0 at 8 bits or fewer.
[[nodiscard]] std::uint64_t dibColourTableCount(const DibHeader &header);
// Whether the three masks follow the header as 12 bytes of their own: at
// BI_BITFIELDS, 16 and 32 bits per pixel, after a 40-byte header only (a
// longer one holds them).
[[nodiscard]] bool dibMasksFollowHeader(const DibHeader &header);

// The masks and the colour table that follow a header read at `at`.
struct DibTables {
    std::vector<RgbQuad> colourTable; // at most 256 entries, only at 8 bits per pixel or fewer
    std::uint64_t end = 0;            // just past the colour table
};

// Reads the masks that follow a 40-byte header at BI_BITFIELDS (16 and 32
// bits per pixel) into `header`, and the colour table: 2^bits entries after
// BITMAPCOREHEADER, else biClrUsed, or 2^bits when that is 0 at 8 bits or
// fewer. Entries beyond the 256 kept must be there all the same.
[[nodiscard]] DibTables readDibTables(ByteSource &source, std::uint64_t at, DibHeader &header);

// Walks run-length data (RLE8, or RLE4 when `rle4`) of a picture `width` by
// `rows`, calling put(x, y, index) for each pixel the data give, y counted
// from the bottom row. Runs and absolute runs that pass the right edge are
// cut there; a delta or the end of a line that leaves the picture ends the
// walk; truncated data end it where they end.
template <class Put>
void walkDibRle(std::span<const std::uint8_t> data, bool rle4, std::uint64_t width, std::uint64_t rows,
                Put &&put) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::size_t i = 0;
    auto nibbleOrByte = [rle4](std::uint8_t byte, std::uint64_t k) -> unsigned {
        if (!rle4) {
            return byte;
        }
        return k % 2 == 0 ? byte >> 4U : byte & 0x0FU;
    };
    while (y < rows && i + 2 <= data.size()) {
        const std::uint8_t count = data[i];
        const std::uint8_t value = data[i + 1];
        i += 2;
        if (count > 0) {
            // Encoded run: `count` pixels of one index (RLE4: two alternating).
            for (std::uint64_t k = 0; k < count && x < width; ++k, ++x) {
                put(x, y, nibbleOrByte(value, k));
            }
            continue;
        }
        switch (value) {
        case kRleEndOfLine:
            x = 0;
            ++y;
            break;
        case kRleEndOfBitmap:
            return;
        case kRleDelta: // move right and up by the next two bytes
            if (i + 2 > data.size()) {
                return;
            }
            x += data[i];
            y += data[i + 1];
            i += 2;
            break;
        default: { // absolute run of `value` indices, padded to a 16-bit boundary
            const std::size_t bytes = rle4 ? (value + 1U) / 2U : value;
            const std::size_t available = std::min(bytes, data.size() - i);
            for (std::uint64_t k = 0; k < value && x < width; ++k, ++x) {
                const std::size_t at = rle4 ? static_cast<std::size_t>(k / 2) : static_cast<std::size_t>(k);
                if (at >= available) {
                    return;
                }
                put(x, y, nibbleOrByte(data[i + at], k));
            }
            i = std::min(data.size(), i + ((bytes + 1) & ~std::size_t{1}));
            break;
        }
        }
    }
}

// Run-length data decoded into `out`: display pixels, bottom-up rows of blue,
// green, red, 0, `width` by `rows`, as walkDibRle gives them; pixels it does
// not reach and indices past the colour table stay black.
void decodeDibRle(std::span<const std::uint8_t> data, bool rle4, std::uint64_t width, std::uint64_t rows,
                  const std::vector<RgbQuad> &colourTable, std::uint8_t *out);
