#include "plot/rose_curve.h"

#include "plot/plot_variables.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

namespace {

// A value given by its leading digits, as 100.871… is: within [low, high).
void expectLeadingDigits(double value, double low, double high) {
    EXPECT_GE(value, low);
    EXPECT_LT(value, high);
}

// The plot variables are the program's globals; each test sets those it needs.
class RoseCurveTest : public ::testing::Test {
protected:
    static void setCurve(double k, double a, double b, double size) {
        Unit1::FactorK = k;
        Unit1::CoefA = a;
        Unit1::CoefB = b;
        Unit1::CurveSize = size;
    }
};

struct StepCase {
    std::int32_t step = 0;
    TPoint pixel;
};

// The arithmetic relies on the x87 unit computing with a 64-bit mantissa and
// rounding to nearest, the state the system starts every process in.
TEST(RoseCurveConstants, ProcessorComputesInExtendedPrecision) {
    std::uint16_t controlWord = 0;
    __asm__ volatile("fnstcw %0" : "=m"(controlWord));
    EXPECT_EQ((controlWord >> 8U) & 3U, 3U) << "precision control";
    EXPECT_EQ((controlWord >> 10U) & 3U, 0U) << "rounding control";
}

TEST_F(RoseCurveTest, SixPetalsAroundOneHundred) {
    setCurve(6.0, 1.0, 1.0, 10.0);
    const StepCase cases[] = {
        {1, {101, 99}}, {2, {102, 99}}, {3, {103, 99}}, {359, {98, 99}}, {360, {99, 100}},
    };
    for (const StepCase &c : cases) {
        EXPECT_EQ(ComputeStep(c.step, 100, 100), c.pixel) << "step " << c.step;
    }
}

TEST_F(RoseCurveTest, LastStepStopsJustShortOfTheFullTurn) {
    setCurve(6.0, 1.0, 1.0, 10.0);
    EXPECT_EQ(ComputeStep(360, 100, 100), (TPoint{99, 100}));
    EXPECT_EQ(Unit1::AngleZ, 0x1.921fb54442d18p+2); // 6.283185307179586232
    EXPECT_LT(Unit1::AngleZ, 2.0L * kFullTurn / 2.0L);
    EXPECT_NEAR(Unit1::RadiusR, -1.47e-15, 0.01e-15);
    EXPECT_EQ(Unit1::PointX, std::nextafter(100.0, 0.0));
    EXPECT_EQ(Unit1::PointY, 100.0);
}

TEST_F(RoseCurveTest, AnglesAreWholeDegrees) {
    setCurve(0.0, 1.0, 1.0, 10.0);
    for (const std::int32_t step : {1, 45, 90, 180, 270}) {
        ComputeStep(step, 0, 0);
        EXPECT_NEAR(Unit1::AngleZ, step * M_PI / 180.0, 1e-15) << "step " << step;
    }
}

TEST_F(RoseCurveTest, FivePetalsFirstStep) {
    setCurve(5.0, 1.0, 1.0, 10.0);
    EXPECT_EQ(ComputeStep(1, 100, 100), (TPoint{100, 99}));
    expectLeadingDigits(Unit1::PointX, 100.871, 100.872);
    expectLeadingDigits(Unit1::PointY, 99.984, 99.985);
}

TEST_F(RoseCurveTest, DistortedEightPetals) {
    setCurve(8.0, 2.0, 3.0, 100.0);
    const StepCase cases[] = {{1, {313, 299}}, {2, {327, 297}}, {359, {286, 299}}};
    for (const StepCase &c : cases) {
        EXPECT_EQ(ComputeStep(c.step, 300, 300), c.pixel) << "step " << c.step;
    }
}

TEST_F(RoseCurveTest, SizeZeroKeepsEveryPointAtTheCentre) {
    for (const double k : {5.0, 6.0, 8.0}) {
        setCurve(k, 1.5, -2.5, 0.0);
        for (std::int32_t step = 1; step <= kCurveSteps; ++step) {
            ASSERT_EQ(ComputeStep(step, -17, 640), (TPoint{-17, 640})) << "K " << k << " step " << step;
            ASSERT_EQ(Unit1::PointX, -17.0);
            ASSERT_EQ(Unit1::PointY, 640.0);
        }
    }
}

TEST_F(RoseCurveTest, NegativeSizeReflectsThroughTheCentre) {
    for (std::int32_t step = 1; step <= kCurveSteps; ++step) {
        setCurve(6.0, 0.7, 1.3, 80.0);
        ComputeStep(step, 0, 0);
        const double x = Unit1::PointX;
        const double y = Unit1::PointY;
        Unit1::CurveSize = -80.0;
        ComputeStep(step, 0, 0);
        ASSERT_EQ(Unit1::PointX, -x) << "step " << step;
        ASSERT_EQ(Unit1::PointY, -y) << "step " << step;
    }
}

TEST_F(RoseCurveTest, NegativeCoefficientAGivesTheSamePixels) {
    for (std::int32_t step = 1; step <= kCurveSteps; ++step) {
        setCurve(8.0, 2.5, 1.0, 150.0);
        const TPoint positive = ComputeStep(step, 352, 292);
        Unit1::CoefA = -2.5;
        ASSERT_EQ(ComputeStep(step, 352, 292), positive) << "step " << step;
    }
}

TEST_F(RoseCurveTest, NegativeCoefficientBMirrorsVertically) {
    for (std::int32_t step = 1; step <= kCurveSteps; ++step) {
        setCurve(5.0, 1.0, 3.0, 150.0);
        ComputeStep(step, 352, 292);
        const double x = Unit1::PointX;
        const double y = Unit1::PointY;
        Unit1::CoefB = -3.0;
        ComputeStep(step, 352, 292);
        ASSERT_EQ(Unit1::PointX, x) << "step " << step;
        ASSERT_NEAR(Unit1::PointY - 292.0, -(y - 292.0), 1e-12) << "step " << step;
    }
}

TEST_F(RoseCurveTest, CoordinatesTruncateTowardZero) {
    setCurve(6.0, 0.5, 1.5, 50.0);
    EXPECT_EQ(ComputeStep(1, 0, 0), (TPoint{5, 0}));
    EXPECT_NEAR(Unit1::PointY, -0.137, 0.0005); // -0.1368…
    EXPECT_EQ(ComputeStep(45, 0, 0), (TPoint{-46, 46}));
    expectLeadingDigits(-Unit1::PointX, 46.19, 46.20);
    expectLeadingDigits(Unit1::PointY, 46.19, 46.20);
}

TEST_F(RoseCurveTest, HugeCoefficientsFlattenTheCurveOntoTheCentreLines) {
    setCurve(6.0, 1e300, 1.0, 100.0);
    for (std::int32_t step = 1; step <= kCurveSteps; ++step) {
        ASSERT_EQ(ComputeStep(step, 200, 300).X, 200) << "step " << step;
        ASSERT_EQ(Unit1::PointX, 200.0);
    }
    setCurve(6.0, 1.0, -1e300, 100.0);
    for (std::int32_t step = 1; step <= kCurveSteps; ++step) {
        ASSERT_EQ(ComputeStep(step, 200, 300).Y, 300) << "step " << step;
        ASSERT_EQ(Unit1::PointY, 300.0);
    }
}

// The step written instruction by instruction for the x87 unit, so that no
// choice of the compiler can round an intermediate value to double: only the
// fstpl instructions round, and only where a named value is stored.
struct ReferenceStep {
    double angle = 0.0;
    double radius = 0.0;
    double x = 0.0;
    double y = 0.0;
};

ReferenceStep referenceStep(std::int32_t i, std::int32_t X, std::int32_t Y) {
    ReferenceStep s;
    long double argument = 0.0L;
    __asm__("fildl %1\n\tfldt %2\n\tfmulp\n\tfdivs %3\n\tfstpl %0"
            : "=m"(s.angle)
            : "m"(i), "m"(kFullTurn), "m"(kDegreesPerTurn)
            : "st", "st(1)");
    __asm__("fldl %1\n\tfmull %2\n\tfstpt %0" : "=m"(argument) : "m"(Unit1::FactorK), "m"(s.angle) : "st");
    const long double radius = extendedSin(argument);
    __asm__("fldt %1\n\tfstpl %0" : "=m"(s.radius) : "m"(radius) : "st");

    __asm__("fldl %1\n\tfmull %2\n\tfstpt %0" : "=m"(argument) : "m"(s.angle), "m"(Unit1::CoefA) : "st");
    const long double cosine = extendedCos(argument);
    __asm__("fldt %1\n\tfmull %2\n\tfmull %3\n\tfiaddl %4\n\tfstpl %0"
            : "=m"(s.x)
            : "m"(cosine), "m"(s.radius), "m"(Unit1::CurveSize), "m"(X)
            : "st");

    __asm__("fldl %1\n\tfmull %2\n\tfstpt %0" : "=m"(argument) : "m"(s.angle), "m"(Unit1::CoefB) : "st");
    const long double sine = extendedSin(argument);
    // fisubrl: st(0) = Y - st(0).
    __asm__("fldl %2\n\tfmull %3\n\tfldt %1\n\tfmulp\n\tfisubrl %4\n\tfstpl %0"
            : "=m"(s.y)
            : "m"(sine), "m"(Unit1::CurveSize), "m"(s.radius), "m"(Y)
            : "st", "st(1)");
    return s;
}

TEST_F(RoseCurveTest, StoredValuesMatchTheInstructionSequenceToTheBit) {
    std::mt19937_64 random(361);
    std::uniform_int_distribution<int> factor(0, 2);
    std::uniform_real_distribution<double> coefficient(-12.0, 12.0);
    std::uniform_real_distribution<double> size(-700.0, 700.0);
    std::uniform_int_distribution<std::int32_t> centre(-1000, 2000);
    std::uniform_int_distribution<std::int32_t> step(1, kCurveSteps);
    for (int trial = 0; trial < 50000; ++trial) {
        setCurve(std::array{5.0, 6.0, 8.0}[static_cast<std::size_t>(factor(random))], coefficient(random),
                 coefficient(random), trial % 5 == 0 ? 1e15 * size(random) : size(random));
        const std::int32_t i = step(random);
        const std::int32_t X = centre(random);
        const std::int32_t Y = centre(random);
        const ReferenceStep expected = referenceStep(i, X, Y);
        ComputeStep(i, X, Y);
        ASSERT_EQ(Unit1::AngleZ, expected.angle) << "step " << i;
        ASSERT_EQ(Unit1::RadiusR, expected.radius) << "step " << i << " K " << Unit1::FactorK;
        ASSERT_EQ(Unit1::PointX, expected.x)
            << "step " << i << " A " << Unit1::CoefA << " size " << Unit1::CurveSize << " X " << X;
        ASSERT_EQ(Unit1::PointY, expected.y)
            << "step " << i << " B " << Unit1::CoefB << " size " << Unit1::CurveSize << " Y " << Y;
    }
}

// Equal coefficients give the cosine and the sine one argument, and both come
// from one instruction; the values are still those of the two instructions,
// step by step and for the whole curve at once. 0 and -0 count as different.
TEST_F(RoseCurveTest, EqualCoefficientsMatchTheInstructionSequenceToTheBit) {
    struct Coefficients {
        double a = 0.0;
        double b = 0.0;
    };
    const Coefficients chosen[] = {{1.0, 1.0},  {-1.0, -1.0}, {0.0, 0.0},   {-0.0, -0.0}, {0.0, -0.0},
                                   {-0.0, 0.0}, {0.5, 0.5},   {1e15, 1e15}, {1e19, 1e19}, {1e300, 1e300}};
    std::mt19937_64 random(362);
    std::uniform_int_distribution<int> factor(0, 2);
    std::uniform_real_distribution<double> fieldCoefficient(-12.0, 12.0);
    std::uniform_real_distribution<double> size(-700.0, 700.0);
    std::uniform_int_distribution<std::int32_t> centre(-1000, 2000);
    for (int trial = 0; trial < 2000; ++trial) {
        const double randomA = fieldCoefficient(random);
        const Coefficients c = trial % 2 == 0
                                   ? chosen[static_cast<std::size_t>(trial / 2) % std::size(chosen)]
                                   : Coefficients{randomA, randomA};
        // Every fifth curve reaches beyond the integer range somewhere.
        setCurve(std::array{5.0, 6.0, 8.0}[static_cast<std::size_t>(factor(random))], c.a, c.b,
                 trial % 5 == 0 ? 3e16 * size(random) : size(random));
        const std::int32_t X = centre(random);
        const std::int32_t Y = centre(random);
        std::array<TPoint, kCurveSteps> pixels{};
        const std::int32_t computed = computeCurve(X, Y, pixels);
        const std::array curveLeft{Unit1::AngleZ, Unit1::RadiusR, Unit1::PointX, Unit1::PointY};
        for (std::int32_t i = 1; i <= std::min(computed + 1, kCurveSteps); ++i) {
            const ReferenceStep expected = referenceStep(i, X, Y);
            const bool fails = std::fabs(expected.x) >= 0x1p63 || std::fabs(expected.y) >= 0x1p63;
            ASSERT_EQ(fails, i == computed + 1)
                << "step " << i << " A " << c.a << " size " << Unit1::CurveSize;
            if (fails) {
                EXPECT_THROW((void)ComputeStep(i, X, Y), EInvalidOp);
            } else {
                const TPoint pixel{truncatePixel(expected.x), truncatePixel(expected.y)};
                ASSERT_EQ(pixels[static_cast<std::size_t>(i - 1)], pixel) << "step " << i;
                ASSERT_EQ(ComputeStep(i, X, Y), pixel) << "step " << i;
            }
            ASSERT_EQ(Unit1::AngleZ, expected.angle) << "step " << i;
            ASSERT_EQ(Unit1::RadiusR, expected.radius) << "step " << i;
            ASSERT_EQ(Unit1::PointX, expected.x) << "step " << i << " A " << c.a << " X " << X;
            ASSERT_EQ(Unit1::PointY, expected.y) << "step " << i << " B " << c.b << " Y " << Y;
        }
        ASSERT_EQ(curveLeft, (std::array{Unit1::AngleZ, Unit1::RadiusR, Unit1::PointX, Unit1::PointY}));
    }
}

TEST(ExtendedTrigonometry, ArgumentsBeyondReductionGiveZero) {
    const long double limit = 0x1p63L;
    const long double below = std::nextafter(limit, 0.0L);
    for (const long double x : {limit, -limit, 0x1p100L, std::numeric_limits<long double>::max()}) {
        EXPECT_EQ(extendedSin(x), 0.0L) << static_cast<double>(x);
        EXPECT_EQ(extendedCos(x), 0.0L) << static_cast<double>(x);
    }
    // Just below the limit the processor reduces the argument itself.
    EXPECT_NE(extendedSin(below), 0.0L);
    EXPECT_LE(std::fabs(extendedSin(below)), 1.0L);
    EXPECT_NE(extendedCos(-below), 0.0L);
    EXPECT_EQ(extendedSin(0.5L), std::sin(0.5L));
    EXPECT_EQ(extendedCos(0.0L), 1.0L);
}

// The ten bytes of an extended value: the mantissa with its explicit integer
// bit, then the sign and the biased exponent.
struct ExtendedBits {
    std::uint64_t mantissa = 0;
    std::uint16_t signExponent = 0;
    bool operator==(const ExtendedBits &) const = default;
};

std::ostream &operator<<(std::ostream &out, const ExtendedBits &bits) {
    return out << std::hex << "0x" << bits.signExponent << ":" << bits.mantissa << std::dec;
}

ExtendedBits bitsOf(long double x) {
    std::array<unsigned char, sizeof x> bytes{};
    std::memcpy(bytes.data(), &x, sizeof x);
    ExtendedBits bits;
    std::memcpy(&bits.mantissa, bytes.data(), sizeof bits.mantissa);
    std::memcpy(&bits.signExponent, bytes.data() + sizeof bits.mantissa, sizeof bits.signExponent);
    return bits;
}

long double extendedOf(std::uint16_t signExponent, std::uint64_t mantissa) {
    std::array<unsigned char, sizeof(long double)> bytes{};
    std::memcpy(bytes.data(), &mantissa, sizeof mantissa);
    std::memcpy(bytes.data() + sizeof mantissa, &signExponent, sizeof signExponent);
    long double x = 0.0L;
    std::memcpy(&x, bytes.data(), sizeof x);
    return x;
}

// What an instruction leaves: the value on the stack, and the C2 flag, set
// when the argument was too large to reduce and left as it was.
struct TrigInstruction {
    ExtendedBits value;
    bool unreduced = false;
    bool operator==(const TrigInstruction &) const = default;
};

std::ostream &operator<<(std::ostream &out, const TrigInstruction &result) {
    return out << result.value << (result.unreduced ? " unreduced" : "");
}

constexpr std::uint16_t kStatusC2 = 0x0400;

TrigInstruction fsinOf(long double x) {
    std::uint16_t status = 0;
    __asm__("fsin\n\tfnstsw %1" : "+t"(x), "=a"(status));
    return {bitsOf(x), (status & kStatusC2) != 0};
}

TrigInstruction fcosOf(long double x) {
    std::uint16_t status = 0;
    __asm__("fcos\n\tfnstsw %1" : "+t"(x), "=a"(status));
    return {bitsOf(x), (status & kStatusC2) != 0};
}

struct SinCosInstruction {
    TrigInstruction sine;
    TrigInstruction cosine;
};

SinCosInstruction fsincosOf(long double x) {
    long double cosine = 0.0L;
    long double sine = 0.0L;
    std::uint16_t status = 0;
    // An argument left unreduced stays alone on the stack, where the sine
    // would be, and nothing is pushed: a copy of it stands for the cosine, as
    // fcos would leave it.
    __asm__("fsincos\n\tfnstsw %2\n\ttestw %3, %2\n\tjz 1f\n\tfld %%st(0)\n1:"
            : "=t"(cosine), "=u"(sine), "=a"(status)
            : "i"(kStatusC2), "0"(x));
    const bool unreduced = (status & kStatusC2) != 0;
    return {{bitsOf(sine), unreduced}, {bitsOf(cosine), unreduced}};
}

// Arguments over the whole extended range: every exponent (denormals, zero,
// the values of 2^63 and more that stay unreduced, infinities), both signs,
// densest where the instructions reduce; neighbours of multiples of π/2,
// where reduction cancels most; the edge at 2^63; and the angles the curve
// itself takes, K·Z and Z·A for the steps Z.
std::vector<long double> trigArguments() {
    std::vector<long double> arguments;
    arguments.reserve(std::size_t{1} << 21U);
    std::mt19937_64 random(1080);
    const auto sign = [&random] { return static_cast<std::uint16_t>((random() & 1U) << 15U); };
    constexpr std::uint64_t kIntegerBit = 1ULL << 63U;
    constexpr std::uint16_t kExponentBias = 0x3FFF;
    std::uniform_int_distribution<std::uint16_t> anyExponent(1, 0x7FFE);
    for (int n = 0; n < (1 << 18); ++n) {
        arguments.push_back(extendedOf(sign() | anyExponent(random), random() | kIntegerBit));
    }
    // From 2^-70 to just below 2^63.
    std::uniform_int_distribution<std::uint16_t> reducedExponent(kExponentBias - 70, kExponentBias + 62);
    for (int n = 0; n < (1 << 20); ++n) {
        arguments.push_back(extendedOf(sign() | reducedExponent(random), random() | kIntegerBit));
    }
    for (int n = 0; n < (1 << 14); ++n) {
        arguments.push_back(extendedOf(sign(), random() >> (random() % 64U)));
    }
    const long double quarterTurn = kFullTurn / 4.0L;
    std::uniform_int_distribution<int> ulps(-8, 8);
    for (int n = 0; n < (1 << 16); ++n) {
        const std::uint64_t k = random() >> (random() % 64U);
        long double x = static_cast<long double>(k) * quarterTurn;
        for (int u = ulps(random); u != 0; u += u > 0 ? -1 : 1) {
            x = std::nextafter(x, u > 0 ? std::numeric_limits<long double>::infinity() : 0.0L);
        }
        arguments.push_back(sign() != 0 ? -x : x);
    }
    for (const long double edge : {0x1p63L, -0x1p63L}) {
        long double below = edge;
        long double above = edge;
        for (int n = 0; n < 1000; ++n) {
            below = std::nextafter(below, 0.0L);
            above = std::nextafter(above, 2.0L * edge);
            arguments.push_back(below);
            arguments.push_back(above);
        }
        arguments.push_back(edge);
    }
    std::vector<double> coefficients{1.0, -1.0, 0.5,   2.0,  3.0,  5.0,  6.0,
                                     8.0, 12.0, -12.0, 1e15, 3e16, 1e19, 1e300};
    std::uniform_real_distribution<double> fieldCoefficient(-12.0, 12.0);
    for (int n = 0; n < 200; ++n) {
        coefficients.push_back(fieldCoefficient(random));
    }
    for (std::int32_t step = 1; step <= kCurveSteps; ++step) {
        const auto angle = static_cast<double>(static_cast<long double>(step) * kFullTurn /
                                               static_cast<long double>(kDegreesPerTurn));
        for (const double coefficient : coefficients) {
            arguments.push_back(static_cast<long double>(angle) * coefficient);
        }
    }
    for (const long double special :
         {0.0L, -0.0L, std::numeric_limits<long double>::denorm_min(),
          std::numeric_limits<long double>::min(), std::numeric_limits<long double>::max(),
          std::numeric_limits<long double>::infinity(), -std::numeric_limits<long double>::infinity(),
          std::numeric_limits<long double>::quiet_NaN()}) {
        arguments.push_back(special);
    }
    return arguments;
}

TEST(ExtendedTrigonometry, FsincosLeavesTheBitsOfFsinAndFcos) {
    int unreduced = 0;
    for (const long double x : trigArguments()) {
        const SinCosInstruction both = fsincosOf(x);
        ASSERT_EQ(both.sine, fsinOf(x)) << "argument " << bitsOf(x);
        ASSERT_EQ(both.cosine, fcosOf(x)) << "argument " << bitsOf(x);
        unreduced += both.sine.unreduced ? 1 : 0;
    }
    EXPECT_GT(unreduced, 100000) << "arguments of 2^63 and more";
}

TEST(ExtendedTrigonometry, SinCosIsTheSineAndTheCosine) {
    for (const long double x : trigArguments()) {
        const ExtendedSinCos both = extendedSinCos(x);
        ASSERT_EQ(bitsOf(both.sine), bitsOf(extendedSin(x))) << "argument " << bitsOf(x);
        ASSERT_EQ(bitsOf(both.cosine), bitsOf(extendedCos(x))) << "argument " << bitsOf(x);
    }
}

TEST(truncatePixel, KeepsTheLowThirtyTwoBitsOfTheWholePart) {
    struct Case {
        double value = 0.0;
        std::int32_t pixel = 0;
    };
    const Case cases[] = {
        {99.999, 99},
        {-2.9, -2},
        {-0.137, 0},
        {0x1p31, std::numeric_limits<std::int32_t>::min()},
        {0x1p32 + 5.7, 5},
        {-(0x1p32 + 5.7), -5},
        {4294967295.0, -1},
        {std::nextafter(0x1p63, 0.0), -1024}, // 0x7FFFFFFFFFFFFC00
        {-std::nextafter(0x1p63, 0.0), 1024},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(truncatePixel(c.value), c.pixel) << c.value;
    }
}

TEST(truncatePixel, MagnitudeOfTwoToTheSixtyThreeIsInvalid) {
    for (const double value : {0x1p63, -0x1p63, 1e19, -1e300, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()}) {
        try {
            (void)truncatePixel(value);
            ADD_FAILURE() << value << " was truncated";
        } catch (const EInvalidOp &error) {
            EXPECT_EQ(error.Message(), "Invalid floating point operation");
        }
    }
}

// With size 1e19 the point first leaves the 64-bit range at step 12, where
// cos(12°) · sin(72°) · 1e19 ≈ 9.30e18 > 2^63.
TEST_F(RoseCurveTest, PointBeyondTheIntegerRangeFailsAfterStoringTheStep) {
    setCurve(6.0, 1.0, 1.0, 1e19);
    EXPECT_NO_THROW(ComputeStep(11, 100, 100));
    Unit1::PointX = 0.0;
    EXPECT_THROW(ComputeStep(12, 100, 100), EInvalidOp);
    EXPECT_NEAR(Unit1::AngleZ, 12 * M_PI / 180.0, 1e-15);
    EXPECT_NEAR(Unit1::RadiusR, std::sin(72 * M_PI / 180.0), 1e-15);
    EXPECT_GE(Unit1::PointX, 0x1p63);
    EXPECT_NEAR(Unit1::PointY, 100.0 - std::sin(12 * M_PI / 180.0) * 1e19 * Unit1::RadiusR, 1e4);
}

// The whole curve at once gives what the steps one by one give: the same
// pixels, the same step of failure, and the same values left in the plot
// variables, to the bit.
TEST_F(RoseCurveTest, TheCurveAtOnceIsTheStepsOneByOne) {
    struct Expected {
        std::array<TPoint, kCurveSteps> pixels{};
        std::int32_t computed = kCurveSteps;
        std::array<double, 4> stored{};
    };
    const auto stored = [] {
        return std::array{Unit1::AngleZ, Unit1::RadiusR, Unit1::PointX, Unit1::PointY};
    };
    const auto stepByStep = [&](std::int32_t X, std::int32_t Y) {
        Expected e;
        for (std::int32_t i = 1; i <= kCurveSteps; ++i) {
            try {
                e.pixels[static_cast<std::size_t>(i - 1)] = ComputeStep(i, X, Y);
            } catch (const EInvalidOp &) {
                e.computed = i - 1;
                break;
            }
        }
        e.stored = stored();
        return e;
    };
    std::mt19937_64 random(360);
    std::uniform_int_distribution<int> factor(0, 2);
    std::uniform_real_distribution<double> coefficient(-12.0, 12.0);
    std::uniform_real_distribution<double> size(-700.0, 700.0);
    std::uniform_int_distribution<std::int32_t> centre(-1000, 2000);
    // Sizes near 2^63 fail somewhere along the curve, 1e300 at the first step.
    const std::array<double, 5> scales{1.0, 1.0, 1.4e16, 3e16, 1e297};
    int failedMidway = 0;
    int failedAtOnce = 0;
    for (int trial = 0; trial < 400; ++trial) {
        setCurve(std::array{5.0, 6.0, 8.0}[static_cast<std::size_t>(factor(random))], coefficient(random),
                 coefficient(random), size(random) * scales[static_cast<std::size_t>(trial) % scales.size()]);
        const std::int32_t X = centre(random);
        const std::int32_t Y = centre(random);
        const Expected expected = stepByStep(X, Y);
        Unit1::AngleZ = Unit1::RadiusR = Unit1::PointX = Unit1::PointY = -1.0;
        std::array<TPoint, kCurveSteps> pixels{};
        const std::int32_t computed = computeCurve(X, Y, pixels);
        ASSERT_EQ(computed, expected.computed) << "size " << Unit1::CurveSize;
        ASSERT_TRUE(std::equal(pixels.begin(), pixels.begin() + computed, expected.pixels.begin()))
            << "size " << Unit1::CurveSize;
        ASSERT_EQ(stored(), expected.stored) << "size " << Unit1::CurveSize;
        failedMidway += computed > 0 && computed < kCurveSteps ? 1 : 0;
        failedAtOnce += computed == 0 ? 1 : 0;
    }
    EXPECT_GT(failedMidway, 10);
    EXPECT_GT(failedAtOnce, 10);
}

TEST_F(RoseCurveTest, TheCurveAtOnceFailsWhereTheStepsFail) {
    setCurve(6.0, 1.0, 1.0, 1e19);
    std::array<TPoint, kCurveSteps> pixels{};
    EXPECT_EQ(computeCurve(100, 100, pixels), 11);
    EXPECT_NEAR(Unit1::AngleZ, 12 * M_PI / 180.0, 1e-15);
    EXPECT_GE(Unit1::PointX, 0x1p63);
    setCurve(6.0, 1.0, 1.0, 10.0);
    EXPECT_EQ(computeCurve(100, 100, pixels), kCurveSteps);
    EXPECT_EQ(pixels[0], (TPoint{101, 99}));
    EXPECT_EQ(pixels[359], (TPoint{99, 100}));
    EXPECT_EQ(Unit1::PointY, 100.0);
}

} // namespace
