/*
 * Pins down the vector, matrix and quaternion arithmetic, mostly to the exact bit, so that a
 * change in rounding or in the handling of the fourth lane shows up as a failure. Exact results go
 * through a lane-by-lane bit comparison, which the matrix check applies to each column. Results
 * that depend on inexact inverses or trigonometry are compared within a tolerance instead. Many
 * inputs carry a nonzero fourth lane on purpose, to show whether an operation reads, scales or
 * clears it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "math/vecmath.h"

namespace {

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Comparing bits is stricter than comparing floats: +0 and -0 count as different, so an expected 0
// means positive zero.
void expectLanes(const Vec4& v, float x, float y, float z, float w) {
    EXPECT_EQ(bits(v.x), bits(x)) << v.x << " vs " << x;
    EXPECT_EQ(bits(v.y), bits(y)) << v.y << " vs " << y;
    EXPECT_EQ(bits(v.z), bits(z)) << v.z << " vs " << z;
    EXPECT_EQ(bits(v.w), bits(w)) << v.w << " vs " << w;
}

void expectMat(const Mat3& a, const Mat3& b) {
    expectLanes(a.c0, b.c0.x, b.c0.y, b.c0.z, b.c0.w);
    expectLanes(a.c1, b.c1.x, b.c1.y, b.c1.z, b.c1.w);
    expectLanes(a.c2, b.c2.x, b.c2.y, b.c2.z, b.c2.w);
}

TEST(Vec4, LayoutAndAlignment) {
    static_assert(sizeof(Vec4) == 16 && alignof(Vec4) == 16);
    static_assert(sizeof(Mat3) == 48 && sizeof(Mat4) == 64 && sizeof(Quat) == 16);
    // The alignment of the type alone does not show what new returns, so the addresses of real
    // heap arrays are checked too.
    Vec4* heap = new Vec4[3];
    Mat3* mats = new Mat3[3];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(heap) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mats) % 16, 0u);
    delete[] heap;
    delete[] mats;
}

TEST(Vec4, DivisionMultipliesByTheRoundedReciprocal) {
    const Vec4 v{1.0f, 7.0f, -5.0f, 3.0f};
    // Dividing by 4 is multiplying by 0.25 exactly.
    const Vec4 q4 = v / 4.0f, m4 = v * 0.25f;
    expectLanes(q4, m4.x, m4.y, m4.z, m4.w);
    // Dividing by 3 multiplies by the float nearest 1/3, which differs from
    // a true division: 7 / 3 rounds to 0x40155555, 7 * (1/3)f to 0x40155556.
    const float third = static_cast<float>(1.0 / 3.0);
    const Vec4 q3 = v / 3.0f;
    expectLanes(q3, 1.0f * third, 7.0f * third, -5.0f * third, 3.0f * third);
    EXPECT_NE(bits(q3.y), bits(7.0f / 3.0f));
}

TEST(Vec4, Dot3AddsInDoubleAndRoundsOnce) {
    // In float, (1e8 + 1) - 1e8 loses the 1; in double it survives.
    const Vec4 a{1e8f, 1.0f, -1e8f, 5.0f};
    // The fourth lanes would add 5 * 7 = 35, turning the expected 1 into 36.
    const Vec4 b{1.0f, 1.0f, 1.0f, 7.0f};
    EXPECT_EQ(dot3(a, b), 1.0f);
    // The fourth lane never takes part.
    EXPECT_EQ(dot3(Vec4{1, 2, 3, 100}, Vec4{4, 5, 6, 100}), 32.0f);
}

TEST(Vec4, CrossOfItselfIsZeroWhateverTheFourthLane) {
    const Vec4 a{1.5f, -2.25f, 3.0f, 9.0f};
    expectLanes(cross(a, a), 0, 0, 0, 0);
    // Both inputs have w = 1 but the result has w = 0, so it differs from UnitZ in that lane.
    expectLanes(cross(Vec4::UnitX, Vec4::UnitY), 0, 0, 1, 0);
}

TEST(Vec4, NormalizeScalesAllFourLanes) {
    // The length comes from the first three lanes, sqrt(9 + 16) = 5, yet w is scaled by the same
    // 0.2: 2 becomes 0.4.
    expectLanes(normalize(Vec4{3, 0, 4, 2}), 3 * 0.2f, 0, 4 * 0.2f, 2 * 0.2f);
    expectLanes(withZeroW(Vec4{1, 2, 3, 4}), 1, 2, 3, 0);
}

TEST(Mat3, TimesVectorMixesColumnFourthLanes) {
    // The result's w comes from the columns' fourth lanes, which are 0 here; the vector's own 7 is
    // ignored.
    expectLanes(Mat3::Identity * Vec4{1, 2, 3, 7}, 1, 2, 3, 0);
    const Mat3 m{{1, 2, 3, 1}, {4, 5, 6, 1}, {7, 8, 9, 1}};
    // Here each column has w = 1, so w = 1 + 1 + 1 = 3, just as x = 1 + 4 + 7 = 12.
    expectLanes(m * Vec4{1, 1, 1, 0}, 12, 15, 18, 3);
}

TEST(Mat3, ProductTransposeInverse) {
    // The 10 in the last column keeps the matrix invertible: the determinant is -3, where a 9
    // would make it 0. The fourth lanes of 9 must not reach the transpose or the product.
    const Mat3 m{{1, 2, 3, 9}, {4, 5, 6, 9}, {7, 8, 10, 9}};
    const Mat3 t = transpose(m);
    expectLanes(t.c0, 1, 4, 7, 0);
    expectLanes(t.c2, 3, 6, 10, 0);

    // The diagonal holds powers of two, whose reciprocals are exact floats, so the inverse can be
    // compared to the bit.
    const Mat3 diag{{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 8, 0}};
    expectMat(inverse(diag), Mat3{{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0.125f, 0}});
    expectMat(inverse(Mat3::Identity), Mat3::Identity);

    // (A B)(r, c) = row r of A . column c of B.
    const Mat3 p = m * Mat3::Identity;
    expectLanes(p.c0, 1, 2, 3, 0);
    const Mat3 inv = inverse(m);
    const Mat3 id = m * inv;
    // Indexing from x reaches y and z because the lanes lie next to each other; the fourth lane is
    // left out of the check.
    const float* lanes[3] = {&id.c0.x, &id.c1.x, &id.c2.x};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(lanes[c][r], r == c ? 1.0f : 0.0f, 1e-5f);
}

TEST(Quat, RotateAndToMat3) {
    // A rotated vector comes back with w = 0 even though the input had w = 1.
    expectLanes(rotate(Quat::Identity, Vec4{1, 2, 3, 1}), 1, 2, 3, 0);
    expectMat(toMat3(Quat::Identity), Mat3::Identity);

    // A quarter turn about +Y takes +X to -Z.
    const Quat q = quatFromAxisAngle(Vec4::UnitY, 1.5707964f);
    const Vec4 v = rotate(q, Vec4::UnitX);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.z, -1.0f, 1e-6f);

    // Neither quaternion has unit length, so a product that normalised its result would fail: w is
    // about 0.63 + 0.04 - 0.10 - 0.03 = 0.54.
    const Quat a{0.1f, 0.2f, 0.3f, 0.9f}, b{-0.4f, 0.5f, 0.1f, 0.7f};
    const Quat ab = quatMul(a, b);
    // Hamilton product, each lane from exact products summed in double.
    EXPECT_EQ(ab.w, static_cast<float>(0.9f * 0.7f - (double)(0.1f * -0.4f) - (double)(0.2f * 0.5f) -
                                      (double)(0.3f * 0.1f)));
    const Quat c = conjugate(a);
    EXPECT_EQ(c.x, -0.1f);
    EXPECT_EQ(c.w, 0.9f);
}

TEST(Quat, NormalizeUsesAllFourLanes) {
    // Here w counts towards the length, sqrt(9 + 16) = 5, unlike the vector normalize, which
    // measures only three lanes.
    const Quat q = normalizeQuat(Quat{0, 3, 0, 4});
    EXPECT_EQ(q.y, 3 * 0.2f);
    EXPECT_EQ(q.w, 4 * 0.2f);
}

TEST(Quat, FromAxisAngle) {
    const Quat zero = quatFromAxisAngle(Vec4::UnitY, 0.0f);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    EXPECT_EQ(zero.w, 1.0f);

    const float pi = 3.14159265358979f;
    // The half angle is pi / 2, whose sine is 1, so y should be 1 to within about 0.00037.
    const Quat half = quatFromAxisAngle(Vec4::UnitY, pi);
    EXPECT_LE(std::fabs(half.y - 1.0f), 1.5f * std::ldexp(1.0f, -12));

    // A non-unit axis is normalised; the result is the exactly rounded
    // 1/sqrt(l) times the axis, the same bits on every processor.
    const struct {
        Vec4 axis;
        float angle;
    } cases[] = {
        {{0, 2, 0, 1}, 0.7853982f},
        {{1, 1, 1, 1}, 1.0f},
        {{3, 0, 4, 0}, -2.0f},
    };
    for (const auto& c : cases) {
        const Quat q = quatFromAxisAngle(c.axis, c.angle);
        // The reference length leaves out the axis's w, which is 1 in two of the cases. For the
        // axis (3, 0, 4) it is 5, and the angle -2 gives x = 0.6 * sin(-1), about -0.505, and w =
        // cos(-1), about 0.540.
        const double l = std::sqrt((double)c.axis.x * c.axis.x + (double)c.axis.y * c.axis.y +
                                   (double)c.axis.z * c.axis.z);
        const double s = std::sin(0.5 * c.angle);
        EXPECT_NEAR(q.x, c.axis.x / l * s, 1e-6);
        EXPECT_NEAR(q.y, c.axis.y / l * s, 1e-6);
        EXPECT_NEAR(q.z, c.axis.z / l * s, 1e-6);
        EXPECT_NEAR(q.w, std::cos(0.5 * c.angle), 1e-6);
    }
}

TEST(Constants, Values) {
    expectLanes(Vec4::Zero, 0, 0, 0, 0);
    expectLanes(Vec4::Origin, 0, 0, 0, 1);
    // The unit axes have w = 1, like Origin and unlike Zero, so code that uses them as directions
    // has to allow for that lane.
    expectLanes(Vec4::UnitX, 1, 0, 0, 1);
    expectLanes(Vec4::UnitY, 0, 1, 0, 1);
    expectLanes(Vec4::UnitZ, 0, 0, 1, 1);
    expectLanes(toVec4(Quat::Identity), 0, 0, 0, 1);
    expectMat(Mat3::Zero, Mat3{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
}

}  // namespace
