// Playing metafiles: small pictures written record by record, drawn into an
// image, and checked at pixels whose colour the records decide.

#include "support/metafile_painting.h"
#include "support/metafile_test_writer.h"

#include "surface/metafile/emf_format.h"
#include "surface/metafile/gdi_constants.h"
#include "surface/metafile/wmf_format.h"

#include "surface/metafile/metafile.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <array>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using metafile_test::Dib;
using metafile_test::EmfWriter;
using metafile_test::extTextOutW;
using metafile_test::floatBits;
using metafile_test::kBlack;
using metafile_test::kBlue;
using metafile_test::kGreen;
using metafile_test::kNullPen;
using metafile_test::kRed;
using metafile_test::kWhite;
using metafile_test::makeDib24;
using metafile_test::PaintingTest;
using metafile_test::points16;
using metafile_test::poly16;
using metafile_test::putU16;
using metafile_test::putU32;
using metafile_test::stretchDiBits;
using metafile_test::WmfWriter;
using namespace metafile;

namespace {

// Checks playback by writing short record streams, loading them, drawing them onto a white image
// and sampling pixels or counting colours. Player::play does the loading and drawing, except in
// the one test that sets a clip on its own painter. Records act in order on shared drawing state,
// so an object must be created before it is selected, and a selection, mode or clip holds for the
// records after it. The default enhanced frame maps one logical unit to one pixel; most Windows
// metafiles here use 1000 units for 96 pixels, so 500 units reach pixel 48.
constexpr std::uint32_t kBlackBrush = ENHMETA_STOCK_OBJECT | BLACK_BRUSH;

// COLORREFs (0x00BBGGRR) and the pixels they give (0xRRGGBB).
constexpr std::uint32_t kRedRef = 0x0000FF;
constexpr std::uint32_t kGreenRef = 0x00FF00;
constexpr std::uint32_t kBlueRef = 0xFF0000;

// Coordinates travel as unsigned words. The cast keeps the two's complement bits, so -1 becomes
// 0xFFFFFFFF, and it is needed because a braced list of unsigned values rejects a signed variable
// as narrowing.
std::uint32_t u(std::int32_t v) { return static_cast<std::uint32_t>(v); }

class Player : public PaintingTest {
protected:
    // The defaults draw one inch onto 96 x 96 pixels. A smaller dest scales and moves the picture
    // inside the same image.
    static QImage play(const std::vector<std::uint8_t> &bytes, TRect dest = {0, 0, 96, 96}, int size = 96) {
        const auto metafile = TMetafile::loadFromBytes(bytes);
        QImage image(size, size, QImage::Format_RGB32);
        // White marks what no record has painted, so a kWhite expectation usually means that
        // nothing was drawn there.
        image.fill(Qt::white);
        QPainter painter(&image);
        metafile->Draw(painter, dest);
        // The painter must let go of the image before the image is returned.
        painter.end();
        return image;
    }

    // A red solid brush selected and no outline.
    static EmfWriter redFill() {
        // Uses handle 1, so tests that start from this writer number their own objects from 2.
        // Without an outline the shapes show the brush colour right up to their edges.
        EmfWriter emf;
        emf.record(EMR_CREATEBRUSHINDIRECT, {1, BS_SOLID, kRedRef, 0})
            .record(EMR_SELECTOBJECT, {1})
            .record(EMR_SELECTOBJECT, {kNullPen});
        return emf;
    }
};

// The payload is the handle followed by a LOGFONTW: five 32-bit values, eight single bytes and a
// face name of 32 UTF-16 units. The name therefore starts at byte 4 + 28 of the payload, which the
// glyph index test relies on. A negative height asks for the em size, a positive one for the cell
// height.
std::vector<std::uint8_t> Font(std::uint32_t handle, std::int32_t height, std::int32_t escapement = 0) {
    std::vector<std::uint8_t> out;
    putU32(out, handle);
    putU32(out, u(height));
    putU32(out, 0); // width
    putU32(out, u(escapement));
    // The orientation, kept equal to the escapement so that the characters turn with their line.
    putU32(out, u(escapement));
    putU32(out, 700); // bold, for solid strokes
    // Italic, underline, strike-out, character set, three precision and quality settings, and
    // pitch and family, left at their defaults.
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    const std::u16string face = u"DejaVu Sans";
    // The field has a fixed length, so the 11 characters of the name are followed by 21 zeros.
    for (std::size_t i = 0; i < 32; ++i) {
        putU16(out, i < face.size() ? face[i] : 0);
    }
    return out;
}

// A 2 x 2 picture: red, green on top; blue, white below.
Dib quadrants() { return makeDib24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}); }

// ---- Shapes, pens and brushes ----------------------------------------------

TEST_F(Player, RectangleFillsWithTheBrushInsideItsOutline) {
    EmfWriter emf;
    // No pen is selected, so the device context's default black pen stays in use.
    emf.record(EMR_CREATEBRUSHINDIRECT, {1, BS_SOLID, kRedRef, 0}).record(EMR_SELECTOBJECT, {1});
    emf.record(EMR_RECTANGLE, {10, 10, 50, 50});
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 30, 30), kRed);
    // The default black pen draws the outline; right and bottom are exclusive.
    EXPECT_EQ(at(image, 10, 30), kBlack);
    EXPECT_EQ(at(image, 49, 30), kBlack);
    EXPECT_EQ(at(image, 30, 49), kBlack);
    EXPECT_EQ(at(image, 50, 30), kWhite);
    EXPECT_EQ(at(image, 30, 50), kWhite);
    EXPECT_EQ(at(image, 9, 9), kWhite);
}

// A stock handle carries the ENHMETA_STOCK_OBJECT bit and needs no create record. The default
// brush is white, so black in the middle comes from the selected brush.
TEST_F(Player, StockObjectsSelectByTheirIndex) {
    EmfWriter emf;
    emf.record(EMR_SELECTOBJECT, {kNullPen})
        .record(EMR_SELECTOBJECT, {kBlackBrush})
        .record(EMR_RECTANGLE, {10, 10, 50, 50});
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 10, 10), kBlack);
    EXPECT_EQ(at(image, 30, 30), kBlack);
    EXPECT_EQ(at(image, 60, 60), kWhite);
}

// Selecting handle 2 after its deletion has no effect, so the red brush from redFill is still the
// current one.
TEST_F(Player, ADeletedObjectCannotBeSelected) {
    EmfWriter emf = redFill();
    emf.record(EMR_CREATEBRUSHINDIRECT, {2, BS_SOLID, kBlueRef, 0})
        .record(EMR_DELETEOBJECT, {2})
        .record(EMR_SELECTOBJECT, {2});
    emf.record(EMR_RECTANGLE, {10, 10, 50, 50});
    EXPECT_EQ(at(play(emf.bytes()), 30, 30), kRed);
}

// Each change made after the save would show if it survived. The blue brush would colour (30, 30),
// the clip would hide that pixel, and the doubled scale would stretch the rectangle to 20 to 100
// and so cover (60, 60).
TEST_F(Player, RestoreDcBringsBackTheSavedState) {
    EmfWriter emf = redFill();
    emf.record(EMR_SAVEDC, {});
    emf.record(EMR_CREATEBRUSHINDIRECT, {2, BS_SOLID, kBlueRef, 0}).record(EMR_SELECTOBJECT, {2});
    emf.record(EMR_SETWORLDTRANSFORM, {floatBits(2), 0, 0, floatBits(2), 0, 0});
    emf.record(EMR_INTERSECTCLIPRECT, {0, 0, 5, 5});
    // A negative number counts back from the newest save, so -1 undoes the last one.
    emf.record(EMR_RESTOREDC, {u(-1)});
    emf.record(EMR_RECTANGLE, {10, 10, 50, 50});
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 30, 30), kRed); // brush, clip and transform all restored
    EXPECT_EQ(at(image, 60, 60), kWhite);
}

TEST_F(Player, LineToDrawsFromTheCurrentPositionWithThePen) {
    EmfWriter emf;
    // The values are handle, style, width, an unused second width and colour. Width 0 gives a line
    // one pixel thick at whatever scale.
    emf.record(EMR_CREATEPEN, {1, PS_SOLID, 0, 0, kRedRef}).record(EMR_SELECTOBJECT, {1});
    // A line record moves the current position to its end, so the second line starts at (80, 20).
    emf.record(EMR_MOVETOEX, {10, 20}).record(EMR_LINETO, {80, 20}).record(EMR_LINETO, {80, 70});
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 10, 20), kRed);
    EXPECT_EQ(at(image, 45, 20), kRed);
    EXPECT_EQ(at(image, 80, 45), kRed);
    EXPECT_EQ(at(image, 45, 21), kWhite);
    EXPECT_EQ(at(image, 9, 20), kWhite);
    EXPECT_EQ(at(image, 80, 71), kWhite);
}

TEST_F(Player, AWidePenIsAsWideAsItsLogicalWidth) {
    EmfWriter emf;
    // The width of 10 is centred on the line, so around y = 50 it covers rows 45 to 54. Rows 46
    // and 53 lie just inside, rows 40 and 60 clearly outside.
    emf.record(EMR_CREATEPEN, {1, PS_SOLID, 10, 0, kRedRef}).record(EMR_SELECTOBJECT, {1});
    emf.record(EMR_MOVETOEX, {10, 50}).record(EMR_LINETO, {80, 50});
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 40, 46), kRed);
    EXPECT_EQ(at(image, 40, 53), kRed);
    EXPECT_EQ(at(image, 40, 40), kWhite);
    EXPECT_EQ(at(image, 40, 60), kWhite);
}

TEST_F(Player, DashedAndNullPens) {
    EmfWriter dashed;
    dashed.record(EMR_CREATEPEN, {1, PS_DASH, 0, 0, kRedRef}).record(EMR_SELECTOBJECT, {1});
    dashed.record(EMR_MOVETOEX, {0, 20}).record(EMR_LINETO, {96, 20});
    const QImage image = play(dashed.bytes());
    // The row has 96 pixels. The bounds are loose, so they require dashes and gaps without fixing
    // their lengths or where the pattern starts.
    EXPECT_GT(count(image, QRect(0, 20, 96, 1), kRed), 40);
    EXPECT_GT(count(image, QRect(0, 20, 96, 1), kWhite), 10);

    EmfWriter extended; // an extended geometric pen with PS_NULL style draws nothing
    // After the handle come two offset and size pairs for a pattern bitmap, zero here. Style,
    // width, brush style, colour, hatch and the number of custom dash entries follow.
    extended.record(EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, PS_GEOMETRIC | PS_NULL, 8, BS_SOLID, kRedRef, 0, 0})
        .record(EMR_SELECTOBJECT, {1});
    extended.record(EMR_MOVETOEX, {0, 20}).record(EMR_LINETO, {96, 20});
    EXPECT_EQ(count(play(extended.bytes()), QRect(0, 0, 96, 96), kRed), 0);
}

TEST_F(Player, ExtendedGeometricPenWithFlatCaps) {
    EmfWriter emf;
    // Around y = 50 a width of 8 covers rows 46 to 53. A round or square cap would reach 4 pixels
    // past the ends at 20 and 70 and so colour x = 17 and x = 73.
    emf.record(EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, PS_GEOMETRIC | PS_ENDCAP_FLAT, 8, BS_SOLID, kBlueRef, 0, 0})
        .record(EMR_SELECTOBJECT, {1});
    emf.record(EMR_MOVETOEX, {20, 50}).record(EMR_LINETO, {70, 50});
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 45, 47), kBlue);
    EXPECT_EQ(at(image, 45, 52), kBlue);
    EXPECT_EQ(at(image, 17, 50), kWhite); // no cap beyond the end points
    EXPECT_EQ(at(image, 73, 50), kWhite);
}

TEST_F(Player, PolygonsFillByThePolygonFillMode) {
    // Two squares, one inside the other, drawn the same way round.
    auto twoSquares = [](std::uint32_t fillMode) {
        EmfWriter emf = redFill();
        emf.record(EMR_SETPOLYFILLMODE, {fillMode});
        // The first 16 bytes are the record's bounding rectangle. It stays zero here and in the
        // other raw payloads, and the shapes must draw regardless.
        std::vector<std::uint8_t> payload(16, 0);
        putU32(payload, 2); // polygons
        putU32(payload, 8); // points
        // One point count for each polygon, in front of the points of both.
        putU32(payload, 4);
        putU32(payload, 4);
        const auto points = points16({10, 10, 80, 10, 80, 80, 10, 80, 30, 30, 60, 30, 60, 60, 30, 60});
        payload.insert(payload.end(), points.begin(), points.end());
        emf.raw(EMR_POLYPOLYGON16, payload);
        return play(emf.bytes());
    };
    // A ray from (45, 45) crosses two edges. The alternate rule counts an even number as outside,
    // while under the winding rule both squares turn the same way, which adds up to 2, not zero,
    // and so is inside.
    const QImage alternate = twoSquares(ALTERNATE);
    EXPECT_EQ(at(alternate, 20, 20), kRed);
    EXPECT_EQ(at(alternate, 45, 45), kWhite);
    const QImage winding = twoSquares(WINDING);
    EXPECT_EQ(at(winding, 20, 20), kRed);
    EXPECT_EQ(at(winding, 45, 45), kRed);
}

// Both forms describe one triangle whose long side is the line x + y = 90. (20, 20) lies on the
// near side of it and (70, 70) beyond it.
TEST_F(Player, PolygonIn16And32BitForms) {
    EmfWriter small = redFill();
    small.raw(EMR_POLYGON16, poly16({10, 10, 80, 10, 10, 80}));
    EmfWriter wide = redFill();
    std::vector<std::uint8_t> payload(16, 0);
    putU32(payload, 3);
    for (std::int32_t c : {10, 10, 80, 10, 10, 80}) {
        putU32(payload, u(c));
    }
    wide.raw(EMR_POLYGON, payload);
    for (const QImage &image : {play(small.bytes()), play(wide.bytes())}) {
        EXPECT_EQ(at(image, 20, 20), kRed);
        EXPECT_EQ(at(image, 70, 70), kWhite);
    }
}

TEST_F(Player, BezierThroughCollinearControlPointsIsALine) {
    EmfWriter emf;
    // The four points are the start, two control points and the end. Since they share y = 30, the
    // curve cannot leave that row.
    emf.raw(EMR_POLYBEZIER16, poly16({10, 30, 30, 30, 50, 30, 70, 30}));
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 40, 30), kBlack);
    EXPECT_EQ(at(image, 40, 33), kWhite);
}

TEST_F(Player, EllipsePieAndChord) {
    EmfWriter ellipse = redFill();
    // The centre is (45, 45) and the radius 35. (13, 13) lies about 45 away, in the corner of the
    // box but outside the ellipse.
    ellipse.record(EMR_ELLIPSE, {10, 10, 80, 80});
    const QImage e = play(ellipse.bytes());
    EXPECT_EQ(at(e, 45, 45), kRed);
    EXPECT_EQ(at(e, 13, 13), kWhite);

    // From 3 o'clock counter-clockwise to 12 o'clock: the top-right quarter.
    EmfWriter pie = redFill();
    // The box is followed by the start point (80, 45) and the end point (45, 10). The arc runs
    // counter-clockwise unless a direction record says otherwise.
    pie.record(EMR_PIE, {10, 10, 80, 80, 80, 45, 45, 10});
    const QImage p = play(pie.bytes());
    EXPECT_EQ(at(p, 60, 30), kRed);
    EXPECT_EQ(at(p, 30, 30), kWhite);
    EXPECT_EQ(at(p, 30, 60), kWhite);

    EmfWriter chord = redFill();
    // The chord joins (80, 45) and (45, 10), the line y = x - 35. (70, 22) lies above it, where
    // the chord line is at y = 35, and still within the radius. (50, 40) lies below it.
    chord.record(EMR_CHORD, {10, 10, 80, 80, 80, 45, 45, 10});
    const QImage c = play(chord.bytes());
    EXPECT_EQ(at(c, 70, 22), kRed);
    EXPECT_EQ(at(c, 50, 40), kWhite); // inside the pie, outside the chord

    EmfWriter clockwise = redFill();
    // With the direction turned, the same two points enclose the other three quarters.
    clockwise.record(EMR_SETARCDIRECTION, {AD_CLOCKWISE}).record(EMR_PIE, {10, 10, 80, 80, 80, 45, 45, 10});
    const QImage w = play(clockwise.bytes());
    EXPECT_EQ(at(w, 30, 60), kRed);
    EXPECT_EQ(at(w, 30, 30), kRed);
    EXPECT_EQ(at(w, 60, 30), kWhite);
}

TEST_F(Player, HatchedBrushUsesTheBackgroundModeAndColour) {
    // The red hatch lines are the same in both modes. What differs is the gaps between them:
    // filled with the background colour when opaque, left as they were when transparent.
    auto hatched = [](std::uint32_t bkMode) {
        EmfWriter emf;
        emf.record(EMR_CREATEBRUSHINDIRECT, {1, BS_HATCHED, kRedRef, HS_CROSS});
        emf.record(EMR_SELECTOBJECT, {1}).record(EMR_SELECTOBJECT, {kNullPen});
        emf.record(EMR_SETBKMODE, {bkMode}).record(EMR_SETBKCOLOR, {kGreenRef});
        emf.record(EMR_RECTANGLE, {10, 10, 80, 80});
        return play(emf.bytes());
    };
    // Of these 1600 pixels the tests ask for more than 100 of a colour, which does not depend on
    // the hatch spacing. The counts of zero are exact.
    const QRect inside(20, 20, 40, 40);
    const QImage opaque = hatched(OPAQUE);
    EXPECT_GT(count(opaque, inside, kRed), 100);
    EXPECT_GT(count(opaque, inside, kGreen), 100);
    EXPECT_EQ(count(opaque, inside, kWhite), 0);
    const QImage transparent = hatched(TRANSPARENT);
    EXPECT_GT(count(transparent, inside, kRed), 100);
    EXPECT_EQ(count(transparent, inside, kGreen), 0);
    EXPECT_GT(count(transparent, inside, kWhite), 100);
}

TEST_F(Player, DibPatternBrushRepeatsItsBitmap) {
    const Dib dib = makeDib24(2, 1, {0xFF0000, 0x0000FF});
    std::vector<std::uint8_t> payload;
    putU32(payload, 1); // handle
    putU32(payload, DIB_RGB_COLORS);
    // Offsets count from the start of the record: 8 bytes of type and size plus six 32-bit fields
    // make 32. The pixel data follows directly after the bitmap info.
    putU32(payload, 32); // bitmap info right after the fixed part
    putU32(payload, static_cast<std::uint32_t>(dib.info.size()));
    putU32(payload, static_cast<std::uint32_t>(32 + dib.info.size()));
    putU32(payload, static_cast<std::uint32_t>(dib.bits.size()));
    payload.insert(payload.end(), dib.info.begin(), dib.info.end());
    payload.insert(payload.end(), dib.bits.begin(), dib.bits.end());
    EmfWriter emf;
    emf.raw(EMR_CREATEDIBPATTERNBRUSHPT, payload)
        .record(EMR_SELECTOBJECT, {1})
        .record(EMR_SELECTOBJECT, {kNullPen});
    emf.record(EMR_RECTANGLE, {0, 0, 96, 96});
    const QImage image = play(emf.bytes());
    // Which colour falls on an even column depends on the brush origin, so only the period of two
    // pixels is checked.
    EXPECT_NE(at(image, 20, 30), at(image, 21, 30));
    EXPECT_EQ(at(image, 20, 30), at(image, 22, 30));
    // The area is 40 columns wide, a whole number of periods, so each colour takes half of its
    // 1600 pixels wherever the pattern starts.
    EXPECT_EQ(count(image, QRect(10, 10, 40, 40), kRed), 800);
    EXPECT_EQ(count(image, QRect(10, 10, 40, 40), kBlue), 800);
}

TEST_F(Player, RoundRectLeavesItsCornersOut) {
    EmfWriter emf = redFill();
    // The last two values are the width and height of the corner ellipse, which give a radius of
    // 20. The first corner's centre is (30, 30) and (12, 12) lies about 25 from it, so it stays
    // white. (45, 11) is on the straight part of the top edge.
    emf.record(EMR_ROUNDRECT, {10, 10, 80, 80, 40, 40});
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 45, 45), kRed);
    EXPECT_EQ(at(image, 45, 11), kRed);
    EXPECT_EQ(at(image, 12, 12), kWhite);
    EXPECT_EQ(at(image, 77, 77), kWhite);
}

TEST_F(Player, BinaryRasterOperationsOfThePen) {
    struct Row {
        std::uint32_t rop2;
        QRgb onRed; // a red pen drawn over red
    };
    // Red is 0xFF0000. XOR with itself gives 0, and NOT inverts what is already there to 0x00FFFF
    // whatever the pen's colour. R2_NOP leaves the red in place.
    for (const Row &row : {Row{R2_COPYPEN, kRed}, Row{R2_XORPEN, kBlack}, Row{R2_NOP, kRed},
                           Row{R2_BLACK, kBlack}, Row{R2_NOT, 0x00FFFF}}) {
        EmfWriter emf = redFill();
        // The background has to be painted before the raster operation is set, since that mode
        // applies to brush fills as well as to pen lines.
        emf.record(EMR_RECTANGLE, {0, 0, 96, 96});
        emf.record(EMR_CREATEPEN, {2, PS_SOLID, 0, 0, kRedRef}).record(EMR_SELECTOBJECT, {2});
        emf.record(EMR_SETROP2, {row.rop2});
        emf.record(EMR_MOVETOEX, {10, 40}).record(EMR_LINETO, {80, 40});
        EXPECT_EQ(at(play(emf.bytes()), 40, 40), row.onRed) << row.rop2;
    }
}

TEST_F(Player, SetPixelAngleArcAndPolyDraw) {
    EmfWriter emf;
    emf.record(EMR_SETPIXELV, {5, 5, kBlueRef});
    emf.record(EMR_CREATEPEN, {1, PS_SOLID, 0, 0, kRedRef}).record(EMR_SELECTOBJECT, {1});
    // From the current position a line to the arc's start, then a half circle
    // counter-clockwise from 0 to 180 degrees around (50, 50), radius 20.
    emf.record(EMR_MOVETOEX, {90, 50});
    // The arc starts at (70, 50) and ends at (30, 50). Counter-clockwise takes it over the top at
    // (50, 30), so (50, 70) stays white. The connecting line from (90, 50) passes (80, 50).
    emf.record(EMR_ANGLEARC, {50, 50, 20, floatBits(0), floatBits(180)});
    // PolyDraw16: move to (10, 90), line to (40, 90).
    std::vector<std::uint8_t> draw(16, 0);
    putU32(draw, 2);
    for (const int v : {10, 90, 40, 90}) {
        putU16(draw, static_cast<std::uint16_t>(v));
    }
    // One type byte for each point, placed after all the points.
    draw.insert(draw.end(), {6, 2}); // PT_MOVETO, PT_LINETO
    emf.raw(EMR_POLYDRAW16, draw);
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 5, 5), kBlue);
    EXPECT_EQ(at(image, 80, 50), kRed); // the line to the arc
    EXPECT_EQ(at(image, 50, 30), kRed); // the top of the half circle
    EXPECT_EQ(at(image, 50, 70), kWhite);
    EXPECT_EQ(at(image, 25, 90), kRed);
    EXPECT_EQ(at(image, 5, 90), kWhite);
}

TEST_F(Player, ClippedTextStaysInsideItsRectangle) {
    EmfWriter emf;
    emf.raw(EMR_EXTCREATEFONTINDIRECTW, Font(1, -40)).record(EMR_SELECTOBJECT, {1});
    emf.record(EMR_SETTEXTCOLOR, {kRedRef}).record(EMR_SETBKMODE, {TRANSPARENT});
    // The text starts at (5, 5) with an em of 40 pixels, so without the clip its four letters
    // would run far past column 30.
    emf.raw(EMR_EXTTEXTOUTW, extTextOutW(5, 5, u"HHHH", ETO_CLIPPED, {0, 0, 30, 30}));
    const QImage image = play(emf.bytes());
    // Some text must appear inside the rectangle. The two counts after it cover everything to the
    // right of it and everything below it.
    EXPECT_GT(count(image, QRect(0, 0, 30, 30), kRed), 20);
    EXPECT_EQ(count(image, QRect(30, 0, 66, 96), kRed), 0);
    EXPECT_EQ(count(image, QRect(0, 30, 96, 66), kRed), 0);
}

// ---- Mapping ---------------------------------------------------------------

struct MappingCase {
    const char *name;
    // Adds the mapping records after the red brush is selected and before the rectangle is drawn.
    std::function<void(EmfWriter &)> setup;
    std::array<std::int32_t, 4> box; // the rectangle drawn, logical
    QPoint inside;                   // a pixel it must fill
    QPoint outside;                  // a pixel it must not
};

// Keeps failure output to the case's name. It must stay in the same namespace as MappingCase to be
// found.
void PrintTo(const MappingCase &c, std::ostream *out) { *out << c.name; }

// Player already brings in testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would add a second Test base.
class Mapping : public Player, public testing::WithParamInterface<MappingCase> {};

TEST_P(Mapping, PlacesTheRectangle) {
    EmfWriter emf = redFill();
    GetParam().setup(emf);
    const auto &b = GetParam().box;
    emf.record(EMR_RECTANGLE, {u(b[0]), u(b[1]), u(b[2]), u(b[3])});
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, GetParam().inside.x(), GetParam().inside.y()), kRed);
    EXPECT_EQ(at(image, GetParam().outside.x(), GetParam().outside.y()), kWhite);
}

INSTANTIATE_TEST_SUITE_P(
    Emf, Mapping,
    testing::Values(
        MappingCase{"Anisotropic",
                    [](EmfWriter &e) {
                        // 1000 logical units cover 96 pixels, so the 500-unit box ends at pixel
                        // 48.
                        e.record(EMR_SETMAPMODE, {MM_ANISOTROPIC}).record(EMR_SETWINDOWEXTEX, {1000, 1000});
                        e.record(EMR_SETVIEWPORTEXTEX, {96, 96});
                    },
                    {0, 0, 500, 500},
                    {24, 24},
                    {60, 60}},
        MappingCase{"AnisotropicStretchesEachAxis",
                    [](EmfWriter &e) {
                        // The axes scale apart: 100 units take 96 pixels across but 48 down. Row
                        // 60 is therefore below the box although column 80 is within it.
                        e.record(EMR_SETMAPMODE, {MM_ANISOTROPIC}).record(EMR_SETWINDOWEXTEX, {100, 100});
                        e.record(EMR_SETVIEWPORTEXTEX, {96, 48});
                    },
                    {0, 0, 100, 100},
                    {80, 40},
                    {80, 60}},
        MappingCase{"IsotropicKeepsTheAspect",
                    [](EmfWriter &e) {
                        // The same extents as in the anisotropic case, but the smaller scale of
                        // 0.48 serves both axes. The box ends at 48 across as well, and (60, 20)
                        // stays white.
                        e.record(EMR_SETMAPMODE, {MM_ISOTROPIC}).record(EMR_SETWINDOWEXTEX, {100, 100});
                        e.record(EMR_SETVIEWPORTEXTEX, {96, 48});
                    },
                    {0, 0, 100, 100},
                    {40, 40},
                    {60, 20}},
        MappingCase{"HiMetricHasYUp",
                    [](EmfWriter &e) { e.record(EMR_SETMAPMODE, {MM_HIMETRIC}); },
                    {0, 0, 1270, -1270},
                    {24, 24},
                    {60, 60}},
        MappingCase{"LoMetric",
                    [](EmfWriter &e) { e.record(EMR_SETMAPMODE, {MM_LOMETRIC}); },
                    {0, 0, 127, -127},
                    {24, 24},
                    {60, 60}},
        MappingCase{"LoEnglish",
                    [](EmfWriter &e) { e.record(EMR_SETMAPMODE, {MM_LOENGLISH}); },
                    {0, 0, 50, -50},
                    {24, 24},
                    {60, 60}},
        MappingCase{"HiEnglish",
                    [](EmfWriter &e) { e.record(EMR_SETMAPMODE, {MM_HIENGLISH}); },
                    {0, 0, 500, -500},
                    {24, 24},
                    {60, 60}},
        MappingCase{"Twips",
                    [](EmfWriter &e) { e.record(EMR_SETMAPMODE, {MM_TWIPS}); },
                    {0, 0, 720, -720},
                    {24, 24},
                    {60, 60}},
        MappingCase{"WindowOrigin",
                    [](EmfWriter &e) {
                        // Logical -20 lands on pixel 0, so the box from 0 to 10 covers pixels 20
                        // to 30.
                        e.record(EMR_SETWINDOWORGEX, {u(-20), u(-20)});
                    },
                    {0, 0, 10, 10},
                    {25, 25},
                    {5, 5}},
        MappingCase{"ViewportOrigin",
                    [](EmfWriter &e) {
                        // The viewport origin is in device units and is added after scaling, which
                        // moves the box to 30 to 40.
                        e.record(EMR_SETVIEWPORTORGEX, {30, 30});
                    },
                    {0, 0, 10, 10},
                    {35, 35},
                    {5, 5}},
        MappingCase{"ExtentsIgnoredInTextMode",
                    [](EmfWriter &e) {
                        // The map mode is still the default text mode, where one unit is one pixel
                        // whatever the extents say. The box ends at 20.
                        e.record(EMR_SETWINDOWEXTEX, {1000, 1000});
                    },
                    {0, 0, 20, 20},
                    {15, 15},
                    {25, 25}},
        MappingCase{"WorldTransformScales",
                    [](EmfWriter &e) {
                        // The six values are the 2 x 2 matrix row by row and then the shift.
                        // Doubling takes 10 to 20 onto 20 to 40, so the unscaled position at (15,
                        // 15) is empty.
                        e.record(EMR_SETWORLDTRANSFORM, {floatBits(2), 0, 0, floatBits(2), 0, 0});
                    },
                    {10, 10, 20, 20},
                    {30, 30},
                    {15, 15}},
        MappingCase{
            "WorldTransformRotates",
            [](EmfWriter &e) {
                // 90 degrees: (x, y) goes to (-y, x), then 90 to the right.
                e.record(EMR_SETWORLDTRANSFORM, {0, floatBits(1), floatBits(-1), 0, floatBits(90), 0});
            },
            {10, 10, 30, 80},
            {60, 20},
            {20, 60}},
        MappingCase{"ModifyWorldLeftMultiplyAppliesFirst",
                    [](EmfWriter &e) {
                        // With a shift of 20 in place, the left-multiplied scale acts on a point
                        // before the shift does: 0 to 10 becomes 0 to 20 and then 20 to 40.
                        e.record(EMR_MODIFYWORLDTRANSFORM,
                                 {floatBits(1), 0, 0, floatBits(1), floatBits(20), floatBits(20), 4});
                        e.record(EMR_MODIFYWORLDTRANSFORM,
                                 {floatBits(2), 0, 0, floatBits(2), 0, 0, MWT_LEFTMULTIPLY});
                    },
                    {0, 0, 10, 10},
                    {30, 30},
                    {50, 50}},
        MappingCase{"ModifyWorldRightMultiplyAppliesLast",
                    [](EmfWriter &e) {
                        // The same two matrices the other way round. The shift acts first, giving
                        // 20 to 30, and the scale then doubles that to 40 to 60.
                        e.record(EMR_MODIFYWORLDTRANSFORM,
                                 {floatBits(1), 0, 0, floatBits(1), floatBits(20), floatBits(20), 4});
                        e.record(EMR_MODIFYWORLDTRANSFORM,
                                 {floatBits(2), 0, 0, floatBits(2), 0, 0, MWT_RIGHTMULTIPLY});
                    },
                    {0, 0, 10, 10},
                    {50, 50},
                    {30, 30}},
        MappingCase{"ModifyWorldIdentityResets",
                    [](EmfWriter &e) {
                        e.record(EMR_SETWORLDTRANSFORM, {floatBits(3), 0, 0, floatBits(3), 0, 0});
                        // The six zeros are ignored in this mode. With the scale of 3 still in
                        // force the box would cover 30 to 60 and so colour (40, 40).
                        e.record(EMR_MODIFYWORLDTRANSFORM, {0, 0, 0, 0, 0, 0, MWT_IDENTITY});
                    },
                    {10, 10, 20, 20},
                    {15, 15},
                    {40, 40}}),
    [](const testing::TestParamInfo<MappingCase> &param) { return std::string(param.param.name); });

TEST_F(Player, TheFrameFillsTheDestinationRectangle) {
    EmfWriter emf = redFill();
    // This is the top left quarter of the frame. In a destination of 48 pixels it shrinks to 24
    // and lands on 10 to 34.
    emf.record(EMR_RECTANGLE, {0, 0, 48, 48});
    // Half the size, moved by (10, 10).
    const QImage image = play(emf.bytes(), {10, 10, 58, 58});
    EXPECT_EQ(at(image, 20, 20), kRed);
    EXPECT_EQ(at(image, 5, 5), kWhite);
    EXPECT_EQ(at(image, 40, 40), kWhite);
}

TEST_F(Player, AFrameAwayFromTheOriginIsWhatFillsTheDestination) {
    // The arguments are right, bottom, left and top in 0.01 mm. Logical units still count from the
    // device origin, so the rectangle at 96 to 144 shows at 0 to 48 in the image.
    EmfWriter emf(5080, 5080, 2540, 2540); // device pixels 96 to 192
    emf.record(EMR_CREATEBRUSHINDIRECT, {1, BS_SOLID, kRedRef, 0}).record(EMR_SELECTOBJECT, {1});
    emf.record(EMR_SELECTOBJECT, {kNullPen}).record(EMR_RECTANGLE, {96, 96, 144, 144});
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 20, 20), kRed);
    EXPECT_EQ(at(image, 60, 60), kWhite);
}

// ---- Paths and clipping ----------------------------------------------------

TEST_F(Player, APathDrawsOnlyWhenFilledOrStroked) {
    EmfWriter aborted = redFill();
    // Between the begin and end records a shape is added to the path and not painted, although a
    // brush is selected.
    aborted.record(EMR_BEGINPATH, {}).raw(EMR_POLYGON16, poly16({10, 10, 80, 10, 10, 80}));
    // Aborting discards the finished path, so the fill record finds nothing to paint.
    aborted.record(EMR_ENDPATH, {}).record(EMR_ABORTPATH, {}).record(EMR_FILLPATH, {0, 0, 0, 0});
    EXPECT_EQ(count(play(aborted.bytes()), QRect(0, 0, 96, 96), kRed), 0);

    EmfWriter filled = redFill();
    // The two lines leave the figure open. Filling closes it with a straight edge from (10, 80)
    // back to (10, 10).
    filled.record(EMR_BEGINPATH, {})
        .record(EMR_MOVETOEX, {10, 10})
        .record(EMR_LINETO, {80, 10})
        .record(EMR_LINETO, {10, 80});
    filled.record(EMR_ENDPATH, {}).record(EMR_FILLPATH, {0, 0, 0, 0});
    const QImage image = play(filled.bytes());
    EXPECT_EQ(at(image, 20, 20), kRed);
    EXPECT_EQ(at(image, 70, 70), kWhite);
}

TEST_F(Player, StrokeAndFillPathUsesPenAndBrush) {
    EmfWriter emf;
    emf.record(EMR_CREATEBRUSHINDIRECT, {1, BS_SOLID, kRedRef, 0}).record(EMR_SELECTOBJECT, {1});
    emf.record(EMR_CREATEPEN, {2, PS_SOLID, 6, 0, kBlueRef}).record(EMR_SELECTOBJECT, {2});
    // The rectangle only feeds the path. The 6-pixel blue line that follows it afterwards is
    // centred on its edge, so it covers column 20 while the middle shows the brush.
    emf.record(EMR_BEGINPATH, {}).record(EMR_RECTANGLE, {20, 20, 70, 70}).record(EMR_ENDPATH, {});
    emf.record(EMR_STROKEANDFILLPATH, {0, 0, 0, 0});
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 45, 45), kRed);
    EXPECT_EQ(at(image, 20, 45), kBlue);
    EXPECT_EQ(at(image, 5, 5), kWhite);
}

TEST_F(Player, ClipPathLimitsLaterDrawing) {
    EmfWriter emf = redFill();
    emf.record(EMR_BEGINPATH, {}).record(EMR_ELLIPSE, {10, 10, 80, 80}).record(EMR_ENDPATH, {});
    // RGN_COPY makes the path the whole clip instead of combining it with an earlier one. Its
    // ellipse has radius 35 around (45, 45), which leaves (12, 12) outside.
    emf.record(EMR_SELECTCLIPPATH, {RGN_COPY});
    emf.record(EMR_RECTANGLE, {0, 0, 96, 96});
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 45, 45), kRed);
    EXPECT_EQ(at(image, 12, 12), kWhite);
    EXPECT_EQ(at(image, 90, 90), kWhite);
}

TEST_F(Player, ClipRectanglesIntersectAndExclude) {
    EmfWriter intersect = redFill();
    // Right and bottom edges are exclusive. Pixel 40 is therefore outside the kept area here, and
    // for the same reason it is still painted in the exclude case below.
    intersect.record(EMR_INTERSECTCLIPRECT, {20, 20, 40, 40}).record(EMR_RECTANGLE, {0, 0, 96, 96});
    const QImage in = play(intersect.bytes());
    EXPECT_EQ(at(in, 30, 30), kRed);
    EXPECT_EQ(at(in, 10, 10), kWhite);
    EXPECT_EQ(at(in, 40, 30), kWhite); // the right edge is outside

    EmfWriter exclude = redFill();
    exclude.record(EMR_EXCLUDECLIPRECT, {20, 20, 40, 40}).record(EMR_RECTANGLE, {0, 0, 96, 96});
    const QImage out = play(exclude.bytes());
    EXPECT_EQ(at(out, 30, 30), kWhite);
    EXPECT_EQ(at(out, 10, 10), kRed);
    EXPECT_EQ(at(out, 40, 30), kRed);
}

TEST_F(Player, ClipRegionInDeviceUnitsAndItsReset) {
    std::vector<std::uint8_t> region;
    putU32(region, 48); // RGNDATA payload: size of data
    putU32(region, RGN_COPY);
    // A 32-byte region header and one 16-byte rectangle make the 48 bytes declared above. The
    // header holds its own size, the type, the rectangle count, the size of the rectangle data and
    // the bounds; the rectangle itself repeats the bounds.
    for (std::uint32_t v : {32U, 1U, 1U, 16U, 50U, 50U, 90U, 90U, 50U, 50U, 90U, 90U}) {
        putU32(region, v);
    }
    EmfWriter emf = redFill();
    emf.raw(EMR_EXTSELECTCLIPRGN, region).record(EMR_RECTANGLE, {0, 0, 96, 96});
    const QImage clipped = play(emf.bytes());
    EXPECT_EQ(at(clipped, 60, 60), kRed);
    EXPECT_EQ(at(clipped, 10, 10), kWhite);

    // A copy with no region data removes the clip. The records are appended to the same writer, so
    // the second playback runs the clipped drawing first and then the unclipped one, which reaches
    // (10, 10).
    emf.record(EMR_EXTSELECTCLIPRGN, {0, RGN_COPY}).record(EMR_RECTANGLE, {0, 0, 96, 96});
    EXPECT_EQ(at(play(emf.bytes()), 10, 10), kRed);
}

TEST_F(Player, ThePaintersOwnClipStillHolds) {
    EmfWriter emf = redFill();
    // The metafile's own clip spans the whole picture. If it replaced the painter's clip instead
    // of narrowing it, (50, 50) would turn red.
    emf.record(EMR_INTERSECTCLIPRECT, {0, 0, 96, 96}).record(EMR_RECTANGLE, {0, 0, 96, 96});
    const auto metafile = TMetafile::loadFromBytes(emf.bytes());
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The clip has to be set before Draw, as part of the state the caller hands over.
    painter.setClipRect(0, 0, 30, 30);
    metafile->Draw(painter, {0, 0, 96, 96});
    painter.end();
    EXPECT_EQ(at(image, 10, 10), kRed);
    EXPECT_EQ(at(image, 50, 50), kWhite);
}

// ---- Text ------------------------------------------------------------------

TEST_F(Player, TextDrawsInTheTextColourFromTheReferencePoint) {
    EmfWriter emf;
    emf.raw(EMR_EXTCREATEFONTINDIRECTW, Font(1, -24)).record(EMR_SELECTOBJECT, {1});
    // Transparent mode keeps the background colour from being painted behind the letters, so the
    // pixels counted are strokes.
    emf.record(EMR_SETTEXTCOLOR, {kRedRef}).record(EMR_SETBKMODE, {TRANSPARENT});
    // The default alignment puts the reference point at the top left of the text. Nothing may
    // therefore show in the first nine rows, and a 24-pixel font cannot reach row 40.
    emf.raw(EMR_EXTTEXTOUTW, extTextOutW(10, 10, u"HH"));
    const QImage image = play(emf.bytes());
    EXPECT_GT(count(image, QRect(10, 10, 50, 26), kRed), 20);
    EXPECT_EQ(count(image, QRect(0, 0, 96, 9), kRed), 0);
    EXPECT_EQ(count(image, QRect(0, 40, 96, 56), kRed), 0);
}

TEST_F(Player, TextAlignmentRightAndBottom) {
    EmfWriter emf;
    emf.raw(EMR_EXTCREATEFONTINDIRECTW, Font(1, -24)).record(EMR_SELECTOBJECT, {1});
    emf.record(EMR_SETTEXTCOLOR, {kRedRef}).record(EMR_SETBKMODE, {TRANSPARENT});
    // The point (90, 90) becomes the bottom right corner of the text, so the letters extend to the
    // left and upwards from it.
    emf.record(EMR_SETTEXTALIGN, {TA_RIGHT | TA_BOTTOM});
    emf.raw(EMR_EXTTEXTOUTW, extTextOutW(90, 90, u"HH"));
    const QImage image = play(emf.bytes());
    EXPECT_GT(count(image, QRect(40, 60, 50, 30), kRed), 20);
    EXPECT_EQ(count(image, QRect(91, 0, 5, 96), kRed), 0);
    EXPECT_EQ(count(image, QRect(0, 91, 96, 5), kRed), 0);
    EXPECT_EQ(count(image, QRect(0, 0, 96, 55), kRed), 0);
}

TEST_F(Player, TextAdvancesPlaceEachCharacter) {
    EmfWriter emf;
    emf.raw(EMR_EXTCREATEFONTINDIRECTW, Font(1, -20)).record(EMR_SELECTOBJECT, {1});
    emf.record(EMR_SETTEXTCOLOR, {kRedRef}).record(EMR_SETBKMODE, {TRANSPARENT});
    emf.raw(EMR_EXTTEXTOUTW, extTextOutW(5, 10, u"II", 0, {0, 0, 0, 0}, {60, 10}));
    const QImage image = play(emf.bytes());
    EXPECT_GT(count(image, QRect(0, 0, 20, 96), kRed), 10);
    EXPECT_EQ(count(image, QRect(25, 0, 35, 96), kRed), 0);
    EXPECT_GT(count(image, QRect(60, 0, 20, 96), kRed), 10);
}

TEST_F(Player, OpaqueTextAndTheOpaqueRectangleUseTheBackgroundColour) {
    EmfWriter emf;
    emf.raw(EMR_EXTCREATEFONTINDIRECTW, Font(1, -24)).record(EMR_SELECTOBJECT, {1});
    emf.record(EMR_SETTEXTCOLOR, {kRedRef})
        .record(EMR_SETBKCOLOR, {kGreenRef})
        .record(EMR_SETBKMODE, {OPAQUE});
    // In opaque mode the cells behind the letters are filled with the background colour too.
    emf.raw(EMR_EXTTEXTOUTW, extTextOutW(10, 10, u"HH"));
    // An empty string with ETO_OPAQUE paints just the rectangle, rows 60 to 89. Row 50 lies
    // between it and the text and stays white.
    emf.raw(EMR_EXTTEXTOUTW, extTextOutW(0, 60, u"", ETO_OPAQUE, {0, 60, 96, 90}));
    const QImage image = play(emf.bytes());
    EXPECT_GT(count(image, QRect(10, 10, 40, 26), kGreen), 50);
    EXPECT_EQ(at(image, 5, 75), kGreen);
    EXPECT_EQ(at(image, 5, 50), kWhite);
}

TEST_F(Player, GlyphIndicesDrawOnlyInTheFaceThatNumberedThem) {
    QFont dejaVu(QStringLiteral("DejaVu Sans"));
    dejaVu.setPixelSize(24);
    const QRawFont raw = QRawFont::fromFont(dejaVu);
    // Qt substitutes another family when the font is absent. Glyph numbers have meaning only
    // within one font, so the test cannot run with a substitute.
    if (QFontInfo(dejaVu).family() != QStringLiteral("DejaVu Sans") || !raw.isValid()) {
        GTEST_SKIP() << "DejaVu Sans is not installed";
    }
    const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("HH"));
    // The text field carries the 16-bit glyph numbers in place of characters. ETO_GLYPH_INDEX
    // tells the player so.
    const std::u16string indices = {static_cast<char16_t>(glyphs[0]), static_cast<char16_t>(glyphs[1])};
    auto playWithFont = [&](std::vector<std::uint8_t> font) {
        EmfWriter emf;
        emf.raw(EMR_EXTCREATEFONTINDIRECTW, std::move(font)).record(EMR_SELECTOBJECT, {1});
        emf.record(EMR_SETTEXTCOLOR, {kRedRef}).record(EMR_SETBKMODE, {TRANSPARENT});
        emf.raw(EMR_EXTTEXTOUTW, extTextOutW(10, 10, indices, ETO_GLYPH_INDEX));
        return play(emf.bytes());
    };
    EXPECT_GT(count(playWithFont(Font(1, -24)), QRect(10, 10, 50, 26), kRed), 20);
    std::vector<std::uint8_t> other = Font(1, -24);
    // The face name starts after the 4-byte handle and the 28 fixed bytes of the font description.
    // This changes the low byte of its first UTF-16 unit.
    other[4 + 28] = 'Q'; // the face becomes "QejaVu Sans", which is not installed
    // In a substituted face the same numbers would pick unrelated shapes, so nothing is to be
    // drawn at all.
    EXPECT_EQ(count(playWithFont(other), QRect(0, 0, 96, 96), kRed), 0);
}

TEST_F(Player, SmallTextOutWithEightBitCharacters) {
    std::vector<std::uint8_t> payload;
    // The position, the character count, the options, the graphics mode and two scales. Since the
    // options say there is no rectangle, the text follows directly, one byte to a character.
    for (std::uint32_t v : {10U, 10U, 2U, 0x100U | 0x200U /* ETO_NO_RECT | ETO_SMALL_CHARS */, 1U,
                            floatBits(1), floatBits(1)}) {
        putU32(payload, v);
    }
    payload.insert(payload.end(), {'H', 'H'});
    EmfWriter emf;
    emf.raw(EMR_EXTCREATEFONTINDIRECTW, Font(1, -24)).record(EMR_SELECTOBJECT, {1});
    emf.record(EMR_SETTEXTCOLOR, {kRedRef}).record(EMR_SETBKMODE, {TRANSPARENT});
    emf.raw(EMR_SMALLTEXTOUT, payload);
    const QImage image = play(emf.bytes());
    EXPECT_GT(count(image, QRect(10, 10, 50, 26), kRed), 20);
    EXPECT_EQ(count(image, QRect(0, 40, 96, 56), kRed), 0);
}

TEST_F(Player, GradientFillRectanglesAndTriangles) {
    auto gradient = [](std::uint32_t mode, const std::vector<std::uint32_t> &shapes) {
        std::vector<std::uint8_t> payload(16, 0);
        // The vertex count, shape count and mode come first, then the vertices, then the indices
        // that name the corners of each shape.
        putU32(payload, 3); // vertices
        putU32(payload, 1); // shapes
        putU32(payload, mode);
        struct V {
            std::int32_t x, y;
            std::uint16_t r, g, b;
        };
        // Vertices 0 and 1 are opposite corners of the picture, red and blue; the third is green
        // at the bottom left. Channels have 16 bits, so 0xFF00 shows as 255 in its high byte.
        for (const V &v : {V{0, 0, 0xFF00, 0, 0}, V{96, 96, 0, 0, 0xFF00}, V{0, 96, 0, 0xFF00, 0}}) {
            putU32(payload, u(v.x));
            putU32(payload, u(v.y));
            // The fourth value is the alpha channel, which is part of the vertex layout.
            for (std::uint16_t c : {v.r, v.g, v.b, std::uint16_t{0}}) {
                putU16(payload, c);
            }
        }
        for (std::uint32_t index : shapes) {
            putU32(payload, index);
        }
        EmfWriter emf;
        emf.raw(EMR_GRADIENTFILL, payload);
        return play(emf.bytes());
    };
    // A rectangle takes two indices, so the green vertex plays no part. Red at the left turns to
    // blue at the right, and the limits of 220 and 30 leave room for the small step already made
    // at column 2.
    const QImage across = gradient(GRADIENT_FILL_RECT_H, {0, 1});
    EXPECT_GT(qRed(across.pixel(2, 48)), 220);
    EXPECT_LT(qBlue(across.pixel(2, 48)), 30);
    EXPECT_GT(qBlue(across.pixel(93, 48)), 220);
    EXPECT_EQ(across.pixel(2, 10), across.pixel(2, 80)); // constant down each column
    const QImage down = gradient(GRADIENT_FILL_RECT_V, {0, 1});
    EXPECT_GT(qRed(down.pixel(48, 2)), 220);
    EXPECT_GT(qBlue(down.pixel(48, 93)), 220);
    const QImage triangle = gradient(GRADIENT_FILL_TRIANGLE, {0, 1, 2});
    // The sample must show the mean of the three corners, 0xFF00 / 3 = 0x5500 or 0x55 in 8 bits.
    // Weighting by position would give red, blue and green shares of 36, 10 and 50 out of 96.
    EXPECT_EQ(qRed(triangle.pixel(10, 60)), 0x55);
    EXPECT_EQ(qGreen(triangle.pixel(10, 60)), 0x55);
    EXPECT_EQ(qBlue(triangle.pixel(10, 60)), 0x55);
    // The long side is the diagonal from the top left to the bottom right, and this pixel lies
    // above it.
    EXPECT_EQ(at(triangle, 80, 10), kWhite);
}

// ---- Bitmaps ---------------------------------------------------------------

TEST_F(Player, StretchDiBitsStretchesTheBitmapOntoTheRectangle) {
    EmfWriter emf;
    // Each source pixel becomes a block of 20 x 20, with the borders at 30.
    emf.raw(EMR_STRETCHDIBITS, stretchDiBits(10, 10, 40, 40, quadrants()));
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 20, 20), kRed);
    EXPECT_EQ(at(image, 40, 20), kGreen);
    EXPECT_EQ(at(image, 20, 40), kBlue);
    EXPECT_EQ(at(image, 40, 40), kWhite);
    EXPECT_EQ(at(image, 5, 5), kWhite);
    // The extreme pixels 10 and 49 must already show the pure source colour, without blending at
    // the rim. Pixel 50 is past the exclusive right edge.
    EXPECT_EQ(at(image, 10, 10), kRed);
    EXPECT_EQ(at(image, 49, 10), kGreen);
    EXPECT_EQ(at(image, 50, 10), kWhite);
}

TEST_F(Player, StretchDiBitsSourceCountsRowsFromTheBottomOfABottomUpBitmap) {
    struct Row {
        bool topDown;
        std::int32_t ySrc;
        QRgb colour; // of the source pixel at x = 1
    };
    // In a bottom-up bitmap source row 0 is the bottom one, which holds white at x = 1. In a
    // top-down bitmap row 0 is the top one, with green there.
    for (const Row &row :
         {Row{false, 0, kWhite}, Row{false, 1, kGreen}, Row{true, 0, kGreen}, Row{true, 1, kWhite}}) {
        Dib dib = quadrants();
        if (row.topDown) {
            dib = makeDib24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
            // The height is at byte 8 of the bitmap header, and a negative height marks the rows
            // as stored top first.
            metafile_test::setU32(dib.info, 8, static_cast<std::uint32_t>(-2));
            // The same rows, now read top row first.
            std::vector<std::uint8_t> swapped(dib.bits.begin() + 8, dib.bits.end());
            // A row of two 24-bit pixels takes 6 bytes and is padded to 8, so the second row
            // starts at byte 8. Exchanging the rows keeps the picture the same under the negative
            // height.
            swapped.insert(swapped.end(), dib.bits.begin(), dib.bits.begin() + 8);
            dib.bits = swapped;
        }
        EmfWriter emf;
        // A single source pixel is stretched over 20 x 20, so one colour has to fill all 400
        // pixels.
        emf.raw(EMR_STRETCHDIBITS, stretchDiBits(10, 10, 20, 20, dib, {1, row.ySrc, 1, 1}));
        const QImage image = play(emf.bytes());
        EXPECT_EQ(count(image, QRect(10, 10, 20, 20), row.colour), 400) << row.topDown << " " << row.ySrc;
    }
}

TEST_F(Player, BitBltAndSetDiBitsToDeviceCopyPixelForPixel) {
    const Dib dib = quadrants();
    std::vector<std::uint8_t> blt(16, 0);
    // Destination x, y, width and height, the raster operation, then source x and y. The six
    // floats after them are the identity transform of the source.
    for (std::int32_t v : {50, 50, 2, 2, static_cast<std::int32_t>(SRCCOPY), 0, 0}) {
        putU32(blt, u(v));
    }
    for (float v : {1.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F}) {
        putU32(blt, floatBits(v));
    }
    putU32(blt, 0xFFFFFF); // background of the source
    putU32(blt, DIB_RGB_COLORS);
    // The bitmap info starts after 8 bytes of type and size, 16 of bounds, 28 for the values
    // above, 24 of transform and six more 32-bit fields: 100 in all.
    putU32(blt, 100);
    putU32(blt, static_cast<std::uint32_t>(dib.info.size()));
    putU32(blt, static_cast<std::uint32_t>(100 + dib.info.size()));
    putU32(blt, static_cast<std::uint32_t>(dib.bits.size()));
    blt.insert(blt.end(), dib.info.begin(), dib.info.end());
    blt.insert(blt.end(), dib.bits.begin(), dib.bits.end());

    std::vector<std::uint8_t> set(16, 0);
    // Destination x and y, source x and y, then width and height. There is one size for both
    // sides, so this record cannot stretch.
    for (std::int32_t v : {60, 10, 0, 0, 2, 2}) {
        putU32(set, u(v));
    }
    // The fixed part is 8 + 16 + 24 bytes and seven further 32-bit fields, 76 together.
    putU32(set, 76);
    putU32(set, static_cast<std::uint32_t>(dib.info.size()));
    putU32(set, static_cast<std::uint32_t>(76 + dib.info.size()));
    putU32(set, static_cast<std::uint32_t>(dib.bits.size()));
    putU32(set, DIB_RGB_COLORS);
    putU32(set, 0); // first scan line
    putU32(set, 2); // scan lines
    set.insert(set.end(), dib.info.begin(), dib.info.end());
    set.insert(set.end(), dib.bits.begin(), dib.bits.end());

    EmfWriter emf;
    emf.raw(EMR_BITBLT, blt).raw(EMR_SETDIBITSTODEVICE, set);
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 50, 50), kRed);
    EXPECT_EQ(at(image, 51, 50), kGreen);
    EXPECT_EQ(at(image, 50, 51), kBlue);
    EXPECT_EQ(at(image, 60, 10), kRed);
    EXPECT_EQ(at(image, 61, 10), kGreen);
    EXPECT_EQ(at(image, 60, 11), kBlue);
    EXPECT_EQ(at(image, 62, 10), kWhite);
}

TEST_F(Player, BitBltWithoutSourcePaintsWithTheBrush) {
    std::vector<std::uint8_t> blt(16, 0);
    for (std::int32_t v : {10, 10, 30, 30, static_cast<std::int32_t>(PATCOPY), 0, 0}) {
        putU32(blt, u(v));
    }
    // Leaves just the fixed 100 bytes less the 8 of type and size. The bitmap's offsets and sizes
    // read as zero, which means there is no source, and PATCOPY needs nothing but the brush.
    blt.resize(100 - 8, 0);
    EmfWriter emf = redFill();
    emf.raw(EMR_BITBLT, blt);
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 20, 20), kRed);
    EXPECT_EQ(at(image, 45, 45), kWhite);
}

// ---- Records passed over ---------------------------------------------------

TEST_F(Player, CommentsEscapesAndUnknownRecordsDrawNothing) {
    std::vector<std::uint8_t> emfPlus;
    putU32(emfPlus, 28);                                          // data size
    putU32(emfPlus, 0x2B464D45);                                  // "EMF+"
    for (std::uint32_t v : {0x400AU, 20U, 8U, 0xFF0000FFU, 0U}) { // an EMF+ fill record
        putU32(emfPlus, v);
    }
    EmfWriter emf = redFill();
    emf.raw(EMR_COMMENT, emfPlus);
    emf.record(EMR_EXTESCAPE, {0x1017, 8, 0, 0});
    // A record type the player does not know is passed over by its size, so the rectangle after it
    // still draws.
    emf.record(0x7777, {1, 2, 3});
    emf.record(EMR_RECTANGLE, {10, 10, 50, 50});
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 30, 30), kRed);
    // Drawn without a pen, the rectangle from 10 to 50 stops one column and one row short of the
    // outlined one. It covers pixels 10 to 48, which is 39 each way.
    EXPECT_EQ(count(image, QRect(0, 0, 96, 96), kRed), 39 * 39) << "only the rectangle is drawn";
}

TEST_F(Player, HostileRecordsAreSurvivedAndLaterRecordsStillDraw) {
    EmfWriter emf;
    std::vector<std::uint8_t> overlong(16, 0);
    // At 8 bytes a point, the size this count asks for does not fit 32 bits.
    putU32(overlong, 0xFFFFFFFF); // a point count far beyond the record
    putU32(overlong, 0);
    emf.raw(EMR_POLYGON, overlong);
    Dib huge = quadrants();
    // Width and height sit at bytes 4 and 8 of the bitmap header. The pixel data still holds only
    // 2 x 2 pixels.
    metafile_test::setU32(huge.info, 4, 100000); // 100000 x 100000 pixels claimed
    metafile_test::setU32(huge.info, 8, 100000);
    emf.raw(EMR_STRETCHDIBITS, stretchDiBits(0, 0, 96, 96, huge));
    for (int i = 0; i < 5000; ++i) {
        emf.record(EMR_SAVEDC, {});
    }
    emf.record(EMR_SETWORLDTRANSFORM, {0x7FC00000, 0, 0, 0x7FC00000, 0, 0}); // NaN
    emf.record(EMR_SETWORLDTRANSFORM, {0, 0, 0, 0, 0, 0});                   // singular
    // The distance between the corners is 4000000000, more than a signed 32-bit value can hold.
    emf.record(EMR_RECTANGLE, {u(-2000000000), u(-2000000000), 2000000000, 2000000000});
    emf.raw(EMR_EXTCREATEFONTINDIRECTW, Font(1, 0x7FFFFFFF)).record(EMR_SELECTOBJECT, {1});
    emf.record(EMR_SETBKMODE, {TRANSPARENT});
    emf.raw(EMR_EXTTEXTOUTW, extTextOutW(0, 0, u"x"));
    // The smallest 32-bit integer has no positive counterpart, so negating such an angle in 32
    // bits would overflow.
    emf.raw(EMR_EXTCREATEFONTINDIRECTW, Font(3, -24, std::numeric_limits<std::int32_t>::min()))
        .record(EMR_SELECTOBJECT, {3});
    emf.raw(EMR_EXTTEXTOUTW, extTextOutW(0, 0, u"x"));
    // Asks to go back much further than the 5000 states saved above.
    emf.record(EMR_RESTOREDC, {u(-1000000)});
    // The first handle was never created. The second has the stock object bit set along with the
    // others.
    emf.record(EMR_SELECTOBJECT, {0x7FFF}).record(EMR_DELETEOBJECT, {0xFFFFFFFF});
    emf.record(EMR_CREATEBRUSHINDIRECT, {2, BS_SOLID, kRedRef, 0}).record(EMR_SELECTOBJECT, {2});
    // For (75, 75) to turn red the mapping must still be usable after the NaN and singular
    // transforms, and selecting and drawing must still work after the other records.
    emf.record(EMR_SELECTOBJECT, {kNullPen}).record(EMR_RECTANGLE, {60, 60, 90, 90});
    const QImage image = play(emf.bytes());
    EXPECT_EQ(at(image, 75, 75), kRed);
}

// ---- Windows metafiles -----------------------------------------------------

// One inch square at 1000 units per inch: 96 x 96 pixels.
WmfWriter inch() { return WmfWriter(1000, 1000, 1000); }

// Windows metafile objects carry no handle of their own. They take numbered slots in order of
// creation, so this expects a writer without objects and fills slots 0 and 1; the next object gets
// 2. Colours are two words with the low one first, so 0x00FF, 0x0000 is red.
void redBrushAndNullPen(WmfWriter &wmf) {
    wmf.record(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0x00FF, 0x0000, 0}); // red
    wmf.record(META_SELECTOBJECT, {0});
    wmf.record(META_CREATEPENINDIRECT, {PS_NULL, 0, 0, 0, 0});
    wmf.record(META_SELECTOBJECT, {1});
}

TEST_F(Player, WmfBoundingBoxMapsOntoTheDestination) {
    WmfWriter wmf = inch();
    redBrushAndNullPen(wmf);
    // 100 to 500 units at 96 / 1000 are pixels 9.6 to 48, which leaves (60, 60) white.
    wmf.record(META_RECTANGLE, {500, 500, 100, 100}); // bottom, right, top, left
    const QImage image = play(wmf.bytes());
    EXPECT_EQ(at(image, 30, 30), kRed);
    EXPECT_EQ(at(image, 5, 5), kWhite);
    EXPECT_EQ(at(image, 60, 60), kWhite);
}

TEST_F(Player, WmfWindowOriginAndExtentRemapTheBox) {
    WmfWriter wmf = inch();
    redBrushAndNullPen(wmf);
    // The window now runs from -100 over 200 units, and 200 units cover 96 pixels. The rectangle
    // from -100 to 0 is the top left quarter, up to pixel 48.
    wmf.record(META_SETWINDOWORG, {-100, -100}); // y, x
    wmf.record(META_SETWINDOWEXT, {200, 200});
    wmf.record(META_RECTANGLE, {0, 0, -100, -100});
    const QImage image = play(wmf.bytes());
    EXPECT_EQ(at(image, 20, 20), kRed);
    EXPECT_EQ(at(image, 60, 60), kWhite);
}

TEST_F(Player, WmfObjectsTakeTheLowestFreeSlot) {
    WmfWriter wmf = inch();
    wmf.record(META_CREATEPENINDIRECT, {PS_NULL, 0, 0, 0, 0});           // slot 0
    wmf.record(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0x00FF, 0x0000, 0}); // slot 1: red
    // Deleting the pen frees slot 0 while the red brush stays in slot 1, so the gap is below the
    // highest used slot.
    wmf.record(META_SELECTOBJECT, {0}).record(META_DELETEOBJECT, {0});
    wmf.record(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0x0000, 0x00FF, 0}); // slot 0 again: blue
    // Slot 0 now names the blue brush. Had the new brush been added at the end, in slot 2, this
    // would not select it.
    wmf.record(META_SELECTOBJECT, {0});
    wmf.record(META_RECTANGLE, {500, 500, 100, 100});
    const QImage image = play(wmf.bytes());
    EXPECT_EQ(at(image, 30, 30), kBlue);
}

TEST_F(Player, WmfSaveRestoreAndEscapes) {
    WmfWriter wmf = inch();
    redBrushAndNullPen(wmf);
    wmf.record(META_SAVEDC, {});
    // Slots 0 and 1 are taken by the helper's objects, which makes this brush number 2. The
    // restore after it must bring the red one back.
    wmf.record(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0x0000, 0x00FF, 0}).record(META_SELECTOBJECT, {2});
    wmf.record(META_RESTOREDC, {-1});
    // The second value is the byte count of the data, 4 for the two words that follow. The record
    // is passed over and must not disturb the ellipse.
    wmf.record(META_ESCAPE, {15, 4, 1, 2});
    wmf.record(META_ELLIPSE, {900, 900, 100, 100});
    const QImage image = play(wmf.bytes());
    EXPECT_EQ(at(image, 48, 48), kRed);
    EXPECT_EQ(at(image, 12, 12), kWhite);
}

TEST_F(Player, WmfLinesAndPolygons) {
    WmfWriter wmf = inch();
    wmf.record(META_CREATEPENINDIRECT, {PS_SOLID, 0, 0, 0x00FF, 0x0000}); // red, one pixel
    wmf.record(META_SELECTOBJECT, {0});
    // 125 units are exactly 12 pixels, and 875 units are 84. The one-pixel line must leave rows 11
    // and 13 white.
    wmf.record(META_MOVETO, {125, 125}).record(META_LINETO, {125, 875}); // y, x: pixel row 12
    wmf.record(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0x0000, 0x00FF, 0}).record(META_SELECTOBJECT, {1});
    // Unlike most parameters the points are not reversed: the count comes first and then x, y
    // pairs. The corners fall near pixels (19, 29), (77, 29) and (19, 86), so (70, 80) lies beyond
    // the slanted side.
    wmf.record(META_POLYGON, {3, 200, 300, 800, 300, 200, 900});
    const QImage image = play(wmf.bytes());
    EXPECT_EQ(at(image, 48, 12), kRed);
    EXPECT_EQ(at(image, 48, 13), kWhite);
    EXPECT_EQ(at(image, 48, 11), kWhite);
    EXPECT_EQ(at(image, 30, 40), kBlue);
    EXPECT_EQ(at(image, 70, 80), kWhite);
}

TEST_F(Player, WmfTextOut) {
    WmfWriter wmf = inch();
    std::vector<std::uint8_t> font;
    // Height, width, escapement, orientation and weight as 16-bit values. A height of -250 units
    // gives an em of 250 * 96 / 1000 = 24 pixels.
    for (int v : {-250, 0, 0, 0, 700}) {
        putU16(font, static_cast<std::uint16_t>(v));
    }
    font.insert(font.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    for (char c : std::string("DejaVu Sans")) {
        font.push_back(static_cast<std::uint8_t>(c));
    }
    // The face name is made of single bytes and ends with a zero.
    font.push_back(0);
    wmf.raw(META_CREATEFONTINDIRECT, font).record(META_SELECTOBJECT, {0});
    wmf.record(META_SETTEXTCOLOR, {0x00FF, 0}).record(META_SETBKMODE, {TRANSPARENT});
    std::vector<std::uint8_t> text;
    // The byte count, the string and then the position. The string field is padded to a whole
    // word, which two letters already fill.
    putU16(text, 2);
    text.insert(text.end(), {'H', 'H'});
    putU16(text, 100); // y
    putU16(text, 100); // x
    wmf.raw(META_TEXTOUT, text);
    const QImage image = play(wmf.bytes());
    EXPECT_GT(count(image, QRect(9, 9, 50, 30), kRed), 20);
    EXPECT_EQ(count(image, QRect(0, 50, 96, 46), kRed), 0);
}

TEST_F(Player, WmfStretchDib) {
    const Dib dib = quadrants();
    std::vector<std::uint8_t> params;
    putU32(params, SRCCOPY);
    putU16(params, DIB_RGB_COLORS);
    // The destination of 500 units from 100 covers pixels 9.6 to 57.6, so the colours change near
    // 33.6. The samples at 15 and 50 stay well clear of that border.
    for (int v : {2, 2, 0, 0, 500, 500, 100, 100}) { // source h, w, y, x; dest h, w, y, x
        putU16(params, static_cast<std::uint16_t>(v));
    }
    params.insert(params.end(), dib.info.begin(), dib.info.end());
    params.insert(params.end(), dib.bits.begin(), dib.bits.end());
    WmfWriter wmf = inch();
    wmf.raw(META_STRETCHDIB, params);
    const QImage image = play(wmf.bytes());
    EXPECT_EQ(at(image, 15, 15), kRed);
    EXPECT_EQ(at(image, 50, 15), kGreen);
    EXPECT_EQ(at(image, 15, 50), kBlue);
    EXPECT_EQ(at(image, 5, 5), kWhite);
}

TEST_F(Player, WmfClipRectangleAndRegion) {
    WmfWriter rect = inch();
    redBrushAndNullPen(rect);
    // 250 to 500 units are pixels 24 to 48. The rectangle afterwards covers the whole picture, so
    // what is white was clipped.
    rect.record(META_INTERSECTCLIPRECT, {500, 500, 250, 250}); // bottom, right, top, left
    rect.record(META_RECTANGLE, {1000, 1000, 0, 0});
    const QImage clipped = play(rect.bytes());
    EXPECT_EQ(at(clipped, 36, 36), kRed);
    EXPECT_EQ(at(clipped, 10, 10), kWhite);
    EXPECT_EQ(at(clipped, 60, 60), kWhite);

    // A region of one scan: rows 500 to 1000, columns 0 to 250 and 750 to 1000.
    WmfWriter region = inch();
    region.setObjects(4);
    redBrushAndNullPen(region);
    // A region is an object too and takes slot 2 after the brush and the pen. A scan holds the
    // number of column values, its top and bottom, the left and right pairs, and the number once
    // more.
    region.record(META_CREATEREGION, {0, 6, 0, 0, 0, 1, 4, 0, 500, 1000, 1000, // header and bounds
                                      4, 500, 1000, 0, 250, 750, 1000, 4});    // the scan
    region.record(META_SELECTCLIPREGION, {2});
    region.record(META_RECTANGLE, {1000, 1000, 0, 0});
    const QImage regionClipped = play(region.bytes());
    // The scan covers rows 48 to 96 in columns 0 to 24 and 72 to 96. (48, 80) falls in the gap
    // between the two spans and (10, 20) lies above them.
    EXPECT_EQ(at(regionClipped, 10, 80), kRed);
    EXPECT_EQ(at(regionClipped, 85, 80), kRed);
    EXPECT_EQ(at(regionClipped, 48, 80), kWhite);
    EXPECT_EQ(at(regionClipped, 10, 20), kWhite);
}

TEST_F(Player, WmfPatternBrush) {
    const Dib dib = makeDib24(2, 1, {0xFF0000, 0x0000FF});
    std::vector<std::uint8_t> params;
    putU16(params, BS_DIBPATTERN);
    putU16(params, DIB_RGB_COLORS);
    // The record has no offsets: the pixel data follows the bitmap info directly, so where it
    // starts has to be worked out from the header.
    params.insert(params.end(), dib.info.begin(), dib.info.end());
    params.insert(params.end(), dib.bits.begin(), dib.bits.end());
    WmfWriter wmf = inch();
    wmf.raw(META_DIBCREATEPATTERNBRUSH, params).record(META_SELECTOBJECT, {0});
    wmf.record(META_CREATEPENINDIRECT, {PS_NULL, 0, 0, 0, 0}).record(META_SELECTOBJECT, {1});
    wmf.record(META_RECTANGLE, {1000, 1000, 0, 0});
    const QImage image = play(wmf.bytes());
    // Half of the 1600 pixels for each colour, as with the enhanced metafile's pattern brush,
    // although a logical unit is now smaller than a pixel.
    EXPECT_EQ(count(image, QRect(10, 10, 40, 40), kRed), 800);
    EXPECT_EQ(count(image, QRect(10, 10, 40, 40), kBlue), 800);
}

TEST_F(Player, WmfExtTextOutFillsItsOpaqueRectangle) {
    WmfWriter wmf = inch();
    wmf.record(META_SETBKCOLOR, {0xFF00, 0}); // green
    std::vector<std::uint8_t> params;
    for (int v :
         {100, 100, 0, static_cast<int>(ETO_OPAQUE), 0, 500, 1000, 900}) { // y, x, length, options, rectangle
        // The text length is zero, so the rectangle is all there is to paint. Its sides run left,
        // top, right, bottom, not reversed, and 500 to 900 units down are pixel rows 48 to 86.
        putU16(params, static_cast<std::uint16_t>(v));
    }
    wmf.raw(META_EXTTEXTOUT, params);
    const QImage image = play(wmf.bytes());
    EXPECT_EQ(at(image, 48, 70), kGreen);
    EXPECT_EQ(at(image, 48, 30), kWhite);
}

TEST_F(Player, WmfPieAndRoundRectTakeTheirParametersInReverse) {
    WmfWriter pie = inch();
    redBrushAndNullPen(pie);
    // yEnd, xEnd, yStart, xStart, bottom, right, top, left: 3 o'clock to 12 o'clock.
    pie.record(META_PIE, {125, 500, 500, 875, 875, 875, 125, 125});
    const QImage p = play(pie.bytes());
    EXPECT_EQ(at(p, 60, 30), kRed);
    EXPECT_EQ(at(p, 30, 60), kWhite);
    EXPECT_EQ(at(p, 30, 30), kWhite);

    WmfWriter round = inch();
    redBrushAndNullPen(round);
    // A corner of 400 units has a radius of 19.2 pixels. Its centre is near (31, 31), and (13, 13)
    // is about 26 away from it, so it stays white.
    round.record(META_ROUNDRECT,
                 {400, 400, 875, 875, 125, 125}); // corner height, width, bottom, right, top, left
    const QImage r = play(round.bytes());
    EXPECT_EQ(at(r, 48, 48), kRed);
    EXPECT_EQ(at(r, 48, 13), kRed);
    EXPECT_EQ(at(r, 13, 13), kWhite);
}

TEST_F(Player, WmfDibBitBltCopiesItsBitmap) {
    const Dib dib = quadrants();
    std::vector<std::uint8_t> params;
    putU32(params, SRCCOPY);
    // Unlike the stretch record there is no word for the colour usage, so the positions follow the
    // raster operation at once.
    for (int v : {0, 0, 2, 2, 50, 40}) { // ySrc, xSrc, height, width, yDest, xDest
        putU16(params, static_cast<std::uint16_t>(v));
    }
    params.insert(params.end(), dib.info.begin(), dib.info.end());
    params.insert(params.end(), dib.bits.begin(), dib.bits.end());
    // At this scale the 2 x 2 bitmap is copied without stretching, which lets single pixels be
    // compared. Column 42 is the first one past it.
    WmfWriter wmf(96, 96, 96); // a unit a pixel
    wmf.raw(META_DIBBITBLT, params);
    const QImage image = play(wmf.bytes());
    EXPECT_EQ(at(image, 40, 50), kRed);
    EXPECT_EQ(at(image, 41, 50), kGreen);
    EXPECT_EQ(at(image, 40, 51), kBlue);
    EXPECT_EQ(at(image, 42, 50), kWhite);
}

} // namespace
