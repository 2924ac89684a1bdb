#pragma once

// The numbers of a Windows icon file, named as the format names them.

#include "rtl/exceptions.h"

#include <array>
#include <cstdint>

// What the icon's readers fail with at the first byte that does not make an
// icon or an icon image.
[[noreturn]] inline void failInvalidIcon() { throw EInvalidGraphic("Icon image is not valid"); }

// ICONDIR: idReserved, idType, idCount.
inline constexpr std::uint32_t kIconDirSize = 6;
inline constexpr std::uint32_t kIdTypeAt = 2;
inline constexpr std::uint32_t kIdCountAt = 4;
inline constexpr std::uint16_t kIdTypeIcon = 1;
// idType 0: no icon of its own; the default application icon is shown.
inline constexpr std::uint16_t kIdTypeDefault = 0;

// ICONDIRENTRY: bWidth, bHeight, bColorCount, bReserved, wPlanes, wBitCount,
// dwBytesInRes, dwImageOffset.
inline constexpr std::uint32_t kIconDirEntrySize = 16;
inline constexpr std::uint32_t kWBitCountAt = 6;
inline constexpr std::uint32_t kDwBytesInResAt = 8;
inline constexpr std::uint32_t kDwImageOffsetAt = 12;

// An image of the directory that begins with the PNG file signature is
// PNG-coded; any other is BMP-coded (a BITMAPINFOHEADER, no file header).
inline constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
