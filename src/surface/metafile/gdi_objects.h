#pragma once

// The objects of a metafile's object table as the player keeps them: pens,
// brushes (with their pattern bitmaps), fonts, palettes and regions, in the
// terms of the records that make them.

#include "surface/metafile/gdi_constants.h"
#include "surface/metafile/metafile_bytes.h"

#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace metafile {

struct LogPen {
    std::uint32_t style = 0;    // PS_* with end cap, join and type bits
    double width = 0;           // logical units; 0 draws one pixel wide
    std::uint32_t colour = 0;   // COLORREF
    bool extended = false;      // from an extended pen: the type bits decide cosmetic or geometric
    std::vector<double> dashes; // PS_USERSTYLE entries
};

// A pattern brush's bitmap, decoded when the brush first paints, and then only
// as much of it as the device can show: a header may claim far more pixels
// than its bytes hold.
struct PatternBitmap {
    ByteReader info; // inside the metafile's bytes, which outlive the player
    ByteReader bits;
    bool paletteIndices = false;
    std::vector<QRgb> palette; // the one selected when the brush was made (DIB_PAL_COLORS)
    // A monochrome brush paints its zero bits in the text colour and the
    // others in the background colour of the time it was made.
    bool monochrome = false;
    QRgb zeroEntry = 0;
    QRgb textColour = 0;
    QRgb bkColour = 0;
    QSize size;
    bool decoded = false;
    QImage tile;   // null until decoded, and when the budget did not allow it
    QPoint origin; // where the tile's top-left pixel lies, in the painter's coordinates
};

struct LogBrush {
    std::uint32_t style = 0; // BS_*
    std::uint32_t colour = 0;
    std::uint32_t hatch = 0;                // HS_*
    std::shared_ptr<PatternBitmap> pattern; // BS_PATTERN, BS_DIBPATTERN
};

struct LogFont {
    std::int32_t height = 0; // < 0: character height; > 0: cell height; logical units
    std::int32_t width = 0;
    std::int32_t escapement = 0; // tenths of a degree, counter-clockwise
    std::int32_t weight = 0;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint8_t charSet = 0;
    std::uint8_t pitchAndFamily = 0; // low bits the pitch, high nibble the family (FF_*)
    QString face;
};

struct LogPalette {
    std::vector<QRgb> entries;
};

struct LogRegion {
    QPainterPath path; // logical units
};

using GdiObject = std::variant<std::monostate, LogPen, LogBrush, LogFont, LogPalette, LogRegion>;

inline LogBrush solidBrush(std::uint32_t colour) { return LogBrush{BS_SOLID, colour, 0, {}}; }

// The stock fonts: the system font, or the fixed-pitch one.
inline LogFont stockFont(bool fixed) {
    LogFont font;
    font.height = 16;
    font.weight = 400;
    font.face = fixed ? QStringLiteral("monospace") : QString();
    return font;
}

} // namespace metafile
