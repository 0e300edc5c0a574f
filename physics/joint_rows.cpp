// The joints' rows (see physics/joints.h) and their place among the
// solver's rows (ConstraintBuilder::buildJoints).
#include <cfloat>
#include <cmath>

#include "physics/body_store.h"
#include "physics/joints.h"
#include "physics/solver.h"

uint32_t jointRows(const BodyStore& store, const Joint& joint, JointRow* out) {
    uint32_t k = 0;
    const uint32_t a = joint.bodyA, b = joint.bodyB;
    const bool worldA = a == 0, worldB = b == 0;
    const Vec4 pA = worldAnchorA(store, joint), pB = worldAnchorB(store, joint);
    const Vec4 rA = pA - store.position[a], rB = pB - store.position[b];
    const Quat qA = store.orientation[a], qB = store.orientation[b];
    auto emit = [&](const JacobianRow& j, const Vec4& direction, float value, bool limit) {
        out[k++] = JointRow{j, pA, direction, value, limit, a, b};
    };
    const Vec4* axes[3] = {&Vec4::UnitX, &Vec4::UnitY, &Vec4::UnitZ};

    if (joint.type != JointType::Distance) {
        // The anchors together: C = (pB - pA).e along each world axis.
        const Vec4 error = pB - pA;
        for (const Vec4* e : axes) emit(jacobianRow(*e, rA, rB, worldA, worldB), *e, dot3(error, *e), false);
    }
    switch (joint.type) {
        case JointType::Ball: break;
        case JointType::Hinge: {
            // B's axis held on A's: C_i = b_i . aB for b_1, b_2 normal to
            // aA, and dC_i/dt = (wB - wA) . (aB x b_i).
            const Vec4 axisA = rotate(qA, joint.axisA), axisB = rotate(qB, joint.axisB);
            Vec4 b1, b2;
            tangentBasis(axisA, b1, b2);
            for (const Vec4* n : {&b1, &b2}) {
                const Vec4 d = withOneW(cross(axisB, *n));
                emit(spinRow(d, worldA, worldB), d, dot3(*n, axisB), false);
            }
            if (joint.limited) {
                // d theta / dt = (wB - wA) . aA. The nearer limit holds.
                const float theta = hingeAngle(store, joint);
                const bool lower = theta - joint.lower < joint.upper - theta;
                const Vec4 d = withOneW(lower ? axisA : -axisA);
                emit(spinRow(d, worldA, worldB), d, lower ? theta - joint.lower : joint.upper - theta, true);
            }
            break;
        }
        case JointType::Fixed: {
            // The relative orientation held: the error rotation
            // qB conj(qA q0) turns by about 2 vec(q) for small angles, at
            // the rate wB - wA.
            Quat e = quatMul(qB, conjugate(quatMul(qA, joint.relative)));
            if (e.w < 0.0f) e = e * -1.0f;
            const Vec4 angle{2.0f * e.x, 2.0f * e.y, 2.0f * e.z, 0.0f};
            for (const Vec4* d : axes) emit(spinRow(*d, worldA, worldB), *d, dot3(angle, *d), false);
            break;
        }
        case JointType::Distance: {
            if (joint.frequency > 0.0f) break;  // a spring: a force, no rows
            const Vec4 between = withZeroW(pB - pA);
            const float length = length3(between);
            const Vec4 u = length > 1e-6f ? withOneW(between * reciprocal(length)) : Vec4::UnitY;
            const Vec4 inward = withOneW(-u);
            if (joint.lower == joint.upper) {
                emit(jacobianRow(u, rA, rB, worldA, worldB), u, length - joint.upper, false);  // a rod
                break;
            }
            // At most max apart (the gap max - length closes as the anchors
            // part), at least min.
            emit(jacobianRow(inward, rA, rB, worldA, worldB), inward, joint.upper - length, true);
            if (joint.lower > 0.0f) emit(jacobianRow(u, rA, rB, worldA, worldB), u, length - joint.lower, true);
            break;
        }
    }
    return k;
}

namespace {

// A soft distance joint beyond its limits: a spring and damper along the
// anchors' line, k = m w^2 and c = 2 zeta m w for the mass m the anchors
// have along it, added to the bodies' forces.
void addSpringForce(BodyStore& store, const Joint& joint) {
    const uint32_t a = joint.bodyA, b = joint.bodyB;
    const Vec4 pA = worldAnchorA(store, joint), pB = worldAnchorB(store, joint);
    const Vec4 between = withZeroW(pB - pA);
    const float length = length3(between);
    const float stretch = length > joint.upper ? length - joint.upper : length < joint.lower ? length - joint.lower : 0.0f;
    if (stretch == 0.0f || !(length > 1e-6f)) return;
    const Vec4 u = withOneW(between * reciprocal(length));
    const JacobianRow j = jacobianRow(u, pA - store.position[a], pB - store.position[b], a == 0, b == 0);
    const float inverse = dot3(j.linA, j.linA) * store.inverseMass[a] +
                          dot3(j.angA, store.worldInverseInertia[a] * j.angA) +
                          dot3(j.linB, j.linB) * store.inverseMass[b] +
                          dot3(j.angB, store.worldInverseInertia[b] * j.angB);
    if (!(inverse > 0.0f)) return;
    const float w = 2.0f * static_cast<float>(M_PI) * joint.frequency, mass = 1.0f / inverse;
    const BodyVelocity& vA = store.velocity[a];
    const BodyVelocity& vB = store.velocity[b];
    const float rate =
        ((dot3(j.linA, vA.linear) + dot3(j.angA, vA.angular)) + dot3(j.linB, vB.linear)) + dot3(j.angB, vB.angular);
    const float f = -(mass * w * w * stretch + 2.0f * joint.dampingRatio * mass * w * rate);
    // The force f along the row: f linB and torque f angB on B, the A
    // blocks on A.
    if (b != 0) {
        store.force[b].linear += withZeroW(j.linB * f);
        store.force[b].angular += withZeroW(j.angB * f);
    }
    if (a != 0) {
        store.force[a].linear += withZeroW(j.linA * f);
        store.force[a].angular += withZeroW(j.angA * f);
    }
}

}  // namespace

// Rows [0, rowTotal) in joint order, a fixed count per joint. Equality rows
// ask for J v = 0, unbounded: the projections after the solve make that
// exact and remove the drift (physics/joint_projection.cpp). Limit rows
// push one way, along the direction that opens their gap, and let a step
// close at most the gap, as a speculative contact does; a limit passed is
// pushed back at the contacts' push-out rate.
void ConstraintBuilder::buildJoints(float dt) {
    BodyStore& store = *bodies;
    const uint32_t total = joints ? joints->rowTotal() : 0;
    const bool warm = total == prevJointRows && prevRowCount >= total;
    prevJointRows = total;
    if (total == 0 || total > rowCapacity) return;

    uint32_t k = 0;
    JointRow rows[Joint::MaxRows];
    for (uint32_t i = 0; i < joints->count; ++i) {
        const Joint& joint = joints->joints[i];
        if (joint.type == JointType::Distance && joint.frequency > 0.0f) addSpringForce(store, joint);
        const uint32_t n = jointRows(store, joint, rows);
        for (uint32_t r = 0; r < n; ++r, ++k) {
            const JointRow& row = rows[r];
            bodyPairs[k] = BodyPair{joint.bodyA, joint.bodyB};
            jacobians[k] = row.jacobian;
            coupling[k] = 0.0f;
            normalRow[k] = k;
            anchors[k] = RowAnchor{row.point, row.direction};
            if (row.limit) {
                bounds[k] = RowBounds{0.0f, FLT_MAX};
                biases[k] = row.value >= 0.0f ? -row.value / dt : std::fmin(-row.value * PushOutRate, MaxPushOut);
            } else {
                bounds[k] = RowBounds{-FLT_MAX, FLT_MAX};
                biases[k] = 0.0f;
            }
            // The same row of the step before, unless a limit row changed sides.
            multipliers[k] = warm && dot3(prevAnchors[k].direction, row.direction) > 0.0f ? prevMultipliers[k] : 0.0f;
        }
    }
    rowCount = k;
}
