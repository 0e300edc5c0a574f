// Rigid-body state as a structure of arrays, all indexed by body. Entry 0 is
// the world body: immovable, at the origin, owner of the arena planes.
#pragma once

#include <cstdint>

#include "math/vecmath.h"
#include "physics/physics_model.h"

struct alignas(16) BodyVelocity {
    Vec4 linear;
    Vec4 angular;  // world space; direction is the axis, length the rate (rad/s)
};

struct alignas(16) BodyForce {
    Vec4 linear;
    Vec4 angular;  // torque about the centre of mass
};

struct BodyStore {
    Mat3* inverseInertia = nullptr;       // body space, constant
    float* inverseMass = nullptr;         // 0 for the world body
    Mat3* worldInverseInertia = nullptr;  // R * inverseInertia * R^T, refreshed by integrate
    Vec4* position = nullptr;
    Quat* orientation = nullptr;
    Mat3* rotation = nullptr;  // toMat3(orientation)
    BodyVelocity* velocity = nullptr;
    BodyForce* force = nullptr;  // consumed by the next step
    // Standard model: each body's surface and damping (the scene's unless it
    // has its own), and the radius it rolls on (its sphere's; 0 for a box).
    Surface* surface = nullptr;
    Damping* damping = nullptr;
    float* rollingRadius = nullptr;
    uint32_t count = 0;  // bodies in use, the world body included
    uint32_t capacity = 0;  // dynamic bodies setup made room for (a saved state sets up the same)
    PhysicsModel model;  // set before the bodies are added

    // Classic model: every dynamic body starts each step with this force,
    // whatever its mass: a body of mass m falls at 9.82 / m.
    static const Vec4 Gravity;

    // The force a body starts a step with: Gravity in the classic model,
    // none in the standard one (its gravity is an acceleration, which the
    // solver adds).
    Vec4 startForce() const { return model.standard ? Vec4::Origin : Gravity; }

    BodyStore() = default;
    BodyStore(const BodyStore&) = delete;
    BodyStore& operator=(const BodyStore&) = delete;
    ~BodyStore() { release(); }

    // Room for maxBodies dynamic bodies after the world body; count becomes 1.
    void setup(uint32_t maxBodies);
    void release();

    // Appends a dynamic body and returns its index. mass > 0, inertia invertible.
    uint32_t addBody(float mass, const Mat3& inertia, const Vec4& position, const Quat& orientation,
                     const Vec4& linearVelocity, const Vec4& angularVelocity);

    // Appends an immovable body (zero inverse mass and inertia, at rest),
    // for ramps and shelves, and returns its index.
    uint32_t addStaticBody(const Vec4& position, const Quat& orientation);

    // Moves every dynamic body with the velocity the solver has just written
    // (semi-implicit Euler) and resets its force to startForce(). In the
    // standard model the velocities are damped first: v /= 1 + c dt.
    void integrate(float dt);
    // Moves body b by offset and turns it by the small rotation vector turn
    // (its orientation q becomes q + (turn, 0) q / 2, normalised), keeping
    // its rotation and world inverse inertia current.
    void nudge(uint32_t b, const Vec4& offset, const Vec4& turn);
    // Puts body b at position and orientation, its rotation and world
    // inverse inertia to match.
    void place(uint32_t b, const Vec4& at, const Quat& orientation);
};

inline const Vec4 BodyStore::Gravity{0.0f, -9.82f, 0.0f, 1.0f};
