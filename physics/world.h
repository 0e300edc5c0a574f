// The whole engine in one object: it owns the stores, the contact generator,
// the constraint builder and the solver, wires them together at setup and
// runs them in a fixed order every step.
#pragma once

#include <cstdint>

#include "math/vecmath.h"
#include "physics/body_store.h"
#include "physics/colliders.h"
#include "physics/contacts.h"
#include "physics/joints.h"
#include "physics/physics_model.h"
#include "physics/solver.h"
#include "physics/time_step.h"

// How long the stages of the last step took, in ms of the monotonic clock:
// the statistics panel shows them. Reading the clock six times a step costs
// about a tenth of a microsecond.
struct StepProfile {
    double update = 0.0;       // colliders' world-space caches
    double contacts = 0.0;     // contact generation
    double rows = 0.0;         // constraint rows
    double solver = 0.0;       // the sweeps and the velocity change
    double integration = 0.0;  // positions, orientations, forces reset
    double total() const { return update + contacts + rows + solver + integration; }
};

struct World {
    ContactGenerator contactGenerator;
    ConstraintBuilder constraintBuilder;
    PgsSolver solver;
    float dt = 0.0f;
    BodyStore bodies;
    ColliderStore colliders;
    JointStore joints;  // standard model; empty until a scene sets it up
    StepProfile profile;  // of the last step
    uint32_t quality = 0;  // the solver quality of the last setup

    static constexpr float TimeStep = FixedTimeStep;

    World() = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World() { release(); }

    // maxBodies counts the dynamic bodies; maxRows is at least 3 * maxContacts
    // (4 * maxContacts in the standard model, whose rolling spheres take a
    // fourth row: ConstraintBuilder::StandardRowsPerContact). model: the
    // mechanics (physics/physics_model.h).
    void setup(uint32_t maxBodies, uint32_t maxPlanes, uint32_t maxSpheres, uint32_t maxBoxes, uint32_t maxContacts,
               uint32_t maxRows, uint32_t quality, const PhysicsModel& model = PhysicsModel{});
    void release();

    // Colliders, contacts, constraint rows, solver, integration.
    void step();

    // The solver quality from the next step on (the scene's settings).
    void setQuality(uint32_t q) {
        quality = q;
        solver.setQuality(q);
    }

    Vec4* bodyPosition(uint32_t index) { return &bodies.position[index]; }
    Mat3* bodyRotation(uint32_t index) { return &bodies.rotation[index]; }
};
