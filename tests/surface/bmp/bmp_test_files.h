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
    std::uint32_t compression = kBiRgb;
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

inline std::vector<std::uint8_t> Make(const BmpFile &f) {
    ByteWriter info;
    if (f.headerSize == kBitmapCoreHeaderSize) {
        info.U32(kBitmapCoreHeaderSize);
        info.U16(static_cast<std::uint16_t>(f.width));
        info.U16(static_cast<std::uint16_t>(f.height));
        info.U16(f.planes);
        info.U16(f.bitsPerPixel);
    } else {
        ByteWriter fields;
        fields.U32(f.headerSize);
        fields.I32(f.width);
        fields.I32(f.height);
        fields.U16(f.planes);
        fields.U16(f.bitsPerPixel);
        fields.U32(f.compression);
        fields.U32(f.imageSize);
        fields.I32(f.xPelsPerMeter);
        fields.I32(f.yPelsPerMeter);
        fields.U32(f.coloursUsed);
        fields.U32(f.coloursImportant);
        const bool masksInside = f.headerSize > kBitmapInfoHeaderSize;
        for (std::size_t i = 0; masksInside && i < f.masks.size(); ++i) {
            fields.U32(f.masks[i]);
        }
        // Cut to a short header's length or padded with zeros to a long one's;
        // the size field itself is always there.
        auto header = fields.Take();
        header.resize(std::max<std::size_t>(f.headerSize, 4));
        info.Bytes(header);
        for (std::size_t i = 0; !masksInside && i < f.masks.size(); ++i) {
            info.U32(f.masks[i]);
        }
    }
    for (const RgbQuad &entry : f.table) {
        info.U8(entry.Blue);
        info.U8(entry.Green);
        info.U8(entry.Red);
        if (f.headerSize != kBitmapCoreHeaderSize) {
            info.U8(entry.Reserved);
        }
    }
    for (std::size_t i = 0; i < f.gap; ++i) {
        info.U8(0xEE);
    }
    const auto pixelsAt = static_cast<std::uint32_t>(kBitmapFileHeaderSize + info.Data().size());
    ByteWriter file;
    file.Bytes(kBmpFileType);
    file.U32(static_cast<std::uint32_t>(pixelsAt + f.pixels.size()));
    file.U16(0);
    file.U16(0);
    file.U32(f.pixelOffset.value_or(pixelsAt));
    file.Bytes(info.Data());
    file.Bytes(f.pixels);
    return file.Take();
}

inline std::vector<RgbQuad> Greys(std::size_t count) {
    std::vector<RgbQuad> table(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 255 / (count > 1 ? count - 1 : 1));
        table[i] = {v, v, v, 0};
    }
    return table;
}

} // namespace bmptest
