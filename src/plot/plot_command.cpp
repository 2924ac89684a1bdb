#include "plot/plot_command.h"

#include "plot/number_conversion.h"
#include "plot/rose_curve.h"
#include "plot/unit1.h"
#include "surface/canvas.h"
#include "surface/image.h"

namespace {

constexpr double kFactors[] = {5.0, 6.0, 8.0};

// The first checked radio button decides K; none checked leaves it as it was.
void chooseFactor(const PlotWindow &window) {
    for (int number = 1; number <= 3; ++number) {
        if (window.RadioButtonChecked(number)) {
            Unit1::FactorK = kFactors[number - 1];
            return;
        }
    }
}

} // namespace

void PlotCurve(PlotWindow &window, std::int32_t X, std::int32_t Y) {
    chooseFactor(window);

    const std::string textA = window.EditText(1);
    StoreDouble(Unit1::CoefA, StrToFloat(textA));
    const std::string textB = window.EditText(2);
    StoreDouble(Unit1::CoefB, StrToFloat(textB));
    const std::string textSize = window.EditText(3);
    StoreDouble(Unit1::CurveSize, StrToFloat(textSize));

    const TColor colour = window.ForegroundColor();
    window.Image1().Canvas().Pen().Color = colour;
    window.Image1().Canvas().MoveTo(X, Y);

    // The canvas is asked for again before every line: the picture it belongs
    // to is the window's, not ours to hold on to.
    Unit1::StepIndex = 1;
    do {
        const TPoint point = ComputeStep(Unit1::StepIndex, X, Y);
        window.Image1().Canvas().LineTo(point.X, point.Y);
        ++Unit1::StepIndex;
    } while (Unit1::StepIndex != kCurveSteps + 1);
}
