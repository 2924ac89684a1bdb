#pragma once

// The canvas of a bitmap: a pen, a brush, a current position, and the one
// drawing operation the program uses, a one-pixel line.
//
// Which pixels a line paints. For a line from (x0, y0) to (x1, y1) let
// dx = x1 - x0 and dy = y1 - y0. The axis along which the line moves further
// is its major axis (x when |dx| >= |dy|), and the line paints
// n = max(|dx|, |dy|) pixels, one in each column (x major) or row (y major)
// from the start pixel up to, not including, the end pixel's. Pixel i
// (0 <= i < n) lies i steps from the start along the major axis; its minor
// coordinate is the one nearest to the ideal line there, that is the start's
// minor coordinate moved by i * |dminor| / n rounded to an integer.
//
// Tie-breaking: when the ideal line passes exactly half way between two
// pixels, the pixel with the smaller minor coordinate is taken: the upper one
// on a line that runs mainly across, the left one on a line that runs mainly
// down. The rule does not depend on the direction of the line, so a line and
// its reverse paint the same pixels apart from the end pixel that each leaves
// out: pixels(A to B) plus B equals pixels(B to A) plus A.
//
// Clipping is exact and costs nothing per pixel outside the bitmap: the range
// of steps that fall inside is worked out directly, so a line millions of
// pixels long costs only the pixels it paints inside the bitmap, and clipping
// never moves a pixel that is painted.

#include "surface/graphic.h"

#include <cstdint>

class TBitmap;

enum TPenStyle : std::uint8_t { psSolid };
enum TPenMode : std::uint8_t { pmCopy };
enum TBrushStyle : std::uint8_t { bsSolid };

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
    TPenMode mode = pmCopy;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

class TCanvas {
public:
    explicit TCanvas(TBitmap &bitmap) : bitmap_(bitmap) {}
    TCanvas(const TCanvas &) = delete;
    TCanvas &operator=(const TCanvas &) = delete;

    [[nodiscard]] TPen &Pen() { return pen_; }
    [[nodiscard]] TBrush &Brush() { return brush_; }
    [[nodiscard]] TPoint penPos() const { return penPos_; }

    // Makes (x, y) the current position; draws nothing, reports nothing.
    void MoveTo(std::int32_t x, std::int32_t y);
    // Draws a one-pixel line in the pen colour from the current position up
    // to, not including, (x, y), then makes (x, y) the current position. Any
    // coordinates are accepted; what falls outside the bitmap is not drawn,
    // and a bitmap without pixels draws nowhere. Every line on a bitmap with
    // pixels is a change of it (TBitmap::Modified), wherever it falls; when it
    // painted inside, the bitmap reports the bounding rectangle of what it
    // painted.
    void LineTo(std::int32_t x, std::int32_t y);

private:
    TBitmap &bitmap_;
    TPen pen_;
    TBrush brush_;
    TPoint penPos_;
};
