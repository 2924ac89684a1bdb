#pragma once

// The canvas of a bitmap: a pen, a brush, a current position, and the one
// drawing operation the program uses, a one-pixel line.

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
    TPenMode Mode = pmCopy;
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
    [[nodiscard]] TPoint PenPos() const { return penPos_; }

    // Makes (x, y) the current position; draws nothing, reports nothing.
    void MoveTo(std::int32_t x, std::int32_t y);
    // Draws a one-pixel line in the pen colour from the current position up
    // to, not including, (x, y), then makes (x, y) the current position. What
    // falls outside the bitmap is not drawn; a bitmap without pixels draws
    // nowhere. A change is reported when the line touched the bitmap.
    void LineTo(std::int32_t x, std::int32_t y);

private:
    TBitmap &bitmap_;
    TPen pen_;
    TBrush brush_;
    TPoint penPos_;
};
