// The two sets of mechanics a world can run.
//
// Classic: every dynamic body starts each step with the same gravity force
// (BodyStore::Gravity) whatever its mass, friction rows are bounded by a
// constant, contacts never bounce. The built-in scenes are made for it, and
// its arithmetic is fixed to the bit.
//
// Standard: textbook mechanics. Gravity is an acceleration; a contact's
// friction is bounded by mu times its normal force (Coulomb), its rolling
// resistance by the rolling coefficient times the normal force times the
// sphere's radius; contacts bounce with restitution e above an approach
// speed; velocities decay by damping rates; contacts are found ahead of
// time (speculative), so that fast bodies do not pass through thin ones.
// docs/physics.md has the equations.
#pragma once

#include <cstdint>

#include "math/vecmath.h"

// The standard model's numbers may change with engine work; recordings and
// scene files name the revision they were made with (the classic model has
// none: its numbers never change), and the engine runs any revision up to
// its own with that revision's numbers:
//   1: the first;
//   2: the joints' velocity projection carries the contacts that press on
//      jointed bodies (physics/joint_projection.cpp).
constexpr uint32_t StandardModelRevision = 2;

// What a surface does in a contact (standard model). A contact combines its
// two surfaces: friction and rolling as the geometric mean, restitution as
// the larger.
struct Surface {
    float friction = 0.5f;     // Coulomb's mu
    float restitution = 0.0f;  // e: the share of the approach speed a bounce returns
    float rolling = 0.01f;     // rolling-resistance coefficient (dimensionless)
};

struct Damping {
    float linear = 0.0f;   // 1/s
    float angular = 0.0f;  // 1/s
};

struct PhysicsModel {
    bool standard = false;
    Vec4 gravity{0.0f, -9.81f, 0.0f, 0.0f};  // standard: an acceleration, m/s^2
    float bounceThreshold = 1.0f;            // standard: approach speed (m/s) below which nothing bounces
    Surface surface;                         // standard: of every body and plane that has none of its own
    Damping damping;                         // standard: of every body that has none of its own
    uint32_t revision = 0;                   // standard: the revision whose numbers it runs, 0 for this program's
};

// The revision a model runs.
inline uint32_t revisionOf(const PhysicsModel& m) { return m.revision != 0 ? m.revision : StandardModelRevision; }

// A contact's values from its two surfaces.
Surface combine(const Surface& a, const Surface& b);
