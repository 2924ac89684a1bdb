#pragma once

// Windows metafiles behind the 22-byte placeable header: checking the header
// and the record structure, and playing the records through a MetafilePlayer.

#include "surface/metafile/metafile_bytes.h"

#include <QRectF>

#include <cstdint>

namespace metafile {

class MetafilePlayer;
struct Playback;

struct WmfHeader {
    // The bounding box in the metafile's logical units, and how many of them
    // make an inch (0 in the file is read as 96).
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t right = 0;
    std::int16_t bottom = 0;
    std::uint16_t unitsPerInch = 96;
    std::uint16_t objects = 0; // size of the object table
    // The file's bytes that make the metafile: both headers and the records
    // up to the end of the end-of-file record.
    std::uint64_t fileBytes = 0;
};

inline constexpr std::size_t kPlaceableHeaderSize = 22;
inline constexpr std::size_t kWmfHeaderSize = 18;

// Whether the file's first bytes hold a placeable header (key and checksum)
// and a metafile header of either type.
[[nodiscard]] bool wmfHeadersValid(ByteReader bytes);

// How far the records of a Windows metafile reach, judged from the file's
// first bytes `head`.
struct WmfReach {
    // `complete`: the end of the end-of-file record, or head's size when the
    // headers or a record are wrong (readWmf refuses those bytes). Else the
    // least the walk needs to go on.
    std::uint64_t end = 0;
    bool complete = false;
    std::uint64_t claimed = 0; // the end the metafile header's size field gives
};
[[nodiscard]] WmfReach wmfReach(ByteReader head);

// Reads the placeable header and checks it (key and checksum), the metafile
// header, and that every record lies inside the file, up to an end-of-file
// record. Fails with EInvalidGraphic "Metafile is not valid" at the first
// thing wrong.
[[nodiscard]] WmfHeader readWmf(ByteReader bytes);

// Plays the records after the headers; `bytes` must have passed readWmf.
void playWmf(ByteReader bytes, MetafilePlayer &player);

// Where the records' device lands when the bounding box fills `dest`.
[[nodiscard]] Playback wmfPlayback(const WmfHeader &header, const QRectF &dest);
} // namespace metafile
