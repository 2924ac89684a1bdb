#include "surface/bmp_reader.h"

#include "rtl/exceptions.h"
#include "surface/available_memory.h"
#include "surface/bitmap.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kInvalidBitmapMessage = "Bitmap image is not valid";

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint32_t kOs2HeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
// Of a Windows header only the first 52 bytes mean anything to this reader:
// the fields of the 40-byte header, then the three colour masks, which follow
// a 40-byte header but lie inside every longer one, as far as it reaches.
constexpr std::uint32_t kReadHeaderSize = 52;
constexpr std::size_t kMaskBytes = 12;
constexpr std::size_t kMaxKeptColours = 256;

[[noreturn]] void FailInvalid() { throw EInvalidGraphic(std::string(kInvalidBitmapMessage)); }

// What the headers of a BMP file say, in the Windows header's terms.
struct BmpHeader {
    std::uint32_t pixelOffset = 0; // file header: where the pixel data are said to begin
    std::uint32_t headerSize = 0;  // information header: its own length
    bool os2 = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t imageSize = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t coloursImportant = 0;
    std::array<std::uint32_t, 3> masks{};
};

void ReadExactly(ByteSource &source, std::uint64_t offset, std::uint8_t *into, std::size_t count) {
    if (source.ReadAt(offset, into, count) != count) {
        throw EReadError();
    }
}

// The file holds at least `end` bytes.
void RequireBytesUpTo(ByteSource &source, std::uint64_t end) {
    if (end == 0) {
        return;
    }
    std::uint8_t last = 0;
    ReadExactly(source, end - 1, &last, 1);
}

bool Multiply(std::uint64_t a, std::uint64_t b, std::uint64_t &product) {
    return !__builtin_mul_overflow(a, b, &product);
}

// The six depths, each with the compressions it may have.
bool AcceptedLayout(const BmpHeader &h) {
    switch (h.bitsPerPixel) {
    case 1:
    case 24:
        return h.compression == kBiRgb;
    case 4:
        return h.compression == kBiRgb || (h.compression == kBiRle4 && h.height > 0);
    case 8:
        return h.compression == kBiRgb || (h.compression == kBiRle8 && h.height > 0);
    case 16:
    case 32:
        return h.compression == kBiRgb || h.compression == kBiBitfields;
    default:
        return false;
    }
}

// `wanted`: what the picture takes, its pixels, or its decoded run-length
// pixels beside the copy of the file.
std::uint64_t MemoryLimit(const BmpReadLimits &limits, std::uint64_t wanted) {
    return limits.memoryLimit != 0 ? limits.memoryLimit : MemoryLimitFor(wanted);
}

// A buffer of `size` zero bytes; EOSError(ENOMEM) when the memory cannot be
// had. Pages that the file does not fill take no memory until written.
PixelBuffer AllocateZeroed(std::uint64_t size) {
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

BmpHeader ReadHeaders(ByteSource &source, std::array<std::uint8_t, kFileHeaderSize + 4> &start,
                      std::size_t startLength) {
    BmpHeader h;
    if (startLength < kFileHeaderSize) {
        throw EReadError();
    }
    if (start[0] != 'B' || start[1] != 'M') {
        FailInvalid();
    }
    // The file size at offset 2 is not used: files in the wild get it wrong.
    h.pixelOffset = LoadU32(start.data() + 10);
    if (startLength < start.size()) {
        throw EReadError();
    }
    h.headerSize = LoadU32(start.data() + kFileHeaderSize);
    if (h.headerSize == kOs2HeaderSize) {
        std::array<std::uint8_t, 8> core{};
        ReadExactly(source, kFileHeaderSize + 4, core.data(), core.size());
        h.os2 = true;
        h.width = LoadU16(core.data()); // both sizes are unsigned 16-bit: rows are always bottom-up
        h.height = LoadU16(core.data() + 2);
        h.planes = LoadU16(core.data() + 4);
        h.bitsPerPixel = LoadU16(core.data() + 6);
    } else {
        // The header is read whole, whatever its length. One shorter than 40
        // bytes (the OS/2 2.x form stores only its leading fields) or shorter
        // than 52 holds the fields it reaches, a field it cuts holds the
        // bytes it reaches, and everything past its end is 0.
        RequireBytesUpTo(source, kFileHeaderSize + std::uint64_t{h.headerSize});
        std::array<std::uint8_t, kReadHeaderSize> info{};
        const std::size_t kept = std::min<std::size_t>(h.headerSize, info.size());
        ReadExactly(source, kFileHeaderSize, info.data(), kept);
        h.width = LoadI32(info.data() + 4);
        h.height = LoadI32(info.data() + 8);
        h.planes = LoadU16(info.data() + 12);
        h.bitsPerPixel = LoadU16(info.data() + 14);
        h.compression = LoadU32(info.data() + 16);
        h.imageSize = LoadU32(info.data() + 20);
        h.xPelsPerMeter = LoadI32(info.data() + 24);
        h.yPelsPerMeter = LoadI32(info.data() + 28);
        h.coloursUsed = LoadU32(info.data() + 32);
        h.coloursImportant = LoadU32(info.data() + 36);
        if (h.headerSize > kInfoHeaderSize) {
            h.masks = {LoadU32(info.data() + 40), LoadU32(info.data() + 44), LoadU32(info.data() + 48)};
        }
    }
    if (h.planes != 1) {
        FailInvalid();
    }
    return h;
}

bool HasSeparateMasks(const BmpHeader &h) {
    return h.headerSize == kInfoHeaderSize && h.compression == kBiBitfields &&
           (h.bitsPerPixel == 16 || h.bitsPerPixel == 32);
}

std::uint64_t ColourTableCount(const BmpHeader &h) {
    const bool indexed = h.bitsPerPixel == 1 || h.bitsPerPixel == 4 || h.bitsPerPixel == 8;
    const std::uint64_t full = indexed ? std::uint64_t{1} << h.bitsPerPixel : 0;
    if (h.os2) {
        return full;
    }
    return h.coloursUsed != 0 ? h.coloursUsed : full;
}

// Reads the colour table at `offset`, keeping at most 256 entries (no pixel
// can name more) and those only at 8 bits per pixel or fewer; the rest must
// be there all the same. Returns the offset just past the table.
std::uint64_t ReadColourTable(ByteSource &source, const BmpHeader &h, std::uint64_t offset,
                              std::vector<RgbQuad> &table) {
    const std::uint64_t count = ColourTableCount(h);
    const std::uint64_t entrySize = h.os2 ? 3 : 4;
    const std::uint64_t end = offset + count * entrySize;
    RequireBytesUpTo(source, end);
    if (h.bitsPerPixel > 8) {
        return end;
    }
    const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(count, kMaxKeptColours));
    std::vector<std::uint8_t> raw(kept * entrySize);
    ReadExactly(source, offset, raw.data(), raw.size());
    table.resize(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const std::uint8_t *entry = raw.data() + i * entrySize;
        table[i] = RgbQuad{entry[0], entry[1], entry[2], 0};
    }
    return end;
}

// Run-length data, decoded into display pixels (bottom-up rows of blue,
// green, red, 0). Runs and absolute runs that pass the right edge are cut
// there; a delta or the end of a line that leaves the picture ends the
// decoding; truncated data end it where they end.
void DecodeRle(std::span<const std::uint8_t> data, bool rle4, std::uint64_t width, std::uint64_t rows,
               const std::array<std::array<std::uint8_t, 4>, 256> &palette, std::uint8_t *out) {
    const std::uint64_t stride = width * 4;
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::size_t i = 0;
    auto put = [&](unsigned index) {
        if (x < width) {
            std::memcpy(out + y * stride + x * 4, palette[index].data(), 4);
        }
        ++x;
    };
    auto nibbleOrByte = [rle4](std::uint8_t byte, std::uint64_t k) -> unsigned {
        if (!rle4) {
            return byte;
        }
        return k % 2 == 0 ? byte >> 4U : byte & 0x0FU;
    };
    while (y < rows && i + 2 <= data.size()) {
        const std::uint8_t count = data[i];
        const std::uint8_t value = data[i + 1];
        i += 2;
        if (count > 0) {
            // Encoded run: `count` pixels of one index (RLE4: two alternating).
            std::uint64_t k = 0;
            for (; k < count && x < width; ++k) {
                put(nibbleOrByte(value, k));
            }
            x += count - k;
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return;
        case 2: // delta: move right and up by the next two bytes
            if (i + 2 > data.size()) {
                return;
            }
            x += data[i];
            y += data[i + 1];
            i += 2;
            break;
        default: { // absolute run of `value` indices, padded to a 16-bit boundary
            const std::size_t bytes = rle4 ? (value + 1U) / 2U : value;
            const std::size_t available = std::min(bytes, data.size() - i);
            for (std::uint64_t k = 0; k < value; ++k) {
                const std::size_t at = rle4 ? static_cast<std::size_t>(k / 2) : static_cast<std::size_t>(k);
                if (at >= available) {
                    return;
                }
                put(nibbleOrByte(data[i + at], k));
            }
            i = std::min(data.size(), i + ((bytes + 1) & ~std::size_t{1}));
            break;
        }
        }
    }
}

std::unique_ptr<TBitmap> ReadRle(ByteSource &source, const BmpHeader &h, const std::vector<RgbQuad> &table,
                                 std::uint64_t pixelStart, std::uint64_t dataLength, std::uint64_t limit) {
    const auto width = static_cast<std::uint64_t>(h.width);
    const auto rows = static_cast<std::uint64_t>(h.height);
    std::uint64_t displayBytes = 0;
    const std::uint64_t fileSize = source.Size();
    // The decoded pixels and the copy of the whole file, kept for saving.
    if (!Multiply(width * 4, rows, displayBytes) || displayBytes > limit || fileSize > limit - displayBytes) {
        throw rtl::OSError(ENOMEM);
    }
    std::vector<std::uint8_t> fileCopy;
    try {
        fileCopy.resize(static_cast<std::size_t>(fileSize));
    } catch (const std::bad_alloc &) {
        throw rtl::OSError(ENOMEM);
    }
    fileCopy.resize(source.ReadAt(0, fileCopy.data(), fileCopy.size()));
    PixelBuffer pixels = AllocateZeroed(displayBytes);

    // Indices past the table show black.
    std::array<std::array<std::uint8_t, 4>, 256> palette{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        palette[i] = {table[i].Blue, table[i].Green, table[i].Red, 0};
    }
    const std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(pixelStart, fileCopy.size()));
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(dataLength, fileCopy.size() - start));
    DecodeRle(std::span(fileCopy).subspan(start, length), h.compression == kBiRle4, width, rows, palette,
              pixels.data());
    auto bitmap = TBitmap::FromDisplayPixels(h.width, h.height, std::move(pixels), std::move(fileCopy));
    // Kept for a save after a change, when the file copy is gone.
    bitmap->SetPelsPerMeter(h.xPelsPerMeter, h.yPelsPerMeter);
    return bitmap;
}

} // namespace

std::unique_ptr<TBitmap> ReadBmp(ByteSource &source, const BmpReadLimits &limits) {
    std::array<std::uint8_t, kFileHeaderSize + 4> start{};
    const std::size_t startLength = source.ReadAt(0, start.data(), start.size());
    if (startLength == 0) {
        return std::make_unique<TBitmap>();
    }
    BmpHeader h = ReadHeaders(source, start, startLength);

    std::uint64_t tableStart = kFileHeaderSize + std::uint64_t{h.headerSize};
    if (HasSeparateMasks(h)) {
        std::array<std::uint8_t, kMaskBytes> masks{};
        ReadExactly(source, tableStart, masks.data(), masks.size());
        h.masks = {LoadU32(masks.data()), LoadU32(masks.data() + 4), LoadU32(masks.data() + 8)};
        tableStart += kMaskBytes;
    }
    std::vector<RgbQuad> table;
    const std::uint64_t tableEnd = ReadColourTable(source, h, tableStart, table);

    if (!AcceptedLayout(h) || h.width <= 0 || h.height == 0 ||
        h.height == std::numeric_limits<std::int32_t>::min()) {
        FailInvalid();
    }

    // Files with a gap between the colour table and the pixels exist; an
    // offset inside the headers or past the end is a broken one.
    const std::uint64_t pixelStart =
        h.pixelOffset > tableEnd && h.pixelOffset < source.Size() ? h.pixelOffset : tableEnd;
    const auto rowStride = DibRowStride(h.width, h.bitsPerPixel);
    const std::uint64_t rows = h.height < 0 ? static_cast<std::uint64_t>(-std::int64_t{h.height})
                                            : static_cast<std::uint64_t>(h.height);
    std::uint64_t pixelBytes = 0;
    if (!rowStride || !Multiply(*rowStride, rows, pixelBytes)) {
        throw rtl::OSError(ENOMEM);
    }
    const std::uint64_t dataLength = h.imageSize != 0 ? h.imageSize : pixelBytes;
    const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
    std::uint64_t wanted = pixelBytes;
    if (rle && (!Multiply(static_cast<std::uint64_t>(h.width) * 4, rows, wanted) ||
                __builtin_add_overflow(wanted, source.Size(), &wanted))) {
        wanted = std::numeric_limits<std::uint64_t>::max();
    }
    const std::uint64_t limit = MemoryLimit(limits, wanted);

    if (h.compression == kBiRle8 || h.compression == kBiRle4) {
        return ReadRle(source, h, table, pixelStart, dataLength, limit);
    }
    if (pixelBytes > limit) {
        throw rtl::OSError(ENOMEM);
    }
    const std::uint64_t toRead = std::min(pixelBytes, dataLength);
    PixelBuffer bits = AllocateZeroed(pixelBytes);
    source.ReadAt(pixelStart, bits.data(), static_cast<std::size_t>(toRead));

    DibInfo info;
    info.Width = h.width;
    info.Height = h.height;
    info.BitsPerPixel = h.bitsPerPixel;
    info.Compression = h.compression;
    info.ImageSize = h.imageSize;
    info.XPelsPerMeter = h.xPelsPerMeter;
    info.YPelsPerMeter = h.yPelsPerMeter;
    info.ColoursUsed = h.coloursUsed;
    info.ColoursImportant = h.coloursImportant;
    if (h.compression == kBiBitfields) {
        // As the file gives them, a zero mask included: that channel shows 0.
        info.Masks = h.masks;
    }
    return TBitmap::FromDib(info, std::move(table), std::move(bits), h.os2);
}

std::unique_ptr<TBitmap> ReadBmp(std::span<const std::uint8_t> bytes, const BmpReadLimits &limits) {
    MemoryByteSource source(bytes);
    return ReadBmp(source, limits);
}
