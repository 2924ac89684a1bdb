#pragma once

// Builds BMP files field by field, so that a test states the header it means
// and can bend any field of it.

#include "surface/bitmap.h"
#include "surface/dib/dib_format.h"
#include "surface/dib/little_endian.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace bmptest {

struct BmpFile {
    std::uint32_t headerSize = kBitmapInfoHeaderSize; // kBitmapCoreHeaderSize: the OS/2 header
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bitsPerPixel = 24;
    std::uint32_t compression = BI_RGB;
    std::uint32_t imageSize = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t coloursImportant = 0;
    // Written inside the header from byte 40 (where BITMAPINFOHEADER ends), as far as it reaches, when it
    // is longer than 40 bytes; else straight after it.
    std::vector<std::uint32_t> masks{};
    std::vector<RgbQuad> table{};               // 3 bytes each with the OS/2 header
    std::optional<std::uint32_t> pixelOffset{}; // default: where the pixels are put
    std::size_t gap = 0;                        // bytes between the table and the pixels
    std::vector<std::uint8_t> pixels{};
};

inline std::vector<std::uint8_t> make(const BmpFile &f) {
    ByteWriter info;
    if (f.headerSize == kBitmapCoreHeaderSize) {
        info.u32(kBitmapCoreHeaderSize);
        info.u16(static_cast<std::uint16_t>(f.width));
        info.u16(static_cast<std::uint16_t>(f.height));
        info.u16(f.planes);
        info.u16(f.bitsPerPixel);
    } else {
        ByteWriter fields;
        fields.u32(f.headerSize);
        fields.i32(f.width);
        fields.i32(f.height);
        fields.u16(f.planes);
        fields.u16(f.bitsPerPixel);
        fields.u32(f.compression);
        fields.u32(f.imageSize);
        fields.i32(f.xPelsPerMeter);
        fields.i32(f.yPelsPerMeter);
        fields.u32(f.coloursUsed);
        fields.u32(f.coloursImportant);
        const bool masksInside = f.headerSize > kBitmapInfoHeaderSize;
        for (std::size_t i = 0; masksInside && i < f.masks.size(); ++i) {
            fields.u32(f.masks[i]);
        }
        // Cut to a short header's length or padded with zeros to a long one's;
        // the size field itself is always there.
        auto header = fields.take();
        header.resize(std::max<std::size_t>(f.headerSize, 4));
        info.bytes(header);
        for (std::size_t i = 0; !masksInside && i < f.masks.size(); ++i) {
            info.u32(f.masks[i]);
        }
    }
    for (const RgbQuad &entry : f.table) {
        info.u8(entry.blue);
        info.u8(entry.green);
        info.u8(entry.red);
        if (f.headerSize != kBitmapCoreHeaderSize) {
            info.u8(entry.reserved);
        }
    }
    for (std::size_t i = 0; i < f.gap; ++i) {
        info.u8(0xEE);
    }
    const auto pixelsAt = static_cast<std::uint32_t>(kBitmapFileHeaderSize + info.data().size());
    ByteWriter file;
    file.bytes(kBmpFileType);
    file.u32(static_cast<std::uint32_t>(pixelsAt + f.pixels.size()));
    file.u16(0);
    file.u16(0);
    file.u32(f.pixelOffset.value_or(pixelsAt));
    file.bytes(info.data());
    file.bytes(f.pixels);
    return file.take();
}

inline std::vector<RgbQuad> greys(std::size_t count) {
    std::vector<RgbQuad> table(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 255 / (count > 1 ? count - 1 : 1));
        table[i] = {v, v, v, 0};
    }
    return table;
}

} // namespace bmptest
