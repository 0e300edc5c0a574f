#include "physics/world.h"

void World::setup(uint32_t maxBodies, uint32_t maxPlanes, uint32_t maxSpheres, uint32_t maxBoxes,
                  uint32_t maxContacts, uint32_t maxRows, uint32_t quality) {
    release();
    bodies.setup(maxBodies);
    colliders.setup(&bodies, maxPlanes, maxSpheres, maxBoxes);
    contactGenerator.setup(&colliders, maxContacts);
    constraintBuilder.setup(&bodies, &contactGenerator, static_cast<int32_t>(maxRows));
    solver.setup(&bodies, &constraintBuilder, quality, maxBodies, maxRows);
}

void World::release() {
    bodies.release();
    colliders.release();
    contactGenerator.release();
    constraintBuilder.release();
    solver.release();
}

void World::step() {
    dt = TimeStep;
    colliders.update();
    contactGenerator.generate();
    constraintBuilder.build();
    solver.solve(dt);
    bodies.integrate(dt);
}
