// Collider store and shapes, contact generation and the pair tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "physics/raycast.h"
#include "physics/world.h"

namespace {

const Mat3 unitInertia{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

void expectNear(const Vec4& v, float x, float y, float z, float eps = 1e-6f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

TEST(Colliders, PlaneCache) {
    BodyStore bodies;
    bodies.setup(0);
    ColliderStore store;
    store.setup(&bodies, 1, 0, 0);
    const PlaneShape* p = store.addPlane(Vec4{0, 1, 0, 1}, Vec4{0, 2, 0, 0}, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->localNormal.y, 1.0f);
    EXPECT_EQ(p->localNormal.w, 0.0f);
    EXPECT_EQ(p->localOffset, -1.0f);
    EXPECT_EQ(p->normal.y, 1.0f);
    EXPECT_EQ(p->offset, -1.0f);
    expectNear(p->point, 0, 1, 0);
    EXPECT_EQ(p->point.w, 0.0f);
    EXPECT_EQ(store.addPlane(Vec4{0, 1, 0, 1}, Vec4{0, 2, 0, 0}, 0), nullptr);  // full: refused
    EXPECT_EQ(store.planeCount, 1u);
}

TEST(Colliders, BoxCacheAndNumbering) {
    BodyStore bodies;
    bodies.setup(1);
    const uint32_t b = bodies.addBody(1, unitInertia, Vec4::Origin, Quat::Identity, Vec4::Zero, Vec4::Zero);
    ColliderStore store;
    store.setup(&bodies, 0, 0, 1);
    const BoxShape* box = store.addBox(2, 4, 6, b);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(store.addBox(1, 1, 1, b), nullptr);
    EXPECT_EQ(box->halfExtent[0], 1.0f);
    EXPECT_EQ(box->halfExtent[2], 3.0f);
    expectNear(box->corners[0], -1, -2, -3);
    expectNear(box->corners[7], 1, 2, 3);
    const float offsets[6] = {-1, -1, -2, -2, -3, -3};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(box->faceOffset[k], offsets[k]) << k;
    for (int e = 0; e < 12; ++e) EXPECT_EQ(box->edgeLength[e], e < 4 ? 2.0f : (e < 8 ? 4.0f : 6.0f));

    // Rotate the body a quarter turn about Y and move it: nothing changes
    // until update; then local X points along world -Z.
    bodies.orientation[b] = quatFromAxisAngle(Vec4::UnitY, 1.5707964f);
    bodies.position[b] = Vec4{10, 0, 0, 1};
    expectNear(box->corners[7], 1, 2, 3);
    store.update();
    expectNear(box->axes.c0, 0, 0, -1);
    // Corner i has sign bits (x, y, z) along the box axes.
    for (int i = 0; i < 8; ++i) {
        const float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 2.0f : -2.0f, sz = (i & 4) ? 3.0f : -3.0f;
        // local (x, y, z) -> world (10 + z, y, -x) for this rotation
        expectNear(box->corners[i], 10 + sz, sy, -sx, 1e-5f);
    }
    const int starts[12] = {0, 2, 4, 6, 0, 1, 4, 5, 0, 1, 2, 3};
    for (int e = 0; e < 12; ++e) {
        const Vec4& s = box->edgeStart[e];
        const Vec4& c = box->corners[starts[e]];
        EXPECT_EQ(s.x, c.x);
        EXPECT_EQ(s.z, c.z);
        EXPECT_NEAR(box->edgeStartLengthSquared[e], dot3(c, c), 0);
        // Each edge runs from its start corner along +axis to another corner.
        const Vec4 end = s + box->edgeDir[e] * box->edgeLength[e];
        bool reachesCorner = false;
        for (const Vec4& corner : box->corners)
            reachesCorner |= std::fabs(end.x - corner.x) + std::fabs(end.y - corner.y) + std::fabs(end.z - corner.z) < 1e-5f;
        EXPECT_TRUE(reachesCorner) << e;
    }
    // Face k: outward normal, and the centre at distance -halfExtent behind it.
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(dot3(box->faceNormal[k], bodies.position[b]) + box->faceOffset[k], -box->halfExtent[k / 2], 1e-5f);
        const Vec4 axis = k < 2 ? box->axes.c0 : (k < 4 ? box->axes.c1 : box->axes.c2);
        EXPECT_NEAR(dot3(box->faceNormal[k], axis), (k % 2) ? 1.0f : -1.0f, 1e-6f);
    }
    for (int e = 0; e < 12; ++e) EXPECT_EQ(box->edgeLength[e], e < 4 ? 2.0f : (e < 8 ? 4.0f : 6.0f));
}

TEST(Colliders, SphereFollowsItsBodyAndSetupDiscards) {
    BodyStore bodies;
    bodies.setup(1);
    const uint32_t b = bodies.addBody(1, unitInertia, Vec4{1, 2, 2, 1}, Quat::Identity, Vec4::Zero, Vec4::Zero);
    ColliderStore store;
    store.setup(&bodies, 0, 1, 0);
    const SphereShape* s = store.addSphere(0.5f, b);
    EXPECT_EQ(s->radiusSquared, 0.25f);
    EXPECT_EQ(s->centerLengthSquared, 9.0f);
    bodies.position[b] = Vec4{0, 3, 4, 1};
    store.update();
    EXPECT_EQ(s->centerLengthSquared, 25.0f);
    store.setup(&bodies, 0, 1, 0);
    EXPECT_EQ(store.sphereCount, 0u);
    store.update();  // no shapes of any kind
}

// ---- Fixtures ----------------------------------------------------------------

const float Sqrt2 = 1.41421356f;
const double Pi = 3.14159265358979323846;

Vec4 at(float x, float y, float z) { return {x, y, z, 1.0f}; }

// Rotation by angle about (x, y, z), from double-precision sine and cosine.
Quat turn(float x, float y, float z, double angle) {
    const double s = std::sin(angle / 2) / std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    return {float(x * s), float(y * s), float(z * s), float(std::cos(angle / 2))};
}

float length(const Vec4& v) { return std::sqrt(dot3(v, v)); }

// The stores and the generator, wired as the World wires them.
struct Rig {
    BodyStore bodies;
    ColliderStore colliders;
    ContactGenerator generator;

    explicit Rig(uint32_t capacity = 64) {
        bodies.setup(16);
        colliders.setup(&bodies, 4, 8, 8);
        generator.setup(&colliders, capacity);
    }
    uint32_t body(const Vec4& position, const Quat& q = Quat::Identity) {
        return bodies.addBody(1, unitInertia, position, q, Vec4::Zero, Vec4::Zero);
    }
    const PlaneShape& plane(const Vec4& point, const Vec4& normal) { return *colliders.addPlane(point, normal, 0); }
    const SphereShape& sphere(float r, const Vec4& position) { return *colliders.addSphere(r, body(position)); }
    const BoxShape& box(const Vec4& size, const Vec4& position, const Quat& q = Quat::Identity) {
        return *colliders.addBox(size.x, size.y, size.z, body(position, q));
    }
    std::vector<Contact> generate() {
        generator.generate();
        return {generator.contacts, generator.contacts + generator.contactCount};
    }
};

const Vec4 unitCube{1, 1, 1, 0};

// ---- Plane and sphere tests ---------------------------------------------------

TEST(PlaneSphereTest, StrictOverlapWithTheFloor) {
    struct Case {
        float height;
        bool touches;
    } cases[] = {{1.0f, false}, {0.99f, true}, {1.5f, false}};
    for (const Case& k : cases) {
        Rig rig;
        rig.plane(at(0, 0, 0), Vec4{0, 1, 0, 0});
        const SphereShape& s = rig.sphere(1.0f, at(2, k.height, 3));
        const std::vector<Contact> c = rig.generate();
        ASSERT_EQ(c.size(), k.touches ? 1u : 0u) << k.height;
        if (!k.touches) continue;
        EXPECT_NEAR(c[0].depth, 1.0f - k.height, 1e-6f);
        expectNear(c[0].normal, 0, 1, 0);
        expectNear(c[0].point, 2, k.height - 1.0f, 3);  // the sphere's lowest point
        EXPECT_EQ(c[0].bodyA, 0u);
        EXPECT_EQ(c[0].bodyB, s.body);
    }
}

TEST(PlaneBoxTest, CornersBehindThePlaneInCornerOrder) {
    for (const float height : {0.48f, 0.5f}) {  // sunk 0.02, then exactly resting: nothing
        Rig rig;
        rig.plane(at(0, 0, 0), Vec4{0, 1, 0, 0});
        const BoxShape& box = rig.box(unitCube, at(1, height, 0));
        const std::vector<Contact> c = rig.generate();
        const int lower[4] = {0, 1, 4, 5};
        ASSERT_EQ(c.size(), height < 0.5f ? 4u : 0u);
        for (size_t k = 0; k < c.size(); ++k) {
            const Vec4& corner = box.corners[lower[k]];
            expectNear(c[k].point, corner.x, corner.y, corner.z, 0);
            expectNear(c[k].normal, 0, 1, 0);
            EXPECT_NEAR(c[k].depth, 0.02f, 1e-6f);
            EXPECT_EQ(c[k].bodyA, 0u);
            EXPECT_EQ(c[k].bodyB, box.body);
        }
    }
}

TEST(SphereSphereTest, StrictOverlapAndCoincidentCentres) {
    struct Case {
        Vec4 second;
        bool touches;
        float depth;
        Vec4 normal;
    } cases[] = {
        {at(3, 1, 1), false, 0, {}},
        {at(2.9f, 1, 1), true, 0.1f, {1, 0, 0, 0}},
        {at(1, 1, 2.9f), true, 0.1f, {0, 0, 1, 0}},
        // Coincident centres: no direction of their own; separated along +Y by r1 + r2.
        {at(1, 1, 1), true, 2.0f, {0, 1, 0, 0}},
    };
    for (const Case& k : cases) {
        Rig rig;
        const SphereShape& s1 = rig.sphere(1.0f, at(1, 1, 1));
        const SphereShape& s2 = rig.sphere(1.0f, k.second);
        const std::vector<Contact> c = rig.generate();
        ASSERT_EQ(c.size(), k.touches ? 1u : 0u) << k.second.x << " " << k.second.z;
        if (!k.touches) continue;
        EXPECT_NEAR(c[0].depth, k.depth, 1e-6f);
        expectNear(c[0].normal, k.normal.x, k.normal.y, k.normal.z);
        // On the first sphere's surface, toward the second.
        const Vec4 onSurface = s1.center + k.normal;
        expectNear(c[0].point, onSurface.x, onSurface.y, onSurface.z);
        EXPECT_EQ(c[0].bodyA, s1.body);
        EXPECT_EQ(c[0].bodyB, s2.body);
    }
}

// Unit cube at the origin against a sphere: one case per stage, and the
// fallbacks for a centre exactly on the touched edge or corner.
TEST(SphereBoxTest, StagesFaceEdgeCorner) {
    const float r3 = 0.57735027f, r2 = 0.70710678f;
    const float edgeDistance = std::sqrt(0.18f), cornerDistance = std::sqrt(3 * 0.0625f);
    struct Case {
        const char* what;
        Vec4 centre;
        float radius;
        bool boxIsA;
        Vec4 point;
        Vec4 normal;
        float depth;
    } cases[] = {
        {"top face", at(0, 0.9f, 0), 0.5f, true, at(0, 0.4f, 0), {0, 1, 0, 0}, 0.1f},
        // Deep inside: the first face in index order, not the shallowest.
        {"-X face first", at(0.1f, 0, 0), 0.1f, true, at(0.2f, 0, 0), {-1, 0, 0, 0}, 0.7f},
        {"edge 3", at(0, 0.8f, 0.8f), 0.5f, false, at(0, 0.5f, 0.5f), {0, -r2, -r2, 0}, 0.5f - edgeDistance},
        {"corner 7", at(0.75f, 0.75f, 0.75f), 0.5f, false, at(0.5f, 0.5f, 0.5f), {-r3, -r3, -r3, 0},
         0.5f - cornerDistance},
        // On edge 3's line beyond its end: no edge contact, the corner decides.
        {"beyond edge 3", at(0.9f, 0.5f, 0.5f), 0.5f, false, at(0.5f, 0.5f, 0.5f), {-1, 0, 0, 0}, 0.1f},
        // Centre on the edge or corner itself: straight into the box, depth r.
        {"centre on edge 8", at(-0.5f, -0.5f, 0), 0.25f, false, at(-0.5f, -0.5f, 0), {r2, r2, 0, 0}, 0.25f},
        {"centre on edge 11", at(0.5f, 0.5f, 0), 0.25f, false, at(0.5f, 0.5f, 0), {-r2, -r2, 0, 0}, 0.25f},
        {"centre on corner 0", at(-0.5f, -0.5f, -0.5f), 0.25f, false, at(-0.5f, -0.5f, -0.5f), {r3, r3, r3, 0},
         0.25f},
        {"centre on corner 6", at(-0.5f, 0.5f, 0.5f), 0.25f, false, at(-0.5f, 0.5f, 0.5f), {r3, -r3, -r3, 0}, 0.25f},
    };
    for (const Case& k : cases) {
        Rig rig;
        const SphereShape& s = rig.sphere(k.radius, k.centre);
        const BoxShape& b = rig.box(unitCube, at(0, 0, 0));
        const std::vector<Contact> c = rig.generate();
        ASSERT_EQ(c.size(), 1u) << k.what;
        expectNear(c[0].point, k.point.x, k.point.y, k.point.z, 1e-6f);
        expectNear(c[0].normal, k.normal.x, k.normal.y, k.normal.z, 1e-6f);
        EXPECT_NEAR(c[0].depth, k.depth, 1e-6f) << k.what;
        EXPECT_EQ(c[0].bodyA, k.boxIsA ? b.body : s.body) << k.what;
        EXPECT_EQ(c[0].bodyB, k.boxIsA ? s.body : b.body) << k.what;
    }
}

// ---- Contact generation -------------------------------------------------------

TEST(ContactGenerator, PairOrder) {
    {
        Rig rig;
        EXPECT_TRUE(rig.generate().empty());
        const uint32_t s0 = rig.sphere(1, at(0, 5, 0)).body;
        const uint32_t s1 = rig.sphere(1, at(0.5f, 5, 0)).body;
        const uint32_t s2 = rig.sphere(1, at(1.0f, 5, 0)).body;
        const std::vector<Contact> c = rig.generate();
        const uint32_t pairs[3][2] = {{s0, s1}, {s0, s2}, {s1, s2}};
        ASSERT_EQ(c.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(c[k].bodyA, pairs[k][0]);
            EXPECT_EQ(c[k].bodyB, pairs[k][1]);
        }
    }
    {
        // Planes are the outer loop: the first plane's contact comes first.
        Rig rig;
        rig.plane(at(0, 0, 0), Vec4{0, 1, 0, 0});
        rig.plane(at(0, 0, 0), Vec4{1, 0, 0, 0});
        rig.sphere(1, at(0.5f, 0.9f, 0));
        const std::vector<Contact> c = rig.generate();
        ASSERT_EQ(c.size(), 2u);
        expectNear(c[0].normal, 0, 1, 0);
        expectNear(c[1].normal, 1, 0, 0);
    }
}

TEST(ContactGenerator, DropsContactsBeyondCapacityAndRebuildsEachStep) {
    Rig rig(3);
    rig.plane(at(0, 0, 0), Vec4{0, 1, 0, 0});
    const BoxShape& box = rig.box(unitCube, at(0, 0.48f, 0));
    std::vector<Contact> c = rig.generate();
    ASSERT_EQ(c.size(), 3u);  // four corners behind the plane, room for three
    const int firstCorners[3] = {0, 1, 4};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(c[k].point.y, box.corners[firstCorners[k]].y);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(c[k].point.x, box.corners[firstCorners[k]].x);
    // Lifted clear: the next generate starts from an empty list.
    rig.bodies.position[box.body].y = 2.0f;
    rig.colliders.update();
    EXPECT_TRUE(rig.generate().empty());
}

bool sameContact(const Contact& x, const Contact& y) {
    return std::memcmp(&x.point, &y.point, sizeof(Vec4)) == 0 && std::memcmp(&x.normal, &y.normal, sizeof(Vec4)) == 0 &&
           std::memcmp(&x.depth, &y.depth, sizeof(float)) == 0 && x.bodyA == y.bodyA && x.bodyB == y.bodyB;
}

// Shapes placed at the edge of touching, far from the origin and near it,
// boxes turned nearly parallel (where the box test leaves out edge axes) and
// every other way, spheres at box corners and edges: skipping the pairs whose
// bounds do not overlap loses no contact, and keeps the order.
TEST(ContactGenerator, PairCullKeepsTheContactsOfAllPairs) {
    uint64_t state = 0x2545F4914F6CDD1Dull;
    auto uniform = [&](float lo, float hi) {  // xorshift64
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return lo + (hi - lo) * static_cast<float>((state >> 40) * (1.0 / 16777216.0));
    };
    auto direction = [&] { return normalize(Vec4{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), 0}); };
    auto turn = [&](float maxAngle) { return quatFromAxisAngle(direction(), uniform(-maxAngle, maxAngle)); };
    // The distance between box centres along u at which their projections on u just meet.
    auto reach = [](const BoxShape& b, const Vec4& u) {
        return b.halfExtent[0] * std::fabs(dot3(b.axes.c0, u)) + b.halfExtent[1] * std::fabs(dot3(b.axes.c1, u)) +
               b.halfExtent[2] * std::fabs(dot3(b.axes.c2, u));
    };

    uint32_t contacts = 0, separatedContacts = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        Rig rig(256);
        const float scale = trial % 3 == 0 ? 1.0f : (trial % 3 == 1 ? 20.0f : 200.0f);
        const Vec4 origin{uniform(-scale, scale), uniform(-scale, scale), uniform(-scale, scale), 1};
        const Quat q = turn(3.2f);
        auto size = [&] { return Vec4{uniform(0.05f, 2), uniform(0.05f, 2), uniform(0.05f, 2), 0}; };
        const BoxShape& a = rig.box(size(), origin, q);
        for (int k = 0; k < 3; ++k) {
            // Nearly parallel to the first box, or turned any way.
            const Quat qb = k == 0 ? quatMul(q, turn(0.05f)) : turn(3.2f);
            const Vec4 u = direction();
            const BoxShape& b = rig.box(size(), origin, qb);
            const float gap = uniform(-0.01f, 0.06f) * (a.halfExtent[0] + b.halfExtent[0]);
            rig.bodies.position[b.body] = origin + u * (reach(a, u) + reach(b, u) + gap);
        }
        for (int k = 0; k < 4; ++k) {
            // At a corner, or along an edge, of the first box.
            const float r = uniform(0.02f, 0.6f);
            const int corner = static_cast<int>(uniform(0, 8)) & 7, edge = static_cast<int>(uniform(0, 12)) % 12;
            const Vec4 p =
                k % 2 ? a.corners[corner] : a.edgeStart[edge] + a.edgeDir[edge] * uniform(0, a.edgeLength[edge]);
            const Vec4 out = normalize(p - origin);
            rig.sphere(r, p + out * (r + uniform(-0.003f, 0.01f)));
        }
        const SphereShape& s0 = rig.colliders.spheres[0];
        const float r = uniform(0.02f, 0.6f);
        rig.sphere(r, s0.center + direction() * (s0.radius + r + uniform(-0.001f, 0.004f)));
        rig.colliders.update();

        ContactGenerator all;
        all.setup(&rig.colliders, 256);
        all.generateAllPairs();
        const std::vector<Contact> culled = rig.generate();
        ASSERT_EQ(culled.size(), all.contactCount) << trial;
        for (uint32_t n = 0; n < all.contactCount; ++n) {
            ASSERT_TRUE(sameContact(culled[n], all.contacts[n])) << trial << " " << n;
            separatedContacts += all.contacts[n].depth <= 0.0f;
        }
        contacts += all.contactCount;
    }
    EXPECT_GT(contacts, 3000u);
    EXPECT_GT(separatedContacts, 50u);  // pairs at the edge of touching were reached
}

// ---- Box-box test ------------------------------------------------------------

TEST(BoxBoxTest, StackedUnitCubes) {
    struct Case {
        float dy;  // height of the second cube's centre above the first's
        size_t count;
        float depth;
        float normalY;
        int firstCorners[4];   // the first cube's face, then
        int secondCorners[4];  // the second cube's face, in output order
    } cases[] = {
        // Y axes tie at -0.1; the first cube's, tried first, stays the best.
        {0.9f, 8, 0.1f, 1, {7, 3, 2, 6}, {0, 1, 5, 4}},
        {1.0f, 8, 0.0f, 1, {7, 3, 2, 6}, {0, 1, 5, 4}},  // touching counts
        {1.1f, 0, 0, 0, {}, {}},
        {-0.9f, 8, 0.1f, -1, {0, 1, 5, 4}, {7, 3, 2, 6}},
    };
    for (const Case& k : cases) {
        Rig rig;
        const BoxShape& a = rig.box(unitCube, at(0, 0, 0));
        const BoxShape& b = rig.box(unitCube, at(0, k.dy, 0));
        const std::vector<Contact> c = rig.generate();
        ASSERT_EQ(c.size(), k.count) << k.dy;
        for (size_t n = 0; n < c.size(); ++n) {
            const Vec4& corner = n < 4 ? a.corners[k.firstCorners[n]] : b.corners[k.secondCorners[n - 4]];
            expectNear(c[n].point, corner.x, corner.y, corner.z, 0);
            expectNear(c[n].normal, 0, k.normalY, 0, 0);
            EXPECT_NEAR(c[n].depth, k.depth, 1e-6f) << k.dy;
            EXPECT_EQ(c[n].bodyA, a.body);
            EXPECT_EQ(c[n].bodyB, b.body);
        }
    }
}

TEST(BoxBoxTest, CubeTurnedAboutYGivesTheOctagon) {
    Rig rig;
    const BoxShape& a = rig.box(unitCube, at(0, 0, 0));
    const BoxShape& b = rig.box(unitCube, at(0, 0.95f, 0), turn(0, 1, 0, Pi / 4));
    const std::vector<Contact> c = rig.generate();
    ASSERT_EQ(c.size(), 8u);
    for (const Contact& k : c) {
        // The normal leaves body A toward body B, whichever face was the reference.
        if (k.bodyA == a.body) {
            EXPECT_EQ(k.bodyB, b.body);
            expectNear(k.normal, 0, 1, 0);
        } else {
            EXPECT_EQ(k.bodyA, b.body);
            expectNear(k.normal, 0, -1, 0);
        }
        // Halfway between the faces, on both squares' boundaries.
        EXPECT_NEAR(k.point.y, 0.475f, 1e-6f);
        EXPECT_NEAR(k.depth, 0.025f, 1e-6f);
        EXPECT_NEAR(std::max(std::fabs(k.point.x), std::fabs(k.point.z)), 0.5f, 1e-6f);
        EXPECT_NEAR(std::fabs(k.point.x) + std::fabs(k.point.z), Sqrt2 / 2, 1e-6f);
    }
}

TEST(BoxBoxTest, ReferenceFaceOnTheSecondBox) {
    Rig rig;
    // The first cube stands on an edge; the second lies flat on it, 0.05 deep.
    const BoxShape& a = rig.box(unitCube, at(0, 0, 0), turn(0, 0, 1, Pi / 4));
    const BoxShape& b = rig.box(unitCube, at(0, Sqrt2 / 2 + 0.45f, 0));
    const std::vector<Contact> c = rig.generate();
    ASSERT_GE(c.size(), 2u);
    for (size_t n = 0; n < c.size(); ++n) {
        expectNear(c[n].normal, 0, -1, 0, 0);
        EXPECT_EQ(c[n].bodyA, b.body);
        EXPECT_EQ(c[n].bodyB, a.body);
        if (n < 2) {
            // The ends of the first cube's top edge, 0.05 into the second.
            expectNear(c[n].point, 0, Sqrt2 / 2, n == 0 ? 0.5f : -0.5f, 1e-6f);
            EXPECT_NEAR(c[n].depth, 0.05f, 1e-6f);
        } else {
            // Where the incident face passes through the reference face.
            EXPECT_NEAR(c[n].point.x, -0.05f, 1e-6f);
            EXPECT_NEAR(c[n].depth, 0.0f, 1e-6f);
        }
    }
}

TEST(BoxBoxTest, CrossedBarsMeetEdgeOnEdge) {
    // 4 x 1 x 1 bars, each turned 45 degrees about its length; the second
    // crosses the first at `angle` about Y, overlapping by 0.05 at the edges.
    // The edge axis's value is s / |ai x bj|^2, so a slanted crossing reports
    // overlap / sin(angle).
    const float overlap = 0.05f;
    for (const double angle : {Pi / 2, Pi / 3}) {
        Rig rig;
        const BoxShape& a = rig.box(Vec4{4, 1, 1, 0}, at(0, 0, 0), turn(1, 0, 0, Pi / 4));
        const BoxShape& b = rig.box(Vec4{4, 1, 1, 0}, at(0, Sqrt2 - overlap, 0),
                                    quatMul(turn(0, 1, 0, angle), turn(1, 0, 0, Pi / 4)));
        const std::vector<Contact> c = rig.generate();
        ASSERT_EQ(c.size(), 1u) << angle;
        expectNear(c[0].point, 0, Sqrt2 / 2 - overlap / 2, 0, 1e-5f);
        expectNear(c[0].normal, 0, 1, 0, 1e-6f);
        EXPECT_NEAR(c[0].depth, overlap / std::sin(angle), 1e-5f) << angle;
        EXPECT_EQ(c[0].bodyA, a.body);
        EXPECT_EQ(c[0].bodyB, b.body);
    }
}

TEST(BoxBoxTest, EdgeAxisMustWinByFivePercent) {
    // A bar lying edge down across the top edge x = 0.5 of a unit cube, its
    // edge sloping down toward +X by 0.02 rad, 0.05 into the cube's edge. The
    // further it hangs over, the deeper its end sinks below the top face:
    // with 0.05 hanging over, the face penetrates 0.0510 (within 5% of the
    // edge's 0.05) and stays the best axis; with 0.3 it is 0.0560 and the
    // edge axis wins.
    const float slope = 0.02f, overlap = 0.05f;
    const Vec4 across{std::sin(slope), std::cos(slope), 0, 0};  // normal of both edges, toward the bar
    const Vec4 along{std::cos(slope), -std::sin(slope), 0, 0};
    struct Case {
        float overhang;
        bool edge;
    } cases[] = {{0.05f, false}, {0.3f, true}};
    for (const Case& k : cases) {
        Rig rig;
        const BoxShape& cube = rig.box(unitCube, at(0, 0, 0));
        const Vec4 crossing = at(0.5f, 0.5f, 0) - across * overlap;
        const float toEnd = (0.5f + k.overhang - 0.5f) / std::cos(slope);
        const Vec4 centre = crossing + across * (Sqrt2 / 2) + along * (toEnd - 1.0f);
        const BoxShape& bar =
            rig.box(Vec4{2, 1, 1, 0}, centre, quatMul(turn(0, 0, 1, -slope), turn(1, 0, 0, Pi / 4)));
        const std::vector<Contact> c = rig.generate();
        ASSERT_FALSE(c.empty()) << k.overhang;
        for (const Contact& contact : c) {
            EXPECT_EQ(contact.bodyA, cube.body);
            EXPECT_EQ(contact.bodyB, bar.body);
            const Vec4 normal = k.edge ? across : Vec4{0, 1, 0, 0};
            expectNear(contact.normal, normal.x, normal.y, normal.z, 1e-5f);
        }
        if (k.edge) {
            ASSERT_EQ(c.size(), 1u);
            EXPECT_NEAR(c[0].depth, overlap, 1e-5f);
            expectNear(c[0].point, crossing.x + across.x * overlap / 2, crossing.y + across.y * overlap / 2, 0, 1e-5f);
        }
    }
}

// The fifteen candidate axes in the order the test tries them; parallel
// edge pairs give a zero vector.
std::vector<Vec4> candidateAxes(const BoxShape& a, const BoxShape& b) {
    const Vec4 ax[3] = {a.axes.c0, a.axes.c1, a.axes.c2}, bx[3] = {b.axes.c0, b.axes.c1, b.axes.c2};
    std::vector<Vec4> axes(ax, ax + 3);
    axes.insert(axes.end(), bx, bx + 3);
    for (const Vec4& ai : ax) {
        for (const Vec4& bj : bx) {
            const Vec4 l = cross(ai, bj);
            axes.push_back(dot3(l, l) > 1e-6f ? normalize(l) : Vec4::Zero);
        }
    }
    return axes;
}

// Gap between the corner projections on a unit axis: positive when apart.
float projectedGap(const BoxShape& a, const BoxShape& b, const Vec4& axis) {
    float minA = FLT_MAX, maxA = -FLT_MAX, minB = FLT_MAX, maxB = -FLT_MAX;
    for (int i = 0; i < 8; ++i) {
        const float pa = dot3(a.corners[i], axis), pb = dot3(b.corners[i], axis);
        minA = std::min(minA, pa), maxA = std::max(maxA, pa);
        minB = std::min(minB, pb), maxB = std::max(maxB, pb);
    }
    return std::max(minB - maxA, minA - maxB);
}

struct BoxPose {
    Vec4 size;
    Quat orientation;
    Vec4 position;
};

// Two boxes set `gap` apart along candidate axis k (0-2 faces of the first,
// 3-5 faces of the second, 6 + 3i + j edges ai x bj), with `expected` the
// normal the test must give when they overlap instead.
void separatedAlong(int k, float gap, BoxPose& first, BoxPose& second, Vec4& expected) {
    const Quat tilted = turn(3, -1, 2, 0.9);
    const Mat3 r = toMat3(tilted);
    const Vec4 e[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    auto radius = [&](const Vec4& d) {  // the tilted unit cube's half-width along d
        return 0.5f * (std::fabs(dot3(r.c0, d)) + std::fabs(dot3(r.c1, d)) + std::fabs(dot3(r.c2, d)));
    };
    if (k < 6) {
        const Vec4& d = e[k % 3];
        const BoxPose plain{unitCube, Quat::Identity, at(0, 0, 0)};
        const BoxPose turned{unitCube, tilted, at(0, 0, 0)};
        first = k < 3 ? plain : turned;
        second = k < 3 ? turned : plain;
        second.position = at(0, 0, 0) + d * (0.5f + radius(d) + gap);
        expected = k < 3 ? d : -d;  // from the reference face's box toward the other
        return;
    }
    // Bars along world X (the first, long axis i) and Z (the second, long axis
    // j), each turned 45 degrees about its length, crossing above each other.
    const int i = (k - 6) / 3, j = (k - 6) % 3;
    const Quat toX[3] = {Quat::Identity, turn(0, 0, 1, -Pi / 2), turn(0, 1, 0, Pi / 2)};
    const Quat toZ[3] = {turn(0, 1, 0, -Pi / 2), turn(1, 0, 0, Pi / 2), Quat::Identity};
    Vec4 sizeA{1, 1, 1, 0}, sizeB{1, 1, 1, 0};
    (&sizeA.x)[i] = 4;
    (&sizeB.x)[j] = 4;
    first = {sizeA, quatMul(turn(1, 0, 0, Pi / 4), toX[i]), at(0, 0, 0)};
    second = {sizeB, quatMul(turn(0, 0, 1, Pi / 4), toZ[j]), at(0, Sqrt2 + gap, 0)};
    expected = Vec4{0, 1, 0, 0};
}

TEST(BoxBoxTest, SeparatedByEachOfTheFifteenAxes) {
    for (int k = 0; k < 15; ++k) {
        for (const float gap : {0.05f, -0.05f}) {
            BoxPose p1, p2;
            Vec4 expected;
            separatedAlong(k, gap, p1, p2, expected);
            Rig rig;
            const BoxShape& a = rig.box(p1.size, p1.position, p1.orientation);
            const BoxShape& b = rig.box(p2.size, p2.position, p2.orientation);
            // The fixture: axis k is apart by the gap, and no axis tried before it separates.
            const std::vector<Vec4> axes = candidateAxes(a, b);
            EXPECT_NEAR(projectedGap(a, b, axes[k]), gap, 1e-5f) << k;
            for (int earlier = 0; earlier < k; ++earlier) {
                if (dot3(axes[earlier], axes[earlier]) > 0) {
                    EXPECT_LT(projectedGap(a, b, axes[earlier]), 0.0f) << k << " " << earlier;
                }
            }
            const std::vector<Contact> c = rig.generate();
            if (gap > 0) {
                EXPECT_TRUE(c.empty()) << "axis " << k;
                continue;
            }
            // Overlapping by the gap instead: axis k is the one the contacts use.
            ASSERT_FALSE(c.empty()) << "axis " << k;
            if (k >= 6) {
                EXPECT_EQ(c.size(), 1u) << k;
                EXPECT_NEAR(c[0].depth, 0.05f, 1e-5f) << k;
            }
            for (const Contact& contact : c) {
                expectNear(contact.normal, expected.x, expected.y, expected.z, 1e-5f);
                EXPECT_EQ(contact.bodyA, k < 3 || k >= 6 ? a.body : b.body) << k;
                EXPECT_TRUE(isFinite(contact.point));
                EXPECT_GT(contact.depth, -0.001f);
                EXPECT_LT(contact.depth, 0.06f);
            }
        }
    }
}

TEST(BoxBoxTest, MostAlignedFaceAndItsTies) {
    struct Case {
        Vec4 direction;
        int face;
    } cases[] = {
        {{1, 0, 0, 0}, 1}, {{-1, 0.5f, 0, 0}, 0}, {{0, -2, 1, 0}, 2}, {{0, 0, 1, 0}, 5},
        {{0.2f, -0.3f, -0.9f, 0}, 4},
        {{1, 1, 0, 0}, 3},   // X-Y tie never picks X
        {{1, 0, -1, 0}, 1},  // X-Z tie picks X when X beats Y
        {{0, 1, -1, 0}, 4},  // Y-Z tie with X not above Y picks Z
        {{0, 0, 0, 0}, 5},   // all equal: Z, and 0 counts as positive
    };
    for (const Case& k : cases) EXPECT_EQ(mostAlignedFace(Mat3::Identity, k.direction), k.face);
    // In a box's own frame: local +Y turned to world +X.
    EXPECT_EQ(mostAlignedFace(toMat3(turn(0, 0, 1, -Pi / 2)), Vec4{1, 0, 0, 0}), 3);
}

TEST(BoxBoxTest, ClipFacesOfSquaresCrossingEachOther) {
    // Reference square in y = 0, incident square turned 45 degrees and
    // reversed (as an opposed face is): eight boundary crossings, no corners.
    const float h = Sqrt2 / 2;
    const Vec4 ref[4] = {at(0.5f, 0, 0.5f), at(0.5f, 0, -0.5f), at(-0.5f, 0, -0.5f), at(-0.5f, 0, 0.5f)};
    const Vec4 inc[4] = {at(h, 0, 0), at(0, 0, h), at(-h, 0, 0), at(0, 0, -h)};
    Vec4 out[16];
    ASSERT_EQ(clipFaces(ref, inc, Vec4{0, 1, 0, 0}, out), 8u);
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(std::max(std::fabs(out[k].x), std::fabs(out[k].z)), 0.5f, 1e-6f);
        EXPECT_NEAR(std::fabs(out[k].x) + std::fabs(out[k].z), h, 1e-6f);
    }
    // A smaller incident square inside the reference one: just its corners.
    const Vec4 small[4] = {at(0.2f, 0, 0.2f), at(-0.2f, 0, 0.2f), at(-0.2f, 0, -0.2f), at(0.2f, 0, -0.2f)};
    ASSERT_EQ(clipFaces(ref, small, Vec4{0, 1, 0, 0}, out), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k].x, small[k].x);
}

TEST(BoxBoxTest, ClipFacesStopsAtSixteenPoints) {
    // A twisted incident quad whose edges pass above and below the reference
    // square's: 20 candidate points (corners and closest-point crossings).
    const Vec4 ref[4] = {at(0.5f, 0, 0.5f), at(0.5f, 0, -0.5f), at(-0.5f, 0, -0.5f), at(-0.5f, 0, 0.5f)};
    const Vec4 inc[4] = {at(-0.147f, 0.32f, -0.414f), at(-0.477f, -0.368f, 0.103f), at(0.474f, 0.361f, 0.115f),
                         at(-0.417f, -0.321f, -0.391f)};
    Vec4 out[20];
    for (Vec4& p : out) p = Vec4{7, 7, 7, 7};
    EXPECT_EQ(clipFaces(ref, inc, Vec4{0, 1, 0, 0}, out), 16u);
    for (int k = 0; k < 16; ++k) EXPECT_TRUE(isFinite(out[k])) << k;
    for (int k = 16; k < 20; ++k) EXPECT_EQ(out[k].x, 7.0f) << k;  // nothing written past the buffer
}

TEST(BoxBoxTest, ClipFacesWithZeroLengthEdgesWritesNoNaN) {
    const Vec4 square[4] = {at(0.5f, 0, 0.5f), at(0.5f, 0, -0.5f), at(-0.5f, 0, -0.5f), at(-0.5f, 0, 0.5f)};
    // A face of a box with no thickness: two of its edges have zero length.
    const Vec4 sliver[4] = {at(0, 0.1f, 0.5f), at(0, 0.1f, -0.5f), at(0, 0.1f, -0.5f), at(0, 0.1f, 0.5f)};
    const Vec4 point[4] = {at(0.1f, 0, 0.1f), at(0.1f, 0, 0.1f), at(0.1f, 0, 0.1f), at(0.1f, 0, 0.1f)};
    const Vec4* quads[3] = {square, sliver, point};
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 3; ++i) {
            Vec4 out[16];
            const uint32_t n = clipFaces(quads[r], quads[i], Vec4{0, 1, 0, 0}, out);
            EXPECT_LE(n, 16u);
            for (uint32_t k = 0; k < n; ++k) EXPECT_TRUE(isFinite(out[k])) << r << i << k;
        }
    }
}

TEST(BoxBoxTest, FlatBoxesGiveFiniteContacts) {
    // Boxes without thickness along X, standing on or under a unit cube:
    // their faces along Y have zero-length edges, as reference or incident.
    struct Case {
        bool flatFirst;
        float dy;
    } cases[] = {{true, 0.95f}, {false, 0.95f}, {true, -0.95f}, {false, -0.95f}};
    for (const Case& k : cases) {
        Rig rig;
        const Vec4 flat{0, 1, 1, 0};
        rig.box(k.flatFirst ? flat : unitCube, at(0, 0, 0));
        rig.box(k.flatFirst ? unitCube : flat, at(0, k.dy, 0));
        const std::vector<Contact> c = rig.generate();
        EXPECT_FALSE(c.empty());
        for (const Contact& contact : c) {
            EXPECT_TRUE(isFinite(contact.point) && isFinite(contact.normal) && std::isfinite(contact.depth));
            EXPECT_NEAR(contact.depth, 0.05f, 1e-6f);
        }
    }
}

TEST(BoxBoxTest, ClosestMidpoint) {
    // Lines along X at y = 0 and along Z at y = 1, crossing above (2, 0, 3).
    const Vec4 m = closestMidpoint(at(0, 0, 3), at(2, 1, -5), Vec4{1, 0, 0, 0}, Vec4{0, 0, 1, 0});
    expectNear(m, 2, 0.5f, 3);
    // Parallel lines have no single closest pair: the midpoint of the given points.
    const Vec4 p = closestMidpoint(at(0, 0, 0), at(4, 2, 0), Vec4{1, 0, 0, 0}, Vec4{1, 0, 0, 0});
    expectNear(p, 2, 1, 0);
}

// ---- Behaviour ---------------------------------------------------------------

// Boxes and spheres flying into, through and along each other over a floor
// (the bodies keep their velocities unless a solver stops them): contacts
// appear, and none ever carries a value that is not finite.
TEST(CollisionBehaviour, MixedSceneOnlyEverGivesFiniteContacts) {
    World world;
    world.setup(16, 1, 8, 8, 2048, 3 * 2048, 10);
    world.colliders.addPlane(at(0, 0, 0), Vec4{0, 1, 0, 0}, 0);
    auto add = [&](const Vec4& position, const Quat& q, const Vec4& v, const Vec4& w) {
        return world.bodies.addBody(1, unitInertia, position, q, v, w);
    };
    const Vec4 still = Vec4::Zero;
    // Stacked exactly, face to face; one turned about Y sinking into the other.
    world.colliders.addBox(1, 1, 1, add(at(0, 0.5f, 0), Quat::Identity, still, still));
    world.colliders.addBox(1, 1, 1, add(at(0, 1.5f, 0), Quat::Identity, still, still));
    world.colliders.addBox(1, 1, 1, add(at(0, 2.5f, 0), turn(0, 1, 0, Pi / 4), Vec4{0, -1, 0, 0}, still));
    // Spinning bars crossing each other, and a tumbling box driven through the stack.
    world.colliders.addBox(4, 1, 1, add(at(4, 1, 0), turn(1, 0, 0, Pi / 4), still, Vec4{0.3f, 0, 0, 0}));
    world.colliders.addBox(4, 1, 1, add(at(4, 2.5f, 0), turn(0, 1, 0, Pi / 2), Vec4{0, -1, 0, 0},
                                        Vec4{0, 0.5f, 0, 0}));
    world.colliders.addBox(0.5f, 2, 1, add(at(-3, 1, 0.2f), turn(1, 1, 0, 0.3), Vec4{2, 0, 0, 0}, Vec4{1, 2, 3, 0}));
    // Two spheres sharing a centre, a sphere sliding along a box edge line and
    // one passing through a box corner.
    world.colliders.addSphere(0.5f, add(at(-4, 3, 0), Quat::Identity, Vec4{0, -1, 0, 0}, still));
    world.colliders.addSphere(0.3f, add(at(-4, 3, 0), Quat::Identity, Vec4{0, -1, 0, 0}, still));
    world.colliders.addSphere(0.4f, add(at(-2, 1, 0.5f), Quat::Identity, Vec4{1, 0, 0, 0}, still));
    world.colliders.addSphere(0.4f, add(at(2, 3, 2), Quat::Identity, Vec4{-1, -1, -1, 0}, still));

    uint32_t stepsWithContacts = 0;
    for (int step = 0; step < 200; ++step) {
        world.step();
        const ContactGenerator& g = world.contactGenerator;
        stepsWithContacts += g.contactCount > 0;
        for (uint32_t k = 0; k < g.contactCount; ++k) {
            const Contact& c = g.contacts[k];
            ASSERT_TRUE(isFinite(c.point) && isFinite(c.normal) && std::isfinite(c.depth)) << step << " " << k;
            ASSERT_NEAR(length(c.normal), 1.0f, 1e-3f) << step << " " << k;
        }
    }
    EXPECT_GT(stepsWithContacts, 0u);
}

// ---- Ray casts ---------------------------------------------------------------

// A floor at y = -1, a ball of radius 1 at (0, 0, -5) and a unit cube at
// (3, 0, -5), turned about y by the angle given.
struct RayWorld {
    World world;
    explicit RayWorld(float cubeTurn = 0.0f) {
        world.setup(2, 1, 1, 1, 8, 24, 8);
        world.colliders.addPlane({0, -1, 0, 1}, {0, 1, 0, 1}, 0);
        const Mat3 inertia = Mat3::Identity;
        const uint32_t ball = world.bodies.addBody(1, inertia, {0, 0, -5, 1}, Quat::Identity, Vec4::Zero, Vec4::Zero);
        world.colliders.addSphere(1.0f, ball);
        const uint32_t cube = world.bodies.addBody(1, inertia, {3, 0, -5, 1}, quatFromAxisAngle({0, 1, 0, 1}, cubeTurn),
                                                   Vec4::Zero, Vec4::Zero);
        world.colliders.addBox(1, 1, 1, cube);
    }
};

bool finiteHit(const RayHit& h) {
    for (float v : {h.point.x, h.point.y, h.point.z, h.normal.x, h.normal.y, h.normal.z, h.distance})
        if (!std::isfinite(v)) return false;
    return true;
}

TEST(RayCast, NearestHitOfEachShapeKind) {
    const float r2 = std::sqrt(0.5f);
    const struct {
        const char* what;
        float turn;
        Vec4 origin, direction;
        float maxDistance;
        bool hits;
        uint32_t body;
        float distance;
        Vec4 point, normal;
    } cases[] = {
        {"floor from above", 0, {0, 2, 0, 1}, {0, -1, 0, 0}, 100, true, 0, 3, {0, -1, 0, 1}, {0, 1, 0, 0}},
        {"floor beyond the reach", 0, {0, 2, 0, 1}, {0, -1, 0, 0}, 2.5f, false, 0, 0, {}, {}},
        {"parallel to the floor, passing everything", 0, {0, 0, 0, 1}, {1, 0, 0, 0}, 100, false, 0, 0, {}, {}},
        {"below the floor: inside", 0, {9, -2, 0, 1}, {1, 0, 0, 0}, 100, true, 0, 0, {9, -2, 0, 1}, {-1, 0, 0, 0}},
        {"ball head on", 0, {0, 0, 0, 1}, {0, 0, -1, 0}, 100, true, 1, 4, {0, 0, -4, 1}, {0, 0, 1, 0}},
        {"ball grazed at its side", 0, {1, 0, 0, 1}, {0, 0, -1, 0}, 100, true, 1, 5, {1, 0, -5, 1}, {1, 0, 0, 0}},
        {"ball missed", 0, {1.01f, 0, 0, 1}, {0, 0, -1, 0}, 100, false, 0, 0, {}, {}},
        {"ball behind", 0, {0, 0, 0, 1}, {0, 0, 1, 0}, 100, false, 0, 0, {}, {}},
        {"inside the ball", 0, {0, 0.5f, -5, 1}, {0, 0, -1, 0}, 100, true, 1, 0, {0, 0.5f, -5, 1}, {0, 0, 1, 0}},
        {"cube face on", 0, {3, 0, 0, 1}, {0, 0, -1, 0}, 100, true, 2, 4.5f, {3, 0, -4.5f, 1}, {0, 0, 1, 0}},
        {"along the cube's face", 0, {3.5f, 0, 0, 1}, {0, 0, -1, 0}, 100, true, 2, 4.5f, {3.5f, 0, -4.5f, 1}, {0, 0, 1, 0}},
        {"parallel to the face, just outside", 0, {3.5001f, 0, 0, 1}, {0, 0, -1, 0}, 100, false, 0, 0, {}, {}},
        {"onto the edge of a cube turned by 45 degrees", 0.78539819f, {3, 0, 0, 1}, {0, 0, -1, 0}, 100, true, 2,
         5 - r2, {3, 0, -5 + r2, 1}, {r2, 0, r2, 0}},
        {"inside the cube", 0, {3.2f, 0.1f, -5, 1}, {0, 1, 0, 0}, 100, true, 2, 0, {3.2f, 0.1f, -5, 1}, {0, -1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RayWorld w(c.turn);
        RayHit hit{};
        ASSERT_EQ(castRay(w.world.colliders, c.origin, c.direction, c.maxDistance, hit), c.hits);
        if (!c.hits) continue;
        EXPECT_TRUE(finiteHit(hit));
        EXPECT_EQ(hit.body, c.body);
        EXPECT_NEAR(hit.distance, c.distance, 1e-5f);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR((&hit.point.x)[k], (&c.point.x)[k], 1e-5f) << "point " << k;
            EXPECT_NEAR(std::fabs((&hit.normal.x)[k]), std::fabs((&c.normal.x)[k]), 1e-5f) << "normal " << k;
        }
        EXPECT_NEAR(dot3(hit.normal, hit.normal), 1.0f, 1e-6f);
        EXPECT_LE(dot3(hit.normal, c.direction), 0.0f) << "the normal faces the ray";
    }
}

// Through a corner and along edges, from many directions: a hit or a miss,
// never a number that is not finite.
TEST(RayCast, CornersAndEdgesGiveFiniteResults) {
    RayWorld w(0.0f);
    const Vec4 cubeCentre{3, 0, -5, 1};
    int hits = 0;
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2)
            for (int sz = -1; sz <= 1; sz += 2) {
                const Vec4 corner{3 + 0.5f * sx, 0.5f * sy, -5 + 0.5f * sz, 1};
                // Along each axis through the corner, and from outside straight at it.
                const Vec4 directions[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, 0, 0, 0}, {0, -1, 0, 0},
                                           {0, 0, -1, 0}, normalize(withZeroW(cubeCentre - corner))};
                for (const Vec4& d : directions) {
                    const Vec4 origin = corner - d * 2.0f;
                    RayHit hit{};
                    if (castRay(w.world.colliders, origin, d, 100.0f, hit)) {
                        ++hits;
                        EXPECT_TRUE(finiteHit(hit));
                    }
                }
            }
    EXPECT_GT(hits, 8);
}

}  // namespace
