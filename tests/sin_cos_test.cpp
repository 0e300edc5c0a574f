// roundedSin and roundedCos against GNU MPFR's correctly rounded sin and cos:
// arguments of every magnitude, the places where things go wrong first
// (zeros, subnormals, the small-angle cut, multiples of pi/2, the largest
// floats, arguments whose double value lies near a float midpoint, the
// hard-case table), and the error bound the rounding step relies on.
// tools/check_sin_cos runs every float argument.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>

#include "math/sin_cos.h"
#include "math/vecmath.h"
#include "math/sin_cos_hard_cases.h"

namespace {

// MPFR at 24 bits rounds sin and cos correctly; at 128 bits it measures
// the error of the double values.
struct Reference {
    mpfr_t argument, rounded, precise, difference;
    Reference() {
        mpfr_init2(argument, 24);
        mpfr_init2(rounded, 24);
        mpfr_init2(precise, 128);
        mpfr_init2(difference, 128);
    }
    ~Reference() { mpfr_clears(argument, rounded, precise, difference, static_cast<mpfr_ptr>(nullptr)); }

    float sin(float x) { return nearest(x, mpfr_sin); }
    float cos(float x) { return nearest(x, mpfr_cos); }
    float nearest(float x, int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
        mpfr_set_flt(argument, x, MPFR_RNDN);
        f(rounded, argument, MPFR_RNDN);
        return mpfr_get_flt(rounded, MPFR_RNDN);
    }
    // |y - f(x)| / |f(x)|.
    double relativeError(float x, double y, int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
        mpfr_set_flt(argument, x, MPFR_RNDN);
        f(precise, argument, MPFR_RNDN);
        mpfr_set_d(difference, y, MPFR_RNDN);
        mpfr_sub(difference, difference, precise, MPFR_RNDN);
        mpfr_div(difference, difference, precise, MPFR_RNDN);
        return std::fabs(mpfr_get_d(difference, MPFR_RNDN));
    }
};

// Both functions at x and -x equal the reference, bit for bit (the sign of
// a zero included).
void expectNearest(Reference& reference, float x) {
    const float s = reference.sin(x), c = reference.cos(x);
    EXPECT_EQ(bitsOf(roundedSin(x)), bitsOf(s)) << "sin(" << x << ") = " << roundedSin(x) << ", nearest " << s;
    EXPECT_EQ(bitsOf(roundedCos(x)), bitsOf(c)) << "cos(" << x << ") = " << roundedCos(x) << ", nearest " << c;
    EXPECT_EQ(bitsOf(roundedSin(-x)), bitsOf(-s)) << "sin(" << -x << ")";
    EXPECT_EQ(bitsOf(roundedCos(-x)), bitsOf(c)) << "cos(" << -x << ")";
}

TEST(RoundedSinCos, ChosenArguments) {
    const float pi = 3.14159265f;
    const float arguments[] = {
        0.0f,
        FLT_TRUE_MIN,
        FLT_MIN,
        0x1.fffffcp-127f,  // the largest subnormal
        std::nextafter(SmallAngle, 0.0f),
        SmallAngle,
        std::nextafter(SmallAngle, 1.0f),
        0x1p-11f,
        pi / 8,  // half the angles the scenes turn bodies by
        pi / 4,
        std::nextafter(pi / 4, 0.0f),
        std::nextafter(pi / 4, 1.0f),
        pi / 2,
        std::nextafter(pi / 2, 0.0f),
        std::nextafter(pi / 2, 4.0f),
        pi,
        std::nextafter(pi, 0.0f),
        3 * pi / 2,
        2 * pi,
        1.0f,
        0.5f,
        2.0f,
        1e3f,
        0x1p23f - 1,  // the last floats with a fraction
        0x1p24f,
        0x1.fffffep30f,
        1e10f,
        0x1p64f,
        1e22f,
        1e38f,
        0x1p127f,
        FLT_MAX,
        std::nextafter(FLT_MAX, 0.0f),
    };
    Reference reference;
    for (float x : arguments) expectNearest(reference, x);
    EXPECT_EQ(bitsOf(roundedSin(-0.0f)), bitsOf(-0.0f));
    EXPECT_EQ(roundedCos(-0.0f), 1.0f);
}

TEST(RoundedSinCos, NotFiniteGivesNaN) {
    const float arguments[] = {
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(),
        floatOf(0x7F800001u),  // signalling
    };
    for (float x : arguments) {
        EXPECT_TRUE(std::isnan(roundedSin(x))) << x;
        EXPECT_TRUE(std::isnan(roundedCos(x))) << x;
    }
}

// Random bit patterns: every exponent about equally often, so most of them
// are far beyond any angle, where only an exact reduction gets the quadrant
// and the fraction right.
TEST(RoundedSinCos, RandomArgumentsOfEveryMagnitude) {
    std::mt19937 random(20240611);
    Reference reference;
    int failures = 0;
    for (int checked = 0; checked < 300000 && failures < 10;) {
        const float x = floatOf(random() & 0x7FFFFFFFu);
        if (!std::isfinite(x)) continue;
        const float s = reference.sin(x), c = reference.cos(x);
        if (bitsOf(roundedSin(x)) != bitsOf(s) || bitsOf(roundedCos(x)) != bitsOf(c)) {
            ADD_FAILURE() << "x = " << x << ": sin " << roundedSin(x) << " (nearest " << s << "), cos "
                          << roundedCos(x) << " (nearest " << c << ")";
            ++failures;
        }
        ++checked;
    }
}

// Floats close to the multiples of pi/4, where the reduced argument is small
// (pi/2) or the quadrant changes (the odd ones): the 64 floats either side of
// the float nearest each of the first 400.
TEST(RoundedSinCos, AroundMultiplesOfAQuarterTurn) {
    Reference reference;
    for (int k = 1; k <= 400; ++k) {
        const float centre = static_cast<float>(k * (M_PI / 4));
        float below = centre, above = centre;
        for (int i = 0; i < 64; ++i) {
            expectNearest(reference, below);
            expectNearest(reference, above);
            below = std::nextafter(below, 0.0f);
            above = std::nextafter(above, FLT_MAX);
        }
        if (HasFailure()) break;
    }
}

// Every positive argument whose double value of sin or cos lies within
// nearFloatMidpoint's band, as check_sin_cos --near lists them: the ones a
// less accurate evaluation or a stale hard-case table gets wrong first.
TEST(RoundedSinCos, NearMidpoints) {
    const uint32_t arguments[] = {
        // sin
        0x3A1285FFu, 0x3D0650EAu, 0x3DCF5597u, 0x3EF3830Fu, 0x42D44528u, 0x4371ADE3u, 0x45A8ABB3u,
        0x46199998u, 0x4967CB9Bu, 0x4A987933u, 0x4AA5A796u, 0x4DF947F3u, 0x4ECD11C7u, 0x4F45DCABu,
        0x4FB56937u, 0x521945EDu, 0x545BB734u, 0x55CAFB2Au, 0x55DA572Eu, 0x58DFB085u, 0x5A935F4Cu,
        0x5CDAA4F7u, 0x5DADD689u, 0x5DE78921u, 0x5F208D82u, 0x616D8730u, 0x61DFC847u, 0x62E31FD9u,
        0x6446CEC0u, 0x64E5A461u, 0x6504CEF1u, 0x653CEE8Fu, 0x67051B8Du, 0x67A9242Bu, 0x6A3F60FFu,
        0x6D734599u, 0x6DCEA82Eu, 0x6E649053u, 0x73243F06u, 0x7970A79Du, 0x79D1F6D3u, 0x7A5AACDBu,
        0x7A817B08u, 0x7C2E964Au, 0x7C5D6B82u, 0x7F2A2CA7u,
        // cos
        0x39800000u, 0x3A0F1BBDu, 0x3A544395u, 0x3C107FE6u, 0x3E5FA70Eu, 0x42378DB8u, 0x424790CEu,
        0x46F85A22u, 0x47A0E238u, 0x4986AFEEu, 0x4A01DCA4u, 0x4B511330u, 0x4C46D929u, 0x4E5B65FFu,
        0x4EA2216Bu, 0x504BE581u, 0x51ABF5AAu, 0x52D9D3FEu, 0x52F88494u, 0x543F6E04u, 0x55E5235Du,
        0x5922AA80u, 0x59443C0Au, 0x5A1A3626u, 0x5A8C921Bu, 0x5BAE7209u, 0x5F18B878u, 0x6115CB11u,
        0x61703976u, 0x64933B14u, 0x650247D7u, 0x6978E912u, 0x71510EDBu, 0x7403C71Cu, 0x744FD5D8u,
        0x75DA4C95u, 0x76D7173Fu, 0x77F7B624u, 0x7908CD73u, 0x797CEF4Fu, 0x7A38AB34u, 0x7A4B1A27u,
        0x7C64841Eu, 0x7C69AE1Eu, 0x7DB91687u, 0x7E82FEA4u,
    };
    Reference reference;
    for (uint32_t b : arguments) expectNearest(reference, floatOf(b));
}

// Each row of the tables holds the nearest float, and is needed: the double
// value lies near a midpoint and rounds to the other float.
TEST(RoundedSinCos, HardCaseTables) {
    struct Table {
        const HardCase* rows;
        size_t count;
        double (*ofQuarterTurns)(const QuarterTurns&);
        int (*reference)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
    };
    const Table tables[] = {
        {SinHardCases, std::size(SinHardCases), sinOfQuarterTurns, mpfr_sin},
        {CosHardCases, std::size(CosHardCases), cosOfQuarterTurns, mpfr_cos},
    };
    Reference reference;
    for (const Table& t : tables) {
        ASSERT_EQ(t.rows[t.count - 1].argument, 0xFFFFFFFFu) << "the last row ends the search";
        for (size_t i = 0; i + 1 < t.count; ++i) {
            const HardCase& row = t.rows[i];
            const float x = floatOf(row.argument);
            if (i > 0) {
                EXPECT_LT(t.rows[i - 1].argument, row.argument) << "sorted";
            }
            EXPECT_EQ(bitsOf(reference.nearest(x, t.reference)), row.result) << x;
            const double y = t.ofQuarterTurns(quarterTurns(x));
            EXPECT_TRUE(nearFloatMidpoint(y)) << x;
            EXPECT_NE(bitsOf(static_cast<float>(y)), row.result) << x;
        }
    }
}

// The reduction against x 2/pi worked out by MPFR with 400 bits (enough for
// the largest float), and the double values against the 2^-50 relative error
// the rounding step allows them.
TEST(RoundedSinCos, ReductionAndDoubleValues) {
    mpfr_t twoOverPi, quarterTurnsOfX, nearestInteger;
    mpfr_inits2(400, twoOverPi, quarterTurnsOfX, nearestInteger, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(twoOverPi, MPFR_RNDN);
    mpfr_ui_div(twoOverPi, 2, twoOverPi, MPFR_RNDN);
    std::mt19937 random(7);
    Reference reference;
    for (int i = 0; i < 20000 && !HasFailure(); ++i) {
        const float x = floatOf(random() & 0x7FFFFFFFu);
        if (!std::isfinite(x) || x < SmallAngle) continue;
        const QuarterTurns q = quarterTurns(x);
        mpfr_set_flt(quarterTurnsOfX, x, MPFR_RNDN);
        mpfr_mul(quarterTurnsOfX, quarterTurnsOfX, twoOverPi, MPFR_RNDN);
        mpfr_round(nearestInteger, quarterTurnsOfX);
        mpfr_sub(quarterTurnsOfX, quarterTurnsOfX, nearestInteger, MPFR_RNDN);
        const double turns = mpfr_get_d(quarterTurnsOfX, MPFR_RNDN);
        mpfr_fmod_ui(nearestInteger, nearestInteger, 4, MPFR_RNDN);
        EXPECT_EQ(q.quadrant, mpfr_get_ui(nearestInteger, MPFR_RNDN)) << x;
        EXPECT_LE(std::fabs(q.turns - turns), 0x1p-52 * std::fabs(turns)) << x;
        EXPECT_LE(reference.relativeError(x, sinOfQuarterTurns(q), mpfr_sin), 0x1p-50) << "sin " << x;
        EXPECT_LE(reference.relativeError(x, cosOfQuarterTurns(q), mpfr_cos), 0x1p-50) << "cos " << x;
    }
    mpfr_clears(twoOverPi, quarterTurnsOfX, nearestInteger, static_cast<mpfr_ptr>(nullptr));
}

}  // namespace
