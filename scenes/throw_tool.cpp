/*
 * Throws a ball or a cube from in front of the camera, refusing when the start point is too close
 * to a plane of the world body. While a kind's pool has free slots, a throw adds a new body and
 * collider; after that it resets the body thrown longest ago. throwBall and throwCube differ only
 * in the pool and the shape they pass to throwBody, and a pool must hold a single kind because a
 * reused body keeps its mass and collider.
 */
#include "scenes/throw_tool.h"

#include "physics/world.h"
#include "scenes/grab_tool.h"

namespace {

// Inside the arena with room to spare: in front of every plane of the world
// body by at least clearance.
bool insideArena(const World& world, const Vec4& p, float clearance) {
    const ColliderStore& c = world.colliders;
    for (uint32_t i = 0; i < c.planeCount; ++i) {
        const PlaneShape& plane = c.planes[i];
        if (plane.body != 0) continue;
        // Written as a negated "greater than", so a distance equal to clearance is refused, and so
        // is a NaN.
        if (!(dot3(plane.normal, p) + plane.offset > clearance)) return false;
    }
    return true;
}

bool throwBody(World& world, ThrowPool& pool, GrabState& grab, const Camera& camera, bool sphere) {
    const Vec4 view = camera.viewDirection();
    Vec4 start = camera.position + view * ThrowSettings::StartDistance;
    start.w = 1.0f;
    // The half diagonal, 0.5 * 0.5 * 1.732 = 0.433, covers the cube in any orientation.
    const float reach = sphere ? ThrowSettings::BallRadius : 0.5f * ThrowSettings::CubeSize * 1.7320508f;
    if (!insideArena(world, start, reach)) return false;
    const Vec4 velocity = view * ThrowSettings::Speed;
    BodyStore& bodies = world.bodies;

    if (pool.used < ThrowSettings::PoolSize) {
        // Solid sphere 2/5 m r^2, cube m s^2 / 6.
        const float m = ThrowSettings::Mass;
        const float i = sphere ? 0.4f * m * ThrowSettings::BallRadius * ThrowSettings::BallRadius
                               : m * ThrowSettings::CubeSize * ThrowSettings::CubeSize / 6.0f;
        const Mat3 inertia{{i, 0, 0, 0}, {0, i, 0, 0}, {0, 0, i, 0}};
        const uint32_t body = bodies.addBody(m, inertia, start, Quat::Identity, velocity, Vec4::Zero);
        if (sphere)
            world.colliders.addSphere(ThrowSettings::BallRadius, body);
        else
            world.colliders.addBox(ThrowSettings::CubeSize, ThrowSettings::CubeSize, ThrowSettings::CubeSize, body);
        // next stays 0 while the pool fills, so the first slot taken back is slot 0, the oldest.
        pool.bodies[pool.used++] = body;
        return true;
    }
    // All slots in use: the oldest throw flies again.
    const uint32_t body = pool.bodies[pool.next];
    pool.next = (pool.next + 1) % ThrowSettings::PoolSize;
    // Let go before the body jumps to the camera, so that the grab does not keep hold of it there.
    grab.releaseBody(body);
    bodies.position[body] = start;
    bodies.orientation[body] = Quat::Identity;
    bodies.rotation[body] = Mat3::Identity;
    // With the identity orientation the world and body frames agree, so the body's own inverse
    // inertia serves; it has to be reset together with orientation and rotation.
    bodies.worldInverseInertia[body] = bodies.inverseInertia[body];
    bodies.velocity[body] = {velocity, Vec4::Zero};
    // Drops whatever force the tools had added for the next step, so the new flight begins like
    // that of a fresh body.
    bodies.force[body] = {bodies.startForce(), Vec4::Origin};
    return true;
}

}  // namespace

const float ThrownBallColor[3] = {0.95f, 0.85f, 0.2f};
const float ThrownCubeColor[3] = {0.3f, 0.5f, 0.9f};

bool throwBall(World& world, ThrowState& throws, GrabState& grab, const Camera& camera) {
    return throwBody(world, throws.balls, grab, camera, true);
}
bool throwCube(World& world, ThrowState& throws, GrabState& grab, const Camera& camera) {
    return throwBody(world, throws.cubes, grab, camera, false);
}
