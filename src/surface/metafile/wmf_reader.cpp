#include "surface/metafile/wmf_reader.h"

#include "surface/metafile/gdi_constants.h"
#include "surface/metafile/metafile_dib.h"
#include "surface/metafile/metafile_player.h"
#include "surface/metafile/wmf_format.h"

#include <QImage>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <vector>

namespace metafile {

namespace {

// Hands each record after the metafile header to `visit(function, record)`,
// up to the end-of-file record or until `visit` returns false. Each record is
// its size in 16-bit words (at least its size and function fields), then its
// function, and lies inside the file; anything after the end-of-file record
// is padding, which old tools added to whole blocks. A file that is not so
// fails at its first wrong record.
// Returns where the end-of-file record ends (where the walk stopped, when
// `visit` stopped it).
template <typename Visit> std::size_t walkRecords(ByteReader wmf, Visit &&visit) {
    std::size_t offset = kWmfHeaderSize;
    while (wmf.hasAt(offset, 6)) {
        const std::uint64_t size = 2ULL * wmf.u32At(offset);
        const std::uint16_t function = wmf.u16At(offset + 4);
        if (size < 6 || !wmf.hasAt(offset, size)) {
            failInvalidMetafile();
        }
        if (function == META_EOF) {
            return offset + size;
        }
        if (!visit(function, wmf.partAt(offset, size))) {
            return offset;
        }
        offset += size;
    }
    failInvalidMetafile();
}

QPointF pointYx(ByteReader params, std::size_t offset) {
    return {static_cast<double>(params.i16At(offset + 2)), static_cast<double>(params.i16At(offset))};
}

// A Region object: header (next in chain, type, object count, size, scan
// count, largest scan, bounding box), then scans of (count, top, bottom,
// count / 2 pairs of left and right, count again).
std::optional<QPainterPath> parseRegion(ByteReader object) {
    const std::uint16_t scans = object.u16At(10);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    std::size_t at = 22;
    for (std::uint16_t scan = 0; scan < scans; ++scan) {
        const std::uint16_t count = object.u16At(at);
        if (!object.hasAt(at, 6 + 2 * static_cast<std::size_t>(count) + 2)) {
            return std::nullopt;
        }
        const double top = object.i16At(at + 2);
        const double bottom = object.i16At(at + 4);
        for (std::size_t pair = 0; pair + 1 < count; pair += 2) {
            const double left = object.i16At(at + 6 + 2 * pair);
            const double right = object.i16At(at + 8 + 2 * pair);
            path.addRect(QRectF(QPointF(left, top), QPointF(right, bottom)).normalized());
        }
        at += 6 + 2 * static_cast<std::size_t>(count) + 2;
    }
    return path;
}

// META_CREATEFONTINDIRECT: height, width, escapement, orientation, weight,
// italic, underline, strike-out, charset, 4 more bytes, up to 32 face bytes.
LogFont parseFont(ByteReader params) {
    LogFont font;
    font.height = params.i16At(0);
    font.width = params.i16At(2);
    font.escapement = params.i16At(4);
    font.weight = params.i16At(8);
    font.italic = params.u8At(10) != 0;
    font.underline = params.u8At(11) != 0;
    font.strikeOut = params.u8At(12) != 0;
    font.charSet = params.u8At(13);
    font.pitchAndFamily = params.u8At(17);
    std::size_t length = 0;
    while (length < 32 && params.hasAt(18 + length, 1) && params.u8At(18 + length) != 0) {
        ++length;
    }
    font.face = decodeAnsi(params.partAt(18, length), font.charSet);
    return font;
}

void textOut(ByteReader params, MetafilePlayer &player) {
    const std::uint16_t length = params.u16At(0);
    const std::size_t padded = (length + 1U) & ~1U;
    if (!params.hasAt(2, padded + 4)) {
        return;
    }
    const QString text = decodeAnsi(params.partAt(2, length), player.fontCharSet());
    player.textOut(pointYx(params, 2 + padded), text, 0, std::nullopt, {});
}

void extTextOut(ByteReader params, MetafilePlayer &player) {
    // Y, X, string length, options, the rectangle when opaque or clipped, the
    // string padded to a word, then optional advances.
    const QPointF reference = pointYx(params, 0);
    const std::uint16_t length = params.u16At(4);
    const std::uint16_t options = params.u16At(6);
    std::size_t at = 8;
    std::optional<QRectF> rectangle;
    if ((options & (ETO_OPAQUE | ETO_CLIPPED)) != 0) {
        rectangle =
            QRectF(QPointF(params.i16At(8), params.i16At(10)), QPointF(params.i16At(12), params.i16At(14)));
        at += 8;
    }
    if (!params.hasAt(at, length)) {
        return;
    }
    const QString text = decodeAnsi(params.partAt(at, length), player.fontCharSet());
    at += (length + 1U) & ~1U;
    std::vector<double> advances;
    if (params.hasAt(at, 2 * static_cast<std::size_t>(length)) && length > 0) {
        for (std::size_t i = 0; i < length; ++i) {
            advances.push_back(params.i16At(at + 2 * i));
        }
    }
    player.textOut(reference, text, options, rectangle, advances);
}

// Modes, colours, the current position and the saved states.
void playStateRecord(std::uint16_t function, ByteReader params, bool /*hasBitmap*/, MetafilePlayer &player) {
    switch (function) {
    case META_SAVEDC:
        player.saveDc();
        break;
    case META_RESTOREDC:
        player.restoreDc(params.i16At(0));
        break;
    case META_SETBKMODE:
        player.setBkMode(params.u16At(0));
        break;
    case META_SETROP2:
        player.setRop2(params.u16At(0));
        break;
    case META_SETPOLYFILLMODE:
        player.setPolyFillMode(params.u16At(0));
        break;
    case META_SETTEXTALIGN:
        player.setTextAlign(params.u16At(0));
        break;
    case META_SETBKCOLOR:
        player.setBkColour(params.u32At(0));
        break;
    case META_SETTEXTCOLOR:
        player.setTextColour(params.u32At(0));
        break;
    case META_MOVETO:
        player.MoveTo(pointYx(params, 0));
        break;
    default:
        break;
    }
}

// The coordinate mapping: mapping mode, window and viewport.
void playMappingRecord(std::uint16_t function, ByteReader params, bool /*hasBitmap*/,
                       MetafilePlayer &player) {
    switch (function) {
    case META_SETMAPMODE:
        player.setMapMode(params.i16At(0));
        break;
    case META_SETWINDOWORG:
        player.setWindowOrg(params.i16At(2), params.i16At(0));
        break;
    case META_SETWINDOWEXT:
        player.setWindowExt(params.i16At(2), params.i16At(0));
        break;
    case META_SETVIEWPORTORG:
        player.setViewportOrg(params.i16At(2), params.i16At(0));
        break;
    case META_SETVIEWPORTEXT:
        player.setViewportExt(params.i16At(2), params.i16At(0));
        break;
    case META_OFFSETWINDOWORG:
        player.offsetWindowOrg(params.i16At(2), params.i16At(0));
        break;
    case META_OFFSETVIEWPORTORG:
        player.offsetViewportOrg(params.i16At(2), params.i16At(0));
        break;
    case META_SCALEWINDOWEXT:
        // yDenom, yNum, xDenom, xNum
        player.scaleWindowExt(params.i16At(6), params.i16At(4), params.i16At(2), params.i16At(0));
        break;
    case META_SCALEVIEWPORTEXT:
        player.scaleViewportExt(params.i16At(6), params.i16At(4), params.i16At(2), params.i16At(0));
        break;
    default:
        break;
    }
}

// Shapes: lines, boxes, arcs, pixels and polygons.
void playShapeRecord(std::uint16_t function, ByteReader params, bool /*hasBitmap*/, MetafilePlayer &player) {
    switch (function) {
    case META_LINETO:
        player.LineTo(pointYx(params, 0));
        break;
    case META_ELLIPSE:
        player.ellipse(params.i16At(6), params.i16At(4), params.i16At(2), params.i16At(0));
        break;
    case META_RECTANGLE:
        player.rectangle(params.i16At(6), params.i16At(4), params.i16At(2), params.i16At(0));
        break;
    case META_ROUNDRECT:
        // height, width, bottom, right, top, left
        player.roundRect(params.i16At(10), params.i16At(8), params.i16At(6), params.i16At(4), params.i16At(2),
                         params.i16At(0));
        break;
    case META_ARC:
    case META_PIE:
    case META_CHORD: {
        // yEnd, xEnd, yStart, xStart, bottom, right, top, left
        const ArcKind kind = function == META_ARC   ? ArcKind::Arc
                             : function == META_PIE ? ArcKind::Pie
                                                    : ArcKind::Chord;
        player.arcShape(kind, params.i16At(14), params.i16At(12), params.i16At(10), params.i16At(8),
                        pointYx(params, 4), pointYx(params, 0));
        break;
    }
    case META_SETPIXEL:
        player.setPixel(pointYx(params, 4), params.u32At(0));
        break;
    case META_POLYGON:
    case META_POLYLINE: {
        const PointList points(params, 2, params.u16At(0), true);
        if (function == META_POLYGON) {
            player.polygon(points);
        } else {
            player.polyline(points);
        }
        break;
    }
    case META_POLYPOLYGON: {
        const std::uint16_t polygons = params.u16At(0);
        std::vector<std::uint32_t> counts;
        std::size_t total = 0;
        for (std::size_t i = 0; i < polygons && params.hasAt(2 + 2 * i, 2); ++i) {
            counts.push_back(params.u16At(2 + 2 * i));
            total += counts.back();
        }
        player.polyPoly(PointList(params, 2 + 2 * static_cast<std::size_t>(polygons), total, true), counts,
                        true);
        break;
    }
    default:
        break;
    }
}

// Objects: made, selected, deleted.
void playObjectRecord(std::uint16_t function, ByteReader params, bool /*hasBitmap*/, MetafilePlayer &player) {
    switch (function) {
    case META_CREATEPENINDIRECT:
        // style, width (x, y), colour
        player.addObject(
            LogPen{params.u16At(0), static_cast<double>(params.i16At(2)), params.u32At(6), false, {}});
        break;
    case META_CREATEBRUSHINDIRECT:
        // style, colour, hatch
        player.addObject(LogBrush{params.u16At(0), params.u32At(2), params.u16At(6), {}});
        break;
    case META_DIBCREATEPATTERNBRUSH: {
        // style, colour usage, then the packed bitmap
        LogBrush brush;
        brush.style = BS_DIBPATTERN;
        const ByteReader packed = params.from(4);
        brush.pattern = player.pattern(packed, packedDibBits(packed, params.u16At(2) == DIB_PAL_COLORS),
                                       params.u16At(2) == DIB_PAL_COLORS);
        player.addObject(brush);
        break;
    }
    case META_CREATEPATTERNBRUSH:
        // An old device-dependent pattern: the slot is taken, the brush draws nothing.
        player.addObject(LogBrush{BS_NULL, 0, 0, {}});
        break;
    case META_CREATEFONTINDIRECT:
        player.addObject(parseFont(params));
        break;
    case META_CREATEPALETTE: {
        // start (0x300), entry count, entries of red, green, blue, flags
        LogPalette palette;
        const std::uint16_t entries = params.u16At(2);
        for (std::size_t i = 0; i < entries && params.hasAt(4 + 4 * i, 4); ++i) {
            palette.entries.push_back(
                qRgb(params.u8At(4 + 4 * i), params.u8At(5 + 4 * i), params.u8At(6 + 4 * i)));
        }
        player.addObject(palette);
        break;
    }
    case META_CREATEREGION:
        if (const std::optional<QPainterPath> region = parseRegion(params)) {
            player.addObject(LogRegion{*region});
        } else {
            player.addObject(LogRegion{});
        }
        break;
    case META_SELECTOBJECT:
        player.selectObject(params.u16At(0));
        break;
    case META_SELECTPALETTE:
        player.selectPalette(params.u16At(0));
        break;
    case META_DELETEOBJECT:
        player.deleteObject(params.u16At(0));
        break;
    default:
        break;
    }
}

// The clip: rectangles and regions.
void playClipRecord(std::uint16_t function, ByteReader params, bool /*hasBitmap*/, MetafilePlayer &player) {
    switch (function) {
    case META_OFFSETCLIPRGN:
        player.offsetClip(params.i16At(2), params.i16At(0));
        break;
    case META_EXCLUDECLIPRECT:
    case META_INTERSECTCLIPRECT: {
        // bottom, right, top, left
        const double bottom = params.i16At(0);
        const double right = params.i16At(2);
        const double top = params.i16At(4);
        const double left = params.i16At(6);
        if (function == META_EXCLUDECLIPRECT) {
            player.excludeClipRect(left, top, right, bottom);
        } else {
            player.intersectClipRect(left, top, right, bottom);
        }
        break;
    }
    case META_SELECTCLIPREGION: {
        const GdiObject *object = player.objectAt(params.u16At(0));
        const auto *region = object != nullptr ? std::get_if<LogRegion>(object) : nullptr;
        player.selectLogicalClipRegion(region != nullptr ? std::optional<QPainterPath>(region->path)
                                                         : std::nullopt);
        break;
    }
    default:
        break;
    }
}

// Regions filled, painted, inverted or framed.
void playRegionRecord(std::uint16_t function, ByteReader params, bool /*hasBitmap*/, MetafilePlayer &player) {
    switch (function) {
    case META_FILLREGION:
    case META_PAINTREGION:
    case META_INVERTREGION:
    case META_FRAMEREGION: {
        // FillRegion: region, brush; FrameRegion: region, brush, height, width.
        const GdiObject *object = player.objectAt(params.u16At(0));
        const auto *region = object != nullptr ? std::get_if<LogRegion>(object) : nullptr;
        if (region == nullptr) {
            break;
        }
        const GdiObject *brushObject = player.objectAt(params.u16At(2));
        const auto *brush = brushObject != nullptr ? std::get_if<LogBrush>(brushObject) : nullptr;
        if (function == META_PAINTREGION) {
            player.fillRegion(region->path, nullptr);
        } else if (function == META_INVERTREGION) {
            player.invertRegion(region->path);
        } else if (brush != nullptr && function == META_FILLREGION) {
            player.fillRegion(region->path, brush);
        } else if (brush != nullptr) {
            player.frameRegion(region->path, brush, params.i16At(6), params.i16At(4));
        }
        break;
    }
    default:
        break;
    }
}

// Text.
void playTextRecord(std::uint16_t function, ByteReader params, bool /*hasBitmap*/, MetafilePlayer &player) {
    switch (function) {
    case META_TEXTOUT:
        textOut(params, player);
        break;
    case META_EXTTEXTOUT:
        extTextOut(params, player);
        break;
    default:
        break;
    }
}

// Bit-block transfers and bitmaps.
void playBitmapRecord(std::uint16_t function, ByteReader params, bool hasBitmap, MetafilePlayer &player) {
    switch (function) {
    case META_PATBLT:
        // rop, height, width, y, x
        player.stretchBlt(params.i16At(10), params.i16At(8), params.i16At(6), params.i16At(4), QImage(),
                          QRectF(), params.u32At(0));
        break;
    case META_DIBBITBLT: {
        // rop, ySrc, xSrc, [reserved when no bitmap], height, width, yDest, xDest, bitmap
        const std::uint32_t rop = params.u32At(0);
        if (!hasBitmap) {
            player.stretchBlt(params.i16At(14), params.i16At(12), params.i16At(10), params.i16At(8), QImage(),
                              QRectF(), rop);
            break;
        }
        const QImage image = player.decodePackedBitmap(params.from(16), false);
        const double width = params.i16At(10);
        const double height = params.i16At(8);
        player.stretchBlt(params.i16At(14), params.i16At(12), width, height, image,
                          QRectF(params.i16At(6), params.i16At(4), width, height), rop);
        break;
    }
    case META_DIBSTRETCHBLT: {
        // rop, srcHeight, srcWidth, ySrc, xSrc, [reserved], destHeight, destWidth, yDest, xDest, bitmap
        const std::uint32_t rop = params.u32At(0);
        if (!hasBitmap) {
            player.stretchBlt(params.i16At(18), params.i16At(16), params.i16At(14), params.i16At(12),
                              QImage(), QRectF(), rop);
            break;
        }
        const QImage image = player.decodePackedBitmap(params.from(20), false);
        const QRectF source(params.i16At(10), params.i16At(8), params.i16At(6), params.i16At(4));
        player.stretchBlt(params.i16At(18), params.i16At(16), params.i16At(14), params.i16At(12), image,
                          source, rop);
        break;
    }
    case META_STRETCHDIB: {
        // rop, usage, srcHeight, srcWidth, ySrc, xSrc, destHeight, destWidth, yDest, xDest, bitmap
        const QImage image = player.decodePackedBitmap(params.from(22), params.u16At(4) == DIB_PAL_COLORS);
        if (image.isNull()) {
            break;
        }
        const QRectF source = dibSourceRect(params.from(22), image.height(), params.i16At(12),
                                            params.i16At(10), params.i16At(8), params.i16At(6));
        player.stretchBlt(params.i16At(20), params.i16At(18), params.i16At(16), params.i16At(14), image,
                          source, params.u32At(0));
        break;
    }
    case META_SETDIBTODEV: {
        // usage, scan count, start scan, yDib, xDib, height, width, yDest, xDest, bitmap
        const QImage image = player.decodePackedBitmap(params.from(18), params.u16At(0) == DIB_PAL_COLORS);
        if (image.isNull()) {
            break;
        }
        const QRectF source = dibSourceRect(params.from(18), image.height(), params.i16At(8), params.i16At(6),
                                            params.i16At(12), params.i16At(10), params.u16At(4));
        player.stretchBlt(params.i16At(16), params.i16At(14), source.width(), source.height(), image, source,
                          SRCCOPY);
        break;
    }
    default:
        break;
    }
}

using PlayFamily = void (*)(std::uint16_t, ByteReader, bool, MetafilePlayer &);

struct RecordFamily {
    std::uint16_t type;
    PlayFamily play;
};

// The function that plays each record type, one per family of records.
constexpr auto kRecordFamilies = [] {
    auto table = std::to_array<RecordFamily>({
        {META_SAVEDC, playStateRecord},
        {META_RESTOREDC, playStateRecord},
        {META_SETBKMODE, playStateRecord},
        {META_SETMAPMODE, playMappingRecord},
        {META_SETROP2, playStateRecord},
        {META_SETPOLYFILLMODE, playStateRecord},
        {META_SETTEXTALIGN, playStateRecord},
        {META_SETBKCOLOR, playStateRecord},
        {META_SETTEXTCOLOR, playStateRecord},
        {META_SETWINDOWORG, playMappingRecord},
        {META_SETWINDOWEXT, playMappingRecord},
        {META_SETVIEWPORTORG, playMappingRecord},
        {META_SETVIEWPORTEXT, playMappingRecord},
        {META_OFFSETWINDOWORG, playMappingRecord},
        {META_OFFSETVIEWPORTORG, playMappingRecord},
        {META_SCALEWINDOWEXT, playMappingRecord},
        {META_SCALEVIEWPORTEXT, playMappingRecord},
        {META_MOVETO, playStateRecord},
        {META_LINETO, playShapeRecord},
        {META_OFFSETCLIPRGN, playClipRecord},
        {META_EXCLUDECLIPRECT, playClipRecord},
        {META_INTERSECTCLIPRECT, playClipRecord},
        {META_ELLIPSE, playShapeRecord},
        {META_RECTANGLE, playShapeRecord},
        {META_ROUNDRECT, playShapeRecord},
        {META_ARC, playShapeRecord},
        {META_PIE, playShapeRecord},
        {META_CHORD, playShapeRecord},
        {META_SETPIXEL, playShapeRecord},
        {META_POLYGON, playShapeRecord},
        {META_POLYLINE, playShapeRecord},
        {META_POLYPOLYGON, playShapeRecord},
        {META_CREATEPENINDIRECT, playObjectRecord},
        {META_CREATEBRUSHINDIRECT, playObjectRecord},
        {META_DIBCREATEPATTERNBRUSH, playObjectRecord},
        {META_CREATEPATTERNBRUSH, playObjectRecord},
        {META_CREATEFONTINDIRECT, playObjectRecord},
        {META_CREATEPALETTE, playObjectRecord},
        {META_CREATEREGION, playObjectRecord},
        {META_SELECTOBJECT, playObjectRecord},
        {META_SELECTPALETTE, playObjectRecord},
        {META_DELETEOBJECT, playObjectRecord},
        {META_SELECTCLIPREGION, playClipRecord},
        {META_FILLREGION, playRegionRecord},
        {META_PAINTREGION, playRegionRecord},
        {META_INVERTREGION, playRegionRecord},
        {META_FRAMEREGION, playRegionRecord},
        {META_TEXTOUT, playTextRecord},
        {META_EXTTEXTOUT, playTextRecord},
        {META_PATBLT, playBitmapRecord},
        {META_DIBBITBLT, playBitmapRecord},
        {META_DIBSTRETCHBLT, playBitmapRecord},
        {META_STRETCHDIB, playBitmapRecord},
        {META_SETDIBTODEV, playBitmapRecord},
    });
    std::sort(table.begin(), table.end(),
              [](const RecordFamily &a, const RecordFamily &b) { return a.type < b.type; });
    return table;
}();

// The family that plays the record's function; none for escapes, palette
// animation and records this player does not draw, which are passed over.
PlayFamily familyOf(std::uint16_t function) {
    const auto *found =
        std::lower_bound(kRecordFamilies.begin(), kRecordFamilies.end(), function,
                         [](const RecordFamily &entry, std::uint16_t t) { return entry.type < t; });
    return found != kRecordFamilies.end() && found->type == function ? found->play : nullptr;
}

} // namespace

bool wmfHeadersValid(ByteReader bytes) {
    if (bytes.size() < kPlaceableHeaderSize + kWmfHeaderSize || bytes.u32At(0) != kPlaceableKey) {
        return false;
    }
    std::uint16_t checksum = 0;
    for (std::size_t word = 0; word < 10; ++word) {
        checksum ^= bytes.u16At(2 * word);
    }
    if (checksum != bytes.u16At(20)) {
        return false;
    }
    // META_HEADER: type, header size in 16-bit words (9), version, total size
    // in words, number of objects, largest record, 0.
    const std::uint16_t type = bytes.u16At(kPlaceableHeaderSize);
    return (type == MEMORYMETAFILE || type == DISKMETAFILE) &&
           bytes.u16At(kPlaceableHeaderSize + 2) == kWmfHeaderSize / 2;
}

WmfReach wmfReach(ByteReader head) {
    if (!wmfHeadersValid(head)) {
        return {head.size(), true, head.size()};
    }
    const ByteReader wmf = head.from(kPlaceableHeaderSize);
    const std::uint64_t claimed = kPlaceableHeaderSize + 2 * std::uint64_t{wmf.u32At(6)};
    std::uint64_t offset = kWmfHeaderSize;
    while (wmf.hasAt(offset, 6)) {
        const std::uint64_t size = 2ULL * wmf.u32At(offset);
        if (size < 6) {
            return {head.size(), true, claimed};
        }
        const std::uint64_t end = kPlaceableHeaderSize + offset + size;
        if (!wmf.hasAt(offset, size)) {
            return {end, false, claimed};
        }
        if (wmf.u16At(offset + 4) == META_EOF) {
            return {end, true, claimed};
        }
        offset += size;
    }
    return {kPlaceableHeaderSize + offset + 6, false, claimed};
}

WmfHeader readWmf(ByteReader bytes) {
    if (!wmfHeadersValid(bytes)) {
        failInvalidMetafile();
    }
    WmfHeader header;
    header.left = bytes.i16At(6);
    header.top = bytes.i16At(8);
    header.right = bytes.i16At(10);
    header.bottom = bytes.i16At(12);
    header.unitsPerInch = bytes.u16At(14) == 0 ? 96 : bytes.u16At(14);
    const ByteReader wmf = bytes.from(kPlaceableHeaderSize);
    header.objects = wmf.u16At(10);
    header.fileBytes = kPlaceableHeaderSize + walkRecords(wmf, [](std::uint16_t /*function*/,
                                                                  ByteReader /*record*/) { return true; });
    return header;
}

void playWmf(ByteReader bytes, MetafilePlayer &player) {
    walkRecords(bytes.from(kPlaceableHeaderSize), [&player](std::uint16_t function, ByteReader record) {
        if (!player.spend(1 + record.size() / 16)) {
            return false;
        }
        // A bit-block record without a bitmap is exactly its fixed part, whose
        // length in words the function's high byte gives, plus the 3 words of
        // size and function.
        const bool hasBitmap = record.size() / 2 != static_cast<std::size_t>(function >> 8) + 3;
        if (const PlayFamily play = familyOf(function)) {
            play(function, record.from(6), hasBitmap, player);
        }
        return true;
    });
}

Playback wmfPlayback(const WmfHeader &header, const QRectF &dest) {
    Playback playback;
    playback.windowsMetafile = true;
    playback.dest = dest;
    playback.window = QRectF(header.left, header.top, static_cast<double>(header.right) - header.left,
                             static_cast<double>(header.bottom) - header.top);
    return playback;
}

} // namespace metafile
