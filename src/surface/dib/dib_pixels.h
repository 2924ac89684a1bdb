#pragma once

// The pixels of a device-independent bitmap's rows, as every reader and the
// display see them: a pixel's value read from its row, and the colour
// channel of a bit-field mask scaled to and from 8 bits. A BMP file, an icon
// image and a metafile's bitmap record show one pixel value as one colour.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

// Reads the values of one depth from a row: at 1, 4 and 8 bits per pixel a
// colour-table index (the leftmost pixel in the high bits of its byte), at
// 16, 24 and 32 the pixel's little-endian bytes.
template <unsigned Bits> struct DibPixelReader {
    static_assert(Bits == 1 || Bits == 4 || Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32);
    static constexpr unsigned kBitsPerPixel = Bits;

    [[nodiscard]] std::uint32_t operator()(const std::uint8_t *row, std::size_t x) const {
        if constexpr (Bits == 1) {
            return (row[x / 8] >> (7 - x % 8)) & 1U;
        } else if constexpr (Bits == 4) {
            return x % 2 == 0 ? row[x / 2] >> 4U : row[x / 2] & 0xFU;
        } else if constexpr (Bits == 8) {
            return row[x];
        } else if constexpr (Bits == 16) {
            const std::uint8_t *p = row + x * 2;
            return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8U);
        } else if constexpr (Bits == 24) {
            const std::uint8_t *p = row + x * 3;
            return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8U) |
                   (static_cast<std::uint32_t>(p[2]) << 16U);
        } else {
            const std::uint8_t *p = row + x * 4;
            return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8U) |
                   (static_cast<std::uint32_t>(p[2]) << 16U) | (static_cast<std::uint32_t>(p[3]) << 24U);
        }
    }
};

// Calls `visit` with the reader of `bitsPerPixel` (one of 1, 4, 8, 16, 24 and
// 32; any other reads as 32), so that a loop over a row in `visit` is made
// once per depth, without a choice per pixel.
template <class Visit> decltype(auto) withDibPixelReader(std::uint16_t bitsPerPixel, Visit &&visit) {
    switch (bitsPerPixel) {
    case 1:
        return std::forward<Visit>(visit)(DibPixelReader<1>{});
    case 4:
        return std::forward<Visit>(visit)(DibPixelReader<4>{});
    case 8:
        return std::forward<Visit>(visit)(DibPixelReader<8>{});
    case 16:
        return std::forward<Visit>(visit)(DibPixelReader<16>{});
    case 24:
        return std::forward<Visit>(visit)(DibPixelReader<24>{});
    default:
        return std::forward<Visit>(visit)(DibPixelReader<32>{});
    }
}

// The value of pixel x of a row, for one pixel; a loop over many takes its
// reader from withDibPixelReader.
[[nodiscard]] inline std::uint32_t dibPixelValue(const std::uint8_t *row, std::size_t x,
                                                 std::uint16_t bitsPerPixel) {
    return withDibPixelReader(bitsPerPixel, [&](auto read) { return read(row, x); });
}

// One colour channel of a 16 or 32-bit pixel: the bits of its mask, read from
// the lowest up (so a mask need not be one run of bits), scaled from the
// mask's width to 8 bits with rounding, (v * 255 + max / 2) / max, and back.
// A mask of 0 gives a channel of 0.
class MaskChannel {
public:
    MaskChannel() : MaskChannel(0) {}
    explicit MaskChannel(std::uint32_t mask);

    // The number of bits of the mask; 0 when the pixel has no such channel.
    [[nodiscard]] unsigned width() const { return width_; }

    [[nodiscard]] std::uint8_t decode(std::uint32_t pixel) const {
        if (contiguous_ && width_ <= kTableBits) {
            return scaled_[(pixel & mask_) >> shift_];
        }
        return decodeWide(pixel);
    }
    [[nodiscard]] std::uint32_t encode(std::uint8_t value) const;

    // Channels this narrow, the most common ones, read their 8 bits from a
    // table; wider or scattered ones are computed.
    static constexpr unsigned kTableBits = 8;

private:
    // A channel wider than the tables, or one of several runs.
    [[nodiscard]] std::uint8_t decodeWide(std::uint32_t pixel) const;

    std::uint32_t mask_ = 0;
    unsigned shift_ = 0;
    unsigned width_ = 0;
    bool contiguous_ = true;
    const std::uint8_t *scaled_ = nullptr; // each value's 8 bits, up to kTableBits wide
};

// What the pixel values of one depth show as, 0xAARRGGBB words: at 8 bits per
// pixel or fewer the entry of a colour table of such words (2^Bits of them),
// at 24 the pixel's bytes as they are, at 16 and 32 its red, green and blue
// channels scaled to 8 bits. A colour with an alpha channel (one with a mask
// of its own) is premultiplied by it, no channel above the alpha; one without
// is opaque.
template <unsigned Bits> class DibColours {
public:
    DibColours(const std::uint32_t *table, const std::array<MaskChannel, 3> &channels,
               MaskChannel alpha = MaskChannel())
        : table_(table), red_(channels[0]), green_(channels[1]), blue_(channels[2]), alpha_(alpha) {}

    [[nodiscard]] std::uint32_t operator()(std::uint32_t value) const {
        if constexpr (Bits <= 8) {
            return table_[value];
        } else if constexpr (Bits == 24) {
            return 0xFF000000U | value;
        } else {
            const std::uint32_t red = red_.decode(value);
            const std::uint32_t green = green_.decode(value);
            const std::uint32_t blue = blue_.decode(value);
            if (alpha_.width() == 0) {
                return 0xFF000000U | (red << 16U) | (green << 8U) | blue;
            }
            const std::uint32_t a = alpha_.decode(value);
            return (a << 24U) | (std::min(red, a) << 16U) | (std::min(green, a) << 8U) | std::min(blue, a);
        }
    }

private:
    const std::uint32_t *table_;
    MaskChannel red_;
    MaskChannel green_;
    MaskChannel blue_;
    MaskChannel alpha_;
};
