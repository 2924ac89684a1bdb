#pragma once

// The numbers of the BMP file and of the device-independent bitmap it holds
// (as icons and metafile records hold it too), named as the format names them.

#include <array>
#include <cstdint>

// BITMAPFILEHEADER: bfType "BM", bfSize, two reserved words, bfOffBits.
inline constexpr std::array<std::uint8_t, 2> kBmpFileType{'B', 'M'};
inline constexpr std::uint32_t kBitmapFileHeaderSize = 14;
inline constexpr std::uint32_t kBfOffBitsAt = 10;

// biSize: the length of the information header, which tells its form.
inline constexpr std::uint32_t kBitmapCoreHeaderSize = 12; // BITMAPCOREHEADER (OS/2 1.x)
inline constexpr std::uint32_t kBitmapInfoHeaderSize = 40; // BITMAPINFOHEADER
// BITMAPV2INFOHEADER: BITMAPINFOHEADER and the red, green and blue masks.
inline constexpr std::uint32_t kBitmapV2InfoHeaderSize = 52;
inline constexpr std::uint32_t kBitmapV3InfoHeaderSize = 56; // and the alpha mask
inline constexpr std::uint32_t kBitmapV4HeaderSize = 108;
inline constexpr std::uint32_t kBitmapV5HeaderSize = 124;
inline constexpr std::uint32_t kBiBitCountAt = 14; // offset of biBitCount in BITMAPINFOHEADER

// biCompression.
inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr std::uint32_t BI_RLE8 = 1;
inline constexpr std::uint32_t BI_RLE4 = 2;
inline constexpr std::uint32_t BI_BITFIELDS = 3;
inline constexpr std::uint32_t BI_JPEG = 4;
inline constexpr std::uint32_t BI_PNG = 5;
inline constexpr std::uint32_t BI_ALPHABITFIELDS = 6;

// The three masks of BI_BITFIELDS after a BITMAPINFOHEADER.
inline constexpr std::uint32_t kBitfieldsMaskBytes = 12;

// A colour-table entry: RGBQUAD (blue, green, red, reserved), RGBTRIPLE after
// a BITMAPCOREHEADER.
inline constexpr std::uint32_t kRgbQuadSize = 4;
inline constexpr std::uint32_t kRgbTripleSize = 3;

// Run-length data: a count of 0 and one of these.
inline constexpr std::uint8_t kRleEndOfLine = 0;
inline constexpr std::uint8_t kRleEndOfBitmap = 1;
inline constexpr std::uint8_t kRleDelta = 2;

// RGBQUAD: an entry of the colour table.
struct RgbQuad {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
    friend bool operator==(const RgbQuad &, const RgbQuad &) = default;
};
