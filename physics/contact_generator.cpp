#include "physics/colliders.h"
#include "physics/contacts.h"

void ContactGenerator::setup(ColliderStore* store, uint32_t maxContacts) {
    release();
    colliders = store;
    contacts = new Contact[maxContacts];
    capacity = maxContacts;
    planeSphere.owner = this;
    planeBox.owner = this;
    sphereSphere.owner = this;
    sphereBox.owner = this;
    boxBox.owner = this;
    contactCount = 0;
    candidates.setup(store ? store->maxSpheres + store->maxBoxes : 0);
}

void ContactGenerator::release() {
    delete[] contacts;
    contacts = nullptr;
    capacity = 0;
    contactCount = 0;
    dropped = 0;
    candidates.release();
}

// Every plane against every sphere, then every box: planes are few, so the
// cull leaves them out.
void ContactGenerator::collidePlanes() {
    const ColliderStore& c = *colliders;
    for (uint32_t i = 0; i < c.planeCount; ++i) {
        for (uint32_t j = 0; j < c.sphereCount; ++j) planeSphere.collide(c.planes[i], c.spheres[j]);
        for (uint32_t k = 0; k < c.boxCount; ++k) planeBox.collide(c.planes[i], c.boxes[k]);
    }
}

// The pairs in the order of all pairs: per plane its spheres and boxes; per
// sphere the later spheres, then the boxes; per box the later boxes. Pairs
// of spheres and boxes come from the candidate lists, which hold every pair
// whose bounds overlap in that same order and leave out only pairs that no
// test would report.
void ContactGenerator::generate() {
    contactCount = 0;
    dropped = 0;
    const ColliderStore& c = *colliders;
    collidePlanes();

    const uint32_t spheres = c.sphereCount, shapes = c.sphereCount + c.boxCount;
    for (uint32_t i = 0; i < spheres; ++i) candidates.bounds[i] = c.spheres[i].bounds;
    for (uint32_t k = 0; k < c.boxCount; ++k) candidates.bounds[spheres + k] = c.boxes[k].bounds;
    candidates.find(shapes);
    if (candidates.overflowed) {
        collideShapePairs();
        return;
    }

    const uint32_t* start = candidates.start;
    const uint32_t* partners = candidates.partners;
    for (uint32_t i = 0; i < spheres; ++i) {
        for (uint32_t n = start[i]; n < start[i + 1]; ++n) {
            const uint32_t j = partners[n];
            if (j < spheres)
                sphereSphere.collide(c.spheres[i], c.spheres[j]);
            else
                sphereBox.collide(c.spheres[i], c.boxes[j - spheres]);
        }
    }
    for (uint32_t i = spheres; i < shapes; ++i) {
        for (uint32_t n = start[i]; n < start[i + 1]; ++n)
            boxBox.collide(c.boxes[i - spheres], c.boxes[partners[n] - spheres]);
    }
}

void ContactGenerator::generateAllPairs() {
    contactCount = 0;
    dropped = 0;
    collidePlanes();
    collideShapePairs();
}

void ContactGenerator::collideShapePairs() {
    const ColliderStore& c = *colliders;
    for (uint32_t i = 0; i < c.sphereCount; ++i) {
        for (uint32_t j = i + 1; j < c.sphereCount; ++j) sphereSphere.collide(c.spheres[i], c.spheres[j]);
        for (uint32_t k = 0; k < c.boxCount; ++k) sphereBox.collide(c.spheres[i], c.boxes[k]);
    }
    for (uint32_t i = 0; i < c.boxCount; ++i) {
        for (uint32_t j = i + 1; j < c.boxCount; ++j) boxBox.collide(c.boxes[i], c.boxes[j]);
    }
}
