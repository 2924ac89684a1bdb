#pragma once

// Enhanced metafiles: recognising the format, checking the record structure,
// and playing the records through a MetafilePlayer.

#include "surface/metafile/metafile_bytes.h"

#include <QRectF>

#include <cstdint>

namespace metafile {

class MetafilePlayer;
struct Playback;

struct EmfHeader {
    // Picture frame, in 0.01 mm.
    std::int32_t frameLeft = 0;
    std::int32_t frameTop = 0;
    std::int32_t frameRight = 0;
    std::int32_t frameBottom = 0;
    // The reference device: its size in pixels and in millimetres.
    std::int32_t devicePixelsX = 0;
    std::int32_t devicePixelsY = 0;
    std::int32_t deviceMillimetresX = 0;
    std::int32_t deviceMillimetresY = 0;
    std::uint16_t handles = 0;
    std::uint32_t totalBytes = 0;
};

// True when the bytes announce an enhanced metafile: more than 100 bytes, the
// header record type 1 first and the " EMF" signature at byte offset 40.
[[nodiscard]] bool looksLikeEmf(ByteReader bytes);

// The fields of the header record, read from the file's first bytes.
[[nodiscard]] EmfHeader emfHeaderFields(ByteReader bytes);
// Fails with EInvalidGraphic "Metafile is not valid" when the fields of the
// header's fixed part do not make a playable picture: no object table, a
// reference device without size, a frame too large for 32 bits.
void checkEmfHeaderFields(const EmfHeader &header);

// Reads the header and checks it and that the records tile the file up to
// its total size, each of a sane size, ending with the end-of-file record.
// Fails with EReadError when the file is shorter than its header says, and
// with EInvalidGraphic "Metafile is not valid" at the first thing wrong.
[[nodiscard]] EmfHeader readEmf(ByteReader bytes);

// Plays every record after the header; `bytes` must have passed readEmf.
void playEmf(ByteReader bytes, MetafilePlayer &player);

// Where the records' device lands when the frame fills `dest`.
[[nodiscard]] Playback emfPlayback(const EmfHeader &header, const QRectF &dest);
} // namespace metafile
