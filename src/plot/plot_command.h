#pragma once

// The plot command: a press at (X, Y) on the drawing area draws one rose
// curve of 360 lines around that point, with the function, coefficients, size
// and colour that the window holds at that moment.

#include "surface/graphic.h"

#include <cstdint>
#include <string>

class TImage;

// What the plot command reads from the main window.
class PlotWindow {
public:
    PlotWindow() = default;
    PlotWindow(const PlotWindow &) = delete;
    PlotWindow &operator=(const PlotWindow &) = delete;
    virtual ~PlotWindow() = default;

    // Whether RadioButton1, RadioButton2 or RadioButton3 (number 1, 2, 3) is checked.
    [[nodiscard]] virtual bool radioButtonChecked(int number) const = 0;
    // The text of Edit1, Edit2 or Edit3 (number 1, 2, 3), UTF-8.
    [[nodiscard]] virtual std::string editText(int number) const = 0;
    // The colour grid's foreground colour.
    [[nodiscard]] virtual TColor foregroundColor() const = 0;
    // The drawing area.
    [[nodiscard]] virtual TImage &Image1() = 0;
};

// Runs the command for a press at (X, Y), in the drawing area's coordinates.
// Fails with EConvertError, EOverflow, EInvalidOperation, EOutOfResources or
// EInvalidOp; what was done before a failure stays done.
void plotCurve(PlotWindow &window, std::int32_t X, std::int32_t Y);
