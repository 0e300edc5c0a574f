// Plane-sphere, plane-box, sphere-sphere and sphere-box. All overlap tests are
// strict: shapes that exactly touch produce nothing.
#include "physics/colliders.h"
#include "physics/contacts.h"

namespace {

// Start corner of each edge (the numbering of BoxShape).
const int edgeStartCorner[12] = {0, 2, 4, 6, 0, 1, 4, 5, 0, 1, 2, 3};

// The unit direction from a corner straight into the box, along the sum of
// the inward face normals at that corner, leaving out skipAxis (an edge's own
// axis, or -1 for a corner). A sphere centre exactly on the edge or corner it
// touches leaves v = 0 and no direction of its own; this one lies inside the
// feature's cone of normals, so pushing the box along it by r separates them.
Vec4 inwardDiagonal(const BoxShape& box, int corner, int skipAxis) {
    Vec4 d = Vec4::Zero;
    for (int m = 0; m < 3; ++m) {
        // faceNormal[2m] = -axis m, faceNormal[2m + 1] = +axis m.
        if (m != skipAxis) d += box.faceNormal[2 * m + 1 - ((corner >> m) & 1)];
    }
    return normalize(d);
}

}  // namespace

void PlaneSphereTest::collide(const PlaneShape& plane, const SphereShape& sphere) {
    const Vec4& n = plane.normal;
    const float dist = (dot3(n, sphere.center) + plane.offset) - sphere.radius;
    if (dist < sphere.margin) owner->append(sphere.center - n * sphere.radius, n, -dist, plane.body, sphere.body, plane.index + 1);
}

void PlaneBoxTest::collide(const PlaneShape& plane, const BoxShape& box) {
    const Vec4& n = plane.normal;
    const float w = plane.offset;
    // -w + margin is -w itself when the margin is 0 (the classic model).
    const float reach = -w + box.margin;
    for (const Vec4& corner : box.corners) {
        const float s = dot3(n, corner);
        if (reach > s) owner->append(corner, n, -s - w, plane.body, box.body, plane.index + 1);
    }
}

void SphereSphereTest::collide(const SphereShape& first, const SphereShape& second) {
    const float r1 = first.radius, r2 = second.radius;
    const Vec4 d = second.center - first.center;
    const float q = dot3(d, d);
    // (r1 + r2)^2 > |d|^2, expanded over the cached squares; with
    // speculative margins (r1 + r2 + m)^2 > |d|^2.
    const float m = first.margin + second.margin;
    if (m == 0.0f) {
        if (!(2.0f * r1 * r2 + first.radiusSquared + second.radiusSquared > q)) return;
    } else {
        const float reach = (r1 + r2) + m;
        if (!(reach * reach > q)) return;
    }
    const float len = static_cast<float>(std::sqrt(static_cast<double>(q)));
    // Coincident centres give no direction: separate along +Y, by the whole
    // overlap r1 + r2 (the depth below with len = 0).
    const Vec4 n = len > 0.0f ? d * reciprocal(len) : Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    owner->append(first.center + n * r1, n, (r2 + r1) - len, first.body, second.body);
}

void SphereBoxTest::collide(const SphereShape& sphere, const BoxShape& box) {
    const Vec4& c = sphere.center;
    const float r = sphere.radius;
    // Speculative margins: features up to m from the sphere's surface count
    // (their depth negative). With m = 0 every test below is the classic one.
    const float m = sphere.margin + box.margin;
    const float reach = r + m, reachSquared = m == 0.0f ? sphere.radiusSquared : reach * reach;

    // Stage 1, faces: the first face, in index order, that the sphere
    // penetrates with its deepest point inside all five other face planes.
    for (int k = 0; k < 6; ++k) {
        const float dist = (box.faceOffset[k] + dot3(box.faceNormal[k], c)) - r;
        if (!(dist < m)) continue;
        const Vec4 q = c - box.faceNormal[k] * r;
        bool inside = true;
        for (int j = 0; j < 6 && inside; ++j) {
            if (j != k) inside = box.faceOffset[j] + dot3(box.faceNormal[j], q) < 0.0f;
        }
        if (inside) {
            owner->append(q, box.faceNormal[k], -dist, box.body, sphere.body);
            return;
        }
    }

    // Stage 2, edges: the line passes closer than r and its nearest point
    // lies strictly inside the edge.
    for (int e = 0; e < 12; ++e) {
        const float t = dot3(box.edgeStart[e] - c, box.edgeDir[e]);
        const float startDistanceSquared =
            box.edgeStartLengthSquared[e] + sphere.centerLengthSquared - 2.0f * dot3(box.edgeStart[e], c);
        const float s = -t;
        if (t * t > startDistanceSquared - reachSquared && s > 0.0f && box.edgeLength[e] > s) {
            const Vec4 p = box.edgeStart[e] + box.edgeDir[e] * s;
            const Vec4 v = p - c;
            const float len = static_cast<float>(std::sqrt(static_cast<double>(dot3(v, v))));
            const Vec4 n = len > 0.0f ? v / len : inwardDiagonal(box, edgeStartCorner[e], e / 4);
            owner->append(p, n, r - len, sphere.body, box.body);
            return;
        }
    }

    // Stage 3, corners.
    for (int i = 0; i < 8; ++i) {
        const Vec4& corner = box.corners[i];
        const Vec4 v = corner - c;
        const float lengthSquared = dot3(v, v);
        if (reachSquared > lengthSquared) {
            const float len = static_cast<float>(std::sqrt(static_cast<double>(lengthSquared)));
            const Vec4 n = len > 0.0f ? v / len : inwardDiagonal(box, i, -1);
            owner->append(corner, n, r - len, sphere.body, box.body);
            return;
        }
    }
}
