#pragma once

// Windows metafiles behind the 22-byte placeable header: checking the header
// and the record structure, and playing the records through a MetafilePlayer.

#include "surface/metafile/metafile_bytes.h"

#include <cstdint>

namespace metafile {

class MetafilePlayer;

struct WmfHeader {
    // The bounding box in the metafile's logical units, and how many of them
    // make an inch (0 in the file is read as 96).
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t right = 0;
    std::int16_t bottom = 0;
    std::uint16_t unitsPerInch = 96;
    std::uint16_t objects = 0; // size of the object table
};

inline constexpr std::size_t kPlaceableHeaderSize = 22;
inline constexpr std::size_t kWmfHeaderSize = 18;

// Reads the placeable header and checks it (key and checksum), the metafile
// header, and that every record lies inside the file, up to an end-of-file
// record. Fails with EInvalidGraphic "Metafile is not valid" at the first
// thing wrong.
[[nodiscard]] WmfHeader readWmf(ByteReader bytes);

// Plays the records after the headers; `bytes` must have passed ReadWmf.
void playWmf(ByteReader bytes, MetafilePlayer &player);

} // namespace metafile
