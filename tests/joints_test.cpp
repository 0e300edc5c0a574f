// Joints against analytic answers: each case builds a small world of the
// standard model, runs it, and compares with the textbook figure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "physics/state_hash.h"
#include "physics/world.h"
#include "physics/world_state.h"
#include "tests/physics_lab.h"

namespace {

using namespace physics_lab;

// The complete elliptic integral of the first kind K(k), by the
// arithmetic-geometric mean: K = pi / (2 AGM(1, sqrt(1 - k^2))).
double ellipticK(double k) {
    double a = 1.0, b = std::sqrt(1.0 - k * k);
    for (int i = 0; i < 30; ++i) {
        const double m = 0.5 * (a + b);
        b = std::sqrt(a * b);
        a = m;
    }
    return M_PI / (2.0 * a);
}

float energy(const Lab& lab, uint32_t b, float mass, float inertia) {
    const Vec4 v = lab.world.bodies.velocity[b].linear, w = lab.world.bodies.velocity[b].angular;
    return mass * G * lab.at(b).y + 0.5f * mass * dot3(v, v) + 0.5f * inertia * dot3(w, w);
}

// A pendulum of length L released from amplitude a: its period is
// T = 4 sqrt(I / (m g L)) K(sin(a / 2)), 2.041 s for a point bob of L = 1 m
// at 30 degrees. On a ball joint at the pivot the ball of radius r turns with
// the rod, a physical pendulum of moment I = m L^2 + (2/5) m r^2 about the
// pivot (2.042 s for r = 5 cm); on a rod (a distance joint of min = max = L
// to the ball's centre) it does not turn, and I = m L^2.
struct PendulumCase {
    const char* name;
    bool ballJoint;
};

class Pendulum : public ::testing::TestWithParam<PendulumCase> {};

TEST_P(Pendulum, SwingsWithTheExactPeriodAndKeepsItsEnergy) {
    const PendulumCase c = GetParam();
    Lab lab(Lab::model(0.5f));
    const float length = 1.0f, radius = 0.05f, mass = 1.0f, amplitude = 30.0f * Pi / 180.0f;
    const Vec4 pivot = point(0, 2, 0);
    const uint32_t bob =
        lab.ball(radius, mass, pivot + Vec4{length * std::sin(amplitude), -length * std::cos(amplitude), 0, 0});
    if (c.ballJoint)
        lab.world.joints.addBall(lab.world.bodies, 0, bob, pivot);
    else
        lab.world.joints.addDistance(lab.world.bodies, 0, bob, pivot, lab.at(bob), length, length);
    const float inertia = 0.4f * mass * radius * radius;
    const double moment = mass * length * length + (c.ballJoint ? inertia : 0.0f);
    const double period = 4.0 * std::sqrt(moment / (mass * G * length)) * ellipticK(std::sin(0.5 * amplitude));

    // The times at which the bob crosses the vertical moving in +x,
    // interpolated within the step; the energy against the swing's, m g L
    // (1 - cos a).
    const float e0 = energy(lab, bob, mass, inertia), swing = mass * G * length * (1.0f - std::cos(amplitude));
    float worstEnergy = 0.0f;
    std::vector<double> crossings;
    float previous = lab.at(bob).x;
    for (int step = 1; step <= 2200; ++step) {
        lab.run(1);
        const float x = lab.at(bob).x;
        if (previous < 0.0f && x >= 0.0f) crossings.push_back((step - 1 + previous / (previous - x)) * Dt);
        previous = x;
        if (step <= 1000) worstEnergy = std::fmax(worstEnergy, std::fabs(energy(lab, bob, mass, inertia) - e0));
    }
    ASSERT_GE(crossings.size(), 11u);
    const double measured = (crossings[10] - crossings[0]) / 10.0;
    std::printf("%s: period %.4f s against %.4f s, energy within %.3f %% of the swing's\n", c.name, measured, period,
                100.0f * worstEnergy / swing);
    EXPECT_NEAR(measured, period, 0.005 * period) << "measured " << measured << " s, expected " << period << " s";
    EXPECT_LT(worstEnergy, 0.02f * swing) << "over 10 s, of the swing's " << swing << " J";
}

INSTANTIATE_TEST_SUITE_P(Joints, Pendulum,
                         ::testing::Values(PendulumCase{"BallJointAtThePivot", true},
                                           PendulumCase{"RodToTheCentre", false}),
                         [](const ::testing::TestParamInfo<PendulumCase>& info) { return info.param.name; });

// A chain of cubes of edge 0.1 m and 0.1 kg joined by ball joints at their
// shared face centres, the first one to a fixed point; optionally a heavier
// cube at the end. Its stretch is the joints' gaps over the links' length.
struct ChainCase {
    const char* name;
    int links;
    bool horizontal;   // released from horizontal; else hanging at rest
    float endMass;     // times a link's
    int steps;
    float maxStretch;  // the most, at any step
};

class Chain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(Chain, HoldsTogether) {
    const ChainCase c = GetParam();
    Lab lab(Lab::model(0.5f), 128);
    const float edge = 0.1f, mass = 0.1f;
    const Vec4 along = c.horizontal ? Vec4{1, 0, 0, 0} : Vec4{0, -1, 0, 0};
    const Vec4 pivot = point(0, 5, 0);
    std::vector<uint32_t> links;
    uint32_t previous = 0;
    for (int i = 0; i < c.links; ++i) {
        const float m = i + 1 == c.links ? mass * c.endMass : mass;
        const uint32_t link = lab.box(edge, m, pivot + along * (edge * (static_cast<float>(i) + 0.5f)));
        lab.world.joints.addBall(lab.world.bodies, previous, link, pivot + along * (edge * static_cast<float>(i)));
        links.push_back(link);
        previous = link;
    }
    const JointStore& joints = lab.world.joints;
    auto stretch = [&] {
        float gaps = 0.0f;
        for (uint32_t j = 0; j < joints.count; ++j)
            gaps += distance(worldAnchorA(lab.world.bodies, joints.joints[j]), worldAnchorB(lab.world.bodies, joints.joints[j]));
        return gaps / (edge * static_cast<float>(c.links));
    };
    float worst = 0.0f;
    for (int step = 0; step < c.steps; ++step) {
        lab.run(1);
        worst = std::fmax(worst, stretch());
    }
    std::printf("%s: peak stretch %.3f %%, at the end %.3f %%\n", c.name, 100.0f * worst, 100.0f * stretch());
    EXPECT_LT(worst, c.maxStretch);
}

INSTANTIATE_TEST_SUITE_P(Joints, Chain,
                         ::testing::Values(ChainCase{"ThirtyLinksHangingAtRest", 30, false, 1.0f, 500, 0.005f},
                                           ChainCase{"ThirtyLinksFromHorizontal", 30, true, 1.0f, 300, 0.03f},
                                           ChainCase{"TenLinksAndFiftyTimesTheMass", 10, true, 50.0f, 300, 0.05f}),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

// A 0.2 m cube on an arm 0.5 m long, hinged to the world about z and
// released horizontal between limits of -0.5 and 0.5 rad: it swings down to
// -0.5, passing it by at most its angular speed times a step when it
// arrives, and rests there within a degree.
TEST(Joints, AHingeHoldsItsLimits) {
    Lab lab(Lab::model(0.5f));
    const Vec4 pivot = point(0, 2, 0);
    const uint32_t arm = lab.box(0.2f, 1.0f, pivot + Vec4{0.5f, 0, 0, 0});
    const uint32_t j = lab.world.joints.addHinge(lab.world.bodies, 0, arm, pivot, Vec4{0, 0, 1, 0});
    Joint& hinge = lab.world.joints.joints[j];
    hinge.limited = true;
    hinge.lower = -0.5f;
    hinge.upper = 0.5f;
    float past = 0.0f, impact = 0.0f, previous = 0.0f;
    for (int step = 0; step < 300; ++step) {
        lab.run(1);
        const float angle = hingeAngle(lab.world.bodies, hinge);
        if (impact == 0.0f && angle <= hinge.lower + 1e-3f) impact = (previous - angle) / Dt;  // the speed it arrived at
        past = std::fmax(past, hinge.lower - angle);
        previous = angle;
    }
    ASSERT_GT(impact, 1.0f) << "reached the limit swinging";
    EXPECT_LE(past, impact * Dt) << "past the limit by more than a step at the speed of impact, " << impact << " rad/s";
    EXPECT_NEAR(hingeAngle(lab.world.bodies, hinge), hinge.lower, Pi / 180.0f) << "at rest";
    // The hinge's own rows: the arm stays in its plane, its anchor on the pivot.
    EXPECT_NEAR(lab.at(arm).z, 0.0f, 1e-4f);
    EXPECT_NEAR(distance(lab.at(arm), pivot), 0.5f, 1e-4f);
}

// A ball on a rope of length 1 m hung 0.5 m below its fixed end falls
// freely, y = y0 - g t^2 / 2, until the rope is taut, and then hangs at 1 m.
TEST(Joints, ARopeLetsABallFallUntilTautAndThenHoldsIt) {
    Lab lab(Lab::model(0.5f));
    const Vec4 top = point(0, 3, 0);
    const uint32_t ball = lab.ball(0.05f, 1.0f, top + Vec4{0, -0.5f, 0, 0});
    lab.world.joints.addDistance(lab.world.bodies, 0, ball, top, lab.at(ball), 0.0f, 1.0f);
    int step = 0;
    // Semi-implicit Euler's free fall after n steps: y0 - g dt^2 n (n + 1) / 2.
    for (; step < 100 && distance(lab.at(ball), top) < 0.99f; ++step) {
        lab.run(1);
        const float n = static_cast<float>(step + 1);
        if (distance(lab.at(ball), top) < 0.99f) {
            ASSERT_NEAR(lab.at(ball).y, 2.5f - G * Dt * Dt * n * (n + 1.0f) / 2.0f, 1e-4f) << "step " << step;
        }
    }
    EXPECT_NEAR(step * Dt, std::sqrt(2.0f * 0.5f / G), 2.0f * Dt) << "taut after free fall";
    lab.run(300);
    EXPECT_NEAR(distance(lab.at(ball), top), 1.0f, 0.01f) << "at rest";
    EXPECT_LT(length3(lab.velocity(ball)), 0.01f);
}

// Five balls hanging on rods 1 mm apart, restitution 1, the first struck
// at 3 m/s towards the others: the last leaves at the striker's speed and
// the others stay nearly still.
TEST(Joints, AHangingCradlePassesTheStrikersMomentumToTheLastBall) {
    Lab lab(Lab::model(0.0f, 1.0f));
    const float radius = 0.1f, gap = 0.001f, speed = 3.0f;
    std::vector<uint32_t> balls;
    for (int i = 0; i < 5; ++i) {
        const Vec4 at = point((2.0f * radius + gap) * static_cast<float>(i), 1.0f, 0);
        balls.push_back(lab.ball(radius, 1.0f, at, i == 0 ? Vec4{speed, 0, 0, 0} : Vec4::Zero));
        lab.world.joints.addDistance(lab.world.bodies, 0, balls.back(), at + Vec4{0, 1.0f, 0, 0}, at, 1.0f, 1.0f);
    }
    lab.run(10);  // the strike passes along within a few steps
    EXPECT_NEAR(lab.velocity(balls[4]).x, speed, 0.05f * speed);
    for (int i = 0; i < 4; ++i) EXPECT_LT(length3(lab.velocity(balls[i])), 0.1f * speed) << "ball " << i;
}

// Two cubes held as one by a fixed joint, thrown tumbling without gravity:
// their relative pose holds within 1 mm and 0.5 degrees, and their momentum
// and angular momentum about their centre of mass within 1 %.
TEST(Joints, AFixedPairThrownTumblingKeepsItsPoseAndMomenta) {
    PhysicsModel model = Lab::model(0.5f);
    model.gravity = Vec4::Zero;
    Lab lab(model);
    const Quat tilt = quatFromAxisAngle(normalize(Vec4{1, 2, 3, 0}), 0.7f);
    const Vec4 centre = point(0, 3, 0), offset = rotate(tilt, Vec4{0.25f, 0, 0, 0});
    const Vec4 v{1.0f, 2.0f, 0.5f, 0}, w{3.0f, -1.0f, 2.0f, 0};
    const uint32_t a = lab.box(0.5f, 1.0f, centre - offset, tilt, v - cross(w, offset));
    const uint32_t b = lab.box(0.5f, 3.0f, centre + offset, tilt, v + cross(w, offset));
    BodyStore& bodies = lab.world.bodies;
    bodies.velocity[a].angular = bodies.velocity[b].angular = w;
    lab.world.joints.addFixed(bodies, a, b, centre);

    const float masses[2] = {1.0f, 3.0f};
    const uint32_t pair[2] = {a, b};
    auto momenta = [&](Vec4& p, Vec4& l) {
        Vec4 c = Vec4::Zero;
        for (int i = 0; i < 2; ++i) c += withZeroW(bodies.position[pair[i]]) * (masses[i] / 4.0f);
        p = l = Vec4::Zero;
        for (int i = 0; i < 2; ++i) {
            const uint32_t k = pair[i];
            const BodyVelocity& u = bodies.velocity[k];
            p += u.linear * masses[i];
            l += inverse(bodies.worldInverseInertia[k]) * u.angular +
                 cross(withZeroW(bodies.position[k]) - c, u.linear * masses[i]);
        }
    };
    Vec4 p0, l0, p1, l1;
    momenta(p0, l0);
    const Vec4 relative0 = rotate(conjugate(bodies.orientation[a]), withZeroW(bodies.position[b] - bodies.position[a]));
    for (int step = 0; step < 200; ++step) {
        lab.run(1);
        const Vec4 relative = rotate(conjugate(bodies.orientation[a]), withZeroW(bodies.position[b] - bodies.position[a]));
        ASSERT_LT(distance(relative, relative0), 0.001f) << "step " << step;
        const Quat turn = quatMul(conjugate(bodies.orientation[a]), bodies.orientation[b]);
        ASSERT_LT(2.0f * std::acos(std::fmin(1.0f, std::fabs(turn.w))), 0.5f * Pi / 180.0f) << "step " << step;
    }
    momenta(p1, l1);
    EXPECT_LT(length3(p1 - p0), 0.01f * length3(p0));
    EXPECT_LT(length3(l1 - l0), 0.01f * length3(l0));
}

// A bridge of eight planks hinged end to end between two fixed points,
// hung in a shallow V, is a closed loop whose hinges repeat each other's
// axis rows: the solve must leave the dependent rows out (kept, they flung
// the planks at 9 m/s). A box 10 and 50 times a plank's mass dropped on it
// leaves it held together, slow, and holding the box up: the projection
// carries what presses on the planks with them. Revision 1 of the standard
// model, which did not, still lets the heavier box sink through.
struct LoadCase {
    const char* name;
    float mass;         // kg, against planks of 1 kg
    uint32_t revision;  // of the standard model
    bool holds;
};

class LoadedBridge : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadedBridge, HoldsTheLoadUpOrLetsItSink) {
    const LoadCase& c = GetParam();
    PhysicsModel model = Lab::model(0.5f);
    model.revision = c.revision;
    Lab lab(model);
    const float length = 0.3f, slope = 0.1f;
    const Vec4 down{std::cos(slope), -std::sin(slope), 0, 0}, up{std::cos(slope), std::sin(slope), 0, 0};
    Vec4 hinge = point(-4.0f * length * std::cos(slope), 1.0f, 0);
    uint32_t previous = 0;
    for (int i = 0; i < 8; ++i) {
        const bool left = i < 4;
        const Vec4 along = left ? down : up;
        const Quat tilt = quatFromAxisAngle(Vec4{0, 0, 1, 0}, left ? -slope : slope);
        const uint32_t plank = lab.cuboid(0.28f, 0.05f, 0.5f, 1.0f, hinge + along * (0.5f * length), tilt);
        lab.world.joints.addHinge(lab.world.bodies, previous, plank, hinge, Vec4{0, 0, 1, 0});
        hinge = hinge + along * length;
        previous = plank;
    }
    lab.world.joints.addHinge(lab.world.bodies, previous, 0, hinge, Vec4{0, 0, 1, 0});
    const uint32_t load = lab.box(0.2f, c.mass, point(0.1f, 1.3f, 0));
    float fastest = 0.0f;
    for (int step = 0; step < 300; ++step) {
        lab.run(1);
        for (uint32_t b = 1; b < load; ++b) fastest = std::fmax(fastest, length3(lab.velocity(b)));
    }
    const JointStore& joints = lab.world.joints;
    for (uint32_t j = 0; j < joints.count; ++j)
        EXPECT_LT(distance(worldAnchorA(lab.world.bodies, joints.joints[j]), worldAnchorB(lab.world.bodies, joints.joints[j])),
                  0.001f)
            << "joint " << j;
    EXPECT_LT(fastest, 5.0f) << "the planks";
    // Resting on the planks at the dip, 0.9 m up: its centre a half size
    // and a plank's half thickness above them.
    if (c.holds) {
        EXPECT_GT(lab.at(load).y, 0.95f) << "held up by the planks";
    } else {
        EXPECT_LT(lab.at(load).y, 0.0f) << "sunk through the planks";
    }
}

INSTANTIATE_TEST_SUITE_P(Joints, LoadedBridge,
                         ::testing::Values(LoadCase{"TenTimes", 10.0f, 2, true}, LoadCase{"FiftyTimes", 50.0f, 2, true},
                                           LoadCase{"FiftyTimesInRevisionOne", 50.0f, 1, false}),
                         [](const ::testing::TestParamInfo<LoadCase>& i) { return std::string(i.param.name); });

// Bodies a joint joins pass through each other unless it says collide.
TEST(Joints, JoinedBodiesCollideOnlyWhenTheJointSaysSo) {
    for (const bool collide : {false, true}) {
        PhysicsModel model = Lab::model(0.5f);
        model.gravity = Vec4::Zero;
        Lab lab(model);
        const uint32_t a = lab.box(0.5f, 1.0f, point(0, 1, 0));
        const uint32_t b = lab.box(0.5f, 1.0f, point(0.3f, 1, 0));
        const uint32_t j = lab.world.joints.addDistance(lab.world.bodies, a, b, lab.at(a), lab.at(b), 0.0f, 1.0f);
        lab.world.joints.joints[j].collide = collide;
        lab.run(1);
        EXPECT_EQ(lab.world.contactGenerator.contactCount != 0, collide) << (collide ? "collide" : "apart");
    }
}

}  // namespace

// The engine's state alone (physics/world_state.h), no session: a hinged
// arm swinging against its limit, a rope and a rod holding balls that roll
// and bounce on a floor, saved mid-swing and restored into a new world and
// into one set up for it already, go on to the same bits as the original;
// and saved again at once they are the same bytes.
TEST(WorldState, ARestoredWorldGoesOnToTheSameBits) {
    Lab lab(Lab::model(0.6f, 0.4f, 0.02f));
    lab.plane(point(0, 0, 0), Vec4{0, 1, 0, 0});
    const uint32_t arm = lab.cuboid(1.0f, 0.1f, 0.1f, 2.0f, point(0.5f, 2.0f, 0));
    const uint32_t j = lab.world.joints.addHinge(lab.world.bodies, 0, arm, point(0, 2.0f, 0), Vec4{0, 0, 1, 0});
    Joint& hinge = lab.world.joints.joints[j];
    hinge.limited = true;
    hinge.lower = -0.8f;
    hinge.upper = 0.8f;
    const uint32_t hanging = lab.ball(0.2f, 1.0f, point(1.0f, 1.0f, 0), Vec4{0, 0, 1.5f, 0});
    lab.world.joints.addDistance(lab.world.bodies, arm, hanging, point(1.0f, 2.0f, 0), lab.at(hanging), 0.0f, 1.0f);
    const uint32_t rod = lab.ball(0.15f, 0.5f, point(-1.0f, 0.4f, 0));
    lab.world.joints.addDistance(lab.world.bodies, 0, rod, point(-1.0f, 1.2f, 0), lab.at(rod), 0.8f, 0.8f);
    for (int i = 0; i < 6; ++i) lab.ball(0.1f, 0.3f, point(-0.5f + 0.25f * i, 0.3f + 0.2f * i, 0.1f), Vec4{1, 0, 0, 0});
    lab.box(0.3f, 1.0f, point(0.2f, 0.15f, 0.5f));
    lab.run(150);

    std::string saved;
    saveWorldState(lab.world, saved);
    const WorldStateLimits limits{1000, 10, 1000, 1000, 10000, 100000, 1000};
    World fresh;
    Lab other(Lab::model(0.6f, 0.4f, 0.02f));  // set up as the original: its arrays are reused
    other.ball(0.5f, 1.0f, point(0, 3, 0));
    other.run(5);
    const Vec4* arrays = other.world.bodies.position;
    for (World* w : {&fresh, &other.world}) {
        BinaryReader check(saved.data(), saved.size()), restore(saved.data(), saved.size());
        ASSERT_TRUE(readWorldState(check, limits, nullptr)) << check.error;
        ASSERT_TRUE(readWorldState(restore, limits, w)) << restore.error;
        EXPECT_EQ(restore.at, saved.size());
        std::string again;
        saveWorldState(*w, again);
        EXPECT_TRUE(again == saved);
    }
    EXPECT_EQ(other.world.bodies.position, arrays);
    lab.run(300);
    for (int s = 0; s < 300; ++s) {
        fresh.step();
        other.world.step();
    }
    EXPECT_EQ(stateHash(fresh.bodies), stateHash(lab.world.bodies));
    EXPECT_EQ(stateHash(other.world.bodies), stateHash(lab.world.bodies));
    EXPECT_GT(lab.world.constraintBuilder.rowCount, lab.world.joints.rowTotal());  // contacts too
}
