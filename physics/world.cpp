/*
 * Prepares the stages and runs them over shared stores, each stage reading what the one before it
 * left: placed shapes, contacts, rows, then new velocities and positions. Joint projections come
 * on both sides of the integration and run only in the standard model.
 */
#include "physics/world.h"

#include <chrono>

void World::setup(uint32_t maxBodies, uint32_t maxPlanes, uint32_t maxSpheres, uint32_t maxBoxes,
                  uint32_t maxContacts, uint32_t maxRows, uint32_t solverQuality, const PhysicsModel& model) {
    // Lets a world be set up a second time. It also releases the joint store, so joints must be
    // set up after this call, never before it.
    release();
    quality = solverQuality;
    bodies.model = model;
    bodies.setup(maxBodies);
    colliders.setup(&bodies, maxPlanes, maxSpheres, maxBoxes);
    contactGenerator.setup(&colliders, maxContacts);
    constraintBuilder.setup(&bodies, &contactGenerator, static_cast<int32_t>(maxRows));
    solver.setup(&bodies, &constraintBuilder, solverQuality, maxBodies, maxRows);
    contactGenerator.joints = &joints;
    constraintBuilder.joints = &joints;
}

void World::release() {
    bodies.release();
    colliders.release();
    contactGenerator.release();
    constraintBuilder.release();
    solver.release();
    joints.release();
}

namespace {

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void World::step() {
    dt = TimeStep;
    if (joints.count != 0 && !joints.prepared) joints.prepare();  // joints added since the last step
    const double t0 = nowMs();
    colliders.update();
    const double t1 = nowMs();
    contactGenerator.generate();
    const double t2 = nowMs();
    constraintBuilder.build();
    const double t3 = nowMs();
    solver.solve(dt);
    const bool jointed = bodies.model.standard && joints.count != 0;
    // Has to run before integrate, which moves the bodies by the velocities left here. The
    // position pass follows integrate, as it works on the new positions.
    if (jointed) projectJointVelocities(joints, bodies, constraintBuilder, dt);
    const double t4 = nowMs();
    bodies.integrate(dt);
    constraintBuilder.correctBounces();
    if (jointed) projectJointPositions(joints, bodies);
    const double t5 = nowMs();
    profile = {t1 - t0, t2 - t1, t3 - t2, t4 - t3, t5 - t4};
}
