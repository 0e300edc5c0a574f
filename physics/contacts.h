// Narrow phase: every shape pair that could touch is tested every step (pairs
// whose bounds do not overlap are skipped, with no effect on the result) and
// each overlapping pair appends contacts to one list, which the constraint
// builder reads later in the same step and the contact-point drawing reads
// between steps.
#pragma once

#include <cstdint>

#include "math/vecmath.h"
#include "physics/joints.h"
#include "physics/pair_candidates.h"

struct ColliderStore;
struct PlaneShape;
struct SphereShape;
struct BoxShape;
struct ContactGenerator;

struct alignas(16) Contact {
    Vec4 point;   // world space
    Vec4 normal;  // unit, from body A towards body B
    float depth;  // penetration along normal, positive when overlapping
    uint32_t bodyA;
    uint32_t bodyB;
    uint32_t plane = 0;  // body A's plane, its index + 1, or 0: body A's own surface
};

struct PlaneSphereTest {
    ContactGenerator* owner = nullptr;
    void collide(const PlaneShape& plane, const SphereShape& sphere);
};

struct PlaneBoxTest {
    ContactGenerator* owner = nullptr;
    void collide(const PlaneShape& plane, const BoxShape& box);
};

struct SphereSphereTest {
    ContactGenerator* owner = nullptr;
    void collide(const SphereShape& first, const SphereShape& second);
};

struct SphereBoxTest {
    ContactGenerator* owner = nullptr;
    void collide(const SphereShape& sphere, const BoxShape& box);
};

struct BoxBoxTest {
    ContactGenerator* owner = nullptr;
    void collide(const BoxShape& first, const BoxShape& second);
};

// Box-box helpers, exposed for their tests.
// The face (0-5: -X, +X, -Y, +Y, -Z, +Z) whose outward normal is most aligned with direction.
int mostAlignedFace(const Mat3& axes, const Vec4& direction);
// Clips the incident quad against the reference quad's side planes; writes at most 16 points.
uint32_t clipFaces(const Vec4 reference[4], const Vec4 incident[4], const Vec4& normal, Vec4 out[16]);
// Midpoint of the closest points of the lines p1 + s d1 and p2 + t d2 (unit directions).
Vec4 closestMidpoint(const Vec4& p1, const Vec4& p2, const Vec4& d1, const Vec4& d2);

struct ContactGenerator {
    ColliderStore* colliders = nullptr;
    PlaneSphereTest planeSphere;
    PlaneBoxTest planeBox;
    SphereSphereTest sphereSphere;
    SphereBoxTest sphereBox;
    BoxBoxTest boxBox;
    Contact* contacts = nullptr;
    uint32_t contactCount = 0;
    uint32_t capacity = 0;  // contacts beyond it in one step are dropped by append
    uint32_t dropped = 0;   // contacts dropped in the last step
    const JointStore* joints = nullptr;  // pairs it joins without collision make no contacts
    PairCandidates candidates;

    ContactGenerator() = default;
    ContactGenerator(const ContactGenerator&) = delete;
    ContactGenerator& operator=(const ContactGenerator&) = delete;
    ~ContactGenerator() { release(); }

    void setup(ColliderStore* colliders, uint32_t capacity);
    void release();

    // Rebuilds the list: plane-sphere and plane-box per plane, then
    // sphere-sphere and sphere-box per sphere, then box-box; all pairs,
    // except that pairs of spheres and boxes whose bounds do not overlap are
    // skipped (they could give no contact). In a step whose overlapping
    // pairs overflow the candidate lists, every pair (collideShapePairs).
    void generate();

    // The definition that generate reproduces: every pair in the same order,
    // none skipped. Kept as the reference the cull is tested against.
    void generateAllPairs();

    // Plane-sphere and plane-box for every plane: the head of the list in
    // generate and generateAllPairs alike.
    void collidePlanes();
    // Every sphere-sphere, sphere-box and box-box pair, in the order above:
    // the rest of generateAllPairs.
    void collideShapePairs();

    // The single path by which every test adds a contact.
    void append(const Vec4& point, const Vec4& normal, float depth, uint32_t bodyA, uint32_t bodyB,
                uint32_t plane = 0) {
        if (joints && !joints->apart.empty() && joints->keepApart(bodyA, bodyB)) return;
        if (contactCount >= capacity) {
            ++dropped;
            return;
        }
        contacts[contactCount++] = {point, normal, depth, bodyA, bodyB, plane};
    }
};
