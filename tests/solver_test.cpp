// Constraint rows, warm start and the projected Gauss-Seidel solver.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <csignal>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "physics/world.h"

namespace {

Mat3 diagonalMatrix(float x, float y, float z) { return Mat3{{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}}; }

const Mat3 ballInertia = diagonalMatrix(0.2f, 0.2f, 0.2f);
const Mat3 cubeInertia = diagonalMatrix(1.0f / 6.0f, 1.0f / 6.0f, 1.0f / 6.0f);
const Vec4 up{0, 1, 0, 0};


void expectNear(const Vec4& v, double x, double y, double z, double eps) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

double length(const Vec4& v) { return std::sqrt((double)v.x * v.x + (double)v.y * v.y + (double)v.z * v.z); }

// ---- Rows from a hand-made contact list -------------------------------------

// A body store, a contact list filled by hand (no colliders), the builder and
// the solver, wired as the World wires them.
struct Rows {
    BodyStore bodies;
    ContactGenerator generator;
    ConstraintBuilder builder;
    PgsSolver solver;

    Rows() {
        bodies.setup(3);
        generator.setup(nullptr, 8);
        builder.setup(&bodies, &generator, 24);
        solver.setup(&bodies, &builder, 1024, 3, 24);
    }

    uint32_t addBody(float mass, const Vec4& position, const Vec4& velocity = Vec4::Zero,
                     const Vec4& angularVelocity = Vec4::Zero) {
        return bodies.addBody(mass, ballInertia, position, Quat::Identity, velocity, angularVelocity);
    }

    void build(std::initializer_list<Contact> contacts) {
        generator.contactCount = 0;
        for (const Contact& c : contacts) generator.append(c.point, c.normal, c.depth, c.bodyA, c.bodyB);
        builder.build();
    }
};

TEST(TangentBasis, SmallestComponentAxisWithTieRules) {
    // e is the candidate axis the tangents start from; t1 = normalize(e - m (e.m)).
    const struct {
        Vec4 normal;
        Vec4 axis;
    } cases[] = {
        {{0, 1, 0, 0}, Vec4::UnitX},
        {{0, -1, 0, 0}, Vec4::UnitX},
        {{1, 0, 0, 0}, Vec4::UnitZ},
        {{0, 0, 1, 0}, Vec4::UnitY},
        {{0.57735026f, 0.57735026f, 0.57735026f, 0}, Vec4::UnitZ},  // all equal
        {{0.6f, 0.8f, 0.6f, 0}, Vec4::UnitX},                         // tie ax = az
        {{0.8f, 0.6f, 0, 0}, Vec4::UnitZ},
        {{0.1f, -0.3f, 0.9486833f, 0}, Vec4::UnitX},
        {{0, 0.6f, -0.8f, 0}, Vec4::UnitX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.normal.x << " " << c.normal.y << " " << c.normal.z);
        Vec4 t1, t2;
        tangentBasis(c.normal, t1, t2);
        EXPECT_EQ(t1.w, 1.0f);
        EXPECT_EQ(t2.w, 1.0f);
        const Vec4& e = c.axis;
        const double nl = length(c.normal);
        const double m[3] = {c.normal.x / nl, c.normal.y / nl, c.normal.z / nl};
        const double em = e.x * m[0] + e.y * m[1] + e.z * m[2];
        const double u[3] = {e.x - em * m[0], e.y - em * m[1], e.z - em * m[2]};
        const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        expectNear(t1, u[0] / ul, u[1] / ul, u[2] / ul, 1e-6);
        // (m, t1, t2) is right-handed and orthonormal.
        expectNear(t2, m[1] * t1.z - m[2] * t1.y, m[2] * t1.x - m[0] * t1.z, m[0] * t1.y - m[1] * t1.x, 1e-6);
        EXPECT_NEAR(length(t2), 1.0, 1e-6);
        EXPECT_NEAR(dot3(t1, c.normal), 0.0, 1e-6);
    }
    // The floor normal gives exactly x and -z.
    Vec4 t1, t2;
    tangentBasis(up, t1, t2);
    const Vec4 x{1, 0, 0, 1}, minusZ{0, 0, -1, 1};
    EXPECT_EQ(t1.x, x.x);
    EXPECT_EQ(t1.y, x.y);
    EXPECT_EQ(t1.z, x.z);
    EXPECT_EQ(t2.x, minusZ.x);
    EXPECT_EQ(t2.y, minusZ.y);
    EXPECT_EQ(t2.z, minusZ.z);
}

TEST(ConstraintBuilder, ThreeRowsPerContactAndTheWorldBodyHasOriginBlocks) {
    Rows rows;
    const uint32_t b1 = rows.addBody(1, Vec4{0, 1, 0, 1});
    const uint32_t b2 = rows.addBody(1, Vec4{1, 2, 0, 1});
    const Vec4 p{0.2f, 0.5f, 0.1f, 1};
    const Vec4 n = normalize(Vec4{0.3f, 1, -0.2f, 0});
    const float depth = 0.0123f;
    rows.build({{p, n, depth, 0, b1}, {p, n, depth, b1, b2}, {p, n, depth, b2, 0}});
    const ConstraintBuilder& cb = rows.builder;
    ASSERT_EQ(cb.rowCount, 9u);

    Vec4 t1, t2;
    tangentBasis(n, t1, t2);
    const Vec4 directions[3] = {n, t1, t2};
    for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t a = rows.generator.contacts[c].bodyA, b = rows.generator.contacts[c].bodyB;
        const Vec4 rA = p - rows.bodies.position[a], rB = p - rows.bodies.position[b];
        for (uint32_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << "contact " << c << " row " << k);
            const uint32_t i = 3 * c + k;
            const JacobianRow& j = cb.jacobians[i];
            const Vec4& d = directions[k];
            EXPECT_EQ(cb.bodyPairs[i].a, a);
            EXPECT_EQ(cb.bodyPairs[i].b, b);
            if (a == 0) {
                EXPECT_TRUE(sameBits(&j.linA, &Vec4::Origin, 16));
                EXPECT_TRUE(sameBits(&j.angA, &Vec4::Origin, 16));
            } else {
                const Vec4 ang = -cross(rA, d);
                expectNear(j.linA, -d.x, -d.y, -d.z, 0);
                expectNear(j.angA, ang.x, ang.y, ang.z, 0);
            }
            if (b == 0) {
                EXPECT_TRUE(sameBits(&j.linB, &Vec4::Origin, 16));
                EXPECT_TRUE(sameBits(&j.angB, &Vec4::Origin, 16));
            } else {
                const Vec4 ang = cross(rB, d);
                expectNear(j.linB, d.x, d.y, d.z, 0);
                expectNear(j.angB, ang.x, ang.y, ang.z, 0);
            }
            EXPECT_TRUE(sameBits(&cb.anchors[i].point, &p, 16));
            EXPECT_TRUE(sameBits(&cb.anchors[i].direction, &d, 16));
            EXPECT_EQ(cb.multipliers[i], 0.0f);  // nothing to warm-start from
            if (k == 0) {
                EXPECT_EQ(cb.bounds[i].lo, 0.0f);
                EXPECT_EQ(cb.bounds[i].hi, FLT_MAX);
                EXPECT_EQ(cb.biases[i], static_cast<float>(static_cast<double>(depth) * 10.0));
            } else {
                EXPECT_EQ(cb.bounds[i].lo, -10.0f);
                EXPECT_EQ(cb.bounds[i].hi, 10.0f);
                EXPECT_EQ(cb.biases[i], 0.0f);
            }
        }
    }
}

TEST(ConstraintBuilder, ContactsBetweenImmovableBodiesMakeNoRows) {
    Rows rows;
    const uint32_t b1 = rows.addBody(1, Vec4{0, 1, 0, 1});
    const uint32_t b2 = rows.addBody(1, Vec4{0, 2, 0, 1});
    const Vec4 p{0, 0.5f, 0, 1};
    rows.build({{p, up, 0.1f, 0, b1}, {p, up, 0.1f, 0, 0}, {p, up, 0.1f, b1, b2}});
    ASSERT_EQ(rows.builder.rowCount, 6u);
    EXPECT_EQ(rows.builder.bodyPairs[3].a, b1);
    EXPECT_EQ(rows.builder.bodyPairs[3].b, b2);
}

// ---- Warm start ---------------------------------------------------------------

TEST(WarmStart, SetupStartsEmpty) {
    Rows rows;
    const ConstraintBuilder& cb = rows.builder;
    EXPECT_EQ(cb.rowCount, 0u);
    EXPECT_EQ(cb.prevRowCount, 0u);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(cb.multipliers[i], 0.0f);
        EXPECT_EQ(cb.prevMultipliers[i], 0.0f);
        EXPECT_EQ(cb.bodyPairs[i].a | cb.bodyPairs[i].b | cb.prevBodyPairs[i].a | cb.prevBodyPairs[i].b, 0u);
    }
    rows.builder.release();
    rows.builder.release();  // safe to repeat
    EXPECT_EQ(rows.builder.multipliers, nullptr);
}

TEST(WarmStart, EachRowResumesFromTheRowOfTheSameDirectionNearby) {
    const Vec4 p{0.3f, 0.0f, -0.2f, 1};
    const Vec4 n = normalize(Vec4{0.2f, 1, 0.1f, 0});
    const struct {
        Vec4 offset;  // of the new contact point
        bool reused;
    } cases[] = {
        {{0, 0, 0, 0}, true},
        {{0.006f, 0, -0.006f, 0}, true},
        {{0, 0.0099f, 0, 0}, true},
        {{0.0101f, 0, 0, 0}, false},
        {{0, 0, 0.02f, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset.x << " " << c.offset.y << " " << c.offset.z);
        Rows rows;
        const uint32_t b = rows.addBody(1, Vec4{0, 0.5f, 0, 1});
        rows.build({{p, n, 0.01f, 0, b}});
        // As the solver leaves them; warm starts are taken unclamped.
        const float solved[3] = {7.5f, -3.25f, 12.0f};
        for (int i = 0; i < 3; ++i) rows.builder.multipliers[i] = solved[i];
        rows.build({{p + c.offset, n, 0.01f, 0, b}});
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rows.builder.multipliers[i], c.reused ? solved[i] : 0.0f) << i;
    }
}

TEST(WarmStart, OtherBodyPairsDoNotMatch) {
    Rows rows;
    const uint32_t b1 = rows.addBody(1, Vec4{0, 0.5f, 0, 1});
    const uint32_t b2 = rows.addBody(1, Vec4{0, 1.5f, 0, 1});
    const Vec4 p{0, 1, 0, 1};
    rows.build({{p, up, 0.01f, b1, b2}});
    for (int i = 0; i < 3; ++i) rows.builder.multipliers[i] = 5.0f;
    rows.build({{p, up, 0.01f, b2, b1}, {p, up, 0.01f, 0, b2}, {p, up, 0.01f, b1, b2}});
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rows.builder.multipliers[i], 0.0f) << i;
    for (int i = 6; i < 9; ++i) EXPECT_EQ(rows.builder.multipliers[i], 5.0f) << i;
}

TEST(WarmStart, FirstQualifyingPreviousRowWins) {
    Rows rows;
    const uint32_t b = rows.addBody(1, Vec4{0, 0.5f, 0, 1});
    const Vec4 p{0, 0, 0, 1};
    const Vec4 near{0.004f, 0, 0, 0}, far{0.5f, 0, 0, 0};
    rows.build({{p, up, 0.01f, 0, b}, {p + near, up, 0.01f, 0, b}, {p + far, up, 0.01f, 0, b}});
    for (int i = 0; i < 9; ++i) rows.builder.multipliers[i] = static_cast<float>(i + 1);
    // Both new contacts lie within 0.01 of the first two old ones: the first
    // old contact wins for both, row by row. The far one keeps its own.
    rows.build({{p + near, up, 0.01f, 0, b}, {p - near, up, 0.01f, 0, b}, {p + far, up, 0.01f, 0, b}});
    const float expected[9] = {1, 2, 3, 1, 2, 3, 7, 8, 9};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rows.builder.multipliers[i], expected[i]) << i;
}

// Rows are told apart by direction only: a row takes the first previous row
// at its point whose direction is not perpendicular to its own.
TEST(WarmStart, TiltedNormalTakesTheFirstRowNotPerpendicular) {
    Rows rows;
    const uint32_t b = rows.addBody(1, Vec4{0, 0.5f, 0, 1});
    const Vec4 p{0, 0, 0, 1};
    rows.build({{p, up, 0.01f, 0, b}});  // rows along y, x, -z
    for (int i = 0; i < 3; ++i) rows.builder.multipliers[i] = static_cast<float>(i + 1);
    // Tilted 45 degrees about z: rows along (1, 1, 0), z and (1, -1, 0) (normalised).
    rows.build({{p, normalize(Vec4{1, 1, 0, 0}), 0.01f, 0, b}});
    EXPECT_EQ(rows.builder.multipliers[0], 1.0f);  // y comes before x
    EXPECT_EQ(rows.builder.multipliers[1], 3.0f);  // only -z is not perpendicular to z
    EXPECT_EQ(rows.builder.multipliers[2], 1.0f);
}

TEST(WarmStart, EmptyListStillExchangesTheBuffers) {
    Rows rows;
    const uint32_t b = rows.addBody(1, Vec4{0, 0.5f, 0, 1});
    const Contact contact{Vec4{0, 0, 0, 1}, up, 0.01f, 0, b};
    rows.build({contact});
    float* solved = rows.builder.multipliers;
    BodyPair* pairs = rows.builder.bodyPairs;
    RowAnchor* anchors = rows.builder.anchors;
    for (int i = 0; i < 3; ++i) solved[i] = 4.0f;

    rows.build({});
    EXPECT_EQ(rows.builder.rowCount, 0u);
    EXPECT_EQ(rows.builder.prevRowCount, 3u);
    EXPECT_EQ(rows.builder.prevMultipliers, solved);  // exchanged, not copied
    EXPECT_EQ(rows.builder.prevBodyPairs, pairs);
    EXPECT_EQ(rows.builder.prevAnchors, anchors);

    rows.build({contact});  // the step after the empty one finds nothing
    EXPECT_EQ(rows.builder.prevRowCount, 0u);
    EXPECT_EQ(rows.builder.multipliers, solved);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows.builder.multipliers[i], 0.0f);
}

// ---- Solver on hand-made rows -------------------------------------------------------

TEST(PgsSolver, QualityChoosesTheSweepCount) {
    const struct {
        uint32_t quality;
        PgsKernel kernel;
    } cases[] = {
        {0, &pgsKernel<8>},        {15, &pgsKernel<8>},       {16, &pgsKernel<16>},     {31, &pgsKernel<16>},
        {32, &pgsKernel<32>},      {127, &pgsKernel<64>},     {128, &pgsKernel<128>},   {256, &pgsKernel<256>},
        {511, &pgsKernel<256>},    {512, &pgsKernel<512>},    {767, &pgsKernel<512>},   {768, &pgsKernel<768>},
        {1023, &pgsKernel<768>},   {1024, &pgsKernel<1024>},  {UINT32_MAX, &pgsKernel<1024>},
    };
    BodyStore bodies;
    ConstraintBuilder builder;
    for (const auto& c : cases) {
        PgsSolver solver;
        solver.setup(&bodies, &builder, c.quality, 0, 0);
        EXPECT_EQ(solver.settings.kernel, c.kernel) << c.quality;
        EXPECT_EQ(solver.bodies, &bodies);
        EXPECT_EQ(solver.constraintBuilder, &builder);
    }
}

TEST(PgsSolver, WithoutRowsOnlyTheExternalForcesAct) {
    Rows rows;
    BodyStore& s = rows.bodies;
    const uint32_t b = s.addBody(2, diagonalMatrix(2, 4, 8), Vec4{0, 3, 0, 1}, Quat::Identity, Vec4{1, 2, 3, 0},
                                 Vec4{-1, 0, 1, 0});
    s.force[b].linear = Vec4{3, -9.82f, 1, 1};
    s.force[b].angular = Vec4{1, 2, 4, 0};
    s.force[0].linear = Vec4{50, 50, 50, 1};  // the world body ignores forces
    const BodyVelocity world = s.velocity[0];
    rows.build({});
    rows.solver.solve(0.01f);
    const BodyVelocity& v = s.velocity[b];
    EXPECT_EQ(v.linear.x, 1.0f + (3.0f * 0.5f) * 0.01f);
    EXPECT_EQ(v.linear.y, 2.0f + (-9.82f * 0.5f) * 0.01f);
    EXPECT_EQ(v.linear.z, 3.0f + (1.0f * 0.5f) * 0.01f);
    EXPECT_FLOAT_EQ(v.angular.x, -1.0f + 0.5f * 0.01f);  // inverse inertia (0.5, 0.25, 0.125) times torque
    EXPECT_FLOAT_EQ(v.angular.y, 0.5f * 0.01f);
    EXPECT_FLOAT_EQ(v.angular.z, 1.0f + 0.5f * 0.01f);
    EXPECT_TRUE(sameBits(&s.velocity[0], &world, sizeof world));
}

// A ball of mass 2 on a plane of the world body: the normal row's angular
// block is zero and its linear block is orthogonal to the friction rows, so
// it is solved alone: lambda = rhs / diagonal, clamped at 0, whatever it
// started from. After the solve the ball separates at 10 * depth.
TEST(PgsSolver, SphereOnPlaneNormalRowIsRhsOverDiagonal) {
    const float dt = 0.01f, depth = 0.01f, inverseMass = 0.5f;
    const struct {
        float normalVelocity;
        float warmStart;
    } cases[] = {{-1, 0}, {-1, 100}, {-1, -50}, {0.05f, 3}, {5, 0}, {5, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.normalVelocity << " from " << c.warmStart);
        Rows rows;
        const uint32_t b = rows.addBody(2, Vec4{0, 0.5f - depth, 0, 1}, Vec4{0.3f, c.normalVelocity, -0.2f, 0},
                                        Vec4{0, 0, 1, 0});
        const BodyVelocity world = rows.bodies.velocity[0];
        rows.build({{Vec4{0, -depth, 0, 1}, up, depth, 0, b}});
        rows.builder.multipliers[0] = c.warmStart;
        rows.builder.multipliers[1] = 1.0f;
        rows.solver.solve(dt);

        const double bias = (double)depth * 10.0;
        const double rhs = bias / dt - ((double)c.normalVelocity / dt - 9.82 * inverseMass);
        const double expected = std::max(0.0, rhs / inverseMass);
        const float lambda = rows.builder.multipliers[0];
        EXPECT_GE(lambda, 0.0f);
        EXPECT_NEAR(lambda, expected, 1e-5 * std::max(1.0, expected));
        const float vy = rows.bodies.velocity[b].linear.y;
        if (expected > 0) {
            EXPECT_NEAR(vy, bias, 2e-5);
        } else {
            EXPECT_EQ(lambda, 0.0f);
            EXPECT_GT(vy, bias);
        }
        EXPECT_TRUE(sameBits(&rows.bodies.velocity[0], &world, sizeof world));
    }
}

TEST(PgsSolver, FrictionNeverExceedsItsBoundWhateverTheNormalForce) {
    Rows rows;
    // Deep and sliding fast: the normal force is large, friction saturates.
    const uint32_t b = rows.addBody(1, Vec4{0, 0.3f, 0, 1}, Vec4{20, -1, 20, 0});
    rows.build({{Vec4{0, -0.2f, 0, 1}, up, 0.2f, 0, b}});
    rows.builder.multipliers[2] = 50.0f;  // an out-of-bounds warm start is clamped by the first update
    rows.solver.solve(0.01f);
    const float* m = rows.builder.multipliers;
    EXPECT_GT(m[0], 100.0f);
    EXPECT_EQ(m[1], -10.0f);  // against the slide along the first tangent, x
    EXPECT_EQ(m[2], 10.0f);   // and along the second, -z
    EXPECT_NEAR(rows.bodies.velocity[b].linear.x, 20.0f - 10.0f * 0.01f, 1e-5);
    EXPECT_NEAR(rows.bodies.velocity[b].linear.z, 20.0f - 10.0f * 0.01f, 1e-5);
}

// The reordered sweeps leave the world body out, which is exact while the
// multipliers are numbers. A state that is not finite makes the solve run in
// the builder's order instead, where a multiplier that is not a number
// reaches the world body's velocity change and from there every later row
// against the world body, here the first body's rows in the next sweep.
TEST(PgsSolver, NotANumberSpreadsAsInTheBuilderOrder) {
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken);
        Rows rows;
        const uint32_t b1 = rows.addBody(1, Vec4{-2, 0.49f, 0, 1});
        const uint32_t b2 = rows.addBody(1, Vec4{2, 0.49f, 0, 1}, Vec4{0, broken ? NAN : -1.0f, 0, 0});
        rows.build({{Vec4{-2, -0.01f, 0, 1}, up, 0.01f, 0, b1}, {Vec4{2, -0.01f, 0, 1}, up, 0.01f, 0, b2}});
        rows.solver.solve(0.01f);
        EXPECT_EQ(rows.solver.stats.fellBack, broken);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(std::isnan(rows.builder.multipliers[i]), broken) << i;
    }
}

// The exit at the exact fixed point gives the bits of the full count from
// any warm start: zeros of both signs (a -0 multiplier that a sweep turns
// into +0 changes no velocity), the solution itself (the first sweep is
// quiet), and with an infinite inverse mass, where not a number spreads as
// in the full count. A ball rests on the floor and another on it, in both
// orders of the rows.
TEST(PgsSolver, StoppingAtTheFixedPointGivesTheBitsOfTheFullCount) {
    const struct {
        const char* name;
        float warmStart;  // every row's; NAN: the solution of a first solve
        bool infiniteInverseMass;
        bool stops;  // before the full count
    } cases[] = {
        {"+0", 0.0f, false, true},
        {"-0", -0.0f, false, true},
        {"solution", NAN, false, true},
        {"infinite inverse mass", 0.0f, true, false},
    };
    for (const auto& c : cases) {
        for (const bool builderOrder : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (builderOrder ? ", builder order" : ", reordered"));
            Rows rows;
            const uint32_t lower = rows.addBody(1, Vec4{0, 0.5f, 0, 1});
            const uint32_t upper = rows.addBody(1, Vec4{0, 1.5f, 0, 1});
            if (c.infiniteInverseMass) rows.bodies.inverseMass[lower] = INFINITY;
            rows.build({{Vec4{0, 0, 0, 1}, up, 0.0f, 0, lower}, {Vec4{0, 1, 0, 1}, up, 0.0f, lower, upper}});
            const uint32_t n = rows.builder.rowCount;
            auto solve = [&](bool stop, const std::vector<float>& warm) {
                std::copy(warm.begin(), warm.end(), rows.builder.multipliers);
                rows.solver.settings.stopAtFixedPoint = stop;
                rows.solver.formBodyTerms(0.01f);
                rows.solver.scheduleRows(0.01f, builderOrder);
                rows.solver.runKernel();
                rows.solver.storeSolution();
                return std::vector<float>(rows.builder.multipliers, rows.builder.multipliers + n);
            };
            std::vector<float> warm(n, c.warmStart);
            if (std::isnan(c.warmStart)) warm = solve(false, std::vector<float>(n, 0.0f));
            const std::vector<float> full = solve(false, warm);
            const std::vector<float> stopped = solve(true, warm);
            EXPECT_EQ(rows.solver.stats.sweepsRun < 1024, c.stops) << rows.solver.stats.sweepsRun;
            EXPECT_EQ(std::memcmp(full.data(), stopped.data(), n * sizeof(float)), 0);
        }
    }
}

// The vectorised row updates need two different bodies; a contact between
// two shapes of one body makes the solve run in the builder's order, where
// both halves of such a row add to the one body, one after the other.
TEST(PgsSolver, RowsOfOneBodyOnBothSidesRunInTheBuilderOrder) {
    Rows rows;
    const uint32_t b = rows.addBody(1, Vec4{0, 0.49f, 0, 1}, Vec4{0.5f, -1, 0, 0});
    rows.build({{Vec4{0, -0.01f, 0, 1}, up, 0.01f, 0, b}, {Vec4{0.3f, 0.2f, 0, 1}, up, 0.01f, b, b}});
    rows.solver.solve(0.01f);
    EXPECT_TRUE(rows.solver.stats.inOrder);
    EXPECT_FALSE(rows.solver.stats.fellBack);
    // The second contact's rows are J = (-d, -(rA x d), d, rA x d): J v = 0
    // for any v, so they neither help nor hinder the floor contact.
    EXPECT_NEAR(rows.bodies.velocity[b].linear.y, 0.1, 1e-4);
}

// ---- Behaviour in a World -----------------------------------------------------------

// A floor at y = 0 belonging to the world body.
void setupFloor(World& world, uint32_t quality = 1024) {
    world.setup(4, 1, 4, 4, 64, 192, quality);
    world.colliders.addPlane(Vec4{0, 0, 0, 1}, up, 0);
}

uint32_t addBall(World& world, const Vec4& position) {
    const uint32_t b = world.bodies.addBody(1, ballInertia, position, Quat::Identity, Vec4::Zero, Vec4::Zero);
    world.colliders.addSphere(0.5f, b);
    return b;
}

uint32_t addCube(World& world, const Vec4& position, const Quat& orientation = Quat::Identity) {
    const uint32_t b = world.bodies.addBody(1, cubeInertia, position, orientation, Vec4::Zero, Vec4::Zero);
    world.colliders.addBox(1, 1, 1, b);
    return b;
}

double speed(const World& world, uint32_t b) {
    return std::max(length(world.bodies.velocity[b].linear), length(world.bodies.velocity[b].angular));
}

// |y| of the body axis closest to vertical: 1 when a face lies flat.
double flatness(const World& world, uint32_t b) {
    const Mat3& r = world.bodies.rotation[b];
    return std::max({std::fabs(r.c0.y), std::fabs(r.c1.y), std::fabs(r.c2.y)});
}

// Watches a body for a number of steps: it must stay within the given
// distance of where it is now and at most the given speed.
void expectStaysAtRest(World& world, uint32_t b, int steps, double maxDrift, double maxSpeed) {
    const Vec4 start = world.bodies.position[b];
    double drift = 0, fastest = 0, tilt = 0;
    for (int i = 0; i < steps; ++i) {
        world.step();
        const Vec4 d = world.bodies.position[b] - start;
        drift = std::max(drift, length(d));
        fastest = std::max(fastest, speed(world, b));
        tilt = std::max(tilt, 1.0 - flatness(world, b));
    }
    EXPECT_LT(drift, maxDrift);
    EXPECT_LT(fastest, maxSpeed);
    EXPECT_LT(tilt, 1e-4);
}

TEST(Motion, FreeFallForOneStepScalesWithInverseMass) {
    World world;
    world.setup(2, 0, 0, 0, 0, 0, 1024);
    const uint32_t light = world.bodies.addBody(1, cubeInertia, Vec4{0, 5, 0, 1}, Quat::Identity, Vec4::Zero,
                                                Vec4::Zero);
    const uint32_t heavy = world.bodies.addBody(2, cubeInertia, Vec4{3, 5, 0, 1}, Quat::Identity, Vec4::Zero,
                                                Vec4::Zero);
    world.step();
    const float v1 = world.bodies.velocity[light].linear.y, v2 = world.bodies.velocity[heavy].linear.y;
    EXPECT_EQ(v1, -9.82f * 0.01f);
    EXPECT_EQ(v2, v1 * 0.5f);
    EXPECT_EQ(world.bodies.position[light].y, 5.0f + v1 * 0.01f);  // moved with the new velocity
    EXPECT_EQ(world.bodies.position[heavy].y, 5.0f + v2 * 0.01f);
    EXPECT_EQ(world.bodies.velocity[light].linear.x, 0.0f);
}

TEST(Motion, SpinWithoutContactsKeepsItsAngularVelocity) {
    World world;
    world.setup(1, 0, 0, 1, 10, 30, 1024);
    const Vec4 spin{1, -2, 3, 0};
    const uint32_t b = world.bodies.addBody(1, diagonalMatrix(0.1f, 0.3f, 0.7f), Vec4{0, 10, 0, 1},
                                            Quat::Identity, Vec4::Zero, spin);
    world.colliders.addBox(1, 2, 3, b);
    for (int i = 0; i < 200; ++i) world.step();
    const Vec4 w = world.bodies.velocity[b].angular;
    EXPECT_EQ(w.x, spin.x);
    EXPECT_EQ(w.y, spin.y);
    EXPECT_EQ(w.z, spin.z);
}

// Measured at rest (quality 1024): the ball sits 1.5e-7 deep and moves at
// 1.5e-6 (ten times its depth). A box hovers 1e-7 to 1e-4 deep with speeds
// near 1e-5, and now and then hops: the sweeps accumulate velocity changes in
// single precision, leaving a residual of about 1e-3 in the normal rows that
// nudges the box up until all four corners touch the floor exactly, when the
// strict overlap test drops them and it falls for one step (9.82 * 0.01).
TEST(Resting, DroppedBodiesComeToRestOnTheFloor) {
    const struct {
        const char* name;
        bool ball;
        Quat orientation;
        double maxSpeed;
    } cases[] = {
        {"ball", true, Quat::Identity, 1e-4},
        {"cube flat", false, Quat::Identity, 0.1},
        {"cube on an edge", false, quatFromAxisAngle(Vec4::UnitZ, 0.7f), 0.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        setupFloor(world);
        const Vec4 start{0, 2, 0, 1};
        const uint32_t b = c.ball ? addBall(world, start) : addCube(world, start, c.orientation);
        for (int i = 0; i < 300; ++i) world.step();
        EXPECT_NEAR(world.bodies.position[b].y, 0.5, 0.005);
        EXPECT_LT(speed(world, b), c.maxSpeed);
        expectStaysAtRest(world, b, 1000, 0.005, c.maxSpeed);
        EXPECT_NEAR(world.bodies.position[b].y, 0.5, 0.005);
    }
}

TEST(Resting, BoxOnAnInclineHeldByFriction) {
    const float angle = 20.0f * 3.14159265f / 180.0f;
    const Vec4 normal{-std::sin(angle), std::cos(angle), 0, 0};
    World world;
    world.setup(1, 1, 0, 1, 16, 48, 1024);
    world.colliders.addPlane(Vec4{0, 0, 0, 1}, normal, 0);
    const uint32_t b = addCube(world, normal * 0.5f + Vec4{0, 0, 0, 1}, quatFromAxisAngle(Vec4::UnitZ, angle));
    for (int i = 0; i < 100; ++i) world.step();
    const Vec4 settled = world.bodies.position[b];
    for (int i = 0; i < 300; ++i) world.step();
    EXPECT_LT(length(world.bodies.position[b] - settled), 0.005);
    EXPECT_NEAR(dot3(world.bodies.rotation[b].c1, normal), 1.0, 1e-4);
}

TEST(Resting, TwoCubesStacked) {
    World world;
    setupFloor(world);
    const uint32_t bottom = addCube(world, Vec4{0, 0.5f, 0, 1});
    const uint32_t top = addCube(world, Vec4{0.1f, 1.52f, 0, 1});
    for (int i = 0; i < 300; ++i) world.step();
    EXPECT_NEAR(world.bodies.position[top].y, 1.5, 0.01);
    EXPECT_NEAR(world.bodies.position[bottom].y, 0.5, 0.01);
    expectStaysAtRest(world, top, 500, 0.01, 0.2);
    EXPECT_NEAR(world.bodies.position[top].x, 0.1, 0.01);
    EXPECT_NEAR(world.bodies.position[top].y, 1.5, 0.01);
}

TEST(Resting, BallOnACube) {
    World world;
    setupFloor(world);
    const uint32_t cube = addCube(world, Vec4{0, 0.5f, 0, 1});
    const uint32_t ball = addBall(world, Vec4{0, 1.52f, 0, 1});
    for (int i = 0; i < 300; ++i) world.step();
    EXPECT_NEAR(world.bodies.position[ball].y, 1.5, 0.01);
    expectStaysAtRest(world, ball, 500, 0.01, 0.2);
    expectNear(world.bodies.position[ball], 0, 1.5, 0, 0.01);
    EXPECT_NEAR(world.bodies.position[cube].y, 0.5, 0.01);
}

// Contacts between two shapes of the world body (a fixed box sunk into the
// floor) make no rows: nothing divides by their zero diagonal, every
// multiplier stays finite and a ball still rests on the fixed box.
TEST(Resting, ShapesOfTheWorldBodyTouchingEachOtherAreHarmless) {
    World world;
    setupFloor(world);
    world.colliders.addBox(2, 2, 2, 0);  // centred on the world body's origin, half of it below the floor
    const uint32_t ball = addBall(world, Vec4{0, 1.6f, 0, 1});
    const BodyVelocity still = world.bodies.velocity[0];
    for (int i = 0; i < 300; ++i) {
        world.step();
        const ConstraintBuilder& cb = world.constraintBuilder;
        ASSERT_GE(world.contactGenerator.contactCount, 4u);
        ASSERT_EQ(cb.rowCount, 3 * (world.contactGenerator.contactCount - 4));
        for (uint32_t r = 0; r < cb.rowCount; ++r) ASSERT_TRUE(std::isfinite(cb.multipliers[r]));
        ASSERT_TRUE(sameBits(&world.bodies.velocity[0], &still, sizeof still));
    }
    EXPECT_NEAR(world.bodies.position[ball].y, 1.5, 0.005);
    EXPECT_LT(speed(world, ball), 1e-4);
}

// 4 corner contacts can hold back at most 4 * 10 along x; a push of 100 at
// the centre of mass leaves 60 to accelerate the tile, and the wide, thin
// tile does not tip over its front edge.
TEST(Motion, PushedTileSlidesWithoutTipping) {
    World world;
    setupFloor(world);
    const float w = 1.995f, h = 0.15f;
    const uint32_t b = world.bodies.addBody(1, diagonalMatrix((h * h + w * w) / 12, (w * w + w * w) / 12,
                                                              (w * w + h * h) / 12),
                                            Vec4{0, h / 2, 0, 1}, Quat::Identity, Vec4::Zero, Vec4::Zero);
    world.colliders.addBox(w, h, w, b);
    for (int i = 0; i < 50; ++i) world.step();
    const int pushSteps = 100;
    for (int i = 0; i < pushSteps; ++i) {
        world.bodies.force[b].linear += Vec4{100, 0, 0, 0};
        world.step();
        ASSERT_GT(world.bodies.rotation[b].c1.y, 0.999f) << i;
        ASSERT_NEAR(world.bodies.position[b].y, h / 2, 0.005) << i;
    }
    const Vec4 v = world.bodies.velocity[b].linear;
    EXPECT_NEAR(v.x, (100.0 - 40.0) * pushSteps * 0.01, 1.0);
    EXPECT_NEAR(v.z, 0.0, 1e-3);
}

void buildRestingPair(World& world, uint32_t& ball, uint32_t& cube) {
    setupFloor(world);
    ball = addBall(world, Vec4{-2, 0.499f, 0, 1});
    cube = addCube(world, Vec4{2, 0.499f, 0, 1});
}

// Runs the first half of a step: the rows are built and warm-started, not solved.
void buildRows(World& world) {
    world.colliders.update();
    world.contactGenerator.generate();
    world.constraintBuilder.build();
}

TEST(WarmStart, RestingRowsResumeAndANewSceneStartsFromZero) {
    World world;
    uint32_t ball, cube;
    buildRestingPair(world, ball, cube);
    for (int i = 0; i < 300; ++i) world.step();
    // Step on to a step after which the contact list keeps its length, so
    // that old and new rows line up by index.
    const ConstraintBuilder& cb = world.constraintBuilder;
    std::vector<float> last;
    for (int i = 0; i < 100; ++i) {
        last.assign(cb.multipliers, cb.multipliers + cb.rowCount);
        buildRows(world);
        if (cb.rowCount == last.size()) break;
        world.solver.solve(world.dt);
        world.bodies.integrate(world.dt);
    }
    ASSERT_EQ(cb.rowCount, last.size());
    ASSERT_EQ(cb.rowCount, 15u);  // the ball's one contact and the cube's four
    EXPECT_NEAR(last[0], 9.82, 1e-3);
    int friction = 0;
    for (uint32_t i = 0; i < cb.rowCount; ++i) {
        EXPECT_EQ(cb.multipliers[i], last[i]) << i;
        friction += i % 3 != 0 && last[i] != 0.0f;
    }
    EXPECT_GT(friction, 0);  // the cube's friction rows carry values too

    buildRestingPair(world, ball, cube);
    buildRows(world);
    EXPECT_EQ(cb.prevRowCount, 0u);
    ASSERT_EQ(cb.rowCount, 15u);
    for (uint32_t i = 0; i < cb.rowCount; ++i) EXPECT_EQ(cb.multipliers[i], 0.0f) << i;
}

void buildMixedScene(World& world) {
    setupFloor(world, 64);
    addCube(world, Vec4{0, 0.5f, 0, 1});
    addCube(world, Vec4{0.2f, 1.7f, 0.1f, 1}, quatFromAxisAngle(Vec4{1, 1, 0, 0}, 0.4f));
    addBall(world, Vec4{-0.3f, 3.0f, 0.2f, 1});
    const uint32_t b = addBall(world, Vec4{2, 0.6f, 0, 1});
    world.bodies.velocity[b] = {Vec4{-1, 0, 0.5f, 0}, Vec4{0, 3, 0, 0}};
}

// Stacks of three cubes, toppling over one another: the stacks are islands,
// joined when they touch.
void buildStacks(World& world, bool standard = false) {
    const int stacks = 12;
    PhysicsModel model;
    model.standard = standard;
    world.setup(3 * stacks, 1, 0, 3 * stacks, 24 * 3 * stacks, 5 * 24 * 3 * stacks, 256, model);
    world.colliders.addPlane(Vec4{0, 0, 0, 1}, up, 0);
    for (int k = 0; k < stacks; ++k) {
        const float x = 1.6f * static_cast<float>(k % 4), z = 1.6f * static_cast<float>(k / 4);
        for (int level = 0; level < 3; ++level) {
            const float lean = 0.07f * static_cast<float>(k % 3);
            addCube(world, Vec4{x + lean * static_cast<float>(level), 0.5f + 1.01f * static_cast<float>(level), z, 1},
                    quatFromAxisAngle(Vec4{0, 1, 0, 0}, 0.1f * static_cast<float>(k + level)));
        }
    }
}

// The islands' jobs run on two threads (where the machine has two cores)
// with the bits of one thread, step after step; also in a world set up again
// after it ran on two threads, whose worker carries on from the last build,
// and then under the standard model.
TEST(Motion, TwoThreadsGiveTheBitsOfOne) {
    World one, two;
    for (int run = 0; run < 3; ++run) {
        const bool standard = run == 2;  // friction bounds coupled to the normal rows
        SCOPED_TRACE(::testing::Message() << "run " << run << (standard ? ", standard model" : ", classic model"));
        buildStacks(one, standard);
        buildStacks(two, standard);
        one.solver.settings.threads = 1;
        uint32_t twoThreadSteps = 0, jobs = 0;
        for (int i = 0; i < 200; ++i) {
            one.step();
            two.step();
            EXPECT_FALSE(one.solver.stats.ranOnTwoThreads);
            twoThreadSteps += two.solver.stats.ranOnTwoThreads;
            jobs = std::max(jobs, two.solver.stats.jobCount);
            ASSERT_EQ(one.constraintBuilder.rowCount, two.constraintBuilder.rowCount) << "step " << i;
            ASSERT_TRUE(sameBits(one.constraintBuilder.multipliers, two.constraintBuilder.multipliers,
                                 one.constraintBuilder.rowCount * sizeof(float)))
                << "step " << i;
            ASSERT_TRUE(sameBits(one.bodies.velocity, two.bodies.velocity, one.bodies.count * sizeof(BodyVelocity)))
                << "step " << i;
        }
        EXPECT_GT(jobs, 1u);
        if (std::thread::hardware_concurrency() >= 2) {
            EXPECT_GT(twoThreadSteps, 0u);
        }
    }
}

// A scene built again and again (a held scene key builds one a frame) keeps
// the worker that the first solve started: one thread for the world's life,
// however many builds. A world held to one thread starts none.
TEST(PgsSolver, RebuiltScenesKeepTheOneWorker) {
    const uint32_t cores = std::thread::hardware_concurrency();
    World world, one;
    for (int build = 0; build < 100; ++build) {
        buildStacks(world);
        buildStacks(one);
        one.solver.settings.threads = 1;
        for (int i = 0; i < 2; ++i) {
            world.step();
            one.step();
        }
        ASSERT_EQ(world.solver.worker().started(), cores >= 2) << "build " << build;
    }
    EXPECT_EQ(world.solver.worker().starts(), cores >= 2 ? 1u : 0u);
    EXPECT_EQ(one.solver.worker().starts(), 0u);
    EXPECT_FALSE(one.solver.worker().started());
}

// The solver's worker leaves Ctrl+C and the like to the program's threads:
// another thread of this process blocks SIGINT and SIGTERM, and this one
// still takes them (the masks in /proc/self/task/*/status).
TEST(PgsSolver, TheWorkerTakesNoSignalsMeantForTheProgram) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: no worker";
    World world;
    buildStacks(world);
    world.step();  // the first solve starts the worker
    ASSERT_TRUE(world.solver.worker().started());
    const uint64_t wanted = (uint64_t{1} << (SIGINT - 1)) | (uint64_t{1} << (SIGTERM - 1));
    const std::string self = std::to_string(static_cast<long>(syscall(SYS_gettid)));
    int blocking = 0;
    DIR* tasks = opendir("/proc/self/task");
    ASSERT_NE(tasks, nullptr);
    while (const dirent* task = readdir(tasks)) {
        std::ifstream status(std::string("/proc/self/task/") + task->d_name + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) != 0) continue;
            const bool blocks = (std::stoull(line.substr(7), nullptr, 16) & wanted) == wanted;
            if (self == task->d_name) {
                EXPECT_FALSE(blocks) << "the test's own thread";
            } else {
                blocking += blocks;
            }
        }
    }
    closedir(tasks);
    EXPECT_GE(blocking, 1);
}

TEST(Motion, StepsAreExactlyReproducible) {
    World first, second;
    buildMixedScene(first);
    buildMixedScene(second);
    for (int i = 0; i < 300; ++i) {
        first.step();
        second.step();
    }
    const BodyStore& a = first.bodies;
    const BodyStore& b = second.bodies;
    ASSERT_EQ(a.count, b.count);
    EXPECT_TRUE(sameBits(a.position, b.position, a.count * sizeof(Vec4)));
    EXPECT_TRUE(sameBits(a.orientation, b.orientation, a.count * sizeof(Quat)));
    EXPECT_TRUE(sameBits(a.velocity, b.velocity, a.count * sizeof(BodyVelocity)));
    ASSERT_EQ(first.constraintBuilder.rowCount, second.constraintBuilder.rowCount);
    EXPECT_GT(first.constraintBuilder.rowCount, 0u);
    EXPECT_TRUE(sameBits(first.constraintBuilder.multipliers, second.constraintBuilder.multipliers,
                         first.constraintBuilder.rowCount * sizeof(float)));
}

}  // namespace
