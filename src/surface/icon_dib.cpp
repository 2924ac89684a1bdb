/*
 * Turns a BMP-coded icon image into 32-bit pixels, top row first, with alpha in the high byte. The
 * header is checked first, then the offsets of the colour table, the colour bitmap and the AND
 * bitmap are worked out and compared with the image's length, so the loops that follow index
 * without further checks. One pass writes the colours, and a second settles transparency from the
 * AND bitmap unless the image has alpha of its own. Input that fails a check gives nullopt, not an
 * exception.
 */
#include "surface/icon_dib.h"

#include "surface/icon_directory.h"

#include <cstddef>

namespace {

constexpr std::size_t kInfoHeaderSize = 40;

struct DibHeader {
    std::uint32_t Size = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0; // both bitmaps: twice the icon's height
    std::uint16_t BitCount = 0;
    std::uint32_t Compression = 0;
    std::uint32_t ColoursUsed = 0;
};

// The caller must have checked that 40 bytes are present; the last field read ends at byte 36.
DibHeader readHeader(std::span<const std::uint8_t> image) {
    DibHeader h;
    h.Size = IconLe32(image, 0);                              // biSize
    h.Width = static_cast<std::int32_t>(IconLe32(image, 4));  // biWidth
    h.Height = static_cast<std::int32_t>(IconLe32(image, 8)); // biHeight
    // 12: biPlanes
    h.BitCount = IconLe16(image, 14);    // biBitCount
    h.Compression = IconLe32(image, 16); // biCompression; 0 is BI_RGB
    // 20: biSizeImage, 24: biXPelsPerMeter, 28: biYPelsPerMeter
    h.ColoursUsed = IconLe32(image, 32); // biClrUsed
    // 36: biClrImportant
    return h;
}

bool supportedDepth(std::uint16_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

// Rows are padded to whole 4-byte units: 33 pixels at 1 bit round up to 64 bits, so 8 bytes. The
// width must not be negative, since it is cast to unsigned.
std::uint64_t rowStride(std::int32_t width, unsigned bits) {
    return (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
}

// The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 1 starts at bit 4, giving
// byte 0, shift 0 and mask 15: the low half.
unsigned paletteIndex(const std::uint8_t *row, std::int32_t x, unsigned bits) {
    const auto bit = static_cast<std::uint64_t>(x) * bits;
    const unsigned byte = row[bit / 8];
    const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
    return (byte >> shift) & ((1U << bits) - 1);
}

} // namespace

std::optional<IconPixels> DecodeIconDib(std::span<const std::uint8_t> image) {
    if (image.size() < kInfoHeaderSize) {
        return std::nullopt;
    }
    const DibHeader h = readHeader(image);
    if (h.Size < kInfoHeaderSize || h.Size > image.size() || h.Compression != 0 ||
        !supportedDepth(h.BitCount)) {
        return std::nullopt;
    }
    const std::int32_t width = h.Width;
    // A stored height of 64 gives 32 rows; 1, 0 or a negative height gives no positive result and
    // is refused below.
    const std::int32_t height = h.Height / 2;
    if (width <= 0 || width > kMaxIconImageSide || height <= 0 || height > kMaxIconImageSide) {
        return std::nullopt;
    }

    // A colour table of biClrUsed entries (2^bits when 0) follows the header
    // at 8 bits per pixel or fewer; above, only biClrUsed entries, if any.
    const std::uint64_t tableEntries =
        h.BitCount <= 8 && h.ColoursUsed == 0 ? (1U << h.BitCount) : h.ColoursUsed;
    // With a 40-byte header, 32 by 32 pixels at 4 bits and biClrUsed 0, the table takes 64 bytes,
    // the colour bitmap runs from 104 to 616 and the AND bitmap to 744. The sums are in 64 bits,
    // so a huge biClrUsed cannot wrap round to a small end.
    const std::uint64_t xorAt = h.Size + tableEntries * 4;
    const std::uint64_t xorStride = rowStride(width, h.BitCount);
    const std::uint64_t andStride = rowStride(width, 1);
    const std::uint64_t andAt = xorAt + xorStride * static_cast<std::uint64_t>(height);
    const std::uint64_t end = andAt + andStride * static_cast<std::uint64_t>(height);
    if (end > image.size()) {
        return std::nullopt;
    }

    std::vector<std::uint32_t> palette;
    if (h.BitCount <= 8) {
        // Sized for each index the depth can express, so lookups stay in range; colours the table
        // lacks are opaque black, and stored entries beyond this size are skipped.
        palette.assign(std::size_t{1} << h.BitCount, 0xFF000000U);
        const std::uint64_t stored = tableEntries < palette.size() ? tableEntries : palette.size();
        for (std::size_t i = 0; i < stored; ++i) {
            const std::uint8_t *quad = image.data() + h.Size + i * 4; // blue, green, red, reserved
            palette[i] = 0xFF000000U | (static_cast<std::uint32_t>(quad[2]) << 16U) |
                         (static_cast<std::uint32_t>(quad[1]) << 8U) | quad[0];
        }
    }

    IconPixels out;
    out.Width = width;
    out.Height = height;
    out.Argb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));

    // Both bitmaps are stored bottom row first.
    bool anyAlpha = false;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::size_t stored = static_cast<std::size_t>(height - 1 - y);
        const std::uint8_t *row = image.data() + xorAt + stored * xorStride;
        std::uint32_t *dest = out.Argb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (std::int32_t x = 0; x < width; ++x) {
            const auto px = static_cast<std::size_t>(x);
            switch (h.BitCount) {
            case 24:
                dest[x] = 0xFF000000U | (static_cast<std::uint32_t>(row[px * 3 + 2]) << 16U) |
                          (static_cast<std::uint32_t>(row[px * 3 + 1]) << 8U) | row[px * 3];
                break;
            case 32:
                dest[x] = (static_cast<std::uint32_t>(row[px * 4 + 3]) << 24U) |
                          (static_cast<std::uint32_t>(row[px * 4 + 2]) << 16U) |
                          (static_cast<std::uint32_t>(row[px * 4 + 1]) << 8U) | row[px * 4];
                anyAlpha = anyAlpha || row[px * 4 + 3] != 0;
                break;
            default:
                dest[x] = palette[paletteIndex(row, x, h.BitCount)];
                break;
            }
        }
    }

    // A 32-bit image whose alpha channel is used carries its own
    // transparency; every other image takes it from the AND bitmap.
    if (h.BitCount == 32 && anyAlpha) {
        return out;
    }
    // A set AND bit makes the pixel fully transparent; a clear one forces alpha to 255, without
    // which a 32-bit image with all-zero alpha would be invisible.
    for (std::int32_t y = 0; y < height; ++y) {
        const std::size_t stored = static_cast<std::size_t>(height - 1 - y);
        const std::uint8_t *row = image.data() + andAt + stored * andStride;
        std::uint32_t *dest = out.Argb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (std::int32_t x = 0; x < width; ++x) {
            dest[x] = paletteIndex(row, x, 1) != 0 ? 0U : (dest[x] | 0xFF000000U);
        }
    }
    return out;
}
