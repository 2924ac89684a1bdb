#include "surface/icon/icon_dib.h"

#include "rtl/exceptions.h"
#include "surface/bitmap.h"
#include "surface/dib/dib_decoder.h"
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

std::uint32_t argbOf(TColor colour) {
    return 0xFF000000U | (std::uint32_t{GetRValue(colour)} << 16U) |
           (std::uint32_t{GetGValue(colour)} << 8U) | GetBValue(colour);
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

    // At 8 bits per pixel or fewer every value's colour, asked once.
    std::array<std::uint32_t, 256> indexed{};
    if (h.bitsPerPixel <= 8) {
        for (std::uint32_t value = 0; value < (1U << h.bitsPerPixel); ++value) {
            indexed[value] = argbOf(colours->colourOfValue(value));
        }
    }
    bool anyAlpha = false;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint32_t *dest = out.argb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t value = colours->pixelValue(x, y);
            switch (h.bitsPerPixel) {
            case 24: // blue, green and red: the colour as it is
                dest[x] = 0xFF000000U | value;
                break;
            case 32: // blue, green, red and alpha: the word as it is
                dest[x] = value;
                anyAlpha = anyAlpha || (value >> 24U) != 0;
                break;
            default:
                dest[x] = indexed[value];
                break;
            }
        }
    }

    // A 32-bit image whose alpha channel is used carries its own
    // transparency; every other image takes it from the AND bitmap.
    if (h.bitsPerPixel == 32 && anyAlpha) {
        return out;
    }
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint32_t *dest = out.argb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (std::int32_t x = 0; x < width; ++x) {
            dest[x] = mask->pixelValue(x, y) != 0 ? 0U : (dest[x] | 0xFF000000U);
        }
    }
    return out;
}
