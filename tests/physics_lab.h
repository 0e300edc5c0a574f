// A small world of the standard model built with a few calls, for the
// engine's behaviour tests against analytic answers.
#pragma once

#include <cmath>

#include "physics/world.h"

namespace physics_lab {

// Builds a World from a surface model, planes and solid bodies, then advances it a given number of
// steps. The body builders pair a mass and inertia with a collider of the same shape and return
// the body's index, which at() and velocity() take to read its state back.
constexpr float G = 9.81f;
constexpr float Dt = World::TimeStep;
inline const float Pi = static_cast<float>(M_PI);

inline Mat3 diagonal(float x, float y, float z) { return {{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}}; }
inline Vec4 point(float x, float y, float z) { return Vec4{x, y, z, 1.0f}; }

// A small world of the standard model with a builder's few calls.
struct Lab {
    World world;

    explicit Lab(const PhysicsModel& model, uint32_t quality = 128, uint32_t maxBodies = 256) {
        // Works on a copy, so the standard flag is forced on without changing the caller's model.
        PhysicsModel m = model;
        m.standard = true;
        world.setup(maxBodies, 4, maxBodies, maxBodies, 8 * maxBodies, 40 * maxBodies, quality, m);
        world.joints.setup(maxBodies);
    }
    static PhysicsModel model(float friction, float restitution = 0.0f, float rolling = 0.0f) {
        PhysicsModel m;
        m.standard = true;
        m.surface = Surface{friction, restitution, rolling};
        return m;
    }

    void plane(const Vec4& at, const Vec4& normal) { world.colliders.addPlane(at, normal, 0); }
    uint32_t box(float size, float mass, const Vec4& at, const Quat& orientation = Quat::Identity,
                 const Vec4& velocity = Vec4::Zero) {
        // A solid cube has the same moment about each axis: mass 12 and edge 2 give 12 * 4 / 6 =
        // 8.
        const float i = mass * size * size / 6.0f;
        const uint32_t b = world.bodies.addBody(mass, diagonal(i, i, i), at, orientation, velocity, Vec4::Zero);
        world.colliders.addBox(size, size, size, b);
        return b;
    }
    // A box of edges x, y, z.
    uint32_t cuboid(float x, float y, float z, float mass, const Vec4& at, const Quat& orientation = Quat::Identity) {
        // Each axis's moment takes the two edges across it: mass 12 with edges 1, 2, 3 gives k = 1
        // and moments 13, 10, 5.
        const float k = mass / 12.0f;
        const uint32_t b = world.bodies.addBody(mass, diagonal(k * (y * y + z * z), k * (x * x + z * z), k * (x * x + y * y)),
                                                at, orientation, Vec4::Zero, Vec4::Zero);
        world.colliders.addBox(x, y, z, b);
        return b;
    }
    uint32_t ball(float radius, float mass, const Vec4& at, const Vec4& velocity = Vec4::Zero) {
        // Solid sphere, 2/5 m r^2: mass 10 and radius 0.5 give 1.
        const float i = 0.4f * mass * radius * radius;
        const uint32_t b = world.bodies.addBody(mass, diagonal(i, i, i), at, Quat::Identity, velocity, Vec4::Zero);
        world.colliders.addSphere(radius, b);
        return b;
    }
    // A count of zero or less leaves the world as it is.
    void run(int steps) {
        for (int s = 0; s < steps; ++s) world.step();
    }
    // Refers to the store's own entry, so copy the value to compare positions before and after
    // run().
    const Vec4& at(uint32_t b) const { return world.bodies.position[b]; }
    const Vec4& velocity(uint32_t b) const { return world.bodies.velocity[b].linear; }
};

inline float distance(const Vec4& a, const Vec4& b) {
    const Vec4 d = a - b;
    return std::sqrt(dot3(d, d));
}

}  // namespace physics_lab
