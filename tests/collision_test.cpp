// Collider store and shapes, contact generation and the pair tests.
#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
