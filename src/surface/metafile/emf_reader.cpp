#include "surface/metafile/emf_reader.h"

#include "rtl/exceptions.h"
#include "surface/metafile/emf_format.h"
#include "surface/metafile/emf_records.h"
#include "surface/metafile/gdi_constants.h"
#include "surface/metafile/metafile_dib.h"
#include "surface/metafile/metafile_player.h"

#include <QImage>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace metafile {

namespace {

constexpr std::size_t kMinHeaderSize = 88; // the header without its extensions

bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

// Hands each record after the header to `visit(type, record)`, up to the
// end-of-file record or until `visit` returns false. The records tile the
// file: each at least its type and size, a multiple of 4 bytes, inside the
// file, none a second header; the end-of-file record closes the file. A file
// that is not so fails at its first wrong record.
template <typename Visit> void walkRecords(ByteReader file, Visit &&visit) {
    std::size_t offset = file.u32At(4);
    while (offset < file.size()) {
        const std::uint32_t type = file.u32At(offset);
        const std::uint32_t size = file.u32At(offset + 4);
        if (size < 8 || size % 4 != 0 || !file.hasAt(offset, size) || type == EMR_HEADER) {
            failInvalidMetafile();
        }
        if (type == EMR_EOF) {
            if (offset + size != file.size()) {
                failInvalidMetafile();
            }
            return;
        }
        if (!visit(type, file.partAt(offset, size))) {
            return;
        }
        offset += size;
    }
    failInvalidMetafile();
}

} // namespace

bool looksLikeEmf(ByteReader bytes) {
    return bytes.size() > 100 && bytes.u32At(0) == EMR_HEADER && bytes.u32At(40) == ENHMETA_SIGNATURE;
}

EmfHeader emfHeaderFields(ByteReader bytes) {
    EmfHeader header;
    header.frameLeft = bytes.i32At(24);
    header.frameTop = bytes.i32At(28);
    header.frameRight = bytes.i32At(32);
    header.frameBottom = bytes.i32At(36);
    header.totalBytes = bytes.u32At(48);
    header.handles = bytes.u16At(56);
    header.devicePixelsX = bytes.i32At(72);
    header.devicePixelsY = bytes.i32At(76);
    header.deviceMillimetresX = bytes.i32At(80);
    header.deviceMillimetresY = bytes.i32At(84);
    return header;
}

void checkEmfHeaderFields(const EmfHeader &header) {
    if (header.handles == 0 || header.devicePixelsX <= 0 || header.devicePixelsY <= 0 ||
        header.deviceMillimetresX <= 0 || header.deviceMillimetresY <= 0) {
        failInvalidMetafile();
    }
    if (!fitsInt32(static_cast<std::int64_t>(header.frameRight) - header.frameLeft) ||
        !fitsInt32(static_cast<std::int64_t>(header.frameBottom) - header.frameTop)) {
        failInvalidMetafile();
    }
}

EmfHeader readEmf(ByteReader bytes) {
    const EmfHeader header = emfHeaderFields(bytes);
    if (header.totalBytes > bytes.size()) {
        throw EReadError();
    }
    const ByteReader file = bytes.partAt(0, header.totalBytes);
    const std::uint32_t headerSize = file.u32At(4);
    if (headerSize < kMinHeaderSize || headerSize % 4 != 0 || !file.hasAt(0, headerSize)) {
        failInvalidMetafile();
    }
    // The description (nDescription UTF-16 characters at offDescription) lies
    // inside the header record.
    const std::uint32_t descriptionChars = file.u32At(60);
    const std::uint32_t descriptionOffset = file.u32At(64);
    if (descriptionChars != 0 &&
        (descriptionChars > headerSize / 2 ||
         !file.partAt(0, headerSize).hasAt(descriptionOffset, 2ULL * descriptionChars))) {
        failInvalidMetafile();
    }
    checkEmfHeaderFields(header);
    walkRecords(file, [](std::uint32_t /*type*/, ByteReader /*record*/) { return true; });
    return header;
}

void playEmf(ByteReader bytes, MetafilePlayer &player) {
    walkRecords(bytes, [&player](std::uint32_t type, ByteReader record) {
        if (!player.spend(1 + record.size() / 16)) {
            return false;
        }
        playEmfRecord(type, record, player);
        return true;
    });
}

Playback emfPlayback(const EmfHeader &header, const QRectF &dest) {
    Playback playback;
    playback.pixelsPerMmX = static_cast<double>(header.devicePixelsX) / header.deviceMillimetresX;
    playback.pixelsPerMmY = static_cast<double>(header.devicePixelsY) / header.deviceMillimetresY;
    // The frame, in reference-device pixels, fills the destination.
    const double left = header.frameLeft / 100.0 * playback.pixelsPerMmX;
    const double top = header.frameTop / 100.0 * playback.pixelsPerMmY;
    const double width =
        (static_cast<double>(header.frameRight) - header.frameLeft) / 100.0 * playback.pixelsPerMmX;
    const double height =
        (static_cast<double>(header.frameBottom) - header.frameTop) / 100.0 * playback.pixelsPerMmY;
    const double sx = width == 0 ? 0 : dest.width() / width;
    const double sy = height == 0 ? 0 : dest.height() / height;
    playback.deviceToDest = QTransform(sx, 0, 0, sy, dest.left() - left * sx, dest.top() - top * sy);
    playback.dest = dest;
    return playback;
}

} // namespace metafile
