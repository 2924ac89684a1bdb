#include "surface/bmp/bmp_writer.h"

#include "surface/bitmap.h"
#include "surface/dib/little_endian.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

// Field values that do not fit in 32 bits (pixels over 4 GiB) are written as
// their largest value, and the image size as 0, which readers take as "row
// size times rows".
std::uint32_t clamp32(std::uint64_t value) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

void writeFileHeader(ByteWriter &out, std::uint64_t headerSize, std::uint64_t imageSize) {
    out.bytes(kBmpFileType);
    out.u32(clamp32(kBitmapFileHeaderSize + headerSize + imageSize));        // file size
    out.u16(0);                                                              // reserved
    out.u16(0);                                                              // reserved
    out.u32(static_cast<std::uint32_t>(kBitmapFileHeaderSize + headerSize)); // pixel offset
}

void writeOs2Headers(const TBitmap &bitmap, ByteWriter &out, std::uint64_t imageSize) {
    const DibInfo &info = bitmap.info();
    const bool indexed = info.bitsPerPixel <= 8;
    const std::size_t entries = indexed ? std::size_t{1} << info.bitsPerPixel : 0;
    writeFileHeader(out, kBitmapCoreHeaderSize + kRgbTripleSize * entries, imageSize);
    out.u32(kBitmapCoreHeaderSize);                   // header size
    out.u16(static_cast<std::uint16_t>(info.Width));  // width
    out.u16(static_cast<std::uint16_t>(info.Height)); // height, rows bottom-up
    out.u16(1);                                       // planes
    out.u16(info.bitsPerPixel);                       // bits per pixel
    const auto &table = bitmap.colourTable();
    for (std::size_t i = 0; i < entries; ++i) {
        const RgbQuad entry = i < table.size() ? table[i] : RgbQuad{};
        out.u8(entry.blue);
        out.u8(entry.green);
        out.u8(entry.red);
    }
}

void writeWindowsHeaders(const TBitmap &bitmap, ByteWriter &out, std::uint64_t imageSize) {
    const DibInfo &info = bitmap.info();
    const auto &table = bitmap.colourTable();
    std::size_t entries = 0;
    if (info.bitsPerPixel <= 8) {
        entries = std::min<std::size_t>(table.size(), 256);
        if (info.coloursUsed != 0) {
            entries = std::min<std::size_t>(entries, info.coloursUsed);
        }
        if (entries == 0) {
            // A table of black entries rather than none, which a reader would
            // take for the full table and look for in the pixels.
            entries = std::size_t{1} << info.bitsPerPixel;
        }
    }
    const bool masks = info.bitsPerPixel > 8 && info.compression == BI_BITFIELDS;
    const std::uint64_t headerSize =
        kBitmapInfoHeaderSize + (masks ? kBitfieldsMaskBytes : 0) + kRgbQuadSize * entries;

    writeFileHeader(out, headerSize, imageSize);
    out.u32(kBitmapInfoHeaderSize);         // information header size
    out.i32(info.Width);                    // width
    out.i32(info.Height);                   // height: < 0 for top-down rows
    out.u16(1);                             // planes
    out.u16(info.bitsPerPixel);             // bits per pixel
    out.u32(masks ? BI_BITFIELDS : BI_RGB); // compression
    out.u32(imageSize > std::numeric_limits<std::uint32_t>::max() ? 0
                                                                  : static_cast<std::uint32_t>(imageSize));
    out.i32(info.xPelsPerMeter);                  // horizontal resolution
    out.i32(info.yPelsPerMeter);                  // vertical resolution
    out.u32(static_cast<std::uint32_t>(entries)); // colours used
    out.u32(info.coloursImportant);               // colours important
    if (masks) {
        std::array<std::uint32_t, 3> m = info.masks;
        if (m[0] == 0) {
            m = info.bitsPerPixel == 16 ? std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F}
                                        : std::array<std::uint32_t, 3>{0x00FF0000, 0x0000FF00, 0x000000FF};
        }
        out.u32(m[0]); // red mask
        out.u32(m[1]); // green mask
        out.u32(m[2]); // blue mask
    }
    for (std::size_t i = 0; i < entries; ++i) {
        const RgbQuad entry = i < table.size() ? table[i] : RgbQuad{};
        out.u8(entry.blue);
        out.u8(entry.green);
        out.u8(entry.red);
        out.u8(0);
    }
}

} // namespace

void writeBmp(const TBitmap &bitmap, ByteSink &sink) {
    if (const auto &copy = bitmap.fileCopy()) {
        sink.write(*copy);
        return;
    }
    if (bitmap.empty() || bitmap.bits().empty()) {
        return;
    }
    const std::uint64_t imageSize =
        std::uint64_t{bitmap.rowStride()} * static_cast<std::uint64_t>(bitmap.Height());
    ByteWriter headers;
    if (bitmap.os2()) {
        writeOs2Headers(bitmap, headers, imageSize);
    } else {
        writeWindowsHeaders(bitmap, headers, imageSize);
    }
    sink.write(headers.data());

    const auto &bits = bitmap.bits();
    const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(bits.size(), imageSize));
    sink.write(std::span(bits.data(), held));
    // Never reached by a bitmap that was read or created whole; kept so that
    // the file always has the length its header gives.
    std::uint64_t missing = imageSize - held;
    const std::array<std::uint8_t, 4096> zeros{};
    while (missing > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(missing, zeros.size()));
        sink.write(std::span(zeros.data(), n));
        missing -= n;
    }
}

std::vector<std::uint8_t> encodeBmp(const TBitmap &bitmap) {
    MemoryByteSink sink;
    writeBmp(bitmap, sink);
    return sink.take();
}
