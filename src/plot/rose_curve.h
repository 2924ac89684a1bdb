#pragma once

// One step of the rose curve R = sin(K·Z) around a centre point, computed in
// the x87 80-bit extended format so that the same inputs always give the same
// pixels. Reads FactorK, CoefA, CoefB and CurveSize of Unit1 and writes
// AngleZ, RadiusR, PointX and PointY there.

#include "surface/graphic.h"

#include <array>
#include <cstdint>

inline constexpr std::int32_t kCurveSteps = 360;

// The full turn as the extended value nearest to 2π: sign 0, biased exponent
// 0x4001, mantissa 0xC90FDAA22168C235.
inline constexpr long double kFullTurn = 0xC90FDAA22168C235p-61L;
// The degrees of a full turn, held as a single.
inline constexpr float kDegreesPerTurn = 360.0F;

// The processor's sine and cosine on an extended argument. The processor
// cannot reduce an argument of magnitude 2^63 or more; such an argument gives 0.
[[nodiscard]] long double extendedSin(long double x);
[[nodiscard]] long double extendedCos(long double x);

// Both at once, as one fsincos instruction computes them: the same bits as
// extendedSin and extendedCos of the same argument.
struct ExtendedSinCos {
    long double sine = 0.0L;
    long double cosine = 0.0L;
};
[[nodiscard]] ExtendedSinCos extendedSinCos(long double x);

// A stored coordinate truncated toward zero to a signed 64-bit integer, of
// which the low 32 bits are the pixel coordinate. Fails with EInvalidOp when
// the magnitude is 2^63 or more (or the value is not a number).
[[nodiscard]] std::int32_t truncatePixel(double value);

// Step i (1..360) of the curve around (X, Y): stores the step's angle, radius
// and point, and returns the pixel of the point. Fails with EInvalidOp when
// the point cannot become a pixel; the four values are stored even then.
TPoint ComputeStep(std::int32_t i, std::int32_t X, std::int32_t Y);
// Steps 1 to 360 at once, each as ComputeStep computes it: their pixels go
// to `pixels` in order up to the first step whose point cannot become a pixel.
// Returns how many steps gave a pixel (360 when none failed). The plot
// variables are left as ComputeStep leaves them at the last step computed:
// the failing step, or step 360.
[[nodiscard]] std::int32_t computeCurve(std::int32_t X, std::int32_t Y,
                                        std::array<TPoint, kCurveSteps> &pixels);
