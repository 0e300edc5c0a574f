// Sine and cosine of a float, correctly rounded: for every finite x the float
// nearest the exact sin(x) or cos(x) (ties to even), NaN for NaN and the
// infinities. Integer and double arithmetic only, no C library calls, so the
// bits are the same on every processor and in every build; the C library's
// sin and cos pick a code path per processor and may differ in the last bit.
#pragma once

#include <cstdint>

float roundedSin(float x);
float roundedCos(float x);

// The steps, for tools/check_sin_cos and the tests.

// Below this |x|, sin rounds to x and cos to 1 (|x|^3/6 and x^2/2 stay under
// half an ulp); from it on, the arguments take the steps below.
constexpr float SmallAngle = 0x1p-12f;

// For SmallAngle <= |x| (finite): |x| = (pi/2) (4k + quadrant + turns) with an
// integer k, quadrant 0 to 3 and |turns| <= 1/2. turns is within 2^-52
// relative of the exact value: the product of |x| with 2/pi taken exactly on
// the bits of 2/pi that can reach the fraction.
struct QuarterTurns {
    uint32_t quadrant;
    double turns;
};
QuarterTurns quarterTurns(float x);

// sin and cos of an argument from its quarter turns, within 2^-50 relative of
// the exact sin and cos of that argument.
double sinOfQuarterTurns(const QuarterTurns& q);
double cosOfQuarterTurns(const QuarterTurns& q);

// Whether rounding y (a value of the two functions above, so within 2^-50
// relative of the exact value) to float may round to the wrong side of a
// midpoint between two floats: y lies within 8 of its own ulps of one.
bool nearFloatMidpoint(double y);

// The hard cases (math/hard_case.h) are those where y lies on the other
// side of the midpoint.
