#include "plot/rose_curve.h"

#include "plot/unit1.h"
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

std::optional<std::int32_t> PixelOf(double value) {
    if (!(std::fabs(value) < kInt64Limit)) {
        return std::nullopt;
    }
    const auto whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(whole));
}

std::int32_t TruncatePixel(double value) {
    const std::optional<std::int32_t> pixel = PixelOf(value);
    if (!pixel) {
        throw EInvalidOp();
    }
    return *pixel;
}

// Every operand is widened to long double before it takes part, so each
// expression below is evaluated in extended precision and rounded to double
// only where it is stored.
std::optional<TPoint> StepPixel(std::int32_t i, std::int32_t X, std::int32_t Y) {
    using namespace Unit1;
    const long double turns = static_cast<long double>(i) * kFullTurn;
    AngleZ = static_cast<double>(turns / static_cast<long double>(kDegreesPerTurn));

    RadiusR = static_cast<double>(ExtendedSin(static_cast<long double>(FactorK) * AngleZ));

    const long double horizontal = ExtendedCos(static_cast<long double>(AngleZ) * CoefA);
    PointX = static_cast<double>(horizontal * RadiusR * CurveSize + static_cast<long double>(X));

    const long double vertical = ExtendedSin(static_cast<long double>(AngleZ) * CoefB);
    const long double scale = static_cast<long double>(CurveSize) * RadiusR;
    PointY = static_cast<double>(static_cast<long double>(Y) - vertical * scale);

    const std::optional<std::int32_t> py = PixelOf(PointY);
    const std::optional<std::int32_t> px = PixelOf(PointX);
    if (!py || !px) {
        return std::nullopt;
    }
    return TPoint{*px, *py};
}

TPoint ComputeStep(std::int32_t i, std::int32_t X, std::int32_t Y) {
    const std::optional<TPoint> pixel = StepPixel(i, X, Y);
    if (!pixel) {
        throw EInvalidOp();
    }
    return *pixel;
}
