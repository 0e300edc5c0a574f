// Where two runs part: the first tick whose bodies differ to the bit, and
// which bodies; runs of the same input agree throughout, a throw added to
// one shows in the tick that throws (the new ball among the bodies),
// different scenes differ from the start, a shorter run is said as such.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "physics/world.h"
#include "sandbox/divergence.h"
#include "sandbox/input.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "sandbox/tick.h"

namespace {

// A run: a built-in scene set running, length ticks, B pressed (a ball
// thrown) in frame throwAt if it is not negative.
struct RunPlan {
    int scene;  // 0-based
    long length;
    long throwAt;
};

struct PlannedRun {
    std::unique_ptr<Session> session{new Session};
    RunPlan plan;
    long done = 0;

    explicit PlannedRun(const RunPlan& p) : plan(p) {
        startBuiltInScene(*session, plan.scene);
        session->simulationRunning = true;
    }
    bool tick() {
        if (done == plan.length) return false;
        TickKeys in;
        if (done == plan.throwAt) in.keys[DIK_B] = KeyHeld;
        advanceTick(*session, in);
        ++done;
        return true;
    }
    LockstepRun run() { return {session.get(), [this] { return tick(); }}; }
};

struct Case {
    const char* name;
    RunPlan a, b;
    bool identical;
    uint64_t firstTick, lastTick;  // the tick found lies in [firstTick, lastTick]
    const char* text;              // the line's start
};

const Case Cases[] = {
    {"SameInput", {0, 200, -1}, {0, 200, -1}, true, 200, 200, "identical for 200 ticks"},
    // Frame 150's tick throws: after it (tick 151) the ball is there.
    {"ThrowAt150", {0, 200, -1}, {0, 200, 150}, false, 151, 152, "first difference after tick 15"},
    {"OtherScene", {0, 200, -1}, {1, 200, -1}, false, 0, 0, "different from the start: bodies 1, 2, 3"},
    {"Shorter", {0, 120, -1}, {0, 100, -1}, false, 100, 100, "identical for the 100 ticks of B; A runs on"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Divergences : public ::testing::TestWithParam<Case> {};

TEST_P(Divergences, FirstTickAndBodies) {
    const Case& c = GetParam();
    PlannedRun a(c.a), b(c.b);
    const Divergence d = findDivergence(a.run(), b.run());
    EXPECT_EQ(d.identical, c.identical);
    EXPECT_GE(d.tick, c.firstTick);
    EXPECT_LE(d.tick, c.lastTick);
    EXPECT_EQ(divergenceText(d).rfind(c.text, 0), 0u) << divergenceText(d);
    // The sessions stand at the differing state.
    if (!d.bodies.empty()) {
        EXPECT_EQ(d.bodies, differingBodies(a.session->world, b.session->world));
    }
    if (c.b.throwAt >= 0) {
        // The thrown ball is B's last body, one A does not have.
        ASSERT_EQ(d.bodiesB, d.bodiesA + 1);
        EXPECT_EQ(d.bodies.back(), d.bodiesB - 1);
    }
    if (std::string(c.name) == "Shorter") {
        EXPECT_TRUE(d.bodies.empty());
        EXPECT_EQ(d.ticksA, 101u);  // one tick past B's end, no further
        EXPECT_EQ(d.ticksB, 100u);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, Divergences, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// One bit of one body, in each lane the state hash reads (the padding lane
// included), and that body alone differs.
TEST(DifferingBodies, OneBitOfOneBody) {
    Session a, b;
    startBuiltInScene(a, 0);
    startBuiltInScene(b, 0);
    ASSERT_TRUE(sameBodies(a.world, b.world));
    ASSERT_TRUE(differingBodies(a.world, b.world).empty());
    BodyStore& s = b.world.bodies;
    float* lanes[] = {&s.position[2].y, &s.position[3].w, &s.orientation[1].w, &s.velocity[4].linear.x,
                      &s.velocity[2].angular.z};
    const uint32_t body[] = {2, 3, 1, 4, 2};
    for (int i = 0; i < 5; ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, lanes[i], 4);
        bits ^= 1;
        std::memcpy(lanes[i], &bits, 4);
        EXPECT_FALSE(sameBodies(a.world, b.world)) << i;
        EXPECT_EQ(differingBodies(a.world, b.world), std::vector<uint32_t>{body[i]}) << i;
        bits ^= 1;
        std::memcpy(lanes[i], &bits, 4);
    }
    EXPECT_TRUE(sameBodies(a.world, b.world));
}

TEST(DivergenceText, Lines) {
    Divergence d;
    d.identical = false;
    d.tick = 437;
    d.bodies = {3, 17};
    d.bodiesA = d.bodiesB = 120;
    EXPECT_EQ(divergenceText(d), "first difference after tick 437: bodies 3, 17 (of 120)");
    d.tick = 0;
    d.bodies.clear();
    for (uint32_t i = 1; i <= 14; ++i) d.bodies.push_back(i);
    d.bodiesB = 80;
    d.note = "scene files differ";
    EXPECT_EQ(divergenceText(d),
              "different from the start: bodies 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 4 more (of 120 and 80); "
              "scene files differ");
    Divergence shorter;
    shorter.identical = false;
    shorter.tick = shorter.ticksA = 300;
    shorter.ticksB = 500;
    EXPECT_EQ(divergenceText(shorter, "a.rec", "b.rec"),
              "identical for the 300 ticks of a.rec; b.rec runs on to tick 500");
}

}  // namespace
