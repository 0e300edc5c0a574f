// Joints of the standard model: constraint rows between two bodies (or a
// body and the world body, index 0), solved with the contacts in the same
// sweeps and warm-started from the previous step.
//
//   ball      one point of both bodies held together: 3 rows
//   hinge     a ball joint and two rows keeping body B's axis on body A's:
//             5 rows, and one more for limits on the angle about the axis
//   fixed     a ball joint and three rows holding the relative orientation
//   distance  the anchors' distance between min and max (a rope: min 0),
//             one row per limit that is not 0, one equality row when
//             min = max (a rod); a spring beyond its limits instead when
//             it has a frequency
//
// Anchors and axes are given in world coordinates when a joint is added and
// kept in each body's frame. A joint's rows keep their places from step to
// step (joint rows come first, in joint order, a fixed count per joint), so
// each warm-starts from the same row of the step before.
//
// Drift: Gauss-Seidel sweeps converge slowly along a chain, the slower the
// longer it is and the heavier what hangs from it, so the joints' equality
// rows are not left to them alone (see physics/joint_projection.cpp): after
// the solve the velocities are moved so that the step lands on C = 0, and
// after the integration the positions, each by direct solves of
// (J M^-1 J^T) x = b over those rows (docs/physics.md gives the figures).
#pragma once

#include <cstdint>

#include <vector>

#include "math/vecmath.h"
#include "physics/solver.h"

struct BodyStore;

enum class JointType : uint8_t { Ball, Hinge, Fixed, Distance };

struct alignas(16) Joint {
    Vec4 anchorA;  // body A's frame (the world's for body 0)
    Vec4 anchorB;  // body B's frame
    Vec4 axisA;    // hinge: the axis in A's frame, and in B's
    Vec4 axisB;
    Vec4 referenceA;  // hinge: a unit vector normal to the axis, in A's and B's frames; angle 0 where they meet
    Vec4 referenceB;
    Quat relative;  // fixed: B's orientation relative to A's when added, conjugate(qA) qB
    JointType type = JointType::Ball;
    uint32_t bodyA = 0;
    uint32_t bodyB = 0;
    bool collide = false;  // whether the two bodies still collide with each other
    bool limited = false;  // hinge
    float lower = 0.0f, upper = 0.0f;              // hinge limits (rad), distance min and max (m)
    float frequency = 0.0f, dampingRatio = 0.0f;  // distance: a spring when frequency > 0 (Hz)

    static constexpr uint32_t MaxRows = 6;
    // The rows this joint makes every step, and of them the equality rows.
    uint32_t rowCount() const;
    uint32_t equalityRows() const;
};

// One row of a joint at the bodies' current poses, J v the rate of its
// value: an equality row holds its value C at 0; a limit row keeps its
// value, a gap g, from closing (J v >= -g / dt: a step closes at most it).
struct alignas(16) JointRow {
    JacobianRow jacobian;
    Vec4 point;
    Vec4 direction;
    float value;
    bool limit;
    uint32_t bodyA;
    uint32_t bodyB;
};

// The rows of joint j at the bodies' current poses into out (at most
// Joint::MaxRows); returns how many. A soft distance joint has none.
uint32_t jointRows(const BodyStore& bodies, const Joint& j, JointRow* out);

struct JointStore {
    Joint* joints = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    // The projections' scratch (prepare): per equality row the row, M^-1
    // J^T and the right-hand side, and the Cholesky factor L of J M^-1 J^T
    // by rows, an envelope: row i holds columns first[i] to i, from
    // offset[i] on. Two rows meet in J M^-1 J^T only where they share a
    // body, so first[i] is the first row that touches one of row i's
    // bodies, and L has no entries outside that envelope either. A chain
    // listed link after link makes a narrow band: factor and solve cost
    // O(rows) there.
    std::vector<JointRow> rowsAt;
    std::vector<uint32_t> builderRow;  // the equality row's place among the solver's rows
    std::vector<JacobianRow> weighted;
    std::vector<double> rhs;
    std::vector<uint32_t> first;
    std::vector<size_t> offset;
    std::vector<double> factor;
    std::vector<double> step;     // per row: a Newton step's x
    std::vector<double> impulse;  // per row: the velocity projection's sum of x
    std::vector<uint32_t> moved;  // the bodies the joints join (not the world body), then this step's loads
    std::vector<uint32_t> slotOfBody;  // per body: its place in moved, or UINT32_MAX
    size_t jointBodies = 0;            // the first of moved: the bodies the joints join
    size_t jointEntries = 0;           // the factor's entries for the joint rows
    std::vector<uint32_t> firstRowOfBody;  // per joint body: its first equality row
    std::vector<uint32_t> firstOfLoad;     // per load in moved: its first contact row (scratch)
    // The contacts of this step's velocity projection, rows m on: per
    // contact its normal row among the solver's rows and the normal rate
    // the projection holds it at.
    std::vector<uint32_t> contactRow;
    std::vector<float> contactRate;
    std::vector<Vec4> savedPosition;  // per moved body
    std::vector<Quat> savedOrientation;
    std::vector<Vec4> bodyMove;  // per moved body: a step's change, linear and angular
    std::vector<Vec4> bodyTurn;
    uint32_t projected = 0;  // the equality rows projected: the first ones within MaxFactorEntries
    bool prepared = false;   // the scratch fits the joints as they are
    std::vector<uint64_t> apart;  // (lower body << 32 | higher body) of joints that turn collisions off, sorted
    // The Newton steps of each projection stop at an error below
    // NewtonTolerance (m, or rad), after MaxVelocitySteps or
    // MaxPositionSteps, or at a step that does not make it smaller; a
    // position step turns no body by more than MaxTurn (rad), where its
    // linear model would fail. A 10-link chain holding 50 times a link's
    // mass, released from horizontal, stretched 13 % at its peak with 3
    // position steps, 3.5 % with 8 when the velocities were not also
    // corrected for the error at the step's start, and 0.0006 % with both.
    static constexpr int MaxVelocitySteps = 3;
    static constexpr int MaxPositionSteps = 8;
    static constexpr float NewtonTolerance = 1e-6f;
    static constexpr float MaxTurn = 0.1f;
    // The velocity projection's solves with the contacts it takes along,
    // each letting go of those it would pull on: past this many, none.
    static constexpr int MaxContactTries = 4;
    // The contact rows' share of the factor (2 MB): past it, the contacts
    // of the velocity projection after the first are left to the sweeps.
    static constexpr size_t MaxContactEntries = size_t{1} << 18;
    // The factor's budget (32 MB): rows past it, which only joints that
    // meet many others at one body could need, are left to the sweeps.
    static constexpr size_t MaxFactorEntries = size_t{1} << 22;

    JointStore() = default;
    JointStore(const JointStore&) = delete;
    JointStore& operator=(const JointStore&) = delete;
    ~JointStore() { release(); }

    void setup(uint32_t maxJoints);
    void release();

    // Each returns the joint's index, or UINT32_MAX when the store is full.
    // Anchors and axes in world coordinates, at the bodies' current poses;
    // limits, springs and collide are set on the joint after.
    uint32_t addBall(const BodyStore& bodies, uint32_t a, uint32_t b, const Vec4& anchor);
    uint32_t addHinge(const BodyStore& bodies, uint32_t a, uint32_t b, const Vec4& anchor, const Vec4& axis);
    uint32_t addFixed(const BodyStore& bodies, uint32_t a, uint32_t b, const Vec4& anchor);
    uint32_t addDistance(const BodyStore& bodies, uint32_t a, uint32_t b, const Vec4& anchorA, const Vec4& anchorB,
                         float minLength, float maxLength);

    // The rows of all joints together, this step.
    uint32_t rowTotal() const;
    // Sizes the projections' scratch for the joints as they are; a step
    // calls it when joints were added since (changing a joint's type,
    // limits or spring after its first step needs a call).
    void prepare();

    // Whether bodies a and b are joined by a joint that turns their
    // collisions off: a binary search of apart, the sorted pairs of such
    // joints that prepare indexes.
    bool keepApart(uint32_t a, uint32_t b) const;
    void indexApartPairs();
};

// After the solve: the velocities projected onto J v = 0 for every
// equality row, exactly (to rounding), and the projection's impulse added to
// the rows' multipliers, the next step's warm start.
void projectJointVelocities(JointStore& joints, BodyStore& bodies, ConstraintBuilder& rows, float dt);
// After the integration: one Newton step of the positions onto C = 0 for
// every equality row, at the new poses.
void projectJointPositions(JointStore& joints, BodyStore& bodies);

// The world-space anchors of joint j at the bodies' current poses.
Vec4 worldAnchorA(const BodyStore& bodies, const Joint& j);
Vec4 worldAnchorB(const BodyStore& bodies, const Joint& j);
// A hinge's angle about its axis, B relative to A, in (-pi, pi].
float hingeAngle(const BodyStore& bodies, const Joint& j);
