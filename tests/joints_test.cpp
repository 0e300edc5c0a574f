// Joints against analytic answers: each case builds a small world of the
// standard model, runs it, and compares with the textbook figure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "physics/world.h"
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

}  // namespace
