#include "plot/plot_command.h"

#include "plot/number_conversion.h"
#include "plot/plot_variables.h"
#include "plot/rose_curve.h"
#include "rtl/exceptions.h"
#include "surface/canvas.h"
#include "surface/image.h"

#include <array>

namespace {

constexpr double kFactors[] = {5.0, 6.0, 8.0};

// The first checked radio button decides K; none checked leaves it as it was.
void chooseFactor(const PlotWindow &window) {
    for (int number = 1; number <= 3; ++number) {
        if (window.radioButtonChecked(number)) {
            Unit1::FactorK = kFactors[number - 1];
            return;
        }
    }
}

} // namespace

void plotCurve(PlotWindow &window, std::int32_t X, std::int32_t Y) {
    chooseFactor(window);

    const std::string textA = window.editText(1);
    storeDouble(Unit1::CoefA, StrToFloat(textA));
    const std::string textB = window.editText(2);
    storeDouble(Unit1::CoefB, StrToFloat(textB));
    const std::string textSize = window.editText(3);
    storeDouble(Unit1::CurveSize, StrToFloat(textSize));

    const TColor colour = window.foregroundColor();
    TImage &area = window.Image1();
    // Every change of the command, the surface's creation included, becomes
    // one repaint request when the command ends, also when it fails.
    const TImage::ChangeBatch batch(area);
    area.Canvas().Pen().Color = colour;
    window.Image1().Canvas().MoveTo(X, Y);

    // The points first, the lines after: the steps' sines and cosines do not
    // wait for lines in between. The computation stops at a step whose point
    // cannot become a pixel, with that step's values stored; the lines before
    // it are drawn.
    std::array<TPoint, kCurveSteps> points;
    const std::int32_t computed = computeCurve(X, Y, points);

    // The canvas is asked for again before every line: the picture it belongs
    // to is the window's, not ours to hold on to.
    for (Unit1::StepIndex = 1; Unit1::StepIndex <= computed; ++Unit1::StepIndex) {
        const TPoint &point = points[static_cast<std::size_t>(Unit1::StepIndex - 1)];
        window.Image1().Canvas().LineTo(point.X, point.Y);
    }
    if (computed != kCurveSteps) {
        throw EInvalidOp();
    }
}
