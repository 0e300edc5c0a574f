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
}

void ContactGenerator::release() {
    delete[] contacts;
    contacts = nullptr;
    capacity = 0;
    contactCount = 0;
}

void ContactGenerator::generate() {
    contactCount = 0;
    const ColliderStore& c = *colliders;
    for (uint32_t i = 0; i < c.planeCount; ++i) {
        for (uint32_t j = 0; j < c.sphereCount; ++j) planeSphere.collide(c.planes[i], c.spheres[j]);
        for (uint32_t k = 0; k < c.boxCount; ++k) planeBox.collide(c.planes[i], c.boxes[k]);
    }
    for (uint32_t i = 0; i < c.sphereCount; ++i) {
        for (uint32_t j = i + 1; j < c.sphereCount; ++j) sphereSphere.collide(c.spheres[i], c.spheres[j]);
        for (uint32_t k = 0; k < c.boxCount; ++k) sphereBox.collide(c.spheres[i], c.boxes[k]);
    }
    for (uint32_t i = 0; i < c.boxCount; ++i) {
        for (uint32_t j = i + 1; j < c.boxCount; ++j) boxBox.collide(c.boxes[i], c.boxes[j]);
    }
}
