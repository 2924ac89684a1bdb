#include "surface/metafile/emf_reader.h"

#include "rtl/exceptions.h"
#include "surface/metafile/emf_format.h"
#include "surface/metafile/gdi_constants.h"
#include "surface/metafile/metafile_dib.h"
#include "surface/metafile/metafile_player.h"

#include <QImage>
#include <QPainterPath>

#include <algorithm>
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

namespace {

QPointF pointAt(ByteReader record, std::size_t offset) {
    return {static_cast<double>(record.i32At(offset)), static_cast<double>(record.i32At(offset + 4))};
}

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

QImage bitmapAt(ByteReader record, std::size_t bmiField, std::size_t usageField, MetafilePlayer &player,
                bool keepAlpha = false) {
    const ByteReader info = record.partAt(record.u32At(bmiField), record.u32At(bmiField + 4));
    const ByteReader bits = record.partAt(record.u32At(bmiField + 8), record.u32At(bmiField + 12));
    if (info.size() == 0) {
        return {};
    }
    const bool paletteIndices = record.u32At(usageField) == DIB_PAL_COLORS;
    return player.decodeBitmap(info, bits, paletteIndices, keepAlpha);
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

void textRecord(ByteReader record, MetafilePlayer &player, bool wide) {
    // EMRTEXT at offset 36: reference point, character count, string offset,
    // options, rectangle, offset of the advances.
    if (record.size() < 76) {
        return;
    }
    const QPointF reference = pointAt(record, 36);
    const std::uint32_t count = record.u32At(44);
    const std::uint32_t options = record.u32At(52);
    const std::size_t bytesPerChar = wide ? 2 : 1;
    if (count > record.size() / bytesPerChar) {
        return;
    }
    const ByteReader string = record.partAt(record.u32At(48), count * bytesPerChar);
    if (string.size() != count * bytesPerChar) {
        return;
    }
    if ((options & ETO_GLYPH_INDEX) != 0 && !wide) {
        return;
    }
    QString text;
    // Glyph indices travel as 16-bit values, like UTF-16 text.
    if ((options & ETO_GLYPH_INDEX) == 0 || wide) {
        if (wide) {
            text.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                text.append(QChar(static_cast<char16_t>(string.u16At(2 * static_cast<std::size_t>(i)))));
            }
        } else {
            text = decodeAnsi(string, player.fontCharSet());
        }
    }
    std::optional<QRectF> rectangle;
    if ((options & ETO_NO_RECT) == 0) {
        const QRectF rect(QPointF(record.i32At(56), record.i32At(60)),
                          QPointF(record.i32At(64), record.i32At(68)));
        if (!rect.isNull()) {
            rectangle = rect;
        }
    }
    std::vector<double> advances;
    const std::uint32_t dxOffset = record.u32At(72);
    const std::size_t stride = (options & ETO_PDY) != 0 ? 8 : 4;
    if (dxOffset != 0 && record.hasAt(dxOffset, count * stride)) {
        advances.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            advances.push_back(record.i32At(dxOffset + stride * i));
        }
    }
    player.textOut(reference, text, options, rectangle, advances);
}

void smallTextRecord(ByteReader record, MetafilePlayer &player) {
    // x, y, character count, options, graphics mode, two scales, the clip
    // rectangle unless ETO_NO_RECT, then 8-bit characters with ETO_SMALL_CHARS
    // or UTF-16 ones.
    const std::uint32_t count = record.u32At(16);
    const std::uint32_t options = record.u32At(20);
    if ((options & ETO_GLYPH_INDEX) != 0 || count > record.size()) {
        return;
    }
    std::size_t at = 36;
    std::optional<QRectF> rectangle;
    if ((options & ETO_NO_RECT) == 0) {
        rectangle =
            QRectF(QPointF(record.i32At(36), record.i32At(40)), QPointF(record.i32At(44), record.i32At(48)));
        at += 16;
    }
    QString text;
    if ((options & ETO_SMALL_CHARS) != 0) {
        const ByteReader string = record.partAt(at, count);
        if (string.size() != count) {
            return;
        }
        text = decodeAnsi(string, player.fontCharSet());
    } else {
        if (!record.hasAt(at, 2ULL * count)) {
            return;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            text.append(QChar(static_cast<char16_t>(record.u16At(at + 2 * static_cast<std::size_t>(i)))));
        }
    }
    player.textOut(pointAt(record, 8), text, options & ~(ETO_NO_RECT | ETO_SMALL_CHARS), rectangle, {});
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

void playRecord(std::uint32_t type, ByteReader record, MetafilePlayer &player) {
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
    case EMR_SETPIXELV:
        player.setPixel(pointAt(record, 8), record.u32At(16));
        break;
    case EMR_SETMAPMODE:
        player.setMapMode(record.i32At(8));
        break;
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
    case EMR_OFFSETCLIPRGN:
        player.offsetClip(record.i32At(8), record.i32At(12));
        break;
    case EMR_MOVETOEX:
        player.MoveTo(pointAt(record, 8));
        break;
    case EMR_LINETO:
        player.LineTo(pointAt(record, 8));
        break;
    case EMR_EXCLUDECLIPRECT:
        player.excludeClipRect(record.i32At(8), record.i32At(12), record.i32At(16), record.i32At(20));
        break;
    case EMR_INTERSECTCLIPRECT:
        player.intersectClipRect(record.i32At(8), record.i32At(12), record.i32At(16), record.i32At(20));
        break;
    case EMR_SAVEDC:
        player.saveDc();
        break;
    case EMR_RESTOREDC:
        player.restoreDc(record.i32At(8));
        break;
    case EMR_SETWORLDTRANSFORM:
        player.setWorldTransform(xformAt(record, 8));
        break;
    case EMR_MODIFYWORLDTRANSFORM:
        player.modifyWorldTransform(xformAt(record, 8), record.u32At(32));
        break;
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
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
        textRecord(record, player, type == EMR_EXTTEXTOUTW);
        break;
    case EMR_SMALLTEXTOUT:
        smallTextRecord(record, player);
        break;
    case EMR_GRADIENTFILL:
        gradientRecord(record, player);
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
    case EMR_SETARCDIRECTION:
        player.setArcDirection(record.u32At(8));
        break;
    case EMR_SETMITERLIMIT:
        player.setMiterLimit(record.u32At(8));
        break;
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
    case EMR_SELECTCLIPPATH:
        player.selectClipPath(record.u32At(8));
        break;
    case EMR_ABORTPATH:
        player.abortPath();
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
    case EMR_BITBLT:
        if (record.size() >= 100) {
            const QImage image = bitmapAt(record, 84, 80, player);
            player.stretchBlt(record.i32At(24), record.i32At(28), record.i32At(32), record.i32At(36), image,
                              QRectF(record.i32At(44), record.i32At(48), record.i32At(32), record.i32At(36)),
                              record.u32At(40));
        }
        break;
    case EMR_STRETCHBLT:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT:
        if (record.size() >= 108) {
            // dwRop holds the blend function of an alpha blend (operation,
            // flags, constant alpha, alpha format) and the transparent colour of
            // a transparent blit.
            const std::uint32_t rop = record.u32At(40);
            const bool alpha = type == EMR_ALPHABLEND;
            QImage image = bitmapAt(record, 84, 80, player, alpha && ((rop >> 24) & AC_SRC_ALPHA) != 0);
            const QRectF source(record.i32At(44), record.i32At(48), record.i32At(100), record.i32At(104));
            if (type == EMR_TRANSPARENTBLT && !image.isNull()) {
                const QRgb key = qRgb(static_cast<int>(rop & 0xFF), static_cast<int>((rop >> 8) & 0xFF),
                                      static_cast<int>((rop >> 16) & 0xFF));
                image = image.convertToFormat(QImage::Format_ARGB32);
                for (int y = 0; y < image.height(); ++y) {
                    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                    for (int x = 0; x < image.width(); ++x) {
                        if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) {
                            line[x] = 0;
                        }
                    }
                }
            }
            if (type != EMR_STRETCHBLT && image.isNull()) {
                break;
            }
            player.stretchBlt(record.i32At(24), record.i32At(28), record.i32At(32), record.i32At(36), image,
                              source, type == EMR_STRETCHBLT ? rop : SRCCOPY,
                              alpha ? ((rop >> 16) & 0xFF) / 255.0 : 1.0);
        }
        break;
    case EMR_STRETCHDIBITS:
        if (record.size() >= 80) {
            const QImage image = bitmapAt(record, 48, 64, player);
            if (!image.isNull()) {
                const QRectF source =
                    dibSourceRect(record.partAt(record.u32At(48), record.u32At(52)), image.height(),
                                  record.i32At(32), record.i32At(36), record.i32At(40), record.i32At(44));
                player.stretchBlt(record.i32At(24), record.i32At(28), record.i32At(72), record.i32At(76),
                                  image, source, record.u32At(68));
            }
        }
        break;
    case EMR_SETDIBITSTODEVICE:
        if (record.size() >= 76) {
            const QImage image = bitmapAt(record, 48, 64, player);
            if (!image.isNull()) {
                // The bits hold scan lines iStartScan to iStartScan + cScans - 1.
                const QRectF source = dibSourceRect(record.partAt(record.u32At(48), record.u32At(52)),
                                                    image.height(), record.i32At(32), record.i32At(36),
                                                    record.i32At(40), record.i32At(44), record.u32At(68));
                player.stretchBlt(record.i32At(24), record.i32At(28), source.width(), source.height(), image,
                                  source, SRCCOPY);
            }
        }
        break;
    default:
        // Comments (EMF+ included), escapes and records this player does not
        // draw are passed over.
        break;
    }
}

} // namespace

void playEmf(ByteReader bytes, MetafilePlayer &player) {
    walkRecords(bytes, [&player](std::uint32_t type, ByteReader record) {
        if (!player.spend(1 + record.size() / 16)) {
            return false;
        }
        playRecord(type, record, player);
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
