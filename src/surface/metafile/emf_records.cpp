#include "surface/metafile/emf_records.h"

#include "surface/metafile/emf_format.h"
#include "surface/metafile/gdi_constants.h"
#include "surface/metafile/metafile_dib.h"
#include "surface/metafile/metafile_player.h"

#include <QImage>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

// The records of an enhanced metafile decoded for the player: each record type
// belongs to a family, played by one function.

namespace metafile {

namespace {

QTransform xformAt(ByteReader record, std::size_t offset) {
    return {record.f32At(offset),      record.f32At(offset + 4),  record.f32At(offset + 8),
            record.f32At(offset + 12), record.f32At(offset + 16), record.f32At(offset + 20)};
}

// RGNDATA: a 32-byte header (size, type, rectangle count, ...) and the
// rectangles; none when the header is short or the count more than it holds.
std::optional<std::vector<QRectF>> regionAt(ByteReader data) {
    const std::uint32_t count = data.u32At(8);
    if (data.u32At(0) < 32 || count > (data.size() - std::min<std::size_t>(data.size(), 32)) / 16) {
        return std::nullopt;
    }
    std::vector<QRectF> rectangles;
    rectangles.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 32 + 16 * static_cast<std::size_t>(i);
        rectangles.push_back(QRectF(QPointF(data.i32At(at), data.i32At(at + 4)),
                                    QPointF(data.i32At(at + 8), data.i32At(at + 12)))
                                 .normalized());
    }
    return rectangles;
}

QPainterPath regionPath(const std::vector<QRectF> &rectangles) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const QRectF &rect : rectangles) {
        path.addRect(rect);
    }
    return path;
}

void createFont(ByteReader record, MetafilePlayer &player) {
    // LOGFONTW at offset 12: height, width, escapement, orientation, weight,
    // italic, underline, strike-out, charset, 4 more bytes, 32 UTF-16 face.
    if (record.size() < 12 + 92) {
        return;
    }
    LogFont font;
    font.height = record.i32At(12);
    font.width = record.i32At(16);
    font.escapement = record.i32At(20);
    font.weight = record.i32At(28);
    font.italic = record.u8At(32) != 0;
    font.underline = record.u8At(33) != 0;
    font.strikeOut = record.u8At(34) != 0;
    font.charSet = record.u8At(35);
    font.pitchAndFamily = record.u8At(39);
    for (std::size_t i = 0; i < 32; ++i) {
        const char16_t c = record.u16At(40 + 2 * i);
        if (c == 0) {
            break;
        }
        font.face.append(QChar(c));
    }
    player.createObject(record.u32At(8), font);
}

void createExtPen(ByteReader record, MetafilePlayer &player) {
    if (record.size() < 52) {
        return;
    }
    LogPen pen;
    pen.extended = true;
    pen.style = record.u32At(28);
    pen.width = record.u32At(32);
    pen.colour = record.u32At(40);
    const std::uint32_t entries = record.u32At(48);
    if ((pen.style & PS_STYLE_MASK) == PS_USERSTYLE) {
        for (std::uint32_t i = 0;
             i < entries && record.hasAt(52 + 4 * static_cast<std::size_t>(i), 4) && i < 16; ++i) {
            pen.dashes.push_back(record.u32At(52 + 4 * static_cast<std::size_t>(i)));
        }
    }
    // A pen whose brush is BS_NULL draws nothing; one that paints with a hatch
    // or pattern draws here in the brush colour.
    if (record.u32At(36) == BS_NULL) {
        pen.style = (pen.style & ~PS_STYLE_MASK) | PS_NULL;
    }
    player.createObject(record.u32At(8), pen);
}

void createPatternBrush(ByteReader record, MetafilePlayer &player, bool monochrome) {
    if (record.size() < 32) {
        return;
    }
    LogBrush brush;
    brush.style = BS_DIBPATTERN;
    const ByteReader info = record.partAt(record.u32At(16), record.u32At(20));
    const ByteReader bits = record.partAt(record.u32At(24), record.u32At(28));
    brush.pattern = player.pattern(info, bits, record.u32At(12) == DIB_PAL_COLORS);
    if (monochrome && brush.pattern) {
        // A monochrome brush draws its set bits in the background colour and
        // the others in the text colour.
        brush.pattern->monochrome = true;
        brush.pattern->zeroEntry =
            qRgb(info.u8At(info.u32At(0) + 2), info.u8At(info.u32At(0) + 1), info.u8At(info.u32At(0)));
        brush.pattern->textColour = player.textColour().rgb();
        brush.pattern->bkColour = player.bkColour().rgb();
    }
    player.createObject(record.u32At(8), brush);
}

void gradientRecord(ByteReader record, MetafilePlayer &player) {
    // Vertex count, shape count, mode (0 across, 1 down, 2 triangles), then
    // vertices of x, y and 16-bit red, green, blue, alpha, then the shapes as
    // vertex indices: two per rectangle, three per triangle.
    const std::uint32_t vertices = record.u32At(24);
    const std::uint32_t shapes = record.u32At(28);
    const std::uint32_t mode = record.u32At(32);
    if (vertices > record.size() / 16 || shapes > record.size() / 8 || mode > GRADIENT_FILL_TRIANGLE) {
        return;
    }
    auto vertex = [&](std::uint32_t index) {
        const std::size_t v = 36 + 16 * static_cast<std::size_t>(index);
        return std::make_pair(pointAt(record, v), QColor(record.u16At(v + 8) >> 8, record.u16At(v + 10) >> 8,
                                                         record.u16At(v + 12) >> 8));
    };
    const std::size_t shapesAt = 36 + 16 * static_cast<std::size_t>(vertices);
    const std::size_t shapeSize = mode == GRADIENT_FILL_TRIANGLE ? 12 : 8;
    for (std::uint32_t i = 0; i < shapes && record.hasAt(shapesAt + shapeSize * i, shapeSize); ++i) {
        const std::size_t at = shapesAt + shapeSize * i;
        const std::uint32_t a = record.u32At(at);
        const std::uint32_t b = record.u32At(at + 4);
        const std::uint32_t c = mode == GRADIENT_FILL_TRIANGLE ? record.u32At(at + 8) : 0;
        if (a >= vertices || b >= vertices || c >= vertices) {
            continue;
        }
        if (mode == GRADIENT_FILL_TRIANGLE) {
            const auto [pa, ca] = vertex(a);
            const auto [pb, cb] = vertex(b);
            const auto [pc, cc] = vertex(c);
            player.gradientTriangle({pa, pb, pc}, {ca, cb, cc});
        } else {
            const auto [pa, ca] = vertex(a);
            const auto [pb, cb] = vertex(b);
            player.gradientRectangle(pa, ca, pb, cb, mode == GRADIENT_FILL_RECT_V);
        }
    }
}

void polyPoly(ByteReader record, MetafilePlayer &player, bool small, bool polygon) {
    const std::uint32_t figures = record.u32At(24);
    const std::uint32_t total = record.u32At(28);
    if (figures > record.size() / 4) {
        return;
    }
    std::vector<std::uint32_t> counts;
    counts.reserve(figures);
    for (std::uint32_t i = 0; i < figures; ++i) {
        counts.push_back(record.u32At(32 + 4 * static_cast<std::size_t>(i)));
    }
    const PointList points(record, 32 + 4 * static_cast<std::size_t>(figures), total, small);
    player.polyPoly(points, counts, polygon);
}

// The poly records: points of one figure, 32- or 16-bit.
void playPolyRecord(std::uint32_t type, ByteReader record, MetafilePlayer &player) {
    switch (type) {
    case EMR_POLYBEZIER:
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
    case EMR_POLYBEZIER16:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: {
        const bool small = type >= EMR_POLYBEZIER16;
        const std::uint32_t base = small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type;
        const PointList points(record, 28, record.u32At(24), small);
        switch (base) {
        case EMR_POLYBEZIER:
            player.polyBezier(points);
            break;
        case EMR_POLYGON:
            player.polygon(points);
            break;
        case EMR_POLYLINE:
            player.polyline(points);
            break;
        case EMR_POLYBEZIERTO:
            player.polyBezierTo(points);
            break;
        default:
            player.polylineTo(points);
            break;
        }
        break;
    }
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYLINE16:
        polyPoly(record, player, type == EMR_POLYPOLYLINE16, false);
        break;
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYGON16:
        polyPoly(record, player, type == EMR_POLYPOLYGON16, true);
        break;
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16: {
        const bool small = type == EMR_POLYDRAW16;
        const std::uint32_t count = record.u32At(24);
        const PointList points(record, 28, count, small);
        const ByteReader types = record.partAt(28 + points.size() * (small ? 4 : 8), points.size());
        player.polyDraw(points, types);
        break;
    }
    default:
        break;
    }
}

// The coordinate mapping: window, viewport, mapping mode, world transform.
void playMappingRecord(std::uint32_t type, ByteReader record, MetafilePlayer &player) {
    switch (type) {
    case EMR_SETWINDOWEXTEX:
        player.setWindowExt(record.i32At(8), record.i32At(12));
        break;
    case EMR_SETWINDOWORGEX:
        player.setWindowOrg(record.i32At(8), record.i32At(12));
        break;
    case EMR_SETVIEWPORTEXTEX:
        player.setViewportExt(record.i32At(8), record.i32At(12));
        break;
    case EMR_SETVIEWPORTORGEX:
        player.setViewportOrg(record.i32At(8), record.i32At(12));
        break;
    case EMR_SCALEVIEWPORTEXTEX:
        player.scaleViewportExt(record.i32At(8), record.i32At(12), record.i32At(16), record.i32At(20));
        break;
    case EMR_SCALEWINDOWEXTEX:
        player.scaleWindowExt(record.i32At(8), record.i32At(12), record.i32At(16), record.i32At(20));
        break;
    case EMR_SETMAPMODE:
        player.setMapMode(record.i32At(8));
        break;
    case EMR_SETWORLDTRANSFORM:
        player.setWorldTransform(xformAt(record, 8));
        break;
    case EMR_MODIFYWORLDTRANSFORM:
        player.modifyWorldTransform(xformAt(record, 8), record.u32At(32));
        break;
    default:
        break;
    }
}

// Modes, colours, the current position and the saved states.
void playStateRecord(std::uint32_t type, ByteReader record, MetafilePlayer &player) {
    switch (type) {
    case EMR_SETBKMODE:
        player.setBkMode(record.u32At(8));
        break;
    case EMR_SETPOLYFILLMODE:
        player.setPolyFillMode(record.u32At(8));
        break;
    case EMR_SETROP2:
        player.setRop2(record.u32At(8));
        break;
    case EMR_SETTEXTALIGN:
        player.setTextAlign(record.u32At(8));
        break;
    case EMR_SETTEXTCOLOR:
        player.setTextColour(record.u32At(8));
        break;
    case EMR_SETBKCOLOR:
        player.setBkColour(record.u32At(8));
        break;
    case EMR_MOVETOEX:
        player.MoveTo(pointAt(record, 8));
        break;
    case EMR_SAVEDC:
        player.saveDc();
        break;
    case EMR_RESTOREDC:
        player.restoreDc(record.i32At(8));
        break;
    case EMR_SETARCDIRECTION:
        player.setArcDirection(record.u32At(8));
        break;
    case EMR_SETMITERLIMIT:
        player.setMiterLimit(record.u32At(8));
        break;
    default:
        break;
    }
}

// Objects: made, selected, deleted.
void playObjectRecord(std::uint32_t type, ByteReader record, MetafilePlayer &player) {
    switch (type) {
    case EMR_SELECTOBJECT:
        player.selectObject(record.u32At(8));
        break;
    case EMR_DELETEOBJECT:
        player.deleteObject(record.u32At(8));
        break;
    case EMR_CREATEPEN:
        if (record.size() >= 28) {
            player.createObject(
                record.u32At(8),
                LogPen{record.u32At(12), static_cast<double>(record.i32At(16)), record.u32At(24), false, {}});
        }
        break;
    case EMR_EXTCREATEPEN:
        createExtPen(record, player);
        break;
    case EMR_CREATEBRUSHINDIRECT:
        if (record.size() >= 24) {
            player.createObject(record.u32At(8),
                                LogBrush{record.u32At(12), record.u32At(16), record.u32At(20), {}});
        }
        break;
    case EMR_CREATEDIBPATTERNBRUSHPT:
        createPatternBrush(record, player, false);
        break;
    case EMR_CREATEMONOBRUSH:
        createPatternBrush(record, player, true);
        break;
    case EMR_EXTCREATEFONTINDIRECTW:
        createFont(record, player);
        break;
    case EMR_CREATEPALETTE: {
        // LOGPALETTE: version, entry count, entries of red, green, blue, flags.
        LogPalette palette;
        const std::uint16_t entries = record.u16At(14);
        for (std::size_t i = 0; i < entries && record.hasAt(16 + 4 * i, 4); ++i) {
            palette.entries.push_back(
                qRgb(record.u8At(16 + 4 * i), record.u8At(17 + 4 * i), record.u8At(18 + 4 * i)));
        }
        player.createObject(record.u32At(8), palette);
        break;
    }
    case EMR_SELECTPALETTE:
        player.selectPalette(record.u32At(8));
        break;
    default:
        break;
    }
}

// Shapes: lines, boxes, arcs, pixels and gradients.
void playShapeRecord(std::uint32_t type, ByteReader record, MetafilePlayer &player) {
    switch (type) {
    case EMR_SETPIXELV:
        player.setPixel(pointAt(record, 8), record.u32At(16));
        break;
    case EMR_LINETO:
        player.LineTo(pointAt(record, 8));
        break;
    case EMR_GRADIENTFILL:
        gradientRecord(record, player);
        break;
    case EMR_ANGLEARC:
        player.angleArc(pointAt(record, 8), record.u32At(16), record.f32At(20), record.f32At(24));
        break;
    case EMR_ELLIPSE:
        player.ellipse(record.i32At(8), record.i32At(12), record.i32At(16), record.i32At(20));
        break;
    case EMR_RECTANGLE:
        player.rectangle(record.i32At(8), record.i32At(12), record.i32At(16), record.i32At(20));
        break;
    case EMR_ROUNDRECT:
        player.roundRect(record.i32At(8), record.i32At(12), record.i32At(16), record.i32At(20),
                         record.i32At(24), record.i32At(28));
        break;
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE: {
        const ArcKind kind = type == EMR_ARC     ? ArcKind::Arc
                             : type == EMR_CHORD ? ArcKind::Chord
                                                 : ArcKind::Pie;
        player.arcShape(kind, record.i32At(8), record.i32At(12), record.i32At(16), record.i32At(20),
                        pointAt(record, 24), pointAt(record, 32));
        break;
    }
    case EMR_ARCTO:
        player.arcTo(record.i32At(8), record.i32At(12), record.i32At(16), record.i32At(20),
                     pointAt(record, 24), pointAt(record, 32));
        break;
    default:
        break;
    }
}

// The path: recording it and using it.
void playPathRecord(std::uint32_t type, ByteReader /*record*/, MetafilePlayer &player) {
    switch (type) {
    case EMR_BEGINPATH:
        player.beginPath();
        break;
    case EMR_ENDPATH:
        player.endPath();
        break;
    case EMR_CLOSEFIGURE:
        player.closeFigure();
        break;
    case EMR_FILLPATH:
        player.fillPath();
        break;
    case EMR_STROKEANDFILLPATH:
        player.strokeAndFillPath();
        break;
    case EMR_STROKEPATH:
        player.strokePath();
        break;
    case EMR_FLATTENPATH:
        player.flattenPath();
        break;
    case EMR_ABORTPATH:
        player.abortPath();
        break;
    default:
        break;
    }
}

// The clip: rectangles, the path, regions.
void playClipRecord(std::uint32_t type, ByteReader record, MetafilePlayer &player) {
    switch (type) {
    case EMR_OFFSETCLIPRGN:
        player.offsetClip(record.i32At(8), record.i32At(12));
        break;
    case EMR_EXCLUDECLIPRECT:
        player.excludeClipRect(record.i32At(8), record.i32At(12), record.i32At(16), record.i32At(20));
        break;
    case EMR_INTERSECTCLIPRECT:
        player.intersectClipRect(record.i32At(8), record.i32At(12), record.i32At(16), record.i32At(20));
        break;
    case EMR_SELECTCLIPPATH:
        player.selectClipPath(record.u32At(8));
        break;
    case EMR_EXTSELECTCLIPRGN: {
        const std::uint32_t size = record.u32At(8);
        const std::uint32_t mode = record.u32At(12);
        if (size == 0) {
            player.selectDeviceClipRegion(std::nullopt, mode);
        } else if (const auto rectangles = regionAt(record.partAt(16, size))) {
            player.selectDeviceClipRegion(rectangles, mode);
        }
        break;
    }
    default:
        break;
    }
}

// Regions filled, framed, painted or inverted.
void playRegionRecord(std::uint32_t type, ByteReader record, MetafilePlayer &player) {
    switch (type) {
    case EMR_FILLRGN:
    case EMR_FRAMERGN:
    case EMR_PAINTRGN:
    case EMR_INVERTRGN: {
        const std::uint32_t size = record.u32At(24);
        const std::size_t dataAt = type == EMR_FILLRGN ? 32 : type == EMR_FRAMERGN ? 40 : 28;
        const std::optional<std::vector<QRectF>> rectangles = regionAt(record.partAt(dataAt, size));
        if (!rectangles) {
            break;
        }
        const QPainterPath region = regionPath(*rectangles);
        const LogBrush *brush = nullptr;
        if (type == EMR_FILLRGN || type == EMR_FRAMERGN) {
            const GdiObject *object = player.objectAt(record.u32At(28));
            brush = object != nullptr ? std::get_if<LogBrush>(object) : nullptr;
            if (brush == nullptr) {
                break;
            }
        }
        if (type == EMR_FRAMERGN) {
            player.frameRegion(region, brush, record.i32At(32), record.i32At(36));
        } else if (type == EMR_INVERTRGN) {
            player.invertRegion(region);
        } else {
            player.fillRegion(region, brush);
        }
        break;
    }
    default:
        break;
    }
}

using PlayFamily = void (*)(std::uint32_t, ByteReader, MetafilePlayer &);

struct RecordFamily {
    std::uint32_t type;
    PlayFamily play;
};

// The function that plays each record type, one per family of records.
constexpr auto kRecordFamilies = [] {
    auto table = std::to_array<RecordFamily>({
        {EMR_POLYBEZIER, playPolyRecord},
        {EMR_POLYGON, playPolyRecord},
        {EMR_POLYLINE, playPolyRecord},
        {EMR_POLYBEZIERTO, playPolyRecord},
        {EMR_POLYLINETO, playPolyRecord},
        {EMR_POLYBEZIER16, playPolyRecord},
        {EMR_POLYGON16, playPolyRecord},
        {EMR_POLYLINE16, playPolyRecord},
        {EMR_POLYBEZIERTO16, playPolyRecord},
        {EMR_POLYLINETO16, playPolyRecord},
        {EMR_POLYPOLYLINE, playPolyRecord},
        {EMR_POLYPOLYLINE16, playPolyRecord},
        {EMR_POLYPOLYGON, playPolyRecord},
        {EMR_POLYPOLYGON16, playPolyRecord},
        {EMR_POLYDRAW, playPolyRecord},
        {EMR_POLYDRAW16, playPolyRecord},
        {EMR_SETWINDOWEXTEX, playMappingRecord},
        {EMR_SETWINDOWORGEX, playMappingRecord},
        {EMR_SETVIEWPORTEXTEX, playMappingRecord},
        {EMR_SETVIEWPORTORGEX, playMappingRecord},
        {EMR_SCALEVIEWPORTEXTEX, playMappingRecord},
        {EMR_SCALEWINDOWEXTEX, playMappingRecord},
        {EMR_SETPIXELV, playShapeRecord},
        {EMR_SETMAPMODE, playMappingRecord},
        {EMR_SETBKMODE, playStateRecord},
        {EMR_SETPOLYFILLMODE, playStateRecord},
        {EMR_SETROP2, playStateRecord},
        {EMR_SETTEXTALIGN, playStateRecord},
        {EMR_SETTEXTCOLOR, playStateRecord},
        {EMR_SETBKCOLOR, playStateRecord},
        {EMR_OFFSETCLIPRGN, playClipRecord},
        {EMR_MOVETOEX, playStateRecord},
        {EMR_LINETO, playShapeRecord},
        {EMR_EXCLUDECLIPRECT, playClipRecord},
        {EMR_INTERSECTCLIPRECT, playClipRecord},
        {EMR_SAVEDC, playStateRecord},
        {EMR_RESTOREDC, playStateRecord},
        {EMR_SETWORLDTRANSFORM, playMappingRecord},
        {EMR_MODIFYWORLDTRANSFORM, playMappingRecord},
        {EMR_SELECTOBJECT, playObjectRecord},
        {EMR_DELETEOBJECT, playObjectRecord},
        {EMR_CREATEPEN, playObjectRecord},
        {EMR_EXTCREATEPEN, playObjectRecord},
        {EMR_CREATEBRUSHINDIRECT, playObjectRecord},
        {EMR_CREATEDIBPATTERNBRUSHPT, playObjectRecord},
        {EMR_CREATEMONOBRUSH, playObjectRecord},
        {EMR_EXTCREATEFONTINDIRECTW, playObjectRecord},
        {EMR_EXTTEXTOUTA, playTextRecord},
        {EMR_EXTTEXTOUTW, playTextRecord},
        {EMR_SMALLTEXTOUT, playTextRecord},
        {EMR_GRADIENTFILL, playShapeRecord},
        {EMR_CREATEPALETTE, playObjectRecord},
        {EMR_SELECTPALETTE, playObjectRecord},
        {EMR_ANGLEARC, playShapeRecord},
        {EMR_ELLIPSE, playShapeRecord},
        {EMR_RECTANGLE, playShapeRecord},
        {EMR_ROUNDRECT, playShapeRecord},
        {EMR_ARC, playShapeRecord},
        {EMR_CHORD, playShapeRecord},
        {EMR_PIE, playShapeRecord},
        {EMR_ARCTO, playShapeRecord},
        {EMR_SETARCDIRECTION, playStateRecord},
        {EMR_SETMITERLIMIT, playStateRecord},
        {EMR_BEGINPATH, playPathRecord},
        {EMR_ENDPATH, playPathRecord},
        {EMR_CLOSEFIGURE, playPathRecord},
        {EMR_FILLPATH, playPathRecord},
        {EMR_STROKEANDFILLPATH, playPathRecord},
        {EMR_STROKEPATH, playPathRecord},
        {EMR_FLATTENPATH, playPathRecord},
        {EMR_SELECTCLIPPATH, playClipRecord},
        {EMR_ABORTPATH, playPathRecord},
        {EMR_EXTSELECTCLIPRGN, playClipRecord},
        {EMR_FILLRGN, playRegionRecord},
        {EMR_FRAMERGN, playRegionRecord},
        {EMR_PAINTRGN, playRegionRecord},
        {EMR_INVERTRGN, playRegionRecord},
        {EMR_BITBLT, playBitmapRecord},
        {EMR_STRETCHBLT, playBitmapRecord},
        {EMR_ALPHABLEND, playBitmapRecord},
        {EMR_TRANSPARENTBLT, playBitmapRecord},
        {EMR_STRETCHDIBITS, playBitmapRecord},
        {EMR_SETDIBITSTODEVICE, playBitmapRecord},
    });
    std::sort(table.begin(), table.end(),
              [](const RecordFamily &a, const RecordFamily &b) { return a.type < b.type; });
    return table;
}();

// The family that plays the record type; none for comments (EMF+ included),
// escapes and records this player does not draw, which are passed over.
PlayFamily familyOf(std::uint32_t type) {
    const auto *found =
        std::lower_bound(kRecordFamilies.begin(), kRecordFamilies.end(), type,
                         [](const RecordFamily &entry, std::uint32_t t) { return entry.type < t; });
    return found != kRecordFamilies.end() && found->type == type ? found->play : nullptr;
}

} // namespace

void playEmfRecord(std::uint32_t type, ByteReader record, MetafilePlayer &player) {
    if (const PlayFamily play = familyOf(type)) {
        play(type, record, player);
    }
}

} // namespace metafile
