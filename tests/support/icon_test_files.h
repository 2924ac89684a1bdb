#pragma once

// Builds icon files field by field, for the icon tests and the fuzz seeds:
// the directory, BMP-coded images and PNG chunks.

#include "surface/dib/dib_format.h"
#include "surface/dib/little_endian.h"
#include "surface/icon/icon_format.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace icontest {

using Bytes = std::vector<std::uint8_t>;

// One image of an icon file: the directory's description of it and its bytes.
struct IcoImage {
    std::uint8_t dirWidth = 0; // 0 stands for 256
    std::uint8_t dirHeight = 0;
    std::uint16_t dirBitCount = 0;
    Bytes data;
};

inline Bytes buildIco(const std::vector<IcoImage> &images, std::uint16_t type = kIdTypeIcon) {
    ByteWriter file;
    file.u16(0);    // idReserved
    file.u16(type); // idType: 1 icon, 2 cursor
    file.u16(static_cast<std::uint16_t>(images.size()));
    std::uint32_t at = kIconDirSize + kIconDirEntrySize * static_cast<std::uint32_t>(images.size());
    for (const IcoImage &image : images) {
        file.u8(image.dirWidth);
        file.u8(image.dirHeight);
        file.u8(0);  // bColorCount
        file.u8(0);  // bReserved
        file.u16(1); // wPlanes
        file.u16(image.dirBitCount);
        file.u32(static_cast<std::uint32_t>(image.data.size())); // dwBytesInRes
        file.u32(at);                                            // dwImageOffset
        at += static_cast<std::uint32_t>(image.data.size());
    }
    for (const IcoImage &image : images) {
        file.bytes(image.data);
    }
    return file.take();
}

// The BITMAPINFOHEADER of an icon image, whose height counts both bitmaps.
inline void putIconInfoHeader(ByteWriter &out, std::int32_t width, std::int32_t height, std::uint16_t bits,
                              std::uint32_t coloursUsed = 0) {
    out.u32(kBitmapInfoHeaderSize); // biSize
    out.i32(width);                 // biWidth
    out.i32(2 * height);            // biHeight: XOR and AND bitmaps
    out.u16(1);                     // biPlanes
    out.u16(bits);                  // biBitCount
    out.u32(BI_RGB);                // biCompression
    out.u32(0);                     // biSizeImage
    out.i32(0);                     // biXPelsPerMeter
    out.i32(0);                     // biYPelsPerMeter
    out.u32(coloursUsed);           // biClrUsed
    out.u32(0);                     // biClrImportant
}

// A BMP-coded icon image. `Value` gives a pixel's palette index at 8 bits per
// pixel or fewer and its 0xAARRGGBB colour above; `Masked` its AND bit.
struct DibImage {
    int Width = 0;
    int Height = 0;
    unsigned bits = 0;
    std::vector<QRgb> palette;
    std::function<std::uint32_t(int, int)> value;
    std::function<bool(int, int)> masked = [](int, int) { return false; };
    std::uint32_t coloursUsed = 0;
};

inline Bytes packRow(int width, unsigned bits, const std::function<std::uint32_t(int)> &value) {
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    Bytes row(stride, 0);
    for (int x = 0; x < width; ++x) {
        const std::uint32_t v = value(x);
        const std::size_t bit = static_cast<std::size_t>(x) * bits;
        if (bits < 8) {
            row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (v << (8 - bits - bit % 8)));
        } else {
            for (unsigned i = 0; i < bits / 8; ++i) {
                row[bit / 8 + i] = static_cast<std::uint8_t>(v >> (8 * i));
            }
        }
    }
    return row;
}

inline Bytes makeDib(const DibImage &s) {
    ByteWriter b;
    putIconInfoHeader(b, s.Width, s.Height, static_cast<std::uint16_t>(s.bits), s.coloursUsed);
    if (s.bits <= 8) {
        const std::size_t entries = s.coloursUsed != 0 ? s.coloursUsed : std::size_t{1} << s.bits;
        for (std::size_t i = 0; i < entries; ++i) {
            const QRgb c = i < s.palette.size() ? s.palette[i] : 0;
            b.u8(static_cast<std::uint8_t>(qBlue(c)));
            b.u8(static_cast<std::uint8_t>(qGreen(c)));
            b.u8(static_cast<std::uint8_t>(qRed(c)));
            b.u8(0);
        }
    }
    for (int y = s.Height - 1; y >= 0; --y) {
        b.bytes(packRow(s.Width, s.bits, [&](int x) {
            const std::uint32_t v = s.value(x, y);
            // 24-bit pixels are blue, green, red; 32-bit ones add alpha.
            return s.bits == 24 ? (v & 0xFFFFFFU) : v;
        }));
    }
    for (int y = s.Height - 1; y >= 0; --y) {
        b.bytes(packRow(s.Width, 1, [&](int x) { return s.masked(x, y) ? 1U : 0U; }));
    }
    return b.take();
}

inline Bytes pngBytes(const QImage &image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {data.begin(), data.end()};
}

inline std::uint32_t crc32(const std::uint8_t *data, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1U) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

inline void putBigEndian(Bytes &b, std::uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
    }
}

// A PNG chunk: length, type, data and the CRC over type and data. The length
// written is `claimed` when given, whatever the data hold.
inline Bytes pngChunk(const char *type, const Bytes &data,
                      std::optional<std::uint32_t> claimed = std::nullopt) {
    Bytes chunk;
    putBigEndian(chunk, claimed.value_or(static_cast<std::uint32_t>(data.size())));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    putBigEndian(chunk, crc32(chunk.data() + 4, chunk.size() - 4));
    return chunk;
}

} // namespace icontest
