// Four-lane single-precision vector math shared by the engine and the renderer.
//
// Rounding is part of the behaviour. Lane-wise arithmetic is plain single
// precision. Every three-lane sum of products (dot3, Mat3 products,
// determinants) forms its products in float, adds them in double and rounds
// once. Reciprocals are taken as 1/x in double and rounded to float before
// they multiply. Build with -ffp-contract=off so no product is fused into a
// following add: that would change the last bit between compilers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/float_bits.h"

struct alignas(16) Vec4 {
    float x, y, z, w;

    static const Vec4 Zero;    // (0, 0, 0, 0)
    static const Vec4 Origin;  // (0, 0, 0, 1): the neutral accumulator value
    static const Vec4 UnitX;   // (1, 0, 0, 1)
    static const Vec4 UnitY;   // (0, 1, 0, 1)
    static const Vec4 UnitZ;   // (0, 0, 1, 1)
};

// A quaternion shares the vector's layout: x, y, z vector part, w scalar part.
struct alignas(16) Quat {
    float x, y, z, w;

    static const Quat Identity;  // (0, 0, 0, 1)
};

// Three columns; element (r, c) is lane r of column c. The fourth lanes are
// carried but are not part of the matrix.
struct alignas(16) Mat3 {
    Vec4 c0, c1, c2;

    static const Mat3 Zero;
    static const Mat3 Identity;
};

// Four rows; element (r, c) is lane c of row r.
struct alignas(16) Mat4 {
    Vec4 rows[4];
};

inline const Vec4 Vec4::Zero{0.0f, 0.0f, 0.0f, 0.0f};
inline const Vec4 Vec4::Origin{0.0f, 0.0f, 0.0f, 1.0f};
inline const Vec4 Vec4::UnitX{1.0f, 0.0f, 0.0f, 1.0f};
inline const Vec4 Vec4::UnitY{0.0f, 1.0f, 0.0f, 1.0f};
inline const Vec4 Vec4::UnitZ{0.0f, 0.0f, 1.0f, 1.0f};
inline const Quat Quat::Identity{0.0f, 0.0f, 0.0f, 1.0f};
inline const Mat3 Mat3::Zero{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
inline const Mat3 Mat3::Identity{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

// Whether x, y and z are all finite.
inline bool isFinite(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// 1/x in double, rounded to float: the one reciprocal every division uses.
inline float reciprocal(float x) { return static_cast<float>(1.0 / static_cast<double>(x)); }

// The float sum a + b + c of three float products, added in double, rounded once.
inline float sumOfProducts(float p0, float p1, float p2) {
    return static_cast<float>((static_cast<double>(p0) + static_cast<double>(p1)) + static_cast<double>(p2));
}

// ---- Vec4 -------------------------------------------------------------------

inline Vec4 operator+(const Vec4& a, const Vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline Vec4 operator-(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline Vec4 operator-(const Vec4& a) { return {0.0f - a.x, 0.0f - a.y, 0.0f - a.z, 0.0f - a.w}; }
inline Vec4 operator*(const Vec4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
inline Vec4 operator/(const Vec4& a, float s) { return a * reciprocal(s); }
inline Vec4& operator+=(Vec4& a, const Vec4& b) { return a = a + b; }
inline Vec4& operator-=(Vec4& a, const Vec4& b) { return a = a - b; }

inline float dot3(const Vec4& a, const Vec4& b) { return sumOfProducts(a.x * b.x, a.y * b.y, a.z * b.z); }

// |v| over x, y, z: the square root of dot3 in double, rounded to float.
inline float length3(const Vec4& v) { return static_cast<float>(std::sqrt(static_cast<double>(dot3(v, v)))); }

// The fourth lane a.w*b.w - a.w*b.w is 0 for finite input and NaN otherwise,
// as a four-lane shuffle-multiply-subtract would give.
inline Vec4 cross(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, a.w * b.w - a.w * b.w};
}

// Length from x, y, z only; all four lanes are scaled.
inline Vec4 normalize(const Vec4& v) {
    const float length = static_cast<float>(std::sqrt(static_cast<double>(dot3(v, v))));
    return v * reciprocal(length);
}

inline Vec4 withZeroW(const Vec4& v) { return {v.x, v.y, v.z, 0.0f}; }
inline Vec4 withOneW(const Vec4& v) { return {v.x, v.y, v.z, 1.0f}; }

// ---- Mat3 -------------------------------------------------------------------

// (c0*x + c1*y) + c2*z over all four lanes, so the result's fourth lane mixes
// the columns' fourth lanes, not the operand's.
inline Vec4 operator*(const Mat3& m, const Vec4& v) { return (m.c0 * v.x + m.c1 * v.y) + m.c2 * v.z; }

inline Vec4 row(const Mat3& m, int r) {
    const float* c0 = &m.c0.x;
    const float* c1 = &m.c1.x;
    const float* c2 = &m.c2.x;
    return {c0[r], c1[r], c2[r], 0.0f};
}

Mat3 operator*(const Mat3& a, const Mat3& b);
Mat3 transpose(const Mat3& m);
Mat3 inverse(const Mat3& m);

// ---- Quat -------------------------------------------------------------------

inline Quat toQuat(const Vec4& v) { return {v.x, v.y, v.z, v.w}; }
inline Vec4 toVec4(const Quat& q) { return {q.x, q.y, q.z, q.w}; }
inline Quat operator+(const Quat& a, const Quat& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline Quat operator*(const Quat& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

inline Quat conjugate(const Quat& q) { return {0.0f - q.x, 0.0f - q.y, 0.0f - q.z, q.w}; }

// Hamilton product (a.w*b.v + b.w*a.v + a.v x b.v, a.w*b.w - a.v.b.v): each
// lane is four float products accumulated in double and rounded once.
inline Quat quatMul(const Quat& a, const Quat& b) {
    auto lane = [](float p0, float p1, float p2, float p3) {
        return static_cast<float>(((static_cast<double>(p0) + static_cast<double>(p1)) + static_cast<double>(p2)) +
                                  static_cast<double>(p3));
    };
    return {lane(a.w * b.x, a.x * b.w, a.y * b.z, -(a.z * b.y)),
            lane(a.w * b.y, a.y * b.w, a.z * b.x, -(a.x * b.z)),
            lane(a.w * b.z, a.z * b.w, a.x * b.y, -(a.y * b.x)),
            lane(a.w * b.w, -(a.x * b.x), -(a.y * b.y), -(a.z * b.z))};
}

// Length from all four lanes: the double sum of the four float squares, rounded.
inline Quat normalizeQuat(const Quat& q) {
    const float lengthSquared = static_cast<float>(
        ((static_cast<double>(q.x * q.x) + static_cast<double>(q.y * q.y)) + static_cast<double>(q.z * q.z)) +
        static_cast<double>(q.w * q.w));
    const float length = static_cast<float>(std::sqrt(static_cast<double>(lengthSquared)));
    return q * reciprocal(length);
}

// q (v, 0) q*. The input's fourth lane is ignored; the result's fourth lane
// is the scalar part of the product, zero only up to rounding.
inline Vec4 rotate(const Quat& q, const Vec4& v) {
    return toVec4(quatMul(quatMul(q, Quat{v.x, v.y, v.z, 0.0f}), conjugate(q)));
}

// q turned for time dt at angular velocity w (world space), to first order:
// q + (w, 0) q dt / 2, normalised.
inline Quat turnedBy(const Quat& q, const Vec4& w, float dt) {
    return normalizeQuat(q + (quatMul(toQuat(withZeroW(w)), q) * dt) * 0.5f);
}
inline Mat3 toMat3(const Quat& q) { return {rotate(q, Vec4::UnitX), rotate(q, Vec4::UnitY), rotate(q, Vec4::UnitZ)}; }

// Rotation by angle (radians) about axis, which need not be of unit length.
Quat quatFromAxisAngle(const Vec4& axis, float angle);
