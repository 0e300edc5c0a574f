// Contact solver: every contact becomes three constraint rows (one along the
// normal, two friction rows along a tangent basis), which a projected
// Gauss-Seidel solver treats as a box-bounded LCP on the row multipliers.
//
// A multiplier is a force, not an impulse: the solver changes velocities by
// dt * M^-1 J^T lambda. Each row's J.v is the relative velocity of body B
// with respect to body A along the row direction at the contact point.
#pragma once

#include <cstdint>

#include "math/vecmath.h"

struct BodyStore;
struct ContactGenerator;

// The row's Jacobian blocks of body A and body B; only x, y, z count.
struct alignas(16) JacobianRow {
    Vec4 linA;
    Vec4 angA;
    Vec4 linB;
    Vec4 angB;
};

struct BodyPair {
    uint32_t a;
    uint32_t b;
};

struct RowBounds {
    float lo;
    float hi;
};

// Where a row acts and along what; kept only to recognise the same row in the
// next step.
struct alignas(16) RowAnchor {
    Vec4 point;
    Vec4 direction;
};

// Two unit tangents t1, t2 (fourth lanes 1) that make a right-handed basis
// (n, t1, t2) with the contact normal n. t1 comes from the coordinate axis of
// the smallest component of n, by Gram-Schmidt against n.
void tangentBasis(const Vec4& normal, Vec4& t1, Vec4& t2);

struct ConstraintBuilder {
    BodyStore* bodies = nullptr;
    ContactGenerator* contactGenerator = nullptr;
    RowAnchor* anchors = nullptr;
    float* prevMultipliers = nullptr;
    BodyPair* prevBodyPairs = nullptr;
    RowAnchor* prevAnchors = nullptr;
    uint32_t prevRowCount = 0;
    JacobianRow* jacobians = nullptr;
    BodyPair* bodyPairs = nullptr;
    float* multipliers = nullptr;  // warm start when built, the solution after the solver ran
    float* biases = nullptr;
    RowBounds* bounds = nullptr;
    uint32_t rowCount = 0;

    // Friction rows are clamped to this force whatever the normal force is.
    static constexpr float FrictionBound = 10.0f;
    // Penetration is driven out at this many depths per second.
    static constexpr double DepthRate = 10.0;

    ConstraintBuilder() = default;
    ConstraintBuilder(const ConstraintBuilder&) = delete;
    ConstraintBuilder& operator=(const ConstraintBuilder&) = delete;
    ~ConstraintBuilder() { release(); }

    // maxRows is at least three times the contact capacity of the generator.
    void setup(BodyStore* bodies, ContactGenerator* contactGenerator, int32_t maxRows);
    void release();

    // Three consecutive rows (normal, first and second tangent) per contact,
    // in list order, each started from the matching row of the previous
    // build. A contact between two immovable bodies makes no rows.
    void build();

    // The previous step's multiplier of the first previous row with the same
    // body pair, a point within 0.01 and a direction not perpendicular to
    // direction; 0 when there is none.
    float findWarmStart(const BodyPair& pair, const Vec4& point, const Vec4& direction) const;
};

// A sweep routine: runs a fixed number of projected Gauss-Seidel sweeps over
// the rows. invMassJt holds M^-1 J^T per row, in the block order of the
// JacobianRow. multipliers go in as the warm start and come out solved.
using PgsKernel = void (*)(const JacobianRow* jacobians, const JacobianRow* invMassJt, const BodyPair* bodyPairs,
                           float* multipliers, const RowBounds* bounds, const float* rhs, uint32_t bodyCount,
                           uint32_t rowCount);

// Instantiated for 8, 16, 32, 64, 128, 256, 512, 768 and 1024 sweeps.
template <uint32_t Sweeps>
void pgsKernel(const JacobianRow* jacobians, const JacobianRow* invMassJt, const BodyPair* bodyPairs,
               float* multipliers, const RowBounds* bounds, const float* rhs, uint32_t bodyCount, uint32_t rowCount);

struct PgsSolver {
    BodyStore* bodies = nullptr;
    ConstraintBuilder* constraintBuilder = nullptr;
    PgsKernel kernel = nullptr;

    // Picks the sweep count from quality: 8 below 16, then the largest of
    // 16, 32, ..., 512, 768, 1024 that quality reaches.
    void setup(BodyStore* bodies, ConstraintBuilder* constraintBuilder, uint32_t quality);

    // Finds the multipliers of the built rows and sets every body's velocity
    // to v + dt * M^-1 (F + J^T lambda).
    void solve(float dt);
};
