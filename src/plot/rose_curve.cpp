#include "plot/rose_curve.h"

#include "plot/plot_variables.h"
#include "rtl/exceptions.h"

#include <cmath>

namespace {

// fsin and fcos leave an argument of this magnitude or more unreduced.
constexpr long double kTrigLimit = 0x1p63L;
// The first magnitude that a signed 64-bit integer cannot hold.
constexpr double kInt64Limit = 0x1p63;

} // namespace

long double ExtendedSin(long double x) {
    if (std::fabs(x) >= kTrigLimit) {
        return 0.0L;
    }
    __asm__("fsin" : "+t"(x));
    return x;
}

long double ExtendedCos(long double x) {
    if (std::fabs(x) >= kTrigLimit) {
        return 0.0L;
    }
    __asm__("fcos" : "+t"(x));
    return x;
}

namespace {

// The values of one step up to its point: the angle and the radius as they
// are stored, and the two extended-precision directions.
struct StepTurn {
    double Angle = 0.0;
    double Radius = 0.0;
    long double Horizontal = 0.0L;
    long double Vertical = 0.0L;
};

struct StepPoint {
    double X = 0.0;
    double Y = 0.0;
};

// Every operand is widened to long double before it takes part, so each
// expression below is evaluated in extended precision and rounded to double
// only where a named value is stored. A step reads the angle and the radius
// as stored, as doubles.
inline double AngleOf(std::int32_t i) {
    const long double turns = static_cast<long double>(i) * kFullTurn;
    return static_cast<double>(turns / static_cast<long double>(kDegreesPerTurn));
}

inline StepTurn TurnAt(double angle) {
    using namespace Unit1;
    StepTurn t;
    t.Angle = angle;
    t.Radius = static_cast<double>(ExtendedSin(static_cast<long double>(FactorK) * t.Angle));
    t.Horizontal = ExtendedCos(static_cast<long double>(t.Angle) * CoefA);
    t.Vertical = ExtendedSin(static_cast<long double>(t.Angle) * CoefB);
    return t;
}

inline StepPoint PointOf(const StepTurn &t, std::int32_t X, std::int32_t Y) {
    using namespace Unit1;
    StepPoint p;
    p.X = static_cast<double>(t.Horizontal * t.Radius * CurveSize + static_cast<long double>(X));
    const long double scale = static_cast<long double>(CurveSize) * t.Radius;
    p.Y = static_cast<double>(static_cast<long double>(Y) - t.Vertical * scale);
    return p;
}

void Store(const StepTurn &t, const StepPoint &p) {
    Unit1::AngleZ = t.Angle;
    Unit1::RadiusR = t.Radius;
    Unit1::PointX = p.X;
    Unit1::PointY = p.Y;
}

// The whole part of a coordinate, as a signed 64-bit integer holds it.
inline bool Truncatable(double value) { return std::fabs(value) < kInt64Limit; }
inline std::int32_t LowBits(double value) {
    const auto whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(whole));
}

// The pixel of a point (y is converted first, then x); false when it has none.
inline bool PixelOfPoint(const StepPoint &p, TPoint &pixel) {
    if (!Truncatable(p.Y) || !Truncatable(p.X)) {
        return false;
    }
    pixel = {LowBits(p.X), LowBits(p.Y)};
    return true;
}

} // namespace

std::int32_t TruncatePixel(double value) {
    if (!Truncatable(value)) {
        throw EInvalidOp();
    }
    return LowBits(value);
}

TPoint ComputeStep(std::int32_t i, std::int32_t X, std::int32_t Y) {
    const StepTurn turn = TurnAt(AngleOf(i));
    const StepPoint point = PointOf(turn, X, Y);
    Store(turn, point);
    TPoint pixel;
    if (!PixelOfPoint(point, pixel)) {
        throw EInvalidOp();
    }
    return pixel;
}

// The steps in three passes: the angles, then the sines and cosines, then
// the points. The sines and cosines, microcoded and slow, then follow one
// another with nothing in between for them to wait for. Only the last step
// computed leaves its values in the plot variables, as it would step by step.
std::int32_t ComputeCurve(std::int32_t X, std::int32_t Y, std::array<TPoint, kCurveSteps> &pixels) {
    std::array<double, kCurveSteps> angles{};
    for (std::int32_t i = 0; i < kCurveSteps; ++i) {
        angles[static_cast<std::size_t>(i)] = AngleOf(i + 1);
    }
    std::array<StepTurn, kCurveSteps> turns;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        turns[i] = TurnAt(angles[i]);
    }
    StepPoint point;
    for (std::int32_t i = 0; i < kCurveSteps; ++i) {
        const StepTurn &turn = turns[static_cast<std::size_t>(i)];
        point = PointOf(turn, X, Y);
        if (!PixelOfPoint(point, pixels[static_cast<std::size_t>(i)])) {
            Store(turn, point);
            return i;
        }
    }
    Store(turns.back(), point);
    return kCurveSteps;
}
