#include "scenes/tools.h"

#include <cmath>

#include "physics/world.h"

namespace {

constexpr float AimDistance = 6.0f;
constexpr float NearDistance = 1.0f;

// A body's offset from a point: its length r and direction u = e / r. A body
// exactly at the point has no direction; the tools skip it.
struct Offset {
    float r;
    Vec4 u;
};

bool offsetFrom(const Vec4& position, const Vec4& point, Offset& out) {
    const Vec4 e = position - point;
    const float lengthSquared = dot3(e, e);
    if (!(lengthSquared > 0.0f)) return false;
    out.r = static_cast<float>(std::sqrt(static_cast<double>(lengthSquared)));
    out.u = e * reciprocal(out.r);
    return true;
}

}  // namespace

void attractTool(World& world, const Camera& camera) {
    const Vec4 aim = camera.pointAhead(AimDistance);
    BodyStore& bodies = world.bodies;
    for (uint32_t i = 0; i < bodies.count; ++i) {
        Offset o;
        if (!offsetFrom(bodies.position[i], aim, o)) continue;
        // 100 inside radius 1, falling off as 100 / r out to radius 4.
        if (o.r < 1.0f)
            bodies.force[i].linear -= o.u * 100.0f;
        else if (o.r < 4.0f)
            bodies.force[i].linear -= (o.u * 100.0f) / o.r;
    }
}

void pushTool(World& world, const Camera& camera) {
    const Vec4 aim = camera.pointAhead(AimDistance);
    const Vec4 near = camera.pointAhead(NearDistance);
    BodyStore& bodies = world.bodies;
    for (uint32_t i = 0; i < bodies.count; ++i) {
        // Bodies within 2 of the aim point, pushed along the line from just
        // in front of the eye through the body: away from the viewer.
        const Vec4 e = bodies.position[i] - aim;
        const float r = static_cast<float>(std::sqrt(static_cast<double>(dot3(e, e))));
        Offset fromNear;
        if (!(r < 2.0f) || !offsetFrom(bodies.position[i], near, fromNear)) continue;
        bodies.force[i].linear += fromNear.u * 1000.0f;
    }
}

void triggerBlast(BlastState& blast, const Camera& camera) {
    auto start = [&] {
        blast.active = true;
        blast.phase = 0;
        blast.stageTicks = 0;
        blast.center = camera.pointAhead(AimDistance);
    };
    if (!blast.active) start();
    // More than 15 ticks into a stage, Space hastens the explosion or,
    // during one, restarts the blast at the current aim point.
    if (blast.stageTicks > 15 && blast.phase < 150) blast.phase = 150;
    if (blast.stageTicks > 15 && blast.phase > 150) start();
}

void applyBlastField(World& world, BlastState& blast) {
    BodyStore& bodies = world.bodies;
    if (blast.active && blast.phase < 150) {
        // Implosion: 200 inside radius 2, 200 / r out to radius 4.
        for (uint32_t i = 0; i < bodies.count; ++i) {
            Offset o;
            if (!offsetFrom(bodies.position[i], blast.center, o)) continue;
            if (o.r < 2.0f)
                bodies.force[i].linear -= (o.u * 100.0f) * 2.0f;
            else if (o.r < 4.0f)
                bodies.force[i].linear -= ((o.u * 100.0f) * 2.0f) / o.r;
        }
    }
    if (blast.active && blast.phase == 150) blast.stageTicks = 0;  // the turn: no force this tick
    if (blast.active && blast.phase > 150) {
        // Explosion within radius 2, fading as 2000 / s over s = 1 .. 150 ticks.
        const float s = static_cast<float>(blast.phase - 150);
        for (uint32_t i = 0; i < bodies.count; ++i) {
            Offset o;
            if (!offsetFrom(bodies.position[i], blast.center, o)) continue;
            if (o.r < 2.0f) bodies.force[i].linear += ((o.u * 1000.0f) * 2.0f) / s;
        }
    }
    if (blast.active) {
        blast.phase += 1;
        blast.stageTicks += 1;
    }
    if (blast.phase > 300) blast.active = false;
}
