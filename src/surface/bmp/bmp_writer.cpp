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
std::uint32_t Clamp32(std::uint64_t value) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

void WriteFileHeader(ByteWriter &out, std::uint64_t headerSize, std::uint64_t imageSize) {
    out.bytes(kBmpFileType);
    out.u32(Clamp32(kBitmapFileHeaderSize + headerSize + imageSize));        // file size
    out.u16(0);                                                              // reserved
    out.u16(0);                                                              // reserved
    out.u32(static_cast<std::uint32_t>(kBitmapFileHeaderSize + headerSize)); // pixel offset
}

void WriteOs2Headers(const TBitmap &bitmap, ByteWriter &out, std::uint64_t imageSize) {
    const DibInfo &info = bitmap.Info();
    const bool indexed = info.BitsPerPixel <= 8;
    const std::size_t entries = indexed ? std::size_t{1} << info.BitsPerPixel : 0;
    WriteFileHeader(out, kBitmapCoreHeaderSize + kRgbTripleSize * entries, imageSize);
    out.u32(kBitmapCoreHeaderSize);                   // header size
    out.u16(static_cast<std::uint16_t>(info.Width));  // width
    out.u16(static_cast<std::uint16_t>(info.Height)); // height, rows bottom-up
    out.u16(1);                                       // planes
    out.u16(info.BitsPerPixel);                       // bits per pixel
    const auto &table = bitmap.ColourTable();
    for (std::size_t i = 0; i < entries; ++i) {
        const RgbQuad entry = i < table.size() ? table[i] : RgbQuad{};
        out.u8(entry.Blue);
        out.u8(entry.Green);
        out.u8(entry.Red);
    }
}

void WriteWindowsHeaders(const TBitmap &bitmap, ByteWriter &out, std::uint64_t imageSize) {
    const DibInfo &info = bitmap.Info();
    const auto &table = bitmap.ColourTable();
    std::size_t entries = 0;
    if (info.BitsPerPixel <= 8) {
        entries = std::min<std::size_t>(table.size(), 256);
        if (info.ColoursUsed != 0) {
            entries = std::min<std::size_t>(entries, info.ColoursUsed);
        }
        if (entries == 0) {
            // A table of black entries rather than none, which a reader would
            // take for the full table and look for in the pixels.
            entries = std::size_t{1} << info.BitsPerPixel;
        }
    }
    const bool masks = info.BitsPerPixel > 8 && info.Compression == BI_BITFIELDS;
    const std::uint64_t headerSize =
        kBitmapInfoHeaderSize + (masks ? kBitfieldsMaskBytes : 0) + kRgbQuadSize * entries;

    WriteFileHeader(out, headerSize, imageSize);
    out.u32(kBitmapInfoHeaderSize);         // information header size
    out.i32(info.Width);                    // width
    out.i32(info.Height);                   // height: < 0 for top-down rows
    out.u16(1);                             // planes
    out.u16(info.BitsPerPixel);             // bits per pixel
    out.u32(masks ? BI_BITFIELDS : BI_RGB); // compression
    out.u32(imageSize > std::numeric_limits<std::uint32_t>::max() ? 0
                                                                  : static_cast<std::uint32_t>(imageSize));
    out.i32(info.XPelsPerMeter);                  // horizontal resolution
    out.i32(info.YPelsPerMeter);                  // vertical resolution
    out.u32(static_cast<std::uint32_t>(entries)); // colours used
    out.u32(info.ColoursImportant);               // colours important
    if (masks) {
        std::array<std::uint32_t, 3> m = info.Masks;
        if (m[0] == 0) {
            m = info.BitsPerPixel == 16 ? std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F}
                                        : std::array<std::uint32_t, 3>{0x00FF0000, 0x0000FF00, 0x000000FF};
        }
        out.u32(m[0]); // red mask
        out.u32(m[1]); // green mask
        out.u32(m[2]); // blue mask
    }
    for (std::size_t i = 0; i < entries; ++i) {
        const RgbQuad entry = i < table.size() ? table[i] : RgbQuad{};
        out.u8(entry.Blue);
        out.u8(entry.Green);
        out.u8(entry.Red);
        out.u8(0);
    }
}

} // namespace

void WriteBmp(const TBitmap &bitmap, ByteSink &sink) {
    if (const auto &copy = bitmap.FileCopy()) {
        sink.Write(*copy);
        return;
    }
    if (bitmap.Empty() || bitmap.Bits().empty()) {
        return;
    }
    const std::uint64_t imageSize =
        std::uint64_t{bitmap.RowStride()} * static_cast<std::uint64_t>(bitmap.Height());
    ByteWriter headers;
    if (bitmap.Os2()) {
        WriteOs2Headers(bitmap, headers, imageSize);
    } else {
        WriteWindowsHeaders(bitmap, headers, imageSize);
    }
    sink.Write(headers.data());

    const auto &bits = bitmap.Bits();
    const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(bits.size(), imageSize));
    sink.Write(std::span(bits.data(), held));
    // Never reached by a bitmap that was read or created whole; kept so that
    // the file always has the length its header gives.
    std::uint64_t missing = imageSize - held;
    const std::array<std::uint8_t, 4096> zeros{};
    while (missing > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(missing, zeros.size()));
        sink.Write(std::span(zeros.data(), n));
        missing -= n;
    }
}

std::vector<std::uint8_t> EncodeBmp(const TBitmap &bitmap) {
    MemoryByteSink sink;
    WriteBmp(bitmap, sink);
    return sink.Take();
}
