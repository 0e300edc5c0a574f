#include "physics/world.h"

void World::setup(uint32_t maxBodies, uint32_t maxPlanes, uint32_t maxSpheres, uint32_t maxBoxes,
                  uint32_t maxContacts, uint32_t maxRows, uint32_t quality) {
    (void)maxRows;
    (void)quality;
    release();
    bodies.setup(maxBodies);
    colliders.setup(&bodies, maxPlanes, maxSpheres, maxBoxes);
    contactGenerator.setup(&colliders, maxContacts);
}

void World::release() {
    bodies.release();
    colliders.release();
    contactGenerator.release();
}

void World::step() {
    dt = TimeStep;
    colliders.update();
    contactGenerator.generate();
    bodies.integrate(dt);
}
