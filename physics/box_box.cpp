// Separating-axis test of two oriented boxes and their contact manifold.
//
// Fifteen candidate axes: the three face normals of each box and the nine
// products ai x bj of their edge directions. The first axis along which the
// two boxes' projections are apart ends the test. Otherwise the axis of least
// penetration decides the manifold: a face axis clips the most opposed face of
// the other box against the reference face, an edge axis gives one point
// between the two edges. Face axes are preferred: an edge axis must still win
// after its value is made 5% worse.
#include <cmath>

#include "physics/colliders.h"
#include "physics/contacts.h"

namespace {

// Corners of each face in boundary order, counter-clockwise seen from outside.
const int faceCorners[6][4] = {{0, 4, 6, 2}, {7, 5, 1, 3}, {0, 1, 5, 4}, {7, 3, 2, 6}, {0, 2, 3, 1}, {7, 6, 4, 5}};

const float MostNegative = -3.4028235e38f;
const float EdgeAxisPreference = 1.05f;
// |ai x bj|^2 at or below this: the edges are too close to parallel for
// their cross product to be a reliable direction.
const float MinEdgeAxisLengthSquared = 0.001f;
// A clipped point counts when it lies at most this far in front of either face.
const float AcceptTolerance = -0.001f;
const uint32_t MaxClipPoints = 16;

// Clips face refFace of ref (outward normal n) against the face of inc most
// opposed to n, and appends every clipped point that lies behind both faces
// (within the tolerance) with the larger of its two depths.
//
// With speculative margins (m > 0, the standard model) points up to m in
// front of a face count too, and a point's depth is the sum of its two
// depths: the gap along n between the faces there, negative when apart (a
// point on one face has depth 0 to it, and the larger of the two would call
// every separated point touching).
void appendFaceContacts(ContactGenerator* owner, const BoxShape& ref, int refFace, const BoxShape& inc,
                        const Vec4& n, float m) {
    const int incFace = mostAlignedFace(inc.axes, -n);
    Vec4 refQuad[4], incQuad[4];
    for (int v = 0; v < 4; ++v) {
        refQuad[v] = ref.corners[faceCorners[refFace][v]];
        incQuad[v] = inc.corners[faceCorners[incFace][v]];
    }
    Vec4 points[MaxClipPoints];
    const uint32_t count = clipFaces(refQuad, incQuad, n, points);
    for (uint32_t k = 0; k < count; ++k) {
        const Vec4& p = points[k];
        const float dRef = -(dot3(ref.faceNormal[refFace], p) + ref.faceOffset[refFace]);
        const float dInc = -(dot3(inc.faceNormal[incFace], p) + inc.faceOffset[incFace]);
        if (m == 0.0f) {
            if (dRef > AcceptTolerance && dInc > AcceptTolerance)
                owner->append(p, n, dInc > dRef ? dInc : dRef, ref.body, inc.body);
        } else {
            const float depth = dRef + dInc;
            if (depth > AcceptTolerance - m) owner->append(p, n, depth, ref.body, inc.body);
        }
    }
}

}  // namespace

void BoxBoxTest::collide(const BoxShape& first, const BoxShape& second) {
    const Vec4 cA = *first.position, cB = *second.position;
    const Vec4 T = cB - cA;
    const Vec4 a[3] = {first.axes.c0, first.axes.c1, first.axes.c2};
    const Vec4 b[3] = {second.axes.c0, second.axes.c1, second.axes.c2};
    const float* hA = first.halfExtent;
    const float* hB = second.halfExtent;
    // Speculative margins: boxes up to m apart along an axis still get
    // contacts (0 in the classic model, where s > m is s > 0).
    const float m = first.margin + second.margin;

    float C[3][3], absC[3][3], tA[3], tB[3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            C[i][j] = dot3(a[i], b[j]);
            absC[i][j] = std::fabs(C[i][j]);
        }
        tA[i] = dot3(T, a[i]);
        tB[i] = dot3(T, b[i]);
    }

    // On each axis, s = distance between the centres' projections minus both
    // projected radii; s > 0 separates, and of equal values the earlier axis
    // stays the best.
    float best = MostNegative;
    int bestAxis = 0;
    for (int i = 0; i < 3; ++i) {
        const float radiusB = sumOfProducts(hB[0] * absC[i][0], hB[1] * absC[i][1], hB[2] * absC[i][2]);
        const float s = std::fabs(tA[i]) - hA[i] - radiusB;
        if (s > m) return;
        if (s > best) {
            best = s;
            bestAxis = i;
        }
    }
    for (int j = 0; j < 3; ++j) {
        const float radiusA = sumOfProducts(hA[0] * absC[0][j], hA[1] * absC[1][j], hA[2] * absC[2][j]);
        const float s = std::fabs(tB[j]) - radiusA - hB[j];
        if (s > m) return;
        if (s > best) {
            best = s;
            bestAxis = 3 + j;
        }
    }
    // ai x bj in A's frame is (0, -C[i2][j], C[i1][j]) rotated to (i, i1, i2),
    // so T.(ai x bj) and both projected radii come from C alone. s is scaled
    // by |ai x bj|; dividing by the squared length q makes near-parallel
    // edges look deeper, so they rarely win.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float s = std::fabs(tA[i2] * C[i1][j] - tA[i1] * C[i2][j]) -
                            (hA[i1] * absC[i2][j] + hA[i2] * absC[i1][j]) -
                            (hB[j1] * absC[i][j2] + hB[j2] * absC[i][j1]);
            if (s > m) return;
            const float q = C[i1][j] * C[i1][j] + C[i2][j] * C[i2][j];
            if (q > MinEdgeAxisLengthSquared) {
                const float v = s * reciprocal(q);
                if (EdgeAxisPreference * v > best) {
                    best = v;
                    bestAxis = 6 + 3 * i + j;
                }
            }
        }
    }

    if (bestAxis < 3) {
        // A's face toward B is the reference.
        const int k = bestAxis;
        if (tA[k] >= 0.0f)
            appendFaceContacts(owner, first, 2 * k + 1, second, a[k], m);
        else
            appendFaceContacts(owner, first, 2 * k, second, -a[k], m);
        return;
    }
    if (bestAxis < 6) {
        // B's face toward A is the reference; the normal points from B to A.
        const int k = bestAxis - 3;
        if (tB[k] >= 0.0f)
            appendFaceContacts(owner, second, 2 * k, first, -b[k], m);
        else
            appendFaceContacts(owner, second, 2 * k + 1, first, b[k], m);
        return;
    }

    // Edge on edge: q > 0.001 above keeps ai x bj away from zero length.
    const int i = (bestAxis - 6) / 3, j = (bestAxis - 6) % 3;
    Vec4 L = cross(a[i], b[j]);
    if (dot3(L, T) < 0.0f) L = -L;
    const Vec4 n = normalize(L);
    // The end of A's edge along ai that lies farthest along n, and of B's
    // edge along bj farthest along -n.
    Vec4 pA = cA, pB = cB;
    for (int m = 0; m < 3; ++m) {
        pA = dot3(n, a[m]) < 0.0f ? pA - a[m] * hA[m] : pA + a[m] * hA[m];
        pB = dot3(n, b[m]) < 0.0f ? pB + b[m] * hB[m] : pB - b[m] * hB[m];
    }
    owner->append(closestMidpoint(pA, pB, a[i], b[j]), n, -best, first.body, second.body);
}

int mostAlignedFace(const Mat3& axes, const Vec4& direction) {
    const float p[3] = {dot3(axes.c0, direction), dot3(axes.c1, direction), dot3(axes.c2, direction)};
    int axis;
    if (std::fabs(p[0]) > std::fabs(p[1]))
        axis = std::fabs(p[2]) > std::fabs(p[0]) ? 2 : 0;
    else
        axis = std::fabs(p[1]) > std::fabs(p[2]) ? 1 : 2;
    return p[axis] >= 0.0f ? 2 * axis + 1 : 2 * axis;
}

// Each quad edge spans a side plane containing n; N.x + D > 0 is outside it.
// The points are the reference corners inside the incident quad's prism, the
// incident corners inside the reference prism and the crossings of the two
// boundaries. A zero-length edge has a NaN direction: its side plane rejects
// every corner and its crossings fail the range test, so no NaN is written.
// The tests are written so that NaN compares false.
uint32_t clipFaces(const Vec4 reference[4], const Vec4 incident[4], const Vec4& normal, Vec4 out[16]) {
    Vec4 E1[4], N1[4], E2[4], N2[4];
    float L1[4], D1[4], L2[4], D2[4];
    for (int k = 0; k < 4; ++k) {
        E1[k] = reference[(k + 1) % 4] - reference[k];
        L1[k] = length3(E1[k]);
        E1[k] = E1[k] / L1[k];
        N1[k] = cross(E1[k], normal);
        D1[k] = -dot3(N1[k], reference[k]);
        // Walked backwards, so that both quads run counter-clockwise about n.
        E2[k] = incident[(k + 3) % 4] - incident[k];
        L2[k] = length3(E2[k]);
        E2[k] = E2[k] / L2[k];
        N2[k] = cross(E2[k], normal);
        D2[k] = -dot3(N2[k], incident[k]);
    }

    uint32_t count = 0;
    // The buffer holds 16 points; the candidates (8 corners, 16 crossings)
    // could exceed it, and any beyond the 16th are dropped.
    auto put = [&](const Vec4& p) {
        if (count < MaxClipPoints) out[count++] = p;
    };
    auto inside = [](const Vec4& x, const Vec4 N[4], const float D[4]) {
        for (int m = 0; m < 4; ++m) {
            if (!(dot3(N[m], x) + D[m] <= 0.0f)) return false;
        }
        return true;
    };
    for (int v = 0; v < 4; ++v) {
        if (inside(reference[v], N2, D2)) put(reference[v]);
    }
    for (int v = 0; v < 4; ++v) {
        if (inside(incident[v], N1, D1)) put(incident[v]);
    }
    // Closest points of the two edge lines; parallel edges give 1 - a^2 = 0,
    // parameters that are not finite, and no point.
    for (int k = 0; k < 4; ++k) {
        for (int m = 0; m < 4; ++m) {
            const Vec4 r = incident[m] - reference[k];
            const float a = dot3(E1[k], E2[m]);
            const float f = reciprocal(1.0f - a * a);
            const float e1r = dot3(E1[k], r), e2r = dot3(E2[m], r);
            const float s = (e1r - a * e2r) * f;
            const float t = (a * e1r - e2r) * f;
            if (0.0f < s && s < L1[k] && 0.0f < t && t < L2[m])
                put(((reference[k] + E1[k] * s) + incident[m] + E2[m] * t) * 0.5f);
        }
    }
    return count;
}

Vec4 closestMidpoint(const Vec4& p1, const Vec4& p2, const Vec4& d1, const Vec4& d2) {
    const Vec4 r = p2 - p1;
    const float a = dot3(d1, d2);
    const float f = reciprocal(1.0f - a * a);
    const float d1r = dot3(d1, r), d2r = dot3(d2, r);
    const float s = (d1r - a * d2r) * f;
    const float t = (a * d1r - d2r) * f;
    const Vec4 mid = ((p1 + d1 * s) + p2 + d2 * t) * 0.5f;
    // Parallel lines (1 - a^2 = 0, possible for edge directions that are not
    // quite of unit length) have no single closest pair: take the midpoint of
    // the two given points instead of an infinite one.
    return isFinite(mid) ? mid : (p1 + p2) * 0.5f;
}
