#include "surface/metafile/emf_reader.h"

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

constexpr std::uint32_t kEmrHeader = 1;
constexpr std::uint32_t kEmrEof = 14;
constexpr std::uint32_t kEmfSignature = 0x464D4520; // " EMF"
constexpr std::size_t kMinHeaderSize = 88;          // the header without its extensions

bool FitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

bool LooksLikeEmf(ByteView bytes) {
    return bytes.size() > 100 && bytes.u32(0) == kEmrHeader && bytes.u32(40) == kEmfSignature;
}

EmfCheck CheckEmf(ByteView bytes, EmfHeader &header) {
    header.frameLeft = bytes.i32(24);
    header.frameTop = bytes.i32(28);
    header.frameRight = bytes.i32(32);
    header.frameBottom = bytes.i32(36);
    header.totalBytes = bytes.u32(48);
    header.handles = bytes.u16(56);
    header.devicePixelsX = bytes.i32(72);
    header.devicePixelsY = bytes.i32(76);
    header.deviceMillimetresX = bytes.i32(80);
    header.deviceMillimetresY = bytes.i32(84);
    if (header.totalBytes > bytes.size()) {
        return EmfCheck::Truncated;
    }
    const ByteView file = bytes.sub(0, header.totalBytes);
    const std::uint32_t headerSize = file.u32(4);
    if (headerSize < kMinHeaderSize || headerSize % 4 != 0 || !file.has(0, headerSize)) {
        return EmfCheck::Invalid;
    }
    // The description (nDescription UTF-16 characters at offDescription) lies
    // inside the header record.
    const std::uint32_t descriptionChars = file.u32(60);
    const std::uint32_t descriptionOffset = file.u32(64);
    if (descriptionChars != 0 &&
        (descriptionChars > headerSize / 2 ||
         !ByteView(file.data(), headerSize).has(descriptionOffset, 2ULL * descriptionChars))) {
        return EmfCheck::Invalid;
    }
    if (header.handles == 0 || header.devicePixelsX <= 0 || header.devicePixelsY <= 0 ||
        header.deviceMillimetresX <= 0 || header.deviceMillimetresY <= 0) {
        return EmfCheck::Invalid;
    }
    if (!FitsInt32(static_cast<std::int64_t>(header.frameRight) - header.frameLeft) ||
        !FitsInt32(static_cast<std::int64_t>(header.frameBottom) - header.frameTop)) {
        return EmfCheck::Invalid;
    }
    // The records tile the file: each at least its type and size, a multiple
    // of 4 bytes, inside the total; the end-of-file record closes the file.
    std::size_t offset = headerSize;
    while (offset < file.size()) {
        const std::uint32_t type = file.u32(offset);
        const std::uint32_t size = file.u32(offset + 4);
        if (size < 8 || size % 4 != 0 || !file.has(offset, size) || type == kEmrHeader) {
            return EmfCheck::Invalid;
        }
        offset += size;
        if (type == kEmrEof) {
            return offset == file.size() ? EmfCheck::Valid : EmfCheck::Invalid;
        }
    }
    return EmfCheck::Invalid;
}

} // namespace metafile

namespace metafile {

namespace {

// Record types.
enum EmrType : std::uint32_t {
    kPolyBezier = 2,
    kPolygon = 3,
    kPolyline = 4,
    kPolyBezierTo = 5,
    kPolylineTo = 6,
    kPolyPolyline = 7,
    kPolyPolygon = 8,
    kSetWindowExtEx = 9,
    kSetWindowOrgEx = 10,
    kSetViewportExtEx = 11,
    kSetViewportOrgEx = 12,
    kSetPixelV = 15,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kSetPolyFillMode = 19,
    kSetRop2 = 20,
    kSetTextAlign = 22,
    kSetTextColor = 24,
    kSetBkColor = 25,
    kOffsetClipRgn = 26,
    kMoveToEx = 27,
    kExcludeClipRect = 29,
    kIntersectClipRect = 30,
    kScaleViewportExtEx = 31,
    kScaleWindowExtEx = 32,
    kSaveDc = 33,
    kRestoreDc = 34,
    kSetWorldTransform = 35,
    kModifyWorldTransform = 36,
    kSelectObject = 37,
    kCreatePen = 38,
    kCreateBrushIndirect = 39,
    kDeleteObject = 40,
    kAngleArc = 41,
    kEllipse = 42,
    kRectangle = 43,
    kRoundRect = 44,
    kArc = 45,
    kChord = 46,
    kPie = 47,
    kSelectPalette = 48,
    kCreatePalette = 49,
    kLineTo = 54,
    kArcTo = 55,
    kPolyDraw = 56,
    kSetArcDirection = 57,
    kSetMiterLimit = 58,
    kBeginPath = 59,
    kEndPath = 60,
    kCloseFigure = 61,
    kFillPath = 62,
    kStrokeAndFillPath = 63,
    kStrokePath = 64,
    kFlattenPath = 65,
    kSelectClipPath = 67,
    kAbortPath = 68,
    kFillRgn = 71,
    kFrameRgn = 72,
    kInvertRgn = 73,
    kPaintRgn = 74,
    kExtSelectClipRgn = 75,
    kBitBlt = 76,
    kStretchBlt = 77,
    kSetDiBitsToDevice = 80,
    kStretchDiBits = 81,
    kExtCreateFontIndirectW = 82,
    kExtTextOutA = 83,
    kExtTextOutW = 84,
    kPolyBezier16 = 85,
    kPolygon16 = 86,
    kPolyline16 = 87,
    kPolyBezierTo16 = 88,
    kPolylineTo16 = 89,
    kPolyPolyline16 = 90,
    kPolyPolygon16 = 91,
    kPolyDraw16 = 92,
    kCreateMonoBrush = 93,
    kCreateDibPatternBrushPt = 94,
    kExtCreatePen = 95,
    kSmallTextOut = 108,
    kAlphaBlend = 114,
    kTransparentBlt = 116,
    kGradientFill = 118,
};

constexpr std::uint32_t kDibPalColors = 1;

QPointF PointAt(ByteView record, std::size_t offset) {
    return {static_cast<double>(record.i32(offset)), static_cast<double>(record.i32(offset + 4))};
}

QTransform XformAt(ByteView record, std::size_t offset) {
    return {record.f32(offset),      record.f32(offset + 4),  record.f32(offset + 8),
            record.f32(offset + 12), record.f32(offset + 16), record.f32(offset + 20)};
}

// RGNDATA: a 32-byte header (size, type, rectangle count, ...) and the rectangles.
std::optional<std::vector<QRectF>> RectanglesAt(ByteView data) {
    const std::uint32_t count = data.u32(8);
    if (data.u32(0) < 32 || count > (data.size() - std::min<std::size_t>(data.size(), 32)) / 16) {
        return std::nullopt;
    }
    std::vector<QRectF> rectangles;
    rectangles.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 32 + 16 * static_cast<std::size_t>(i);
        rectangles.push_back(
            QRectF(QPointF(data.i32(at), data.i32(at + 4)), QPointF(data.i32(at + 8), data.i32(at + 12)))
                .normalized());
    }
    return rectangles;
}

std::optional<QPainterPath> RegionAt(ByteView data) {
    const std::uint32_t count = data.u32(8);
    const std::size_t headerSize = data.u32(0) >= 32 ? 32 : 0;
    if (headerSize == 0 || count > (data.size() - std::min<std::size_t>(data.size(), 32)) / 16) {
        return std::nullopt;
    }
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 32 + 16 * static_cast<std::size_t>(i);
        const QRectF rect(QPointF(data.i32(at), data.i32(at + 4)),
                          QPointF(data.i32(at + 8), data.i32(at + 12)));
        path.addRect(rect.normalized());
    }
    return path;
}

QImage BitmapAt(ByteView record, std::size_t bmiField, std::size_t usageField, MetafilePlayer &player,
                bool keepAlpha = false) {
    const ByteView info = record.sub(record.u32(bmiField), record.u32(bmiField + 4));
    const ByteView bits = record.sub(record.u32(bmiField + 8), record.u32(bmiField + 12));
    if (info.size() == 0) {
        return {};
    }
    const bool paletteIndices = record.u32(usageField) == kDibPalColors;
    return player.DecodeBitmap(info, bits, paletteIndices, keepAlpha);
}

void CreateFont(ByteView record, MetafilePlayer &player) {
    // LOGFONTW at offset 12: height, width, escapement, orientation, weight,
    // italic, underline, strike-out, charset, 4 more bytes, 32 UTF-16 face.
    if (record.size() < 12 + 92) {
        return;
    }
    LogFont font;
    font.height = record.i32(12);
    font.width = record.i32(16);
    font.escapement = record.i32(20);
    font.weight = record.i32(28);
    font.italic = record.u8(32) != 0;
    font.underline = record.u8(33) != 0;
    font.strikeOut = record.u8(34) != 0;
    font.charSet = record.u8(35);
    font.pitchAndFamily = record.u8(39);
    for (std::size_t i = 0; i < 32; ++i) {
        const char16_t c = record.u16(40 + 2 * i);
        if (c == 0) {
            break;
        }
        font.face.append(QChar(c));
    }
    player.CreateObject(record.u32(8), font);
}

void CreateExtPen(ByteView record, MetafilePlayer &player) {
    if (record.size() < 52) {
        return;
    }
    LogPen pen;
    pen.extended = true;
    pen.style = record.u32(28);
    pen.width = record.u32(32);
    pen.colour = record.u32(40);
    const std::uint32_t entries = record.u32(48);
    if ((pen.style & 0xF) == 7) {
        for (std::uint32_t i = 0;
             i < entries && record.has(52 + 4 * static_cast<std::size_t>(i), 4) && i < 16; ++i) {
            pen.dashes.push_back(record.u32(52 + 4 * static_cast<std::size_t>(i)));
        }
    }
    // Pens that paint with a hatch or pattern draw here in the brush colour.
    if (record.u32(36) == 1) {
        pen.style = (pen.style & ~0xFU) | 5;
    }
    player.CreateObject(record.u32(8), pen);
}

void CreatePatternBrush(ByteView record, MetafilePlayer &player, bool monochrome) {
    if (record.size() < 32) {
        return;
    }
    LogBrush brush;
    brush.style = 5;
    const ByteView info = record.sub(record.u32(16), record.u32(20));
    const ByteView bits = record.sub(record.u32(24), record.u32(28));
    brush.pattern = player.Pattern(info, bits, record.u32(12) == kDibPalColors);
    if (monochrome && brush.pattern) {
        // A monochrome brush draws its set bits in the background colour and
        // the others in the text colour.
        brush.pattern->monochrome = true;
        brush.pattern->zeroEntry =
            qRgb(info.u8(info.u32(0) + 2), info.u8(info.u32(0) + 1), info.u8(info.u32(0)));
        brush.pattern->textColour = player.TextColour().rgb();
        brush.pattern->bkColour = player.BkColour().rgb();
    }
    player.CreateObject(record.u32(8), brush);
}

void TextRecord(ByteView record, MetafilePlayer &player, bool wide) {
    // EMRTEXT at offset 36: reference point, character count, string offset,
    // options, rectangle, offset of the advances.
    if (record.size() < 76) {
        return;
    }
    const QPointF reference = PointAt(record, 36);
    const std::uint32_t count = record.u32(44);
    const std::uint32_t options = record.u32(52);
    const std::size_t bytesPerChar = wide ? 2 : 1;
    if (count > record.size() / bytesPerChar) {
        return;
    }
    const ByteView string = record.sub(record.u32(48), count * bytesPerChar);
    if (string.size() != count * bytesPerChar) {
        return;
    }
    constexpr std::uint32_t kEtoGlyphIndex = 0x10;
    if ((options & kEtoGlyphIndex) != 0 && !wide) {
        return;
    }
    constexpr std::uint32_t kEtoNoRect = 0x100;
    constexpr std::uint32_t kEtoPdy = 0x2000;
    QString text;
    // Glyph indices travel as 16-bit values, like UTF-16 text.
    if ((options & kEtoGlyphIndex) == 0 || wide) {
        if (wide) {
            text.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                text.append(QChar(static_cast<char16_t>(string.u16(2 * static_cast<std::size_t>(i)))));
            }
        } else {
            text = DecodeAnsi(string, player.FontCharSet());
        }
    }
    std::optional<QRectF> rectangle;
    if ((options & kEtoNoRect) == 0) {
        const QRectF rect(QPointF(record.i32(56), record.i32(60)), QPointF(record.i32(64), record.i32(68)));
        if (!rect.isNull()) {
            rectangle = rect;
        }
    }
    std::vector<double> advances;
    const std::uint32_t dxOffset = record.u32(72);
    const std::size_t stride = (options & kEtoPdy) != 0 ? 8 : 4;
    if (dxOffset != 0 && record.has(dxOffset, count * stride)) {
        advances.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            advances.push_back(record.i32(dxOffset + stride * i));
        }
    }
    player.TextOut(reference, text, options, rectangle, advances);
}

void SmallTextRecord(ByteView record, MetafilePlayer &player) {
    // x, y, character count, options, graphics mode, two scales, the clip
    // rectangle unless ETO_NO_RECT, then 8-bit characters with ETO_SMALL_CHARS
    // or UTF-16 ones.
    constexpr std::uint32_t kEtoGlyphIndex = 0x10;
    constexpr std::uint32_t kEtoNoRect = 0x100;
    constexpr std::uint32_t kEtoSmallChars = 0x200;
    const std::uint32_t count = record.u32(16);
    const std::uint32_t options = record.u32(20);
    if ((options & kEtoGlyphIndex) != 0 || count > record.size()) {
        return;
    }
    std::size_t at = 36;
    std::optional<QRectF> rectangle;
    if ((options & kEtoNoRect) == 0) {
        rectangle = QRectF(QPointF(record.i32(36), record.i32(40)), QPointF(record.i32(44), record.i32(48)));
        at += 16;
    }
    QString text;
    if ((options & kEtoSmallChars) != 0) {
        const ByteView string = record.sub(at, count);
        if (string.size() != count) {
            return;
        }
        text = DecodeAnsi(string, player.FontCharSet());
    } else {
        if (!record.has(at, 2ULL * count)) {
            return;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            text.append(QChar(static_cast<char16_t>(record.u16(at + 2 * static_cast<std::size_t>(i)))));
        }
    }
    player.TextOut(PointAt(record, 8), text, options & ~(kEtoNoRect | kEtoSmallChars), rectangle, {});
}

void GradientRecord(ByteView record, MetafilePlayer &player) {
    // Vertex count, shape count, mode (0 across, 1 down, 2 triangles), then
    // vertices of x, y and 16-bit red, green, blue, alpha, then the shapes as
    // vertex indices: two per rectangle, three per triangle.
    const std::uint32_t vertices = record.u32(24);
    const std::uint32_t shapes = record.u32(28);
    const std::uint32_t mode = record.u32(32);
    if (vertices > record.size() / 16 || shapes > record.size() / 8 || mode > 2) {
        return;
    }
    auto vertex = [&](std::uint32_t index) {
        const std::size_t v = 36 + 16 * static_cast<std::size_t>(index);
        return std::make_pair(PointAt(record, v), QColor(record.u16(v + 8) >> 8, record.u16(v + 10) >> 8,
                                                         record.u16(v + 12) >> 8));
    };
    const std::size_t shapesAt = 36 + 16 * static_cast<std::size_t>(vertices);
    const std::size_t shapeSize = mode == 2 ? 12 : 8;
    for (std::uint32_t i = 0; i < shapes && record.has(shapesAt + shapeSize * i, shapeSize); ++i) {
        const std::size_t at = shapesAt + shapeSize * i;
        const std::uint32_t a = record.u32(at);
        const std::uint32_t b = record.u32(at + 4);
        const std::uint32_t c = mode == 2 ? record.u32(at + 8) : 0;
        if (a >= vertices || b >= vertices || c >= vertices) {
            continue;
        }
        if (mode == 2) {
            const auto [pa, ca] = vertex(a);
            const auto [pb, cb] = vertex(b);
            const auto [pc, cc] = vertex(c);
            player.GradientTriangle({pa, pb, pc}, {ca, cb, cc});
        } else {
            const auto [pa, ca] = vertex(a);
            const auto [pb, cb] = vertex(b);
            player.GradientRectangle(pa, ca, pb, cb, mode == 1);
        }
    }
}

void PolyPoly(ByteView record, MetafilePlayer &player, bool small, bool polygon) {
    const std::uint32_t figures = record.u32(24);
    const std::uint32_t total = record.u32(28);
    if (figures > record.size() / 4) {
        return;
    }
    std::vector<std::uint32_t> counts;
    counts.reserve(figures);
    for (std::uint32_t i = 0; i < figures; ++i) {
        counts.push_back(record.u32(32 + 4 * static_cast<std::size_t>(i)));
    }
    const PointList points(record, 32 + 4 * static_cast<std::size_t>(figures), total, small);
    if (polygon) {
        player.PolyPolygon(points, counts);
    } else {
        player.PolyPolyline(points, counts);
    }
}

void PlayRecord(std::uint32_t type, ByteView record, MetafilePlayer &player) {
    switch (type) {
    case kPolyBezier:
    case kPolygon:
    case kPolyline:
    case kPolyBezierTo:
    case kPolylineTo:
    case kPolyBezier16:
    case kPolygon16:
    case kPolyline16:
    case kPolyBezierTo16:
    case kPolylineTo16: {
        const bool small = type >= kPolyBezier16;
        const std::uint32_t base = small ? type - kPolyBezier16 + kPolyBezier : type;
        const PointList points(record, 28, record.u32(24), small);
        switch (base) {
        case kPolyBezier:
            player.PolyBezier(points);
            break;
        case kPolygon:
            player.Polygon(points);
            break;
        case kPolyline:
            player.Polyline(points);
            break;
        case kPolyBezierTo:
            player.PolyBezierTo(points);
            break;
        default:
            player.PolylineTo(points);
            break;
        }
        break;
    }
    case kPolyPolyline:
    case kPolyPolyline16:
        PolyPoly(record, player, type == kPolyPolyline16, false);
        break;
    case kPolyPolygon:
    case kPolyPolygon16:
        PolyPoly(record, player, type == kPolyPolygon16, true);
        break;
    case kPolyDraw:
    case kPolyDraw16: {
        const bool small = type == kPolyDraw16;
        const std::uint32_t count = record.u32(24);
        const PointList points(record, 28, count, small);
        const ByteView types = record.sub(28 + points.size() * (small ? 4 : 8), points.size());
        player.PolyDraw(points, types);
        break;
    }
    case kSetWindowExtEx:
        player.SetWindowExt(record.i32(8), record.i32(12));
        break;
    case kSetWindowOrgEx:
        player.SetWindowOrg(record.i32(8), record.i32(12));
        break;
    case kSetViewportExtEx:
        player.SetViewportExt(record.i32(8), record.i32(12));
        break;
    case kSetViewportOrgEx:
        player.SetViewportOrg(record.i32(8), record.i32(12));
        break;
    case kScaleViewportExtEx:
        player.ScaleViewportExt(record.i32(8), record.i32(12), record.i32(16), record.i32(20));
        break;
    case kScaleWindowExtEx:
        player.ScaleWindowExt(record.i32(8), record.i32(12), record.i32(16), record.i32(20));
        break;
    case kSetPixelV:
        player.SetPixel(PointAt(record, 8), record.u32(16));
        break;
    case kSetMapMode:
        player.SetMapMode(record.i32(8));
        break;
    case kSetBkMode:
        player.SetBkMode(record.u32(8));
        break;
    case kSetPolyFillMode:
        player.SetPolyFillMode(record.u32(8));
        break;
    case kSetRop2:
        player.SetRop2(record.u32(8));
        break;
    case kSetTextAlign:
        player.SetTextAlign(record.u32(8));
        break;
    case kSetTextColor:
        player.SetTextColour(record.u32(8));
        break;
    case kSetBkColor:
        player.SetBkColour(record.u32(8));
        break;
    case kOffsetClipRgn:
        player.OffsetClip(record.i32(8), record.i32(12));
        break;
    case kMoveToEx:
        player.MoveTo(PointAt(record, 8));
        break;
    case kLineTo:
        player.LineTo(PointAt(record, 8));
        break;
    case kExcludeClipRect:
        player.ExcludeClipRect(record.i32(8), record.i32(12), record.i32(16), record.i32(20));
        break;
    case kIntersectClipRect:
        player.IntersectClipRect(record.i32(8), record.i32(12), record.i32(16), record.i32(20));
        break;
    case kSaveDc:
        player.SaveDc();
        break;
    case kRestoreDc:
        player.RestoreDc(record.i32(8));
        break;
    case kSetWorldTransform:
        player.SetWorldTransform(XformAt(record, 8));
        break;
    case kModifyWorldTransform:
        player.ModifyWorldTransform(XformAt(record, 8), record.u32(32));
        break;
    case kSelectObject:
        player.SelectObject(record.u32(8));
        break;
    case kDeleteObject:
        player.DeleteObject(record.u32(8));
        break;
    case kCreatePen:
        if (record.size() >= 28) {
            player.CreateObject(
                record.u32(8),
                LogPen{record.u32(12), static_cast<double>(record.i32(16)), record.u32(24), false, {}});
        }
        break;
    case kExtCreatePen:
        CreateExtPen(record, player);
        break;
    case kCreateBrushIndirect:
        if (record.size() >= 24) {
            player.CreateObject(record.u32(8), LogBrush{record.u32(12), record.u32(16), record.u32(20), {}});
        }
        break;
    case kCreateDibPatternBrushPt:
        CreatePatternBrush(record, player, false);
        break;
    case kCreateMonoBrush:
        CreatePatternBrush(record, player, true);
        break;
    case kExtCreateFontIndirectW:
        CreateFont(record, player);
        break;
    case kExtTextOutA:
    case kExtTextOutW:
        TextRecord(record, player, type == kExtTextOutW);
        break;
    case kSmallTextOut:
        SmallTextRecord(record, player);
        break;
    case kGradientFill:
        GradientRecord(record, player);
        break;
    case kCreatePalette: {
        // LOGPALETTE: version, entry count, entries of red, green, blue, flags.
        LogPalette palette;
        const std::uint16_t entries = record.u16(14);
        for (std::size_t i = 0; i < entries && record.has(16 + 4 * i, 4); ++i) {
            palette.entries.push_back(
                qRgb(record.u8(16 + 4 * i), record.u8(17 + 4 * i), record.u8(18 + 4 * i)));
        }
        player.CreateObject(record.u32(8), palette);
        break;
    }
    case kSelectPalette:
        player.SelectPalette(record.u32(8));
        break;
    case kAngleArc:
        player.AngleArc(PointAt(record, 8), record.u32(16), record.f32(20), record.f32(24));
        break;
    case kEllipse:
        player.Ellipse(record.i32(8), record.i32(12), record.i32(16), record.i32(20));
        break;
    case kRectangle:
        player.Rectangle(record.i32(8), record.i32(12), record.i32(16), record.i32(20));
        break;
    case kRoundRect:
        player.RoundRect(record.i32(8), record.i32(12), record.i32(16), record.i32(20), record.i32(24),
                         record.i32(28));
        break;
    case kArc:
    case kChord:
    case kPie: {
        const ArcKind kind = type == kArc ? ArcKind::Arc : type == kChord ? ArcKind::Chord : ArcKind::Pie;
        player.ArcShape(kind, record.i32(8), record.i32(12), record.i32(16), record.i32(20),
                        PointAt(record, 24), PointAt(record, 32));
        break;
    }
    case kArcTo:
        player.ArcTo(record.i32(8), record.i32(12), record.i32(16), record.i32(20), PointAt(record, 24),
                     PointAt(record, 32));
        break;
    case kSetArcDirection:
        player.SetArcDirection(record.u32(8));
        break;
    case kSetMiterLimit:
        player.SetMiterLimit(record.u32(8));
        break;
    case kBeginPath:
        player.BeginPath();
        break;
    case kEndPath:
        player.EndPath();
        break;
    case kCloseFigure:
        player.CloseFigure();
        break;
    case kFillPath:
        player.FillPath();
        break;
    case kStrokeAndFillPath:
        player.StrokeAndFillPath();
        break;
    case kStrokePath:
        player.StrokePath();
        break;
    case kFlattenPath:
        player.FlattenPath();
        break;
    case kSelectClipPath:
        player.SelectClipPath(record.u32(8));
        break;
    case kAbortPath:
        player.AbortPath();
        break;
    case kExtSelectClipRgn: {
        const std::uint32_t size = record.u32(8);
        const std::uint32_t mode = record.u32(12);
        if (size == 0) {
            player.SelectDeviceClipRegion(std::nullopt, mode);
        } else if (const auto rectangles = RectanglesAt(record.sub(16, size))) {
            player.SelectDeviceClipRegion(rectangles, mode);
        }
        break;
    }
    case kFillRgn:
    case kFrameRgn:
    case kPaintRgn:
    case kInvertRgn: {
        const std::uint32_t size = record.u32(24);
        const std::size_t dataAt = type == kFillRgn ? 32 : type == kFrameRgn ? 40 : 28;
        const std::optional<QPainterPath> region = RegionAt(record.sub(dataAt, size));
        if (!region) {
            break;
        }
        const LogBrush *brush = nullptr;
        if (type == kFillRgn || type == kFrameRgn) {
            const GdiObject *object = player.Object(record.u32(28));
            brush = object != nullptr ? std::get_if<LogBrush>(object) : nullptr;
            if (brush == nullptr) {
                break;
            }
        }
        if (type == kFrameRgn) {
            player.FrameRegion(*region, brush, record.i32(32), record.i32(36));
        } else if (type == kInvertRgn) {
            player.InvertRegion(*region);
        } else {
            player.FillRegion(*region, brush);
        }
        break;
    }
    case kBitBlt:
        if (record.size() >= 100) {
            const QImage image = BitmapAt(record, 84, 80, player);
            player.StretchBlt(record.i32(24), record.i32(28), record.i32(32), record.i32(36), image,
                              QRectF(record.i32(44), record.i32(48), record.i32(32), record.i32(36)),
                              record.u32(40));
        }
        break;
    case kStretchBlt:
    case kAlphaBlend:
    case kTransparentBlt:
        if (record.size() >= 108) {
            // dwRop holds the blend function of an alpha blend (operation,
            // flags, constant alpha, alpha format) and the transparent colour of
            // a transparent blit.
            const std::uint32_t rop = record.u32(40);
            const bool alpha = type == kAlphaBlend;
            QImage image = BitmapAt(record, 84, 80, player, alpha && ((rop >> 24) & 1) != 0);
            const QRectF source(record.i32(44), record.i32(48), record.i32(100), record.i32(104));
            if (type == kTransparentBlt && !image.isNull()) {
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
            if (type != kStretchBlt && image.isNull()) {
                break;
            }
            player.StretchBlt(record.i32(24), record.i32(28), record.i32(32), record.i32(36), image, source,
                              type == kStretchBlt ? rop : 0x00CC0020,
                              alpha ? ((rop >> 16) & 0xFF) / 255.0 : 1.0);
        }
        break;
    case kStretchDiBits:
        if (record.size() >= 80) {
            const QImage image = BitmapAt(record, 48, 64, player);
            if (!image.isNull()) {
                const QRectF source =
                    DibSourceRect(record.sub(record.u32(48), record.u32(52)), image.height(), record.i32(32),
                                  record.i32(36), record.i32(40), record.i32(44));
                player.StretchBlt(record.i32(24), record.i32(28), record.i32(72), record.i32(76), image,
                                  source, record.u32(68));
            }
        }
        break;
    case kSetDiBitsToDevice:
        if (record.size() >= 76) {
            const QImage image = BitmapAt(record, 48, 64, player);
            if (!image.isNull()) {
                // The bits hold scan lines iStartScan to iStartScan + cScans - 1.
                const QRectF source =
                    DibSourceRect(record.sub(record.u32(48), record.u32(52)), image.height(), record.i32(32),
                                  record.i32(36), record.i32(40), record.i32(44), record.u32(68));
                player.StretchBlt(record.i32(24), record.i32(28), source.width(), source.height(), image,
                                  source, 0x00CC0020);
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

void PlayEmf(ByteView bytes, MetafilePlayer &player) {
    std::size_t offset = bytes.u32(4);
    while (offset + 8 <= bytes.size()) {
        const std::uint32_t type = bytes.u32(offset);
        const std::uint32_t size = bytes.u32(offset + 4);
        if (size < 8 || !bytes.has(offset, size) || type == kEmrEof || !player.Spend(1 + size / 16)) {
            return;
        }
        PlayRecord(type, bytes.sub(offset, size), player);
        offset += size;
    }
}

} // namespace metafile
