/*
 * Copies a built World into Bullet objects and steps them under the same gravity and blast forces.
 * The constructor makes static bodies from the planes, then dynamic ones from spheres and boxes,
 * and keeps plain pointers to the latter in dynamicBodies, the list the forces go to.
 * applyBlastField adds forces that the next step uses up, and moves its own copy of the blast
 * record on by one frame.
 */
#include "bench/bullet_scene.h"

#include <cmath>

#include "physics/world.h"

namespace {

btVector3 toBullet(const Vec4& v) { return btVector3(v.x, v.y, v.z); }

// 1 / x in double, for masses and inertias stored as their inverses.
btScalar inverted(float x) { return static_cast<btScalar>(1.0 / static_cast<double>(x)); }

}  // namespace

BulletScene::BulletScene(const World& w, const BlastState& startBlast, int sweeps) {
    world = std::make_unique<btDiscreteDynamicsWorld>(&dispatcher, &broadphase, &solver, &configuration);
    world->setGravity(btVector3(0, 0, 0));
    world->getSolverInfo().m_numIterations = sweeps;

    // Takes ownership of shape; the Bullet world holds only plain pointers to shapes and bodies. A
    // mass of 0 makes the body static, which is how the planes stay put.
    auto add = [&](btCollisionShape* shape, btScalar mass, const btVector3& inertia, const btTransform& pose) {
        shapes.emplace_back(shape);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform = pose;
        info.m_friction = Friction;
        info.m_restitution = 0;
        bodies.emplace_back(new btRigidBody(info));
        btRigidBody* body = bodies.back().get();
        body->setActivationState(DISABLE_DEACTIVATION);
        world->addRigidBody(body);
        return body;
    };

    const ColliderStore& c = w.colliders;
    for (uint32_t i = 0; i < c.planeCount; ++i) {
        // n.x + offset = 0 is Bullet's n.x = constant with constant = -offset.
        const PlaneShape& p = c.planes[i];
        btTransform identity;
        identity.setIdentity();
        add(new btStaticPlaneShape(toBullet(p.normal), -p.offset), 0, btVector3(0, 0, 0), identity);
    }

    const BodyStore& b = w.bodies;
    auto addDynamic = [&](btCollisionShape* shape, uint32_t i) {
        const Quat& q = b.orientation[i];
        const btTransform pose(btQuaternion(q.x, q.y, q.z, q.w), toBullet(b.position[i]));
        // The inertia tensors of the scenes are diagonal in body space.
        const Mat3& inv = b.inverseInertia[i];
        // Only the diagonal is read, each entry turned back from its inverse: 0.5 gives an inertia
        // of 2. A zero entry or zero inverse mass would give infinity.
        const btVector3 inertia(inverted(inv.c0.x), inverted(inv.c1.y), inverted(inv.c2.z));
        btRigidBody* body = add(shape, inverted(b.inverseMass[i]), inertia, pose);
        body->setLinearVelocity(toBullet(b.velocity[i].linear));
        body->setAngularVelocity(toBullet(b.velocity[i].angular));
        dynamicBodies.push_back(body);
    };
    // Bodies are added in shape order, spheres before boxes, so an index into dynamicBodies is not
    // an index into the body store.
    for (uint32_t i = 0; i < c.sphereCount; ++i) addDynamic(new btSphereShape(c.spheres[i].radius), c.spheres[i].body);
    for (uint32_t i = 0; i < c.boxCount; ++i) {
        const float* h = c.boxes[i].halfExtent;
        addDynamic(new btBoxShape(btVector3(h[0], h[1], h[2])), c.boxes[i].body);
    }

    blast = startBlast;
}

BulletScene::~BulletScene() {
    // Bodies must leave the world while both still exist; the members are destroyed only after
    // this.
    for (auto& body : bodies) world->removeRigidBody(body.get());
}

void BulletScene::step() {
    // A force, not an acceleration: a body of mass 2 falls at 4.91. Bullet clears forces after a
    // step, so it is applied anew each time.
    for (btRigidBody* body : dynamicBodies) body->applyCentralForce(btVector3(0, btScalar(-9.82), 0));
    // With 0 as the substep limit Bullet takes exactly one step of the given length instead of
    // dividing time into its own fixed steps.
    world->stepSimulation(btScalar(0.01), 0);
}

// The field of the blast tool: implosion toward the centre (200 within 2,
// 200 / r out to 4) while phase < 150, nothing at 150, then explosion within
// 2 fading as 2000 / s over s = phase - 150 frames; over after phase 300.
void BulletScene::applyBlastField() {
    if (!blast.active) return;
    const btVector3 center = toBullet(blast.center);
    for (btRigidBody* body : dynamicBodies) {
        const btVector3 e = body->getCenterOfMassPosition() - center;
        const btScalar r = e.length();
        // A body exactly at the centre has no direction to be pushed in, and dividing by r would
        // give NaN; the negated test skips a NaN distance too.
        if (!(r > 0)) continue;
        const btVector3 u = e / r;
        if (blast.phase < 150) {
            if (r < 2)
                body->applyCentralForce(-u * 200);
            else if (r < 4)
                body->applyCentralForce(-u * (200 / r));
        } else if (blast.phase > 150 && r < 2) {
            // Phase 151 pushes with 2000, phase 250 with 20.
            body->applyCentralForce(u * (2000 / btScalar(blast.phase - 150)));
        }
    }
    blast.phase += 1;
    blast.stageTicks += 1;
    // Tested after the increment, so phase 300 still pushes, with about 13.3, before the blast
    // ends at 301.
    if (blast.phase > 300) blast.active = false;
}

int BulletScene::contactCount() const {
    // A manifold can exist for a close pair that does not touch, so points are summed rather than
    // manifolds counted.
    int n = 0;
    for (int m = 0; m < dispatcher.getNumManifolds(); ++m)
        n += dispatcher.getManifoldByIndexInternal(m)->getNumContacts();
    return n;
}
