#pragma once

// The directory of a Windows icon file and the choice of the one image that is
// shown. Pure C++; every read is checked against the file's length.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One 16-byte directory entry, sizes already widened (0 in the file means 256).
struct IconDirEntry {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::uint8_t colourCount = 0; // 0: 256 colours or more
    std::uint16_t bitCount = 0;   // 0: not recorded
    std::uint32_t bytesInRes = 0;
    std::uint32_t imageOffset = 0;
};

inline constexpr std::int32_t kIconTargetSide = 32;

// The 16-bit value at offset 2 of the 6-byte header: 1 for an icon, 0 for a
// file that shows the default application icon. The file must hold 6 bytes.
[[nodiscard]] std::uint16_t iconFileType(std::span<const std::uint8_t> file);

// The entries of the directory that lie wholly inside the file, in file order.
[[nodiscard]] std::vector<IconDirEntry> readIconDirectory(std::span<const std::uint8_t> file);

// How much of an icon file can matter, judged from its first bytes `head`:
// the header alone for a file of a type other than 1, else the directory and
// the farthest end of an image it names. More than head holds while head
// does not yet reach the end of the directory.
[[nodiscard]] std::uint64_t iconFileExtent(std::span<const std::uint8_t> head);

// The bytes of an entry's image: from its offset, BytesInRes long, cut at the
// end of the file; empty when the offset lies at or beyond the end.
[[nodiscard]] std::span<const std::uint8_t> iconImageBytes(std::span<const std::uint8_t> file,
                                                           const IconDirEntry &entry);

// Bits per pixel of an entry: the directory's own count when it records one,
// else the count in the image's header (BMP-coded or PNG), else what the
// colour count implies; 0 when nothing tells.
[[nodiscard]] unsigned iconEntryDepth(std::span<const std::uint8_t> file, const IconDirEntry &entry);

// The index of the image to show: the smallest |width - 32| + |height - 32|
// by the directory's sizes, then the most bits per pixel, then the earliest
// entry. Nothing when the directory has no complete entry.
[[nodiscard]] std::optional<std::size_t> chooseIconImage(std::span<const std::uint8_t> file,
                                                         const std::vector<IconDirEntry> &entries);

// PNG-coded images start with the PNG file signature.
[[nodiscard]] bool isPngCoded(std::span<const std::uint8_t> image);
