// A tumbler scene rebuilt in Bullet for the side-by-side comparison: the
// same planes, spheres and boxes with the same masses, inertias, poses and
// velocities, read from a freshly built World.
//
// Settings, chosen to do the work tumbler does: a discrete dynamics world
// with the sequential-impulse solver at the scene's sweep count, one internal
// step of 0.01 s per step, no sleeping, restitution 0, friction coefficient 1
// (tumbler bounds each friction row by 10 N, about the weight 9.82 N that
// every body carries), world gravity 0 and instead the constant force
// (0, -9.82, 0) on every body before each step, as tumbler's bodies get.
// Scene 5's blast runs with the same forces, from its own copy of the record.
#pragma once

#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "scenes/tools.h"

struct World;

struct BulletScene {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;  // the arena's planes first, then the dynamic bodies
    std::vector<btRigidBody*> dynamicBodies;
    BlastState blast;
    // Declared last so that it goes first: it still reaches its bodies when destroyed.
    std::unique_ptr<btDiscreteDynamicsWorld> world;

    static constexpr btScalar Friction = 1.0;

    // Mirrors world, which a scene build has just filled, and its blast
    // record; sweeps is the scene's solver sweep count.
    BulletScene(const World& world, const BlastState& blast, int sweeps);
    ~BulletScene();

    // The gravity force on every body, then one step of 0.01 s.
    void step();
    // The blast tool's field between steps, as tumbler's frame loop applies it.
    void applyBlastField();

    int contactCount() const;  // contact points over all manifolds of the last step
};
