/*
 * Holds the simulated bodies in parallel arrays that setup allocates, the add functions fill at
 * index count, and integrate advances once a step. Mass and body-space inertia are stored
 * inverted, so zero stands for a body that no force can move. Whatever changes an orientation also
 * rebuilds the rotation matrix and then the world inverse inertia, in that order, since each is
 * computed from the one before. Calling setup comes first, with model already filled in, because
 * entry 0 takes its surface from it.
 */
#include "physics/body_store.h"

namespace {

// Read right to left: the transpose takes a world vector into body space, the inverse inertia acts
// there, and rotation brings the result back. Using the transpose as the inverse relies on
// rotation being orthonormal.
Mat3 toWorld(const Mat3& rotation, const Mat3& bodyInverseInertia) {
    return (rotation * bodyInverseInertia) * transpose(rotation);
}

}  // namespace

void BodyStore::setup(uint32_t maxBodies) {
    release();
    // One extra entry for the world body: maxBodies = 10 gives indices 0 to 10. Static bodies take
    // their places from the same 10.
    const uint32_t n = maxBodies + 1;
    inverseInertia = new Mat3[n];
    inverseMass = new float[n];
    worldInverseInertia = new Mat3[n];
    position = new Vec4[n];
    orientation = new Quat[n];
    rotation = new Mat3[n];
    velocity = new BodyVelocity[n];
    force = new BodyForce[n];
    surface = new Surface[n];
    damping = new Damping[n];
    rollingRadius = new float[n];

    inverseInertia[0] = Mat3::Zero;
    inverseMass[0] = 0.0f;
    worldInverseInertia[0] = Mat3::Zero;
    position[0] = Vec4::Origin;
    orientation[0] = Quat::Identity;
    rotation[0] = Mat3::Identity;
    velocity[0] = {Vec4::Origin, Vec4::Origin};
    force[0] = {Vec4::Origin, Vec4::Origin};
    surface[0] = model.surface;
    damping[0] = Damping{};
    rollingRadius[0] = 0.0f;
    count = 1;
    capacity = maxBodies;
}

void BodyStore::release() {
    delete[] inverseInertia;
    delete[] inverseMass;
    delete[] worldInverseInertia;
    delete[] position;
    delete[] orientation;
    delete[] rotation;
    delete[] velocity;
    delete[] force;
    delete[] surface;
    delete[] damping;
    delete[] rollingRadius;
    // Null pointers make a repeated release harmless, as when the destructor follows an explicit
    // call.
    surface = nullptr;
    damping = nullptr;
    rollingRadius = nullptr;
    inverseInertia = worldInverseInertia = rotation = nullptr;
    inverseMass = nullptr;
    position = nullptr;
    orientation = nullptr;
    velocity = nullptr;
    force = nullptr;
    capacity = 0;
}

uint32_t BodyStore::addBody(float mass, const Mat3& inertia, const Vec4& bodyPosition, const Quat& bodyOrientation,
                            const Vec4& linearVelocity, const Vec4& angularVelocity) {
    const uint32_t i = count;
    // A quaternion of length 2 would scale these columns by 4, so the caller should pass unit
    // length.
    const Mat3 r = toMat3(bodyOrientation);  // used as given, not normalised
    inverseInertia[i] = inverse(inertia);
    inverseMass[i] = reciprocal(mass);
    worldInverseInertia[i] = toWorld(r, inverseInertia[i]);
    position[i] = bodyPosition;
    orientation[i] = bodyOrientation;
    rotation[i] = r;
    velocity[i] = {linearVelocity, angularVelocity};
    force[i] = {startForce(), Vec4::Origin};
    surface[i] = model.surface;
    damping[i] = model.damping;
    rollingRadius[i] = 0.0f;
    count = i + 1;
    return i;
}

uint32_t BodyStore::addStaticBody(const Vec4& bodyPosition, const Quat& bodyOrientation) {
    const uint32_t i = count;
    // Zero here stays zero through toWorld, whatever the rotation, so integrate can treat static
    // bodies like the others.
    inverseInertia[i] = Mat3::Zero;
    inverseMass[i] = 0.0f;
    worldInverseInertia[i] = Mat3::Zero;
    position[i] = bodyPosition;
    orientation[i] = bodyOrientation;
    rotation[i] = toMat3(bodyOrientation);
    velocity[i] = {Vec4::Zero, Vec4::Zero};
    force[i] = {startForce(), Vec4::Origin};
    surface[i] = model.surface;
    damping[i] = Damping{};
    rollingRadius[i] = 0.0f;
    count = i + 1;
    return i;
}

// dq/dt = 1/2 (w, 0) q for a world-space angular velocity w; one explicit step
// of that, then renormalisation, keeps q a unit quaternion.
void BodyStore::nudge(uint32_t b, const Vec4& offset, const Vec4& turn) {
    position[b] = position[b] + offset;
    // A time of 1 makes turn itself the angle: from the identity, (0, 0.02, 0) gives (0, 0.01, 0,
    // 1) before normalisation.
    orientation[b] = turnedBy(orientation[b], turn, 1.0f);
    rotation[b] = toMat3(orientation[b]);
    worldInverseInertia[b] = toWorld(rotation[b], inverseInertia[b]);
}

void BodyStore::place(uint32_t b, const Vec4& at, const Quat& q) {
    position[b] = at;
    orientation[b] = q;
    rotation[b] = toMat3(q);
    worldInverseInertia[b] = toWorld(rotation[b], inverseInertia[b]);
}

void BodyStore::integrate(float dt) {
    if (model.standard) {
        // The exact solution of dv/dt = -c v over the step is v e^(-c dt);
        // 1 / (1 + c dt) is its implicit-Euler approximation, stable and
        // never reversing v for any c >= 0.
        for (uint32_t i = 1; i < count; ++i) {
            const Damping& d = damping[i];
            // With c = 0.5 and dt = 0.02 the factor is 1 / 1.01, about 0.990.
            if (d.linear != 0.0f) velocity[i].linear = velocity[i].linear * reciprocal(1.0f + d.linear * dt);
            if (d.angular != 0.0f) velocity[i].angular = velocity[i].angular * reciprocal(1.0f + d.angular * dt);
        }
    }
    const Vec4 start = startForce();
    for (uint32_t i = 1; i < count; ++i) {
        // Uses the velocity after damping, so the loop above must finish first.
        position[i] = position[i] + velocity[i].linear * dt;
        orientation[i] = turnedBy(orientation[i], velocity[i].angular, dt);
        rotation[i] = toMat3(orientation[i]);
        worldInverseInertia[i] = toWorld(rotation[i], inverseInertia[i]);
        force[i] = {start, Vec4::Origin};
    }
}
