// The standard model's contact rows (see ConstraintBuilder::buildStandard).
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "physics/body_store.h"
#include "physics/colliders.h"
#include "physics/contacts.h"
#include "physics/solver.h"

namespace {

// The acceleration of body b's centre from its external force and gravity.
Vec4 accelerationOf(const BodyStore& store, uint32_t b) {
    if (store.inverseMass[b] == 0.0f) return Vec4::Zero;
    return store.force[b].linear * store.inverseMass[b] + store.model.gravity;
}

// Velocity of body b's point at lever arm r; with dt, the velocity it would
// have after a step of its external forces and gravity alone.
Vec4 pointVelocity(const BodyStore& store, uint32_t b, const Vec4& r, float dt) {
    Vec4 v = store.velocity[b].linear + cross(store.velocity[b].angular, r);
    if (dt != 0.0f) v += accelerationOf(store, b) * dt;
    return v;
}

}  // namespace

// The normal row asks for J v' >= target, a relative normal velocity:
//  - a bounce, when the contact approaches faster than the threshold
//    (vn < -threshold, vn before the solve) and closes its gap within the
//    step (-vn dt >= gap, gap = -depth). Under a constant approach
//    acceleration a (gravity, external forces) semi-implicit Euler's
//    positions lie on the exact parabola x(t) whose velocity at a step's
//    end is the stored one minus a dt / 2 (the velocity is half a step
//    ahead of the position). So the separation closes at the exact speed
//    s = u + a dt / 2 now (u = -vn), and at impact at
//        U = sqrt(s^2 - 2 a depth)
//    (a gap still to close adds speed, a depth already passed takes it
//    back). The rebound is the parabola that leaves the surface at e U;
//    the step ends on it half a step after the impact: velocity e U
//    (stored, the target), separation e U dt / 2 - a dt^2 / 8. The solve
//    gives the velocity and the integration puts the bodies at
//    gap + e U dt; correctBounces moves them by the difference,
//        depth - e U dt / 2 - a dt^2 / 8,
//    so the rebound's height does not depend on where within a step the
//    impact fell (only its time, by at most a step);
//  - a speculative gap (depth < 0): target depth / dt, so the bodies may
//    close the gap within the step but not pass it. A contact more than
//    RestingGap apart whose bodies, moving as the step's forces alone would
//    move them, do not close the gap within the step makes no rows: only
//    other collisions of the same step could close it, and those are
//    better met in turn, as they happen (a row of balls passes a strike
//    along one ball a step, where rows for every gap would share it among
//    all the balls at once);
//  - a penetration: target PushOutRate depth, at most MaxPushOut.
// Friction and rolling rows carry the normal row's index; the solver bounds
// them by +-coefficient times its current multiplier.
void ConstraintBuilder::buildStandard(float dt) {
    const BodyStore& store = *bodies;
    const PhysicsModel& model = store.model;
    const Contact* contacts = contactGenerator->contacts;
    const PlaneShape* planes = contactGenerator->colliders ? contactGenerator->colliders->planes : nullptr;
    const uint32_t contactCount = contactGenerator->contactCount;
    pairIndex.clear(static_cast<uint32_t>(std::min<uint64_t>(uint64_t{StandardRowsPerContact} * contactCount, rowCapacity)));
    buildJoints(dt);

    for (uint32_t c = 0; c < contactCount; ++c) {
        const Contact& contact = contacts[c];
        const Vec4& p = contact.point;
        const Vec4& n = contact.normal;
        const uint32_t a = contact.bodyA, b = contact.bodyB;
        if (isImmovable(store, a) && isImmovable(store, b)) continue;

        const Vec4 rA = p - store.position[a];
        const Vec4 rB = p - store.position[b];
        const Vec4 v = pointVelocity(store, b, rB, dt) - pointVelocity(store, a, rA, dt);  // after the forces
        const float depth = contact.depth;
        if (-depth > RestingGap && -(dot3(v, n) * dt) < -depth) continue;  // cannot close: no rows

        const Surface surfaceA = contact.plane != 0 && planes ? planes[contact.plane - 1].surface : store.surface[a];
        const Surface surface = combine(surfaceA, store.surface[b]);
        const float ra = store.rollingRadius[a], rb = store.rollingRadius[b];
        const float radius = ra > 0.0f && rb > 0.0f ? ra * rb / (ra + rb) : ra + rb;
        const float rollingBound = surface.rolling * radius;
        // Rolling resistance acts against the relative spin about the
        // tangent plane, in one row along it (as friction along the
        // sliding); none where the spin is below 10^-5 m/s at the surface.
        Vec4 spin = Vec4::Zero;
        float spinRate = 0.0f;
        if (rollingBound > 0.0f) {
            const Vec4 w = store.velocity[b].angular - store.velocity[a].angular;
            spin = w - n * dot3(w, n);
            spinRate = length3(spin);
        }
        const uint32_t k = rowCount;
        if (k + 3 > rowCapacity) break;  // no room (never with the capacities scenes get)
        const bool rolling = spinRate * radius > MinRollingSpeed && k + 4 <= rowCapacity;
        const uint32_t rowsOfContact = rolling ? 4 : 3;

        const BodyPair pair{a, b};
        const bool worldA = a == 0, worldB = b == 0;
        for (uint32_t i = 0; i < rowsOfContact; ++i) {
            bodyPairs[k + i] = pair;
            pairIndex.add(pair, k + i);
            normalRow[k + i] = k;
            biases[k + i] = 0.0f;
        }

        // The normal row.
        const float vn = dot3(pointVelocity(store, b, rB, 0.0f) - pointVelocity(store, a, rA, 0.0f), n);
        float target = 0.0f;
        if (surface.restitution > 0.0f && vn < -model.bounceThreshold && -(vn * dt) >= -depth) {
            const float e = surface.restitution;
            const float approach = -dot3(accelerationOf(store, b) - accelerationOf(store, a), n);
            const float half = approach * (0.5f * dt);
            const float u = -vn + half, squared = u * u - 2.0f * approach * depth;
            const float impact = squared > 0.0f ? static_cast<float>(std::sqrt(static_cast<double>(squared))) : -vn;
            target = e * impact;
            const float distance = (depth - target * (0.5f * dt)) - approach * (0.125f * dt * dt);
            Bounce& last = bounces[bounceCount > 0 ? bounceCount - 1 : 0];
            if (bounceCount > 0 && last.bodyA == a && last.bodyB == b) {
                last.distance = std::max(last.distance, distance);  // one move per pair: the largest
            } else if (bounceCount < contactCapacity) {
                bounces[bounceCount++] = Bounce{n, distance, a, b};
            }
        } else if (depth < 0.0f) {
            target = depth / dt;
        } else {
            target = std::min(depth * PushOutRate, MaxPushOut);
        }
        jacobians[k] = jacobianRow(n, rA, rB, worldA, worldB);
        bounds[k] = RowBounds{0.0f, FLT_MAX};
        coupling[k] = 0.0f;
        biases[k] = target;
        anchors[k] = RowAnchor{p, n};

        // Friction along the sliding, as it would be after the step's
        // forces: a box at rest on a slope gets its first row downhill, so
        // that one row holds or brakes it with all of mu N.
        const Vec4 vt = v - n * dot3(v, n);
        const float speed = length3(vt);
        Vec4 t1, t2;
        if (speed > SlidingSpeed) {
            t1 = withOneW(vt * reciprocal(speed));
            t2 = withOneW(cross(n, t1));
        } else {
            tangentBasis(n, t1, t2);
        }
        jacobians[k + 1] = jacobianRow(t1, rA, rB, worldA, worldB);
        jacobians[k + 2] = jacobianRow(t2, rA, rB, worldA, worldB);
        anchors[k + 1] = RowAnchor{p, t1};
        anchors[k + 2] = RowAnchor{p, t2};
        if (rolling) {
            const Vec4 d = withOneW(spin * reciprocal(spinRate));
            jacobians[k + 3] = spinRow(d, worldA, worldB);
            anchors[k + 3] = RowAnchor{p, d};
        }
        for (uint32_t i = 1; i < rowsOfContact; ++i) {
            bounds[k + i] = RowBounds{0.0f, 0.0f};
            coupling[k + i] = i < 3 ? surface.friction : rollingBound;
        }

        // Warm start: the previous normal row of this contact, and the
        // friction force and rolling torque of its contact turned onto the
        // new directions.
        for (uint32_t i = 0; i < rowsOfContact; ++i) multipliers[k + i] = 0.0f;
        const uint32_t old = findWarmStartRow(pair, p, n);
        if (old != NoRow && prevNormalRow[old] == old) {
            multipliers[k] = prevMultipliers[old];
            const auto previous = [&](uint32_t o) { return o < prevRowCount && prevNormalRow[o] == old; };
            if (previous(old + 1) && previous(old + 2)) {
                const Vec4 f = prevAnchors[old + 1].direction * prevMultipliers[old + 1] +
                               prevAnchors[old + 2].direction * prevMultipliers[old + 2];
                multipliers[k + 1] = dot3(f, t1);
                multipliers[k + 2] = dot3(f, t2);
            }
            if (rolling && previous(old + 3))
                multipliers[k + 3] = prevMultipliers[old + 3] * dot3(prevAnchors[old + 3].direction, anchors[k + 3].direction);
        }
        rowCount = k + rowsOfContact;
    }
}

void ConstraintBuilder::correctBounces() const {
    BodyStore& store = *bodies;
    for (uint32_t i = 0; i < bounceCount; ++i) {
        const Bounce& bounce = bounces[i];
        const float ma = store.inverseMass[bounce.bodyA], mb = store.inverseMass[bounce.bodyB];
        const float sum = ma + mb;
        if (!(sum > 0.0f)) continue;
        const Vec4 n = bounce.normal;
        const Vec4 move = Vec4{n.x, n.y, n.z, 0.0f} * (bounce.distance * reciprocal(sum));
        if (mb != 0.0f) store.position[bounce.bodyB] += move * mb;
        if (ma != 0.0f) store.position[bounce.bodyA] += move * -ma;
    }
}
