#include "math/vecmath.h"

#include "math/sin_cos.h"

Mat3 operator*(const Mat3& a, const Mat3& b) {
    const Vec4 r0 = row(a, 0), r1 = row(a, 1), r2 = row(a, 2);
    auto column = [&](const Vec4& c) { return Vec4{dot3(r0, c), dot3(r1, c), dot3(r2, c), 0.0f}; };
    return {column(b.c0), column(b.c1), column(b.c2)};
}

Mat3 transpose(const Mat3& m) { return {row(m, 0), row(m, 1), row(m, 2)}; }

// M^-1 = adj(M) / det(M). With columns c0, c1, c2 the rows of the adjugate are
// c1 x c2, c2 x c0 and c0 x c1, and det(M) = (c1 x c2) . c0.
Mat3 inverse(const Mat3& m) {
    const Vec4 k0 = cross(m.c1, m.c2);
    const Vec4 k1 = cross(m.c2, m.c0);
    const Vec4 k2 = cross(m.c0, m.c1);
    const float r = reciprocal(dot3(k0, m.c0));
    const Vec4 r0 = k0 * r, r1 = k1 * r, r2 = k2 * r;
    return {{r0.x, r1.x, r2.x, 0.0f}, {r0.y, r1.y, r2.y, 0.0f}, {r0.z, r1.z, r2.z, 0.0f}};
}

// (axis / |axis| * sin(h), cos(h)) with h = angle / 2 and sin and cos the
// floats nearest the exact values (math/sin_cos.h). The inverse length is
// 1/sqrt(l) evaluated in double and rounded once: well inside the 1.5 * 2^-12
// error a hardware estimate would be allowed, and, unlike rsqrtps, whose
// table differs between processor vendors, the same bits on every x86-64.
Quat quatFromAxisAngle(const Vec4& axis, float angle) {
    const float h = angle * 0.5f;
    const float l = dot3(axis, axis);
    const float e = static_cast<float>(1.0 / std::sqrt(static_cast<double>(l)));
    const Vec4 u = axis * e;
    const float s = roundedSin(h);
    const float c = roundedCos(h);
    return {u.x * s, u.y * s, u.z * s, c};
}
