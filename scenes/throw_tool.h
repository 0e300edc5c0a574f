// Throw: a ball (B) or a cube (V) from just beyond the camera's near plane,
// along the view at 20 m/s. Every scene reserves a pool of spare slots per
// shape kind (colliders are added per kind): its capacities grow by 16
// bodies, colliders and instances of each kind and the contacts and rows
// they may make, so a throw never allocates. A throw takes the next free
// slot of its kind; once all 16 are in use it takes back the one thrown
// longest ago.
#pragma once

#include <cstdint>

#include "math/vecmath.h"

#include "scenes/camera.h"

struct World;
struct GrabState;

struct ThrowSettings {
    static constexpr float Speed = 20.0f;         // m/s along the view
    static constexpr float StartDistance = 1.5f;  // m ahead of the eye: the near plane is at 1, and a
                                                  // cube's half diagonal, 0.43, clears it
    static constexpr float BallRadius = 0.25f;    // m
    static constexpr float CubeSize = 0.5f;       // m, edge length
    static constexpr float Mass = 1.0f;           // kg, either kind
    static constexpr uint32_t PoolSize = 16;      // slots per kind
    // What every scene adds to its capacities for the pools.
    static constexpr uint32_t ExtraBodies = 2 * PoolSize;
    static constexpr uint32_t ExtraContacts = 16 * ExtraBodies;
    static constexpr uint32_t ExtraMeshes = 2;
};

// One kind's pool: the bodies thrown so far, in slot order.
struct ThrowPool {
    uint32_t bodies[ThrowSettings::PoolSize] = {};
    uint32_t used = 0;  // slots with a body
    uint32_t next = 0;  // the slot to take back when all are used
};

struct ThrowState {
    ThrowPool balls;
    ThrowPool cubes;
};

// Throws a ball or a cube from the camera into its pool (a scene build
// empties the pools); false (nothing thrown) when its start point lies
// outside the arena's planes. A body taken back is let go of if grabbed.
bool throwBall(World& world, ThrowState& throws, GrabState& grab, const Camera& camera);
bool throwCube(World& world, ThrowState& throws, GrabState& grab, const Camera& camera);

// The colours thrown bodies are drawn in.
extern const float ThrownBallColor[3];
extern const float ThrownCubeColor[3];
