#include "surface/dib/dib_decoder.h"

#include "rtl/exceptions.h"
#include "surface/dib/little_endian.h"

#include <algorithm>
#include <cstring>

namespace {

// Of a BITMAPINFOHEADER or a longer header only the first 52 bytes mean
// anything here: the fields of the 40-byte header, then the three masks.
constexpr std::uint32_t kReadHeaderSize = kBitmapV2InfoHeaderSize;
constexpr std::size_t kMaxKeptColours = 256;

[[noreturn]] void failRead() { throw EReadError(); }

void readExactly(ByteSource &source, std::uint64_t offset, std::uint8_t *into, std::size_t count) {
    if (source.readAt(offset, into, count) != count) {
        failRead();
    }
}

// The source holds at least `end` bytes.
void requireBytesUpTo(ByteSource &source, std::uint64_t end) {
    if (end == 0) {
        return;
    }
    std::uint8_t last = 0;
    readExactly(source, end - 1, &last, 1);
}

} // namespace

std::uint64_t dibColourTableCount(const DibHeader &h) {
    const bool indexed = h.bitsPerPixel == 1 || h.bitsPerPixel == 4 || h.bitsPerPixel == 8;
    const std::uint64_t full = indexed ? std::uint64_t{1} << h.bitsPerPixel : 0;
    if (h.core) {
        return full;
    }
    return h.coloursUsed != 0 ? h.coloursUsed : full;
}

bool dibMasksFollowHeader(const DibHeader &h) {
    return h.headerSize == kBitmapInfoHeaderSize && h.compression == BI_BITFIELDS &&
           (h.bitsPerPixel == 16 || h.bitsPerPixel == 32);
}

DibHeader readDibHeader(ByteSource &source, std::uint64_t at) {
    std::array<std::uint8_t, 4> sizeField{};
    readExactly(source, at, sizeField.data(), sizeField.size());
    DibHeader h;
    h.headerSize = ByteReader(sizeField, failRead).u32At(0);
    if (h.headerSize == kBitmapCoreHeaderSize) {
        std::array<std::uint8_t, kBitmapCoreHeaderSize - 4> core{};
        readExactly(source, at + 4, core.data(), core.size());
        ByteReader fields(core, failRead);
        h.core = true;
        h.width = fields.u16();
        h.height = fields.u16();
        h.planes = fields.u16();
        h.bitsPerPixel = fields.u16();
        return h;
    }
    requireBytesUpTo(source, at + h.headerSize);
    std::array<std::uint8_t, kReadHeaderSize> info{};
    const std::size_t kept = std::min<std::size_t>(h.headerSize, info.size());
    readExactly(source, at, info.data(), kept);
    ByteReader fields(info, failRead);
    fields.skip(4); // biSize
    h.width = fields.i32();
    h.height = fields.i32();
    h.planes = fields.u16();
    h.bitsPerPixel = fields.u16();
    h.compression = fields.u32();
    h.imageSize = fields.u32();
    h.xPelsPerMeter = fields.i32();
    h.yPelsPerMeter = fields.i32();
    h.coloursUsed = fields.u32();
    h.coloursImportant = fields.u32();
    if (h.headerSize > kBitmapInfoHeaderSize) {
        h.masks = {fields.u32(), fields.u32(), fields.u32()};
    }
    return h;
}

DibTables readDibTables(ByteSource &source, std::uint64_t at, DibHeader &header) {
    std::uint64_t tableStart = at + header.headerSize;
    if (dibMasksFollowHeader(header)) {
        std::array<std::uint8_t, kBitfieldsMaskBytes> masks{};
        readExactly(source, tableStart, masks.data(), masks.size());
        ByteReader fields(masks, failRead);
        header.masks = {fields.u32(), fields.u32(), fields.u32()};
        tableStart += kBitfieldsMaskBytes;
    }
    const std::uint64_t count = dibColourTableCount(header);
    const std::uint64_t entrySize = header.core ? kRgbTripleSize : kRgbQuadSize;
    DibTables tables;
    tables.end = tableStart + count * entrySize;
    requireBytesUpTo(source, tables.end);
    if (header.bitsPerPixel > 8) {
        return tables;
    }
    const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(count, kMaxKeptColours));
    std::vector<std::uint8_t> raw(kept * entrySize);
    readExactly(source, tableStart, raw.data(), raw.size());
    tables.colourTable.resize(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const std::uint8_t *entry = raw.data() + i * entrySize;
        tables.colourTable[i] = RgbQuad{entry[0], entry[1], entry[2], 0};
    }
    return tables;
}

void decodeDibRle(std::span<const std::uint8_t> data, bool rle4, std::uint64_t width, std::uint64_t rows,
                  const std::vector<RgbQuad> &colourTable, std::uint8_t *out) {
    std::array<std::array<std::uint8_t, 4>, 256> palette{};
    for (std::size_t i = 0; i < colourTable.size() && i < palette.size(); ++i) {
        palette[i] = {colourTable[i].blue, colourTable[i].green, colourTable[i].red, 0};
    }
    const std::uint64_t stride = width * 4;
    walkDibRle(data, rle4, width, rows, [&](std::uint64_t x, std::uint64_t y, unsigned index) {
        std::memcpy(out + y * stride + x * 4, palette[index].data(), 4);
    });
}
