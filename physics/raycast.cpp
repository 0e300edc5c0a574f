/*
 * Casts a ray by brute force: each plane, sphere and box in the store is tested, with no early
 * exit. Each loop solves for the ray parameter t in double precision and offers candidates to one
 * shared Nearest, which keeps the smallest. Because t is compared with maxDistance as it stands,
 * it is a distance only while the direction has unit length.
 */
#include "physics/raycast.h"

#include <cmath>

#include "physics/body_store.h"
#include "physics/colliders.h"

namespace {

struct D3 {
    double x, y, z;
};

D3 d3(const Vec4& v) { return {v.x, v.y, v.z}; }
D3 operator-(const D3& a, const D3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator+(const D3& a, const D3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator*(const D3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(const D3& a, const D3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
Vec4 point(const D3& p) { return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), 1.0f}; }
// Normalises, so callers may pass a normal of any length except zero, which would divide by zero.
Vec4 direction(const D3& n) {
    const double l = std::sqrt(dot(n, n));
    return {static_cast<float>(n.x / l), static_cast<float>(n.y / l), static_cast<float>(n.z / l), 0.0f};
}

// A candidate hit at t; the nearest kept, the first on ties.
struct Nearest {
    bool found = false;
    double t = 0.0;
    RayHit hit{};

    void offer(double at, uint32_t body, ShapeKind kind, uint32_t shape, const D3& p, const D3& n) {
        // Strictly nearer wins: with a hit kept at 2.0, another at 2.0 is dropped. The order of
        // the loops in castRay is therefore the tie rule.
        if (found && !(at < t)) return;
        found = true;
        t = at;
        hit = {body, kind, shape, point(p), direction(n), static_cast<float>(at)};
    }
};

}  // namespace

bool castRay(const ColliderStore& colliders, const Vec4& rayOrigin, const Vec4& rayDirection, float maxDistance,
             RayHit& out) {
    const BodyStore& bodies = *colliders.bodyStore;
    const D3 o = d3(rayOrigin), d = d3(rayDirection);
    const double tMax = maxDistance;
    const D3 back = d * -1.0;
    Nearest nearest;

    // Planes: n.(o + t d) + offset = 0. Behind the plane is inside.
    for (uint32_t i = 0; i < colliders.planeCount; ++i) {
        const PlaneShape& plane = colliders.planes[i];
        const D3 n = d3(rotate(*plane.orientation, plane.localNormal));
        // Moves the plane equation from the body's frame to the world: with n = +Y, localOffset 0
        // and the body at y = 2, offset is -2, and an origin at y = 5 gets s = 3.
        const double offset = static_cast<double>(plane.localOffset) - dot(n, d3(*plane.position));
        const double s = dot(n, o) + offset;  // signed distance of the origin
        if (s <= 0.0) {
            nearest.offer(0.0, plane.body, ShapeKind::Plane, i, o, back);
            continue;
        }
        const double approach = dot(n, d);
        if (!(approach < 0.0)) continue;  // parallel or away
        const double t = -s / approach;
        if (t <= tMax) nearest.offer(t, plane.body, ShapeKind::Plane, i, o + d * t, n);
    }

    // Spheres: |o + t d - c|^2 = r^2, with |d| = 1.
    for (uint32_t i = 0; i < colliders.sphereCount; ++i) {
        const SphereShape& sphere = colliders.spheres[i];
        const D3 c = d3(bodies.position[sphere.body]);
        const double r = sphere.radius;
        const D3 m = o - c;
        const double b = dot(m, d);
        // Also the constant term of t^2 + 2bt + inside = 0, whose roots are the crossings.
        const double inside = dot(m, m) - r * r;
        if (inside <= 0.0) {
            nearest.offer(0.0, sphere.body, ShapeKind::Sphere, i, o, back);
            continue;
        }
        const double discriminant = b * b - inside;
        if (b >= 0.0 || discriminant < 0.0) continue;  // pointing away, or passing by
        // The smaller root is the entry. A centre 5 ahead with r = 1 gives b = -5, inside = 24,
        // discriminant = 1 and t = 4.
        const double t = -b - std::sqrt(discriminant);
        if (t <= tMax) nearest.offer(t, sphere.body, ShapeKind::Sphere, i, o + d * t, o + d * t - c);
    }

    // Boxes: the slabs between the faces along each of the box's axes, the
    // ray in box coordinates.
    for (uint32_t i = 0; i < colliders.boxCount; ++i) {
        const BoxShape& box = colliders.boxes[i];
        const Mat3& rotation = bodies.rotation[box.body];
        const D3 axes[3] = {d3(rotation.c0), d3(rotation.c1), d3(rotation.c2)};
        const D3 m = o - d3(bodies.position[box.body]);
        // The interval starts as the whole permitted ray and each slab narrows it, so enter needs
        // no later test against tMax.
        double enter = 0.0, leave = tMax;
        int enterAxis = -1;
        double enterSign = 0.0;
        bool inside = true, missed = false;
        for (int a = 0; a < 3 && !missed; ++a) {
            const double h = box.halfExtent[a];
            const double local = dot(m, axes[a]);
            const double along = dot(d, axes[a]);
            if (local < -h || local > h) inside = false;
            if (along == 0.0) {
                missed = local < -h || local > h;  // parallel to the slab, outside it
                continue;
            }
            // With h = 1, local = 3 and along = -1 these are 4 and 2; the swap makes 2 the entry,
            // through the face at +h.
            double t1 = (-h - local) / along, t2 = (h - local) / along;
            double sign = -1.0;  // entering through the face at -h
            if (t1 > t2) {
                const double swap = t1;
                t1 = t2;
                t2 = swap;
                sign = 1.0;
            }
            // Strict, so a ray entering two slabs at once, through an edge, takes the lower axis's
            // normal.
            if (t1 > enter) {
                enter = t1;
                enterAxis = a;
                enterSign = sign;
            }
            if (t2 < leave) leave = t2;
            missed = enter > leave;
        }
        if (missed) continue;
        if (inside) {
            nearest.offer(0.0, box.body, ShapeKind::Box, i, o, back);
            continue;
        }
        // Also keeps -1 from indexing axes below.
        if (enterAxis < 0) continue;  // only behind the origin
        nearest.offer(enter, box.body, ShapeKind::Box, i, o + d * enter, axes[enterAxis] * enterSign);
    }

    if (!nearest.found) return false;
    out = nearest.hit;
    return true;
}
