#pragma once

// Decoding of a BMP-coded icon image: a BITMAPINFOHEADER whose height counts
// both bitmaps, the colour table, the XOR bitmap (the colours) and the AND
// bitmap (1 bit per pixel, set where the icon is transparent). Pure C++.

#include <cstdint>
#include <span>
#include <vector>

// Icon images larger than this on either side are not decoded.
inline constexpr std::int32_t kMaxIconImageSide = 1024;

struct IconPixels {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint32_t> argb; // 0xAARRGGBB, not premultiplied, top row first
};

// Fails with EInvalidGraphic "Icon image is not valid" when the image is not
// one that can be shown (a header shorter than BITMAPINFOHEADER, an
// unsupported depth or compression, sizes that are zero, negative or above
// kMaxIconImageSide, or bitmaps that the image's bytes do not hold
// completely), and with EReadError when it ends inside its header or colour
// table.
[[nodiscard]] IconPixels decodeIconDib(std::span<const std::uint8_t> image);
