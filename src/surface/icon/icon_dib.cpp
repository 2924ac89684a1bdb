#include "surface/icon/icon_dib.h"

#include "rtl/exceptions.h"
#include "surface/bitmap.h"
#include "surface/bitmap_rows.h"
#include "surface/dib/dib_decoder.h"
#include "surface/dib/dib_pixels.h"
#include "surface/icon/icon_format.h"

#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <utility>

namespace {

bool supportedDepth(std::uint16_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

// Writes the colour bitmap's pixels, top row first, as 0xAARRGGBB words;
// whether any 32-bit pixel has an alpha other than 0. A 32-bit pixel is the
// word as it is (blue, green, red and alpha); any other shows as the bitmap
// shows it.
template <class Reader> bool decodeColours(const TBitmap &colours, Reader read, std::uint32_t *out) {
    constexpr unsigned kBits = Reader::kBitsPerPixel;
    const auto width = static_cast<std::size_t>(colours.Width());
    // At 8 bits per pixel or fewer every value's colour, asked once.
    std::array<std::uint32_t, kBits <= 8 ? (1U << kBits) : 1> indexed{};
    if constexpr (kBits <= 8) {
        for (std::uint32_t value = 0; value < indexed.size(); ++value) {
            indexed[value] = colours.shownWord(value);
        }
    }
    const DibColours<kBits> colourOf(indexed.data(), colours.maskChannels());
    std::uint32_t alphas = 0;
    for (std::int32_t y = 0; y < colours.Height(); ++y, out += width) {
        const std::uint8_t *row = colours.scanLine(y);
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t value = read(row, x);
            if constexpr (kBits == 32) {
                out[x] = value;
                alphas |= value;
            } else {
                out[x] = colourOf(value);
            }
        }
    }
    return (alphas >> 24U) != 0;
}

// Makes transparent the pixels whose AND bit is set, and opaque the others.
void applyAndMask(const TBitmap &mask, std::uint32_t *argb) {
    const auto width = static_cast<std::size_t>(mask.Width());
    const DibPixelReader<1> read;
    for (std::int32_t y = 0; y < mask.Height(); ++y, argb += width) {
        const std::uint8_t *row = mask.scanLine(y);
        for (std::size_t x = 0; x < width; ++x) {
            argb[x] = read(row, x) != 0 ? 0U : (argb[x] | 0xFF000000U);
        }
    }
}

} // namespace

IconPixels decodeIconDib(std::span<const std::uint8_t> image) {
    MemoryByteSource source(image);
    DibHeader h = readDibHeader(source, 0);
    // An icon image has no file header, a BITMAPINFOHEADER or longer, and
    // uncompressed rows of its own few depths; its height counts both bitmaps.
    if (h.headerSize < kBitmapInfoHeaderSize || h.compression != BI_RGB || !supportedDepth(h.bitsPerPixel)) {
        failInvalidIcon();
    }
    const std::int32_t width = h.width;
    const std::int32_t height = h.height / 2;
    if (width <= 0 || width > kMaxIconImageSide || height <= 0 || height > kMaxIconImageSide) {
        failInvalidIcon();
    }
    h.height = height;
    DibTables tables = readDibTables(source, 0, h);

    // The colour (XOR) bitmap, then the AND bitmap of 1 bit per pixel, both
    // of which must be there whole.
    const std::uint64_t xorAt = tables.end;
    const std::uint64_t andAt = xorAt + *dibImageBytes(width, height, h.bitsPerPixel);
    const std::uint64_t end = andAt + *dibImageBytes(width, height, 1);
    if (end > image.size()) {
        failInvalidIcon();
    }
    constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
    const std::unique_ptr<TBitmap> colours =
        readDibRows(source, h, std::move(tables.colourTable), xorAt, andAt - xorAt, kNoLimit);
    DibHeader andHeader = h;
    andHeader.bitsPerPixel = 1;
    const std::unique_ptr<TBitmap> mask = readDibRows(source, andHeader, {}, andAt, end - andAt, kNoLimit);

    IconPixels out;
    out.Width = width;
    out.Height = height;
    out.argb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));

    // The colours, then the transparency: a 32-bit image whose alpha channel
    // is used carries its own; every other image takes it from the AND bitmap.
    const bool ownAlpha = withDibPixelReader(
        h.bitsPerPixel, [&](auto read) { return decodeColours(*colours, read, out.argb.data()); });
    if (!ownAlpha) {
        applyAndMask(*mask, out.argb.data());
    }
    return out;
}
