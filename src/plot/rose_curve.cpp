#include "plot/rose_curve.h"

#include "plot/plot_variables.h"
#include "rtl/exceptions.h"

#include <bit>
#include <cmath>

namespace {

// fsin and fcos leave an argument of this magnitude or more unreduced.
constexpr long double kTrigLimit = 0x1p63L;
// The first magnitude that a signed 64-bit integer cannot hold.
constexpr double kInt64Limit = 0x1p63;

} // namespace

long double extendedSin(long double x) {
    if (std::fabs(x) >= kTrigLimit) {
        return 0.0L;
    }
    __asm__("fsin" : "+t"(x));
    return x;
}

long double extendedCos(long double x) {
    if (std::fabs(x) >= kTrigLimit) {
        return 0.0L;
    }
    __asm__("fcos" : "+t"(x));
    return x;
}

ExtendedSinCos extendedSinCos(long double x) {
    if (std::fabs(x) >= kTrigLimit) {
        return {};
    }
    ExtendedSinCos result;
    __asm__("fsincos" : "=t"(result.cosine), "=u"(result.sine) : "0"(x));
    return result;
}

namespace {

// The values of one step up to its point: the angle and the radius as they
// are stored, and the two extended-precision directions.
struct StepTurn {
    double angle = 0.0;
    double radius = 0.0;
    long double horizontal = 0.0L;
    long double vertical = 0.0L;
};

struct StepPoint {
    double X = 0.0;
    double Y = 0.0;
};

// Every operand is widened to long double before it takes part, so each
// expression below is evaluated in extended precision and rounded to double
// only where a named value is stored. A step reads the angle and the radius
// as stored, as doubles.
inline double angleOf(std::int32_t i) {
    const long double turns = static_cast<long double>(i) * kFullTurn;
    return static_cast<double>(turns / static_cast<long double>(kDegreesPerTurn));
}

// Equal coefficients (the same bits) give the cosine and the sine the same
// argument, and then one instruction computes both.
inline bool coefficientsEqual() {
    return std::bit_cast<std::uint64_t>(Unit1::CoefA) == std::bit_cast<std::uint64_t>(Unit1::CoefB);
}

template <bool EqualCoefficients> inline StepTurn turnAt(double angle) {
    using namespace Unit1;
    StepTurn t;
    t.angle = angle;
    t.radius = static_cast<double>(extendedSin(static_cast<long double>(FactorK) * t.angle));
    if constexpr (EqualCoefficients) {
        const ExtendedSinCos both = extendedSinCos(static_cast<long double>(t.angle) * CoefA);
        t.horizontal = both.cosine;
        t.vertical = both.sine;
    } else {
        t.horizontal = extendedCos(static_cast<long double>(t.angle) * CoefA);
        t.vertical = extendedSin(static_cast<long double>(t.angle) * CoefB);
    }
    return t;
}

inline StepTurn turnAt(double angle) {
    return coefficientsEqual() ? turnAt<true>(angle) : turnAt<false>(angle);
}

// The angles of steps 1 to 360 depend on nothing else.
const std::array<double, kCurveSteps> &stepAngles() {
    static const std::array<double, kCurveSteps> kAngles = [] {
        std::array<double, kCurveSteps> a{};
        for (std::int32_t i = 0; i < kCurveSteps; ++i) {
            a[static_cast<std::size_t>(i)] = angleOf(i + 1);
        }
        return a;
    }();
    return kAngles;
}

template <bool EqualCoefficients> void turnsAt(std::array<StepTurn, kCurveSteps> &turns) {
    const std::array<double, kCurveSteps> &angles = stepAngles();
    for (std::size_t i = 0; i < turns.size(); ++i) {
        turns[i] = turnAt<EqualCoefficients>(angles[i]);
    }
}

inline StepPoint pointOf(const StepTurn &t, std::int32_t X, std::int32_t Y) {
    using namespace Unit1;
    StepPoint p;
    p.X = static_cast<double>(t.horizontal * t.radius * CurveSize + static_cast<long double>(X));
    const long double scale = static_cast<long double>(CurveSize) * t.radius;
    p.Y = static_cast<double>(static_cast<long double>(Y) - t.vertical * scale);
    return p;
}

void store(const StepTurn &t, const StepPoint &p) {
    Unit1::AngleZ = t.angle;
    Unit1::RadiusR = t.radius;
    Unit1::PointX = p.X;
    Unit1::PointY = p.Y;
}

// The whole part of a coordinate, as a signed 64-bit integer holds it.
inline bool truncatable(double value) { return std::fabs(value) < kInt64Limit; }
inline std::int32_t lowBits(double value) {
    const auto whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(whole));
}

// The pixel of a point (y is converted first, then x); false when it has none.
inline bool pixelOfPoint(const StepPoint &p, TPoint &pixel) {
    if (!truncatable(p.Y) || !truncatable(p.X)) {
        return false;
    }
    pixel = {lowBits(p.X), lowBits(p.Y)};
    return true;
}

} // namespace

std::int32_t truncatePixel(double value) {
    if (!truncatable(value)) {
        throw EInvalidOp();
    }
    return lowBits(value);
}

TPoint ComputeStep(std::int32_t i, std::int32_t X, std::int32_t Y) {
    const StepTurn turn = turnAt(angleOf(i));
    const StepPoint point = pointOf(turn, X, Y);
    store(turn, point);
    TPoint pixel;
    if (!pixelOfPoint(point, pixel)) {
        throw EInvalidOp();
    }
    return pixel;
}

// The steps in two passes over the angles, which are computed once: the sines
// and cosines, then the points. The sines and cosines, microcoded and slow,
// then follow one another with nothing in between for them to wait for. Only
// the last step computed leaves its values in the plot variables, as it would
// step by step.
std::int32_t computeCurve(std::int32_t X, std::int32_t Y, std::array<TPoint, kCurveSteps> &pixels) {
    std::array<StepTurn, kCurveSteps> turns;
    if (coefficientsEqual()) {
        turnsAt<true>(turns);
    } else {
        turnsAt<false>(turns);
    }
    StepPoint point;
    for (std::int32_t i = 0; i < kCurveSteps; ++i) {
        const StepTurn &turn = turns[static_cast<std::size_t>(i)];
        point = pointOf(turn, X, Y);
        if (!pixelOfPoint(point, pixels[static_cast<std::size_t>(i)])) {
            store(turn, point);
            return i;
        }
    }
    store(turns.back(), point);
    return kCurveSteps;
}
