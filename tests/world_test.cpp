// Body store, integrator and world container.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "physics/world.h"

namespace {

// Its inverse is itself, so tests using it need no separate inverse value. The fourth lanes are 0.
const Mat3 unitInertia{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};


// The argument of setup counts the bodies to be added later; the world body takes index 0 on top
// of them. Its zero inverse mass and zero inverse inertia are what make it immovable, and
// integrate must leave its position untouched to the bit.
TEST(BodyStore, SetupHoldsOnlyTheWorldBody) {
    BodyStore store;
    store.setup(0);
    EXPECT_EQ(store.count, 1u);
    EXPECT_EQ(store.inverseMass[0], 0.0f);
    EXPECT_TRUE(sameBits(&store.position[0], &Vec4::Origin, 16));
    EXPECT_TRUE(sameBits(&store.rotation[0], &Mat3::Identity, 48));
    EXPECT_TRUE(sameBits(&store.worldInverseInertia[0], &Mat3::Zero, 48));
    store.integrate(0.01f);
    EXPECT_TRUE(sameBits(&store.position[0], &Vec4::Origin, 16));
    store.release();
    store.release();  // safe to repeat
    EXPECT_EQ(store.position, nullptr);
    store.setup(3);
    store.setup(3);  // setup releases what it holds
    EXPECT_EQ(store.count, 1u);
}

// Added bodies are numbered from 1, since index 0 is the world body. With the identity orientation
// the world inverse inertia equals the body's own: the moments 4 and 8 give 0.25 and 0.125, not
// scaled by the mass of 4. A new body already holds the gravity force, and its angular force is
// Origin, whose w is 1, so comparing with Zero would fail.
TEST(BodyStore, AddBodyReturnsIndicesAndDerivedState) {
    BodyStore store;
    store.setup(2);
    const Mat3 inertia{{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 8, 0}};
    EXPECT_EQ(store.addBody(4.0f, inertia, Vec4{1, 2, 3, 1}, Quat::Identity, Vec4::Zero, Vec4::Zero), 1u);
    EXPECT_EQ(store.addBody(1.0f, inertia, Vec4{0, 0, 0, 1}, Quat::Identity, Vec4::Zero, Vec4::Zero), 2u);
    EXPECT_EQ(store.count, 3u);
    EXPECT_EQ(store.inverseMass[1], 0.25f);
    EXPECT_EQ(store.inverseInertia[1].c1.y, 0.25f);
    EXPECT_EQ(store.worldInverseInertia[1].c2.z, 0.125f);
    EXPECT_TRUE(sameBits(&store.force[1].linear, &BodyStore::Gravity, 16));
    EXPECT_TRUE(sameBits(&store.force[1].angular, &Vec4::Origin, 16));
}

TEST(BodyStore, NonUnitOrientationIsKeptUntilTheFirstIntegrate) {
    BodyStore store;
    store.setup(1);
    // The squared length is 4, so the unnormalised rotation has 4 on its diagonal. The first
    // integrate scales w from 2 to 1 and rebuilds the rotation from the unit quaternion, even
    // though the body has no spin.
    const Quat doubled{0, 0, 0, 2};
    store.addBody(1.0f, unitInertia, Vec4::Origin, doubled, Vec4::Zero, Vec4::Zero);
    EXPECT_EQ(store.orientation[1].w, 2.0f);
    EXPECT_EQ(store.rotation[1].c0.x, 4.0f);  // scaled by the squared length
    store.integrate(0.01f);
    EXPECT_EQ(store.orientation[1].w, 1.0f);
    EXPECT_EQ(store.rotation[1].c0.x, 1.0f);
}

TEST(BodyStore, IntegrateMovesByVelocityAndResetsForceToGravity) {
    BodyStore store;
    store.setup(2);
    store.addBody(1.0f, unitInertia, Vec4{0, 1, 0, 1}, Quat::Identity, Vec4{1, -2, 0.5f, 0}, Vec4::Zero);
    store.addBody(2.0f, unitInertia, Vec4{0, 1, 0, 1}, Quat::Identity, Vec4::Zero, Vec4::Zero);
    // These forces must leave no trace: integrate overwrites them without using them. A caller's
    // force therefore has to be applied to the velocity before integrate runs, or it is lost.
    store.force[1].linear = Vec4{5, 5, 5, 1};
    store.force[1].angular = Vec4{1, 1, 1, 1};
    store.integrate(0.01f);

    // The expected values repeat the float arithmetic of one step, so they can be compared
    // exactly: y = 1 - 2 * 0.01, about 0.98.
    EXPECT_EQ(store.position[1].x, 0.0f + 1.0f * 0.01f);
    EXPECT_EQ(store.position[1].y, 1.0f + -2.0f * 0.01f);
    // integrate never changes a velocity: only the solver applies forces.
    EXPECT_EQ(store.velocity[1].linear.y, -2.0f);
    // A body at rest stays put, orientation unchanged.
    EXPECT_EQ(store.position[2].y, 1.0f);
    EXPECT_TRUE(sameBits(&store.orientation[2], &Quat::Identity, 16));
    // The same gravity force for both masses.
    for (uint32_t i = 1; i <= 2; ++i) {
        EXPECT_TRUE(sameBits(&store.force[i].linear, &BodyStore::Gravity, 16));
        EXPECT_TRUE(sameBits(&store.force[i].angular, &Vec4::Origin, 16));
    }
}

TEST(BodyStore, SpinStaysUnitAndFollowsTheAnalyticRotation) {
    BodyStore store;
    store.setup(1);
    // Three different moments make a wrong axis or a missing rotation visible in the world inverse
    // inertia.
    const Mat3 inertia{{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}};
    const float rate = 2.0f;  // rad/s about +Y
    store.addBody(1.0f, inertia, Vec4::Origin, Quat::Identity, Vec4::Zero, Vec4{0, rate, 0, 0});
    const int steps = 100;
    for (int i = 0; i < steps; ++i) store.integrate(0.01f);

    const Quat q = store.orientation[1];
    const double length = std::sqrt((double)q.x * q.x + (double)q.y * q.y + (double)q.z * q.z + (double)q.w * q.w);
    EXPECT_NEAR(length, 1.0, 1e-6);
    // Rotation by 2 rad about Y: the explicit quaternion step advances the
    // angle by 2 atan(w dt / 2) per step, within 1e-5 of w dt here.
    const double angle = rate * steps * 0.01;
    EXPECT_NEAR(q.y, std::sin(angle / 2), 1e-3);
    EXPECT_NEAR(q.w, std::cos(angle / 2), 1e-3);
    EXPECT_NEAR(q.x, 0.0, 1e-7);
    EXPECT_NEAR(q.z, 0.0, 1e-7);
    // World inverse inertia follows the rotation: R I^-1 R^T.
    const Mat3& r = store.rotation[1];
    const Mat3& w = store.worldInverseInertia[1];
    const double c = std::cos(angle), s = std::sin(angle);
    EXPECT_NEAR(r.c0.x, c, 1e-3);
    EXPECT_NEAR(r.c0.z, -s, 1e-3);
    // Turning about Y leaves that axis's inverse moment at 1 / 2. The X and Z moments mix:
    // cos(2)^2 + sin(2)^2 / 3 is about 0.173 + 0.276 = 0.449.
    EXPECT_NEAR(w.c1.y, 0.5, 1e-6);
    EXPECT_NEAR(w.c0.x, c * c * 1.0 + s * s / 3.0, 1e-3);
}

TEST(World, StepMovesBodiesAndNeverTheWorldBody) {
    World world;
    world.setup(2, 5, 0, 0, 10, 30, 8);
    world.colliders.addPlane(Vec4{0, -1, 0, 1}, Vec4{0, 1, 0, 1}, 0);
    const uint32_t b = world.bodies.addBody(1.0f, unitInertia, Vec4{0, 5, 0, 1}, Quat::Identity,
                                            Vec4{1, 0, 0, 0}, Vec4::Zero);
    world.bodies.force[0].linear = Vec4{100, 100, 100, 1};  // forces on the world body have no effect
    BodyStore& s = world.bodies;
    // These are copies, because s refers to the live store that the steps below write to.
    const Vec4 position0 = s.position[0];
    const Quat orientation0 = s.orientation[0];
    for (int i = 0; i < 10; ++i) world.step();
    EXPECT_EQ(world.dt, 0.01f);
    // Ten steps of 0.01 s at speed 1 move the body 0.1 along x.
    EXPECT_NEAR(s.position[b].x, 0.1f, 1e-6f);
    EXPECT_TRUE(sameBits(&s.position[0], &position0, 16));
    EXPECT_TRUE(sameBits(&s.orientation[0], &orientation0, 16));
    EXPECT_TRUE(sameBits(world.bodyRotation(0), &Mat3::Identity, 48));
    // The same address, not just equal values: bodyPosition points into the store, so a caller
    // sees later steps through it and must not keep it past a release.
    EXPECT_EQ(world.bodyPosition(b), &s.position[b]);
}

// A world with every capacity at zero still holds the world body and can be stepped. Setting it up
// again needs no release first and starts with no contacts, and a second release does no harm.
TEST(World, EmptySceneAndSetupTwice) {
    World world;
    world.setup(0, 0, 0, 0, 0, 0, 0);
    world.step();
    EXPECT_EQ(world.bodies.count, 1u);
    world.setup(4, 5, 2, 2, 100, 300, 1024);
    EXPECT_EQ(world.contactGenerator.contactCount, 0u);
    world.release();
    world.release();
}

}  // namespace
