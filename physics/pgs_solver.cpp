#include <memory>

#include "physics/body_store.h"
#include "physics/solver.h"

namespace {

// Per-body pair of linear and angular terms.
struct alignas(16) BodyTerms {
    Vec4 linear;
    Vec4 angular;
};

// The sum of the four block dot3 products, added in float in block order.
float rowDot(const JacobianRow& j, const JacobianRow& m) {
    return ((dot3(j.linA, m.linA) + dot3(j.angA, m.angA)) + dot3(j.linB, m.linB)) + dot3(j.angB, m.angB);
}

// terms[A] += (blocks 1, 2) * s, then terms[B] += (blocks 3, 4) * s.
void addScaled(BodyTerms* terms, const BodyPair& pair, const JacobianRow& blocks, float s) {
    terms[pair.a].linear += blocks.linA * s;
    terms[pair.a].angular += blocks.angA * s;
    terms[pair.b].linear += blocks.linB * s;
    terms[pair.b].angular += blocks.angB * s;
}

}  // namespace

// Each sweep sets row i to the value that would satisfy it alone, given the
// freshest multipliers of all other rows, then clamps it to its bounds:
//   lambda_i += (rhs_i - J_i . M^-1 J^T lambda) / (J_i M^-1 J_i^T).
// M^-1 J^T lambda is kept per body in velocityDelta, so a row update touches
// only its two bodies.
template <uint32_t Sweeps>
void pgsKernel(const JacobianRow* jacobians, const JacobianRow* invMassJt, const BodyPair* bodyPairs,
               float* multipliers, const RowBounds* bounds, const float* rhs, uint32_t bodyCount, uint32_t rowCount) {
    std::unique_ptr<BodyTerms[]> velocityDelta(new BodyTerms[bodyCount]);
    std::unique_ptr<float[]> diagonal(new float[rowCount]);
    for (uint32_t b = 0; b < bodyCount; ++b) velocityDelta[b] = BodyTerms{Vec4::Origin, Vec4::Origin};

    // The warm start is used as found, unclamped.
    for (uint32_t i = 0; i < rowCount; ++i) addScaled(velocityDelta.get(), bodyPairs[i], invMassJt[i], multipliers[i]);
    for (uint32_t i = 0; i < rowCount; ++i) diagonal[i] = rowDot(jacobians[i], invMassJt[i]);

    for (uint32_t sweep = 0; sweep < Sweeps; ++sweep) {
        for (uint32_t i = 0; i < rowCount; ++i) {
            const JacobianRow& j = jacobians[i];
            const BodyTerms& dA = velocityDelta[bodyPairs[i].a];
            const BodyTerms& dB = velocityDelta[bodyPairs[i].b];
            const double r = (((static_cast<double>(rhs[i]) - static_cast<double>(dot3(j.linA, dA.linear))) -
                               static_cast<double>(dot3(j.angA, dA.angular))) -
                              static_cast<double>(dot3(j.linB, dB.linear))) -
                             static_cast<double>(dot3(j.angB, dB.angular));
            const float q = static_cast<float>(r / static_cast<double>(diagonal[i]));
            float c = multipliers[i] + q;
            if (c < bounds[i].lo) c = bounds[i].lo;
            if (c > bounds[i].hi) c = bounds[i].hi;
            const float delta = c - multipliers[i];
            multipliers[i] = c;
            addScaled(velocityDelta.get(), bodyPairs[i], invMassJt[i], delta);
        }
    }
}

template void pgsKernel<8>(const JacobianRow*, const JacobianRow*, const BodyPair*, float*, const RowBounds*,
                           const float*, uint32_t, uint32_t);
template void pgsKernel<16>(const JacobianRow*, const JacobianRow*, const BodyPair*, float*, const RowBounds*,
                            const float*, uint32_t, uint32_t);
template void pgsKernel<32>(const JacobianRow*, const JacobianRow*, const BodyPair*, float*, const RowBounds*,
                            const float*, uint32_t, uint32_t);
template void pgsKernel<64>(const JacobianRow*, const JacobianRow*, const BodyPair*, float*, const RowBounds*,
                            const float*, uint32_t, uint32_t);
template void pgsKernel<128>(const JacobianRow*, const JacobianRow*, const BodyPair*, float*, const RowBounds*,
                             const float*, uint32_t, uint32_t);
template void pgsKernel<256>(const JacobianRow*, const JacobianRow*, const BodyPair*, float*, const RowBounds*,
                             const float*, uint32_t, uint32_t);
template void pgsKernel<512>(const JacobianRow*, const JacobianRow*, const BodyPair*, float*, const RowBounds*,
                             const float*, uint32_t, uint32_t);
template void pgsKernel<768>(const JacobianRow*, const JacobianRow*, const BodyPair*, float*, const RowBounds*,
                             const float*, uint32_t, uint32_t);
template void pgsKernel<1024>(const JacobianRow*, const JacobianRow*, const BodyPair*, float*, const RowBounds*,
                              const float*, uint32_t, uint32_t);

void PgsSolver::setup(BodyStore* bodyStore, ConstraintBuilder* builder, uint32_t quality) {
    bodies = bodyStore;
    constraintBuilder = builder;
    kernel = quality < 16     ? &pgsKernel<8>
             : quality < 32   ? &pgsKernel<16>
             : quality < 64   ? &pgsKernel<32>
             : quality < 128  ? &pgsKernel<64>
             : quality < 256  ? &pgsKernel<128>
             : quality < 512  ? &pgsKernel<256>
             : quality < 768  ? &pgsKernel<512>
             : quality < 1024 ? &pgsKernel<768>
                              : &pgsKernel<1024>;
}

// The rows ask for J v' = bias with v' = v + dt M^-1 (F + J^T lambda), that is
//   (J M^-1 J^T) lambda = bias / dt - J (v / dt + M^-1 F),
// whose right-hand side is formed here; the kernel finds lambda, and the
// velocities are then updated with the external and the constraint forces.
void PgsSolver::solve(float dt) {
    const BodyStore& store = *bodies;
    ConstraintBuilder& rows = *constraintBuilder;
    const uint32_t rowCount = rows.rowCount;
    const uint32_t bodyCount = store.count;
    const JacobianRow* jacobians = rows.jacobians;
    const BodyPair* pairs = rows.bodyPairs;

    std::unique_ptr<JacobianRow[]> invMassJt(new JacobianRow[rowCount]);
    std::unique_ptr<float[]> rhs(new float[rowCount]);
    std::unique_ptr<BodyTerms[]> bodyTerms(new BodyTerms[bodyCount]);

    for (uint32_t i = 0; i < rowCount; ++i) {
        const uint32_t a = pairs[i].a, b = pairs[i].b;
        const JacobianRow& j = jacobians[i];
        invMassJt[i] = JacobianRow{j.linA * store.inverseMass[a], store.worldInverseInertia[a] * j.angA,
                                   j.linB * store.inverseMass[b], store.worldInverseInertia[b] * j.angB};
    }

    for (uint32_t b = 0; b < bodyCount; ++b) {
        const BodyVelocity& v = store.velocity[b];
        const BodyForce& f = store.force[b];
        bodyTerms[b].linear = v.linear / dt + f.linear * store.inverseMass[b];
        bodyTerms[b].angular = v.angular / dt + store.worldInverseInertia[b] * f.angular;
    }

    for (uint32_t i = 0; i < rowCount; ++i) {
        const JacobianRow& j = jacobians[i];
        const BodyTerms& tA = bodyTerms[pairs[i].a];
        const BodyTerms& tB = bodyTerms[pairs[i].b];
        const double r = ((((static_cast<double>(rows.biases[i]) / static_cast<double>(dt)) -
                            static_cast<double>(dot3(j.linA, tA.linear))) -
                           static_cast<double>(dot3(j.angA, tA.angular))) -
                          static_cast<double>(dot3(j.linB, tB.linear))) -
                         static_cast<double>(dot3(j.angB, tB.angular));
        rhs[i] = static_cast<float>(r);
    }

    kernel(jacobians, invMassJt.get(), pairs, rows.multipliers, rows.bounds, rhs.get(), bodyCount, rowCount);

    // J^T lambda: the constraint force and torque on every body.
    for (uint32_t b = 0; b < bodyCount; ++b) bodyTerms[b] = BodyTerms{Vec4::Origin, Vec4::Origin};
    for (uint32_t i = 0; i < rowCount; ++i) addScaled(bodyTerms.get(), pairs[i], jacobians[i], rows.multipliers[i]);

    for (uint32_t b = 0; b < bodyCount; ++b) {
        BodyVelocity& v = store.velocity[b];
        const BodyForce& f = store.force[b];
        v.linear += ((bodyTerms[b].linear + f.linear) * store.inverseMass[b]) * dt;
        v.angular += (store.worldInverseInertia[b] * (bodyTerms[b].angular + f.angular)) * dt;
    }
}
