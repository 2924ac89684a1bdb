#include "surface/bmp/bmp_reader.h"

#include "rtl/exceptions.h"
#include "surface/bitmap.h"
#include "surface/bitmap_rows.h"
#include "surface/dib/dib_decoder.h"
#include "surface/dib/little_endian.h"
#include "surface/io/available_memory.h"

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

[[noreturn]] void failInvalid() { throw EInvalidGraphic(std::string(kInvalidBitmapMessage)); }
[[noreturn]] void failRead() { throw EReadError(); }

bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t &product) {
    return !__builtin_mul_overflow(a, b, &product);
}

// The six depths, each with the compressions it may have.
bool acceptedLayout(const DibHeader &h) {
    switch (h.bitsPerPixel) {
    case 1:
    case 24:
        return h.compression == BI_RGB;
    case 4:
        return h.compression == BI_RGB || (h.compression == BI_RLE4 && h.height > 0);
    case 8:
        return h.compression == BI_RGB || (h.compression == BI_RLE8 && h.height > 0);
    case 16:
    case 32:
        return h.compression == BI_RGB || h.compression == BI_BITFIELDS;
    default:
        return false;
    }
}

// `wanted`: what the picture takes, its pixels, or its decoded run-length
// pixels beside the copy of the file.
std::uint64_t memoryLimit(const BmpReadLimits &limits, std::uint64_t wanted) {
    return limits.memoryLimit != 0 ? limits.memoryLimit : memoryLimitFor(wanted);
}

// The file header and the information header. The file size in the file
// header is not used: files in the wild get it wrong.
DibHeader readHeaders(ByteSource &source, std::span<const std::uint8_t> start, std::uint32_t &pixelOffset) {
    const ByteReader bytes(start, failRead);
    (void)bytes.bytesAt(0, kBitmapFileHeaderSize);
    if (bytes.u8At(0) != kBmpFileType[0] || bytes.u8At(1) != kBmpFileType[1]) {
        failInvalid();
    }
    pixelOffset = bytes.u32At(kBfOffBitsAt);
    (void)bytes.u32At(kBitmapFileHeaderSize); // biSize
    DibHeader h = readDibHeader(source, kBitmapFileHeaderSize);
    if (h.planes != 1) {
        failInvalid();
    }
    return h;
}

std::unique_ptr<TBitmap> readRle(ByteSource &source, const DibHeader &h, const std::vector<RgbQuad> &table,
                                 std::uint64_t pixelStart, std::uint64_t dataLength, std::uint64_t limit) {
    const auto width = static_cast<std::uint64_t>(h.width);
    const auto rows = static_cast<std::uint64_t>(h.height);
    std::uint64_t displayBytes = 0;
    const std::uint64_t fileSize = source.size();
    // The decoded pixels and the copy of the whole file, kept for saving.
    if (!multiply(width * 4, rows, displayBytes) || displayBytes > limit || fileSize > limit - displayBytes) {
        throw rtl::osError(ENOMEM);
    }
    std::vector<std::uint8_t> fileCopy;
    try {
        fileCopy.resize(static_cast<std::size_t>(fileSize));
    } catch (const std::bad_alloc &) {
        throw rtl::osError(ENOMEM);
    }
    fileCopy.resize(source.readAt(0, fileCopy.data(), fileCopy.size()));
    PixelBuffer pixels = allocateDibPixels(displayBytes);

    const std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(pixelStart, fileCopy.size()));
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(dataLength, fileCopy.size() - start));
    decodeDibRle(std::span(fileCopy).subspan(start, length), h.compression == BI_RLE4, width, rows, table,
                 pixels.data());
    auto bitmap = TBitmap::fromDisplayPixels(h.width, h.height, std::move(pixels), std::move(fileCopy));
    // Kept for a save after a change, when the file copy is gone.
    bitmap->setPelsPerMeter(h.xPelsPerMeter, h.yPelsPerMeter);
    return bitmap;
}

} // namespace

std::unique_ptr<TBitmap> readBmp(ByteSource &source, const BmpReadLimits &limits) {
    std::array<std::uint8_t, kBitmapFileHeaderSize + 4> start{};
    const std::size_t startLength = source.readAt(0, start.data(), start.size());
    if (startLength == 0) {
        return std::make_unique<TBitmap>();
    }
    std::uint32_t pixelOffset = 0; // where the pixel data are said to begin
    DibHeader h = readHeaders(source, std::span(start).first(startLength), pixelOffset);
    DibTables tables = readDibTables(source, kBitmapFileHeaderSize, h);

    if (!acceptedLayout(h) || h.width <= 0 || h.height == 0 ||
        h.height == std::numeric_limits<std::int32_t>::min()) {
        failInvalid();
    }

    // Files with a gap between the colour table and the pixels exist; an
    // offset inside the headers or past the end is a broken one.
    const std::uint64_t pixelStart =
        pixelOffset > tables.end && pixelOffset < source.size() ? pixelOffset : tables.end;
    const auto rowStride = dibRowStride(h.width, h.bitsPerPixel);
    const std::uint64_t rows = h.height < 0 ? static_cast<std::uint64_t>(-std::int64_t{h.height})
                                            : static_cast<std::uint64_t>(h.height);
    std::uint64_t pixelBytes = 0;
    if (!rowStride || !multiply(*rowStride, rows, pixelBytes)) {
        throw rtl::osError(ENOMEM);
    }
    const std::uint64_t dataLength = h.imageSize != 0 ? h.imageSize : pixelBytes;
    const bool rle = h.compression == BI_RLE8 || h.compression == BI_RLE4;
    std::uint64_t wanted = pixelBytes;
    if (rle && (!multiply(static_cast<std::uint64_t>(h.width) * 4, rows, wanted) ||
                __builtin_add_overflow(wanted, source.size(), &wanted))) {
        wanted = std::numeric_limits<std::uint64_t>::max();
    }
    const std::uint64_t limit = memoryLimit(limits, wanted);

    if (rle) {
        return readRle(source, h, tables.colourTable, pixelStart, dataLength, limit);
    }
    return readDibRows(source, h, std::move(tables.colourTable), pixelStart, dataLength, limit);
}

std::unique_ptr<TBitmap> readBmp(std::span<const std::uint8_t> bytes, const BmpReadLimits &limits) {
    MemoryByteSource source(bytes);
    return readBmp(source, limits);
}
