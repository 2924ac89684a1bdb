#pragma once

// The plot variables: module-level, zero at start, never reset. Each named
// value is stored as a double once the extended-precision arithmetic that
// produced it is done.

#include <cstdint>

namespace Unit1 {

inline double FactorK = 0.0;
inline double CoefA = 0.0;
inline double CoefB = 0.0;
inline double CurveSize = 0.0;
inline std::int32_t StepIndex = 0;
inline double AngleZ = 0.0;
inline double RadiusR = 0.0;
inline double PointX = 0.0;
inline double PointY = 0.0;

} // namespace Unit1
