#include "surface/icon/icon_directory.h"

#include "rtl/exceptions.h"
#include "surface/dib/dib_format.h"
#include "surface/dib/little_endian.h"
#include "surface/icon/icon_format.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

constexpr std::size_t kHeaderSize = kIconDirSize;
constexpr std::size_t kEntrySize = kIconDirEntrySize;

[[noreturn]] void failRead() { throw EReadError(); }

// The depth a PNG's IHDR chunk records: bit depth times the samples of its
// colour type. IHDR is the first chunk, so its fields sit at fixed offsets.
unsigned pngDepth(std::span<const std::uint8_t> image) {
    constexpr std::size_t kBitDepthAt = 24;
    constexpr std::size_t kColourTypeAt = 25;
    if (image.size() <= kColourTypeAt) {
        return 0;
    }
    unsigned samples = 0;
    switch (image[kColourTypeAt]) {
    case 0: // grey
    case 3: // palette
        samples = 1;
        break;
    case 2: // RGB
        samples = 3;
        break;
    case 4: // grey and alpha
        samples = 2;
        break;
    case 6: // RGBA
        samples = 4;
        break;
    default:
        return 0;
    }
    return image[kBitDepthAt] * samples;
}

unsigned depthFromColourCount(std::uint8_t colourCount) {
    if (colourCount == 0) {
        return 0;
    }
    unsigned bits = 0;
    while ((1U << bits) < colourCount) {
        ++bits;
    }
    return bits;
}

} // namespace

std::uint16_t iconFileType(std::span<const std::uint8_t> file) {
    return ByteReader(file, failRead).u16At(kIdTypeAt);
}

std::vector<IconDirEntry> readIconDirectory(std::span<const std::uint8_t> file) {
    std::vector<IconDirEntry> entries;
    if (file.size() < kHeaderSize) {
        return entries;
    }
    const ByteReader bytes(file, failRead);
    const std::size_t recorded = bytes.u16At(kIdCountAt);
    const std::size_t present = (file.size() - kHeaderSize) / kEntrySize;
    const std::size_t count = recorded < present ? recorded : present;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kHeaderSize + i * kEntrySize;
        IconDirEntry entry;
        entry.Width = file[at] == 0 ? 256 : file[at];          // width; 0 means 256
        entry.Height = file[at + 1] == 0 ? 256 : file[at + 1]; // height; 0 means 256
        entry.colourCount = file[at + 2];                      // colours in the palette
        // at + 3: reserved; at + 4: planes
        entry.bitCount = bytes.u16At(at + kWBitCountAt);        // bits per pixel
        entry.bytesInRes = bytes.u32At(at + kDwBytesInResAt);   // length of the image data
        entry.imageOffset = bytes.u32At(at + kDwImageOffsetAt); // where the image data begin
        entries.push_back(entry);
    }
    return entries;
}

std::uint64_t iconFileExtent(std::span<const std::uint8_t> head) {
    if (head.size() < kHeaderSize || iconFileType(head) != kIdTypeIcon) {
        return kHeaderSize;
    }
    const std::uint64_t directoryEnd =
        kHeaderSize + kEntrySize * std::uint64_t{ByteReader(head, failRead).u16At(kIdCountAt)};
    if (head.size() < directoryEnd) {
        return directoryEnd;
    }
    std::uint64_t extent = directoryEnd;
    for (const IconDirEntry &entry : readIconDirectory(head)) {
        extent = std::max(extent, std::uint64_t{entry.imageOffset} + entry.bytesInRes);
    }
    return extent;
}

std::span<const std::uint8_t> iconImageBytes(std::span<const std::uint8_t> file, const IconDirEntry &entry) {
    if (entry.imageOffset >= file.size()) {
        return {};
    }
    const std::size_t available = file.size() - entry.imageOffset;
    const std::size_t length = entry.bytesInRes < available ? entry.bytesInRes : available;
    return file.subspan(entry.imageOffset, length);
}

bool isPngCoded(std::span<const std::uint8_t> image) {
    if (image.size() < kPngSignature.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kPngSignature.size(); ++i) {
        if (image[i] != kPngSignature[i]) {
            return false;
        }
    }
    return true;
}

unsigned iconEntryDepth(std::span<const std::uint8_t> file, const IconDirEntry &entry) {
    if (entry.bitCount != 0) {
        return entry.bitCount;
    }
    const std::span<const std::uint8_t> image = iconImageBytes(file, entry);
    if (isPngCoded(image)) {
        if (const unsigned depth = pngDepth(image); depth != 0) {
            return depth;
        }
    } else if (image.size() >= kBiBitCountAt + 2) {
        if (const unsigned depth = ByteReader(image, failRead).u16At(kBiBitCountAt); depth != 0) {
            return depth;
        }
    }
    return depthFromColourCount(entry.colourCount);
}

std::optional<std::size_t> chooseIconImage(std::span<const std::uint8_t> file,
                                           const std::vector<IconDirEntry> &entries) {
    std::optional<std::size_t> best;
    int bestDistance = 0;
    unsigned bestDepth = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int distance =
            std::abs(entries[i].Width - kIconTargetSide) + std::abs(entries[i].Height - kIconTargetSide);
        const unsigned depth = iconEntryDepth(file, entries[i]);
        if (!best || distance < bestDistance || (distance == bestDistance && depth > bestDepth)) {
            best = i;
            bestDistance = distance;
            bestDepth = depth;
        }
    }
    return best;
}
