#include "surface/icon/icon_png.h"

#include "surface/icon/icon_dib.h"
#include "surface/icon/icon_format.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace {

constexpr std::size_t kChunkFrame = 12; // length, type and CRC around a chunk's data
constexpr std::uint32_t kLargestChunk = 0x7FFFFFFFU;
constexpr std::uint32_t kHeaderLength = 13;

std::uint32_t bigEndian32(const std::uint8_t *p) {
    return (static_cast<std::uint32_t>(p[0]) << 24U) | (static_cast<std::uint32_t>(p[1]) << 16U) |
           (static_cast<std::uint32_t>(p[2]) << 8U) | p[3];
}

bool isType(const std::uint8_t *type, const char (&name)[5]) { return std::memcmp(type, name, 4) == 0; }

// Bit 5 of a chunk type's first letter is clear for the critical chunks, which
// a decoder must understand to make the image.
bool isCritical(const std::uint8_t *type) { return (type[0] & 0x20U) == 0; }

// Qt's image reader takes its allocation limit process-wide; it is set for
// one read and put back afterwards.
class AllocationLimit {
public:
    explicit AllocationLimit(int megabytes) : previous_(QImageReader::allocationLimit()) {
        QImageReader::setAllocationLimit(megabytes);
    }
    AllocationLimit(const AllocationLimit &) = delete;
    AllocationLimit &operator=(const AllocationLimit &) = delete;
    ~AllocationLimit() { QImageReader::setAllocationLimit(previous_); }

private:
    int previous_;
};

// What the decoded image can take: 4 bytes a pixel, 8 at 16 bits a sample,
// in whole megabytes, and one more for the decoder's rows.
int allocationMegabytes(const PngHeader &header) {
    const std::uint64_t perPixel = header.bitDepth == 16 ? 8 : 4;
    const std::uint64_t bytes = std::uint64_t{header.Width} * header.Height * perPixel;
    return static_cast<int>((bytes + (1U << 20U) - 1) >> 20U) + 1;
}

} // namespace

PngPixelChunks pngPixelChunksOf(std::span<const std::uint8_t> image) {
    if (image.size() < kPngSignature.size() ||
        !std::equal(kPngSignature.begin(), kPngSignature.end(), image.begin())) {
        failInvalidIcon();
    }
    PngPixelChunks kept;
    kept.bytes.assign(kPngSignature.begin(), kPngSignature.end());
    std::size_t at = kPngSignature.size();
    bool first = true;
    while (at < image.size()) {
        if (image.size() - at < kChunkFrame) {
            failInvalidIcon();
        }
        const std::uint8_t *chunk = image.data() + at;
        const std::uint32_t length = bigEndian32(chunk); // bytes of data after the type
        const std::uint8_t *type = chunk + 4;
        if (length > kLargestChunk || length > image.size() - at - kChunkFrame) {
            failInvalidIcon();
        }
        if (first) {
            if (!isType(type, "IHDR") || length != kHeaderLength) {
                failInvalidIcon();
            }
            kept.header.Width = bigEndian32(chunk + 8);   // width
            kept.header.Height = bigEndian32(chunk + 12); // height
            kept.header.bitDepth = chunk[16];             // bits per sample or palette index
            first = false;
        }
        const std::size_t whole = kChunkFrame + length;
        if (isCritical(type) || isType(type, "tRNS")) {
            kept.bytes.insert(kept.bytes.end(), chunk, chunk + whole);
        }
        at += whole;
        if (isType(type, "IEND")) {
            break;
        }
    }
    if (first) {
        failInvalidIcon();
    }
    return kept;
}

QImage decodeIconPng(std::span<const std::uint8_t> image) {
    const PngPixelChunks png = pngPixelChunksOf(image);
    if (png.header.Width == 0 || png.header.Height == 0 ||
        png.header.Width > static_cast<std::uint32_t>(kMaxIconImageSide) ||
        png.header.Height > static_cast<std::uint32_t>(kMaxIconImageSide)) {
        failInvalidIcon();
    }
    QBuffer buffer;
    buffer.setData(QByteArray::fromRawData(reinterpret_cast<const char *>(png.bytes.data()),
                                           static_cast<qsizetype>(png.bytes.size())));
    if (!buffer.open(QIODevice::ReadOnly)) {
        failInvalidIcon();
    }
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false); // PNG or nothing: no other reader sees these bytes
    const AllocationLimit limit(allocationMegabytes(png.header));
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull()) {
        failInvalidIcon();
    }
    return decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
