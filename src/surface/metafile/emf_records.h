#pragma once

// Playing one record of an enhanced metafile, for the record walk of
// emf_reader; its families of records are played in emf_records.cpp and
// emf_text_bitmaps.cpp.

#include "surface/metafile/metafile_bytes.h"

#include <QPointF>

#include <cstdint>

namespace metafile {

class MetafilePlayer;

// Decodes the record (its type and size fields included) and has the player
// act on it; a record shorter than its fixed part reads 0 past its end, and
// a record this player does not draw is passed over.
void playEmfRecord(std::uint32_t type, ByteReader record, MetafilePlayer &player);

// The families of records played in emf_text_bitmaps.cpp: the text records,
// and the bit-block transfers and bitmaps.
void playTextRecord(std::uint32_t type, ByteReader record, MetafilePlayer &player);
void playBitmapRecord(std::uint32_t type, ByteReader record, MetafilePlayer &player);

// A POINTL: 32-bit x, y.
inline QPointF pointAt(ByteReader record, std::size_t offset) {
    return {static_cast<double>(record.i32At(offset)), static_cast<double>(record.i32At(offset + 4))};
}

} // namespace metafile
