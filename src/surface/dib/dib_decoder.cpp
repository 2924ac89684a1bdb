#include "surface/dib/dib_decoder.h"

#include "rtl/exceptions.h"
#include "surface/dib/little_endian.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

// Of a BITMAPINFOHEADER or a longer header only the first 52 bytes mean
// anything here: the fields of the 40-byte header, then the three masks.
constexpr std::uint32_t kReadHeaderSize = kBitmapV2InfoHeaderSize;
constexpr std::size_t kMaxKeptColours = 256;

[[noreturn]] void FailRead() { throw EReadError(); }

void ReadExactly(ByteSource &source, std::uint64_t offset, std::uint8_t *into, std::size_t count) {
    if (source.ReadAt(offset, into, count) != count) {
        FailRead();
    }
}

// The source holds at least `end` bytes.
void RequireBytesUpTo(ByteSource &source, std::uint64_t end) {
    if (end == 0) {
        return;
    }
    std::uint8_t last = 0;
    ReadExactly(source, end - 1, &last, 1);
}

std::uint64_t ColourTableCount(const DibHeader &h) {
    const bool indexed = h.BitsPerPixel == 1 || h.BitsPerPixel == 4 || h.BitsPerPixel == 8;
    const std::uint64_t full = indexed ? std::uint64_t{1} << h.BitsPerPixel : 0;
    if (h.Core) {
        return full;
    }
    return h.ColoursUsed != 0 ? h.ColoursUsed : full;
}

bool MasksFollowHeader(const DibHeader &h) {
    return h.HeaderSize == kBitmapInfoHeaderSize && h.Compression == kBiBitfields &&
           (h.BitsPerPixel == 16 || h.BitsPerPixel == 32);
}

} // namespace

DibHeader ReadDibHeader(ByteSource &source, std::uint64_t at) {
    std::array<std::uint8_t, 4> sizeField{};
    ReadExactly(source, at, sizeField.data(), sizeField.size());
    DibHeader h;
    h.HeaderSize = ByteReader(sizeField, FailRead).U32At(0);
    if (h.HeaderSize == kBitmapCoreHeaderSize) {
        std::array<std::uint8_t, kBitmapCoreHeaderSize - 4> core{};
        ReadExactly(source, at + 4, core.data(), core.size());
        ByteReader fields(core, FailRead);
        h.Core = true;
        h.Width = fields.U16();
        h.Height = fields.U16();
        h.Planes = fields.U16();
        h.BitsPerPixel = fields.U16();
        return h;
    }
    RequireBytesUpTo(source, at + h.HeaderSize);
    std::array<std::uint8_t, kReadHeaderSize> info{};
    const std::size_t kept = std::min<std::size_t>(h.HeaderSize, info.size());
    ReadExactly(source, at, info.data(), kept);
    ByteReader fields(info, FailRead);
    fields.Skip(4); // biSize
    h.Width = fields.I32();
    h.Height = fields.I32();
    h.Planes = fields.U16();
    h.BitsPerPixel = fields.U16();
    h.Compression = fields.U32();
    h.ImageSize = fields.U32();
    h.XPelsPerMeter = fields.I32();
    h.YPelsPerMeter = fields.I32();
    h.ColoursUsed = fields.U32();
    h.ColoursImportant = fields.U32();
    if (h.HeaderSize > kBitmapInfoHeaderSize) {
        h.Masks = {fields.U32(), fields.U32(), fields.U32()};
    }
    return h;
}

DibTables ReadDibTables(ByteSource &source, std::uint64_t at, DibHeader &header) {
    std::uint64_t tableStart = at + header.HeaderSize;
    if (MasksFollowHeader(header)) {
        std::array<std::uint8_t, kBitfieldsMaskBytes> masks{};
        ReadExactly(source, tableStart, masks.data(), masks.size());
        ByteReader fields(masks, FailRead);
        header.Masks = {fields.U32(), fields.U32(), fields.U32()};
        tableStart += kBitfieldsMaskBytes;
    }
    const std::uint64_t count = ColourTableCount(header);
    const std::uint64_t entrySize = header.Core ? kRgbTripleSize : kRgbQuadSize;
    DibTables tables;
    tables.End = tableStart + count * entrySize;
    RequireBytesUpTo(source, tables.End);
    if (header.BitsPerPixel > 8) {
        return tables;
    }
    const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(count, kMaxKeptColours));
    std::vector<std::uint8_t> raw(kept * entrySize);
    ReadExactly(source, tableStart, raw.data(), raw.size());
    tables.ColourTable.resize(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const std::uint8_t *entry = raw.data() + i * entrySize;
        tables.ColourTable[i] = RgbQuad{entry[0], entry[1], entry[2], 0};
    }
    return tables;
}

PixelBuffer AllocateDibPixels(std::uint64_t size) {
    if (size > std::numeric_limits<std::size_t>::max()) {
        throw rtl::OSError(ENOMEM);
    }
    try {
        return PixelBuffer(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc &) {
        throw rtl::OSError(ENOMEM);
    } catch (const std::length_error &) {
        throw rtl::OSError(ENOMEM);
    }
}

std::unique_ptr<TBitmap> ReadDibRows(ByteSource &source, const DibHeader &header,
                                     std::vector<RgbQuad> colourTable, std::uint64_t pixelStart,
                                     std::uint64_t dataLength, std::uint64_t limit) {
    const auto pixelBytes = DibImageBytes(header.Width, header.Height, header.BitsPerPixel);
    if (!pixelBytes || *pixelBytes > limit) {
        throw rtl::OSError(ENOMEM);
    }
    PixelBuffer bits = AllocateDibPixels(*pixelBytes);
    source.ReadAt(pixelStart, bits.data(),
                  static_cast<std::size_t>(std::min<std::uint64_t>(*pixelBytes, dataLength)));

    DibInfo info;
    info.Width = header.Width;
    info.Height = header.Height;
    info.BitsPerPixel = header.BitsPerPixel;
    info.Compression = header.Compression;
    info.ImageSize = header.ImageSize;
    info.XPelsPerMeter = header.XPelsPerMeter;
    info.YPelsPerMeter = header.YPelsPerMeter;
    info.ColoursUsed = header.ColoursUsed;
    info.ColoursImportant = header.ColoursImportant;
    if (header.Compression == kBiBitfields) {
        // As the data give them, a zero mask included: that channel shows 0.
        info.Masks = header.Masks;
    }
    return TBitmap::FromDib(info, std::move(colourTable), std::move(bits), header.Core);
}

void DecodeDibRle(std::span<const std::uint8_t> data, bool rle4, std::uint64_t width, std::uint64_t rows,
                  const std::vector<RgbQuad> &colourTable, std::uint8_t *out) {
    std::array<std::array<std::uint8_t, 4>, 256> palette{};
    for (std::size_t i = 0; i < colourTable.size() && i < palette.size(); ++i) {
        palette[i] = {colourTable[i].Blue, colourTable[i].Green, colourTable[i].Red, 0};
    }
    const std::uint64_t stride = width * 4;
    WalkDibRle(data, rle4, width, rows, [&](std::uint64_t x, std::uint64_t y, unsigned index) {
        std::memcpy(out + y * stride + x * 4, palette[index].data(), 4);
    });
}
