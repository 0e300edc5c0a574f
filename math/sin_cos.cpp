#include "math/sin_cos.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/float_bits.h"
#include "math/sin_cos_hard_cases.h"

// How the result comes out right:
//
// 1. Reduction, exact. A float |x| = m 2^e (m < 2^24) times 2/pi = sum b_i 2^-i:
//    the bits with i <= e - 2 add multiples of 4 quarter turns (whole turns)
//    and are skipped; the next 128 bits, as an integer W, give
//    m W 2^(2 - 128) mod 4, computed exactly in 32-bit limbs. The bits after
//    them add less than m 2^-126 < 2^-102 quarter turns. No float from
//    SmallAngle on comes closer than 2^-30 quarter turns to a multiple of pi/2
//    (check_sin_cos finds the closest: 7.72917892e+28, 2^-29.86), so this is
//    under 2^-72 relative, and turns, rounded once to double, is within
//    2^-52 relative.
// 2. Polynomials. sin((pi/2) t) and cos((pi/2) t) for |t| <= 1/2 are their
//    Taylor series in t to t^17 and t^16; the first terms left out are below
//    2^-62 and 2^-58 of the value (alternating series of falling terms).
//    Horner in u = t^2: sin = t (c1 + u S(u)) with |u S| <= 0.11 c1, and
//    cos = 1 + u C(u) with |u C| <= 0.31 and the sum >= 0.70, so the couple
//    of ulps the inner sums and coefficients carry shrink by those factors.
//    What remains is the rounding of c1 (0.35 ulp), of the last sum and
//    product (half an ulp each, relative to values >= 0.70 of their binade's
//    top) and of turns (2^-53, condition a cot a <= 1 for sin, a tan a <=
//    pi/4 for cos): under 4 2^-53 relative for either, within 2^-51.
// 3. Rounding. A double y within 2^-50 relative of the exact value v rounds
//    to the same float as v unless a midpoint between two floats lies between
//    them, within 8 of y's ulps of y (the midpoints of y's binade are the
//    doubles whose low 29 bits are 2^28; those of the neighbouring binades are
//    half a float ulp away). v is never a midpoint: sin and cos of a non-zero
//    rational are irrational. check_sin_cos runs every float, finds every
//    argument near a midpoint, decides it with MPFR, and writes the few where
//    y lies on the wrong side to math/sin_cos_hard_cases.h.

namespace {

// 2/pi in binary: the bit of weight 2^-i (i >= -63) is bit 31 - (i + 63) % 32
// of word (i + 63) / 32. The two words of zeros are the bits of weight 2^62
// to 2^1, so that a window may start left of the binary point; the eight
// words after them, bits 1 to 256, reach the last bit the largest float needs.
constexpr uint32_t TwoOverPi[] = {
    0x00000000, 0x00000000, 0xA2F9836E, 0x4E441529, 0xFC2757D1,
    0xF534DDC0, 0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561,
};

// (-1)^k (pi/2)^(2k+1) / (2k+1)! and (-1)^k (pi/2)^(2k) / (2k)!, each the
// nearest double, for k = 0 to 8.
constexpr double SinCoefficients[] = {
    0x1.921fb54442d18p+0,  -0x1.4abbce625be53p-1, 0x1.466bc6775aae2p-4,
    -0x1.32d2cce62bd86p-8, 0x1.50783487ee782p-13, -0x1.e3074fde8871fp-19,
    0x1.e8f434d018d63p-25, -0x1.6fadb9f155744p-31, 0x1.aaec32af93359p-38,
};
constexpr double CosCoefficients[] = {
    0x1.0000000000000p+0,  -0x1.3bd3cc9be45dep+0, 0x1.03c1f081b5ac4p-2,
    -0x1.55d3c7e3cbffap-6, 0x1.e1f506891babbp-11, -0x1.a6d1f2a204a8cp-16,
    0x1.f9d38a3763cc3p-22, -0x1.b6e24f44b128fp-28, 0x1.20c62c2f2d7f5p-34,
};
constexpr int Terms = 9;

// 2^k for a k of the normal double range.
double powerOfTwo(int k) {
    const uint64_t b = static_cast<uint64_t>(k + 1023) << 52;
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

int leadingZeros(uint64_t v) {  // v != 0
    int n = 0;
    for (int s = 32; s > 0; s >>= 1)
        if ((v >> (64 - s)) == 0) {
            v <<= s;
            n += s;
        }
    return n;
}

// sin((pi/2) t) and cos((pi/2) t), |t| <= 1/2.
double sinTurns(double t) {
    const double u = t * t;
    double p = SinCoefficients[Terms - 1];
    for (int k = Terms - 2; k >= 0; --k) p = p * u + SinCoefficients[k];
    return t * p;
}

double cosTurns(double t) {
    const double u = t * t;
    double p = CosCoefficients[Terms - 1];
    for (int k = Terms - 2; k >= 0; --k) p = p * u + CosCoefficients[k];
    return p;
}

// y rounded to float, or, where y is near a midpoint and the argument on the
// table, the float the table gives.
float roundedFrom(double y, uint32_t argument, const HardCase* table, size_t rows) {
    if (nearFloatMidpoint(y)) {
        const HardCase* row = std::lower_bound(table, table + rows, argument,
                                               [](const HardCase& c, uint32_t a) { return c.argument < a; });
        if (row->argument == argument) return floatOf(row->result);
    }
    return static_cast<float>(y);
}

}  // namespace

QuarterTurns quarterTurns(float x) {
    const uint32_t bits = bitsOf(x) & 0x7FFFFFFFu;
    const int biased = static_cast<int>(bits >> 23);  // >= 115 from SmallAngle on
    const uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
    // |x| = m 2^e with e = biased - 150; the window starts at the bit of
    // weight 2^-(e - 1), position e - 1 + 63 of the table.
    const int position = biased - 150 - 1 + 63;
    const int word = position >> 5, shift = position & 31;
    uint32_t window[4];
    for (int k = 0; k < 4; ++k)
        window[k] = shift == 0 ? TwoOverPi[word + k]
                               : (TwoOverPi[word + k] << shift) | (TwoOverPi[word + k + 1] >> (32 - shift));

    // m W mod 2^128: quarter turns in units of 2^-126, the top two bits the
    // quadrant. Adding half a quarter turn first makes the quadrant the
    // nearest and leaves turns + 1/2 in the low 126 bits.
    uint32_t r[4];
    uint64_t carry = 0;
    for (int k = 3; k >= 0; --k) {
        const uint64_t p = m * window[k] + carry;
        r[k] = static_cast<uint32_t>(p);
        carry = p >> 32;
    }
    r[0] += 1u << 29;
    const uint32_t quadrant = r[0] >> 30;
    uint64_t hi = static_cast<uint64_t>(r[0] & 0x3FFFFFFFu) << 32 | r[1];
    uint64_t lo = static_cast<uint64_t>(r[2]) << 32 | r[3];
    const bool negative = (hi >> 61) == 0;  // turns + 1/2 < 1/2
    if (negative) {                         // |turns| = 2^125 - (hi, lo)
        const uint64_t borrow = lo != 0;
        lo = 0 - lo;
        hi = (uint64_t{1} << 61) - hi - borrow;
    } else {
        hi -= uint64_t{1} << 61;
    }

    // |turns| = (hi 2^64 + lo) 2^exponent, rounded once to double: the top
    // 63 bits with a sticky bit for the rest convert to the nearest double.
    int exponent = -126;
    if (hi == 0) {
        hi = lo;
        lo = 0;
        exponent -= 64;
    }
    if (hi == 0) return {quadrant, 0.0};
    const int shift63 = leadingZeros(hi) - 1;  // bring the leading bit to bit 62
    if (shift63 > 0) {
        hi = hi << shift63 | lo >> (64 - shift63);
        lo <<= shift63;
    } else if (shift63 < 0) {
        hi = hi >> 1 | (hi & 1);
    }
    const uint64_t sticky = lo != 0;
    const double magnitude = static_cast<double>(static_cast<int64_t>(hi | sticky)) * powerOfTwo(exponent - shift63 + 64);
    return {quadrant, negative ? -magnitude : magnitude};
}

double sinOfQuarterTurns(const QuarterTurns& q) {
    switch (q.quadrant) {
        case 0: return sinTurns(q.turns);
        case 1: return cosTurns(q.turns);
        case 2: return -sinTurns(q.turns);
        default: return -cosTurns(q.turns);
    }
}

double cosOfQuarterTurns(const QuarterTurns& q) {
    switch (q.quadrant) {
        case 0: return cosTurns(q.turns);
        case 1: return -sinTurns(q.turns);
        case 2: return -cosTurns(q.turns);
        default: return sinTurns(q.turns);
    }
}

bool nearFloatMidpoint(double y) {
    uint64_t b;
    std::memcpy(&b, &y, sizeof b);
    const int64_t low = static_cast<int64_t>(b & ((uint64_t{1} << 29) - 1));
    const int64_t fromMidpoint = low - (int64_t{1} << 28);
    return -8 <= fromMidpoint && fromMidpoint <= 8;
}

// sin is odd and cos even, and rounding to nearest is symmetric: both work
// on |x|.
float roundedSin(float x) {
    const uint32_t a = bitsOf(x) & 0x7FFFFFFFu;
    if (a >= 0x7F800000u) return x - x;  // NaN for NaN and the infinities
    if (a < bitsOf(SmallAngle)) return x;
    const float s = roundedFrom(sinOfQuarterTurns(quarterTurns(x)), a, SinHardCases, std::size(SinHardCases));
    return x < 0.0f ? -s : s;
}

float roundedCos(float x) {
    const uint32_t a = bitsOf(x) & 0x7FFFFFFFu;
    if (a >= 0x7F800000u) return x - x;
    if (a < bitsOf(SmallAngle)) return 1.0f;
    return roundedFrom(cosOfQuarterTurns(quarterTurns(x)), a, CosHardCases, std::size(CosHardCases));
}
