// Collision shapes. A shape points at its body's pose in the BodyStore and,
// once per step, refreshes a world-space cache from it (its bounds included),
// so that the pair tests only read.
#pragma once

#include <cstdint>

#include "math/vecmath.h"
#include "physics/physics_model.h"

struct BodyStore;

// The plane n.p + offset = 0 in world space; n.p + offset is the signed
// distance of p, positive on the side n points to.
struct alignas(16) PlaneShape {
    const Vec4* position;
    const Quat* orientation;
    Vec4 localNormal;
    float localOffset;
    Vec4 normal;  // cache
    Vec4 point;   // cache: -offset * normal, the plane point nearest the origin
    float offset;  // cache
    uint32_t body;
    uint32_t index;   // in the store's planes
    Surface surface;  // standard model

    // point and normal in body space; the normal need not be of unit length.
    void init(const Vec4& point, const Vec4& normal, const Vec4* position, const Quat* orientation, uint32_t body);
    void update();
};

// Axis-aligned bounds of a shape, grown by a margin that covers how far
// apart two shapes can be while a pair test, with its float rounding and its
// tolerances, still reports a contact (see boundsMargin). Shapes whose bounds
// do not overlap cannot touch. Bounds that are not finite cover everything.
struct alignas(16) ShapeBounds {
    Vec4 lower;
    Vec4 upper;
};

// Whether two bounds overlap; false only when some axis separates them.
inline bool overlap(const ShapeBounds& a, const ShapeBounds& b) {
    return !(a.upper.x < b.lower.x || b.upper.x < a.lower.x || a.upper.y < b.lower.y || b.upper.y < a.lower.y ||
             a.upper.z < b.lower.z || b.upper.z < a.lower.z);
}

struct alignas(16) SphereShape {
    const Vec4* position;
    const Quat* orientation;  // kept for symmetry; collision never reads it
    Vec4 center;               // cache
    float radius;
    float radiusSquared;
    float centerLengthSquared;  // cache
    uint32_t body;
    ShapeBounds bounds;  // cache
    float margin;        // cache: speculative distance (standard model; 0 in the classic one)

    void init(float radius, const Vec4* position, const Quat* orientation, uint32_t body);
    void update();
};

// Numbering every box test relies on (X, Y, Z the columns of axes):
//   corner i = c +/- hx X +/- hy Y +/- hz Z, the signs from bits 0, 1, 2 of i;
//   edges 0-3 run along X from corners 0, 2, 4, 6; edges 4-7 along Y from
//   0, 1, 4, 5; edges 8-11 along Z from 0, 1, 2, 3;
//   faces 0-5 are -X, +X, -Y, +Y, -Z, +Z.
struct alignas(16) BoxShape {
    const Vec4* position;  // the centre
    const Quat* orientation;
    Mat3 axes;                          // cache
    Vec4 corners[8];                    // cache
    Vec4 edgeStart[12];                 // cache
    float edgeStartLengthSquared[12];   // cache
    Vec4 edgeDir[12];                   // cache
    float edgeLength[12];
    Vec4 faceNormal[6];                 // cache, outward
    float faceOffset[6];                // cache; faceNormal.p + faceOffset > 0 outside
    float halfExtent[3];
    uint32_t body;
    ShapeBounds bounds;                 // cache
    float margin;                       // cache: as the sphere's

    BoxShape() = default;
    // Sizes are full edge lengths along the body's local X, Y and Z.
    BoxShape(float sizeX, float sizeY, float sizeZ, const Vec4* position, const Quat* orientation, uint32_t body) {
        init(sizeX, sizeY, sizeZ, position, orientation, body);
    }
    void init(float sizeX, float sizeY, float sizeZ, const Vec4* position, const Quat* orientation, uint32_t body);
    void update();
};

struct ColliderStore {
    BodyStore* bodyStore = nullptr;
    PlaneShape* planes = nullptr;
    SphereShape* spheres = nullptr;
    BoxShape* boxes = nullptr;
    uint32_t planeCount = 0;
    uint32_t sphereCount = 0;
    uint32_t boxCount = 0;
    // Kept so that an add beyond them can refuse instead of writing past the end.
    uint32_t maxPlanes = 0;
    uint32_t maxSpheres = 0;
    uint32_t maxBoxes = 0;

    ColliderStore() = default;
    ColliderStore(const ColliderStore&) = delete;
    ColliderStore& operator=(const ColliderStore&) = delete;
    ~ColliderStore() { release(); }

    void setup(BodyStore* bodies, uint32_t maxPlanes, uint32_t maxSpheres, uint32_t maxBoxes);
    void release();

    // Each returns the new record, or null when its kind is already full.
    PlaneShape* addPlane(const Vec4& point, const Vec4& normal, uint32_t body);
    SphereShape* addSphere(float radius, uint32_t body);
    BoxShape* addBox(float sizeX, float sizeY, float sizeZ, uint32_t body);

    // Planes, then spheres, then boxes, each in index order; in the standard
    // model then addMargins for the world's step.
    void update();
    // Standard model: each sphere's and box's speculative
    // margin, with its bounds grown by it. A pair test reports contacts of
    // shapes up to the sum of their margins apart (negative depth), so that
    // the solver can stop them closing a gap within the step: the margin is
    // SpeculativeDistance plus how far the shape's points can move in dt,
    // dt (|v| + |w| reach), reach the radius of a box's corners (a sphere
    // turns in place).
    void addMargins(float dt);
    static constexpr float SpeculativeDistance = 0.005f;  // m: resting contacts stay found
};
