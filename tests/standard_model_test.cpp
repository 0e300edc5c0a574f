// The standard model against textbook mechanics: each case sets up a small
// world, runs it, and compares with the analytic answer. The tolerances say
// how good the integrator is: semi-implicit Euler at dt = 0.01 s, projected
// Gauss-Seidel with the scene's sweeps (docs/physics.md derives them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "physics/world.h"
#include "tests/physics_lab.h"

namespace {

using namespace physics_lab;

TEST(StandardModel, FreeFallIsTheSameForEveryMassAndTakesSqrtTwoHOverG) {
    Lab lab(Lab::model(0.5f));
    const uint32_t light = lab.box(0.2f, 1.0f, point(0, 10, 0));
    const uint32_t heavy = lab.box(0.2f, 100.0f, point(1, 10, 0));
    const uint32_t tiny = lab.ball(0.05f, 0.01f, point(2, 10, 0));
    int steps = 0;
    while (lab.at(light).y > 9.0f) {  // h = 1 m
        lab.run(1);
        ++steps;
        ASSERT_EQ(std::memcmp(&lab.at(light).y, &lab.at(heavy).y, sizeof(float)), 0) << steps;
        ASSERT_EQ(std::memcmp(&lab.at(light).y, &lab.at(tiny).y, sizeof(float)), 0) << steps;
    }
    EXPECT_NEAR(steps * Dt, std::sqrt(2.0f * 1.0f / G), Dt);
}

// A box resting on a slope of angle theta tilted about the axis (cos phi, 0,
// sin phi): phi = 0 tilts it about x, phi = 45 degrees makes its downhill
// direction lie at 45 degrees to the tangent axes of the contacts' fixed basis.
struct SlopeCase {
    float phiDegrees;
    float friction;
    float tanTheta;
};

class Slope : public ::testing::TestWithParam<SlopeCase> {};

TEST_P(Slope, HoldsBelowTheFrictionAngleAndSlidesAboveIt) {
    const SlopeCase c = GetParam();
    const float theta = std::atan(c.tanTheta), phi = c.phiDegrees * Pi / 180.0f;
    const Vec4 axis{std::cos(phi), 0.0f, std::sin(phi), 0.0f};
    const Quat tilt = quatFromAxisAngle(axis, theta);
    const Vec4 normal = rotate(tilt, Vec4{0, 1, 0, 0});
    Lab lab(Lab::model(c.friction));
    lab.plane(point(0, 0, 0), normal);
    const float size = 0.4f;
    const uint32_t box = lab.box(size, 2.0f, point(0, 0, 0) + normal * (0.5f * size), tilt);
    const Vec4 start = lab.at(box);

    const Vec4 down = normalize(Vec4{0, -1, 0, 0} - normal * dot3(Vec4{0, -1, 0, 0}, normal));
    lab.run(50);
    const float v0 = dot3(lab.velocity(box), down);
    lab.run(100);
    const float v1 = dot3(lab.velocity(box), down);
    const float slide = G * (std::sin(theta) - c.friction * std::cos(theta));
    if (c.tanTheta <= 0.8f * c.friction) {
        EXPECT_LT(distance(lab.at(box), start), 0.001f) << "in 1.5 s";
        lab.run(50);
        EXPECT_LT(distance(lab.at(box), start), 0.001f) << "in 2 s";
    } else {
        EXPECT_NEAR((v1 - v0) / 1.0f, slide, 0.02f * slide);
    }
}

INSTANTIATE_TEST_SUITE_P(StandardModel, Slope,
                         ::testing::Values(SlopeCase{0, 0.5f, 0.2f}, SlopeCase{0, 0.5f, 0.4f},
                                           SlopeCase{0, 0.5f, 0.625f}, SlopeCase{0, 0.5f, 1.0f},
                                           SlopeCase{0, 0.2f, 0.5f}, SlopeCase{45, 0.5f, 0.4f},
                                           SlopeCase{45, 0.5f, 0.625f}, SlopeCase{45, 0.3f, 1.2f},
                                           SlopeCase{30, 0.8f, 0.64f}, SlopeCase{30, 0.8f, 1.5f}));

TEST(StandardModel, ABoxPushedAcrossTheFloorStopsAfterVSquaredOverTwoMuG) {
    for (const float mu : {0.3f, 0.5f}) {
        for (const float v : {3.0f, 5.0f}) {
            Lab lab(Lab::model(mu));
            lab.plane(point(0, 0, 0), Vec4{0, 1, 0, 0});
            const uint32_t box = lab.box(0.5f, 3.0f, point(0, 0.25f, 0), Quat::Identity, Vec4{v, 0, 0, 0});
            lab.run(500);
            EXPECT_LT(std::fabs(lab.velocity(box).x), 1e-3f);
            const float expected = v * v / (2.0f * mu * G);
            EXPECT_NEAR(lab.at(box).x, expected, 0.03f * expected) << "mu " << mu << ", v " << v;
        }
    }
}

// The highest point of the ball's bottom after its first bounce.
float reboundHeight(float restitution, float height) {
    Lab lab(Lab::model(0.5f, restitution));
    lab.plane(point(0, 0, 0), Vec4{0, 1, 0, 0});
    const float r = 0.1f;
    const uint32_t ball = lab.ball(r, 1.0f, point(0, height + r, 0));
    bool bounced = false;
    float top = 0.0f;
    for (int s = 0; s < 400; ++s) {
        lab.run(1);
        const float vy = lab.velocity(ball).y;
        if (!bounced && vy > 0.0f) bounced = true;
        if (bounced) top = std::fmax(top, lab.at(ball).y - r);
        if (bounced && vy < 0.0f) break;
    }
    return top;
}

TEST(StandardModel, ABallRebondsToESquaredTimesItsHeight) {
    struct Case {
        float e;
        float tolerance;  // of e^2 h
    };
    for (const Case c : {Case{0.3f, 0.10f}, Case{0.5f, 0.05f}, Case{0.7f, 0.03f}, Case{0.9f, 0.03f}}) {
        for (int k = 0; k < 10; ++k) {
            const float h = 1.0f + 0.005f * static_cast<float>(k) + 0.0013f * static_cast<float>(k % 3);
            const float expected = c.e * c.e * h;
            EXPECT_NEAR(reboundHeight(c.e, h), expected, c.tolerance * expected) << "e " << c.e << ", h " << h;
        }
    }
    EXPECT_LT(reboundHeight(0.0f, 1.0f), 0.001f);
}

TEST(StandardModel, ABallRollsDownASlopeAtFiveSeventhsGSinTheta) {
    for (const float degrees : {10.0f, 20.0f, 30.0f}) {
        const float theta = degrees * Pi / 180.0f;
        const Quat tilt = quatFromAxisAngle(Vec4{0, 0, 1, 0}, theta);
        const Vec4 normal = rotate(tilt, Vec4{0, 1, 0, 0});
        Lab lab(Lab::model(1.0f));
        lab.plane(point(0, 0, 0), normal);
        const float r = 0.2f;
        const uint32_t ball = lab.ball(r, 1.0f, point(0, 0, 0) + normal * r);
        const Vec4 down = normalize(Vec4{0, -1, 0, 0} - normal * dot3(Vec4{0, -1, 0, 0}, normal));
        lab.run(20);
        const float v0 = dot3(lab.velocity(ball), down);
        lab.run(100);
        const float v1 = dot3(lab.velocity(ball), down);
        const float expected = 5.0f / 7.0f * G * std::sin(theta);
        EXPECT_NEAR(v1 - v0, expected, 0.03f * expected) << degrees << " degrees";
    }
}

TEST(StandardModel, RollingResistanceBringsABallToRest) {
    Lab lab(Lab::model(0.5f, 0.0f, 0.05f));
    lab.plane(point(0, 0, 0), Vec4{0, 1, 0, 0});
    const float r = 0.2f;
    const uint32_t ball = lab.ball(r, 1.0f, point(0, r, 0), Vec4{1, 0, 0, 0});
    lab.world.bodies.velocity[ball].angular = Vec4{0, 0, -1.0f / r, 0};  // rolling, not sliding
    // A torque c N r against the roll decelerates a solid ball at
    // (5/7) c g: from 1 m/s it stops after v^2 / (2 a).
    const float a = 5.0f / 7.0f * 0.05f * G;
    lab.run(400);
    EXPECT_LT(std::fabs(lab.velocity(ball).x), 1e-3f);
    EXPECT_NEAR(lab.at(ball).x, 1.0f / (2.0f * a), 0.05f / (2.0f * a));
}

TEST(StandardModel, ARowOfBallsPassesAStrikeToTheLast) {
    PhysicsModel model = Lab::model(0.0f, 1.0f, 0.0f);
    Lab lab(model);
    lab.plane(point(0, 0, 0), Vec4{0, 1, 0, 0});
    const float r = 0.1f;
    std::vector<uint32_t> balls;
    for (int i = 0; i < 5; ++i) balls.push_back(lab.ball(r, 1.0f, point(i * (2 * r + 0.001f), r, 0)));
    lab.world.bodies.velocity[balls[0]].linear = Vec4{3, 0, 0, 0};
    lab.run(100);
    EXPECT_NEAR(lab.velocity(balls.back()).x, 3.0f, 0.15f);
    for (size_t i = 0; i + 1 < balls.size(); ++i) EXPECT_LT(std::fabs(lab.velocity(balls[i]).x), 0.3f) << i;
}

// Fast balls against thin things: a step of 0.2 m at 20 m/s (a throw) or
// 0.8 m at 80 m/s (the attract tool's pull) is four or sixteen times a
// domino's thickness; speculative contacts stop the ball at the surface.
TEST(StandardModel, FastBallsDoNotPassThroughThinBodiesOrPlanes) {
    struct Case {
        const char* target;
        float speed;
    };
    for (const Case c : {Case{"domino", 20.0f}, Case{"domino", 80.0f}, Case{"static wall", 20.0f},
                         Case{"static wall", 80.0f}, Case{"plane", 20.0f}, Case{"plane", 80.0f}}) {
        Lab lab(Lab::model(0.5f));
        lab.plane(point(0, 0, 0), Vec4{0, 1, 0, 0});
        const std::string target = c.target;
        const float thickness = 0.05f, r = 0.1f;
        uint32_t body = 0;  // the world body for the plane
        if (target == "plane") {
            lab.plane(point(3, 0, 0), Vec4{-1, 0, 0, 0});
        } else {
            const Vec4 at = point(3 + 0.5f * thickness, 0.5f, 0);
            body = target == "domino" ? lab.world.bodies.addBody(0.5f, diagonal(0.05f, 0.05f, 0.05f), at,
                                                                                Quat::Identity, Vec4::Zero, Vec4::Zero)
                                                     : lab.world.bodies.addStaticBody(at, Quat::Identity);
            lab.world.colliders.addBox(thickness, 1.0f, 0.5f, body);
        }
        const uint32_t ball = lab.ball(r, 1.0f, point(0, 0.5f, 0), Vec4{c.speed, 0, 0, 0});
        // The ball's centre stays on the near side of the target's near face
        // (a domino is knocked away: in its own frame).
        for (int s = 0; s < 30; ++s) {
            lab.run(1);
            const Vec4 offset = lab.at(ball) - lab.at(body);
            const float side = body == 0 ? lab.at(ball).x - 3.0f
                                         : dot3(offset, lab.world.bodies.rotation[body].c0) + 0.5f * thickness;
            ASSERT_LT(side, 0.0f) << c.target << " at " << c.speed << " m/s, step " << s;
        }
    }
}

TEST(StandardModel, DampingDecaysVelocityByOneOverOnePlusCDt) {
    PhysicsModel model = Lab::model(0.5f);
    model.gravity = Vec4::Zero;
    model.damping = Damping{0.5f, 2.0f};
    Lab lab(model);
    const uint32_t box = lab.box(0.2f, 1.0f, point(0, 5, 0), Quat::Identity, Vec4{2, 0, 0, 0});
    lab.world.bodies.velocity[box].angular = Vec4{0, 3, 0, 0};
    lab.run(100);
    EXPECT_NEAR(lab.velocity(box).x, 2.0f * std::pow(1.0f / (1.0f + 0.5f * Dt), 100.0f), 1e-4f);
    EXPECT_NEAR(lab.world.bodies.velocity[box].angular.y, 3.0f * std::pow(1.0f / (1.0f + 2.0f * Dt), 100.0f), 1e-4f);
    // Close to the continuous e^(-c t) over a second.
    EXPECT_NEAR(lab.velocity(box).x, 2.0f * std::exp(-0.5f), 0.01f);
}

TEST(StandardModel, ATenBoxStackStands) {
    Lab lab(Lab::model(0.5f));
    lab.plane(point(0, 0, 0), Vec4{0, 1, 0, 0});
    std::vector<uint32_t> boxes;
    std::vector<Vec4> start;
    for (int i = 0; i < 10; ++i) {
        boxes.push_back(lab.box(0.5f, 1.0f, point(0, 0.25f + 0.5f * i, 0)));
        start.push_back(lab.at(boxes.back()));
    }
    lab.run(1000);
    for (size_t i = 0; i < boxes.size(); ++i) EXPECT_LT(distance(lab.at(boxes[i]), start[i]), 0.01f) << i;
}

TEST(StandardModel, ATwentyLayerPyramidStands) {
    Lab lab(Lab::model(0.5f), 64, 256);
    lab.plane(point(0, 0, 0), Vec4{0, 1, 0, 0});
    std::vector<uint32_t> boxes;
    std::vector<Vec4> start;
    for (int layer = 0; layer < 20; ++layer) {
        for (int i = 0; i < 20 - layer; ++i) {
            const float x = (static_cast<float>(i) - 0.5f * static_cast<float>(19 - layer)) * 0.52f;
            boxes.push_back(lab.box(0.5f, 1.0f, point(x, 0.25f + 0.5f * layer, 0)));
            start.push_back(lab.at(boxes.back()));
        }
    }
    // Standing for 5 s: no box lower by a centimetre or away by ten (at 64
    // sweeps the top boxes, lightly loaded, wander a few centimetres on the
    // boxes below them, as in the classic model). A pyramid that falls does
    // so within a second or two.
    lab.run(500);
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_GT(lab.at(boxes[i]).y, start[i].y - 0.01f) << i;
        EXPECT_LT(distance(lab.at(boxes[i]), start[i]), 0.1f) << i;
    }
}

}  // namespace
