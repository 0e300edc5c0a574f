// The rewind timeline: a session sought to any tick it holds, or stepped
// back tick by tick, is the state a straight run had at that tick, to the
// bit (the whole snapshot's bytes); the budget holds across a long run,
// thinning the past to coarser steps; what is not held is refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "physics/state_hash.h"
#include "sandbox/input.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "sandbox/snapshot.h"
#include "sandbox/tick.h"
#include "sandbox/timeline.h"

namespace {

// Tool input: balls and cubes thrown, a grab carried with the mouse and the
// wheel, a blast, attract; settings changed (one of them bad, dropped with
// a note), slow motion; at 420 another scene built by its key (a tick that
// builds a scene: a pinned keyframe after it), run from 430.
TickKeys toolInput(long t) {
    TickKeys in;
    auto during = [&](long a, long b) { return t >= a && t <= b; };
    if (during(20, 22) || during(140, 141)) in.keys[DIK_B] = KeyHeld;
    if (during(60, 61) || during(445, 446)) in.keys[DIK_V] = KeyHeld;
    if (during(90, 190)) in.keys[DIK_E] = KeyHeld;
    if (during(95, 170)) {
        in.mouse.lX = 3;
        in.mouse.lY = -2;
    }
    if (during(120, 124)) in.mouse.lZ = 1;
    if (during(210, 212) || during(460, 461)) in.keys[DIK_SPACE] = KeyHeld;
    if (during(300, 320)) in.mouse.rgbButtons[0] = KeyHeld;
    if (t == 420) in.keys[DIK_2] = KeyHeld;
    if (t == 430) in.keys[DIK_R] = KeyHeld;
    return in;
}

void queueEvents(Session& s, long t) {
    if (t == 50) s.events.push_back({"quality", "300"});
    if (t == 50) s.events.push_back({"physics.nonsense", "1"});
    if (t == 150) s.events.push_back({"timeScale", "0.5"});
    if (t == 260) s.events.push_back({"quality", "64"});
    if (t == 440) s.events.push_back({"quality", "200"});
}

constexpr long Ticks = 500;

struct StraightRun {
    std::vector<std::string> states;  // the snapshot at every tick 0 .. Ticks
    std::vector<uint64_t> hashes;
};

void startScene(Session& s) {
    startBuiltInScene(s, 0);
    s.simulationRunning = true;
}

const StraightRun& straightRun() {
    static StraightRun run = [] {
        StraightRun r;
        std::unique_ptr<Session> s(new Session);
        startScene(*s);
        for (long t = 0; t <= Ticks; ++t) {
            r.states.emplace_back();
            saveSnapshot(*s, r.states.back());
            r.hashes.push_back(stateHash(s->world.bodies));
            if (t == Ticks) break;
            queueEvents(*s, t);
            advanceTick(*s, toolInput(t));
        }
        return r;
    }();
    return run;
}

void runThrough(Timeline& timeline, Session& s, long ticks) {
    startScene(s);
    for (long t = 0; t < ticks; ++t) {
        queueEvents(s, t);
        timeline.advance(s, toolInput(t));
        ASSERT_LE(timeline.memoryUsed(), timeline.budget) << "tick " << t;
    }
}

// Where the first byte differs, for the message.
size_t firstDifference(const std::string& a, const std::string& b) {
    size_t d = 0;
    while (d < a.size() && d < b.size() && a[d] == b[d]) ++d;
    return d;
}

void expectStraight(const Session& s, uint64_t tick, const char* how) {
    const StraightRun& run = straightRun();
    ASSERT_EQ(s.ticks, tick) << how;
    std::string state;
    saveSnapshot(s, state);
    EXPECT_EQ(stateHash(s.world.bodies), run.hashes[tick]) << how << " to tick " << tick;
    EXPECT_TRUE(state == run.states[tick]) << how << " to tick " << tick << ": other bytes from byte "
                                           << firstDifference(state, run.states[tick]) << " of " << state.size();
}

TEST(Timeline, RecordingChangesNothing) {
    Timeline timeline;
    std::unique_ptr<Session> s(new Session);
    runThrough(timeline, *s, Ticks);
    expectStraight(*s, Ticks, "recorded");
    EXPECT_EQ(timeline.oldestTick(), 0u);
    EXPECT_EQ(timeline.newestTick(), static_cast<uint64_t>(Ticks));
    // Every 100 ticks, and pinned after the scene built at 420.
    std::vector<uint64_t> ticks;
    for (const Keyframe& k : timeline.keyframes) ticks.push_back(k.tick);
    EXPECT_EQ(ticks, (std::vector<uint64_t>{0, 100, 200, 300, 400, 421, 500}));
}

TEST(Timeline, SeekGivesTheStraightRunsState) {
    Timeline timeline;
    std::unique_ptr<Session> s(new Session);
    runThrough(timeline, *s, Ticks);
    // Keyframes, either side of them, inside the grab, after the settings,
    // across the scene built at 420, forward and back, the present.
    const uint64_t cases[] = {0, 1, 99, 100, 101, 51, 123, 155, 211, 262, 399, 420, 421, 422, 447, 499, 500, 0, 250};
    std::string why;
    for (uint64_t tick : cases) {
        ASSERT_TRUE(timeline.seek(*s, tick, why)) << tick << ": " << why;
        expectStraight(*s, tick, "seek");
    }
    // The log beyond the tick stays: forward along it to the straight run.
    ASSERT_TRUE(timeline.seek(*s, 415, why)) << why;
    for (uint64_t t = 416; t <= 425; ++t) {
        ASSERT_TRUE(timeline.stepForward(*s, why)) << why;
        expectStraight(*s, t, "step forward");
    }
    EXPECT_EQ(timeline.newestTick(), static_cast<uint64_t>(Ticks));
    EXPECT_FALSE(timeline.seek(*s, Ticks + 1, why));
    EXPECT_NE(why.find("after the last run"), std::string::npos) << why;
    // A new tick from the past takes over: the old future is a branch.
    ASSERT_TRUE(timeline.seek(*s, 250, why)) << why;
    timeline.advance(*s, TickKeys{});
    EXPECT_EQ(timeline.newestTick(), 251u);
    EXPECT_EQ(timeline.keyframes.back().tick, 200u);
    ASSERT_EQ(timeline.branches.size(), 1u);
    EXPECT_EQ(timeline.branches[0].from, 250u);
    EXPECT_EQ(timeline.branches[0].newestTick(), static_cast<uint64_t>(Ticks));
    ASSERT_TRUE(timeline.seek(*s, 249, why)) << why;
    expectStraight(*s, 249, "seek after a new future");
}

TEST(Timeline, StepsBackTickByTick) {
    Timeline timeline;
    std::unique_ptr<Session> s(new Session);
    runThrough(timeline, *s, Ticks);
    std::string why;
    for (uint64_t t = Ticks; t-- > 180;) {
        ASSERT_TRUE(timeline.stepBack(*s, why)) << why;
        expectStraight(*s, t, "step back");
        // One forward pass from the keyframe at or before t: its states
        // held, so that the ticks back to it run nothing.
        const uint64_t keyframe = t >= 421 ? 421 : t / 100 * 100;
        EXPECT_EQ(timeline.cacheFrom, keyframe) << t;
        EXPECT_LT(t, timeline.cacheFrom + timeline.cache.size()) << t;
        EXPECT_LE(timeline.memoryUsed(), timeline.budget);
    }
    // Budgets with room for a few states beside the keyframes and the log,
    // and for none: the states nearest the tick are kept, the budget holds
    // on every step (those that land on a keyframe too), and each is still
    // the straight run's.
    for (size_t halfStates : {6, 1}) {
        Timeline small;
        std::unique_ptr<Session> t(new Session);
        runThrough(small, *t, Ticks);
        small.budget = small.memoryUsed() + halfStates * timeline.cache.back().size() / 2;
        for (uint64_t tick = Ticks; tick-- > 395;) {
            ASSERT_TRUE(small.stepBack(*t, why)) << why;
            ASSERT_LE(small.memoryUsed(), small.budget) << tick;
            expectStraight(*t, tick, "step back in a small budget");
        }
    }
}

// A budget of a few keyframes and a keyframe every 10 ticks over 3,000
// ticks of the same scene: never exceeded; the older keyframes thinned, so
// that the spacing grows with the age and the start stays reachable, to the
// bit; then, with a budget too small for the whole log, the oldest goes and
// a seek before it is refused.
TEST(Timeline, BudgetThinsThePast) {
    std::string first;
    {
        std::unique_ptr<Session> s(new Session);
        startScene(*s);
        saveSnapshot(*s, first);
    }
    Timeline timeline;
    timeline.keyframeTicks = 5;
    timeline.budget = 150 * 1000;  // the log (about 100 bytes a tick) and some 12 keyframes at the end
    std::unique_ptr<Session> s(new Session);
    runThrough(timeline, *s, Ticks);
    EXPECT_EQ(timeline.oldestTick(), 0u) << "the far past stays";
    EXPECT_LT(timeline.keyframeCount(), 20u);
    const std::deque<Keyframe>& k = timeline.keyframes;
    const uint64_t oldGap = k[1].tick - k[0].tick, newGap = k[k.size() - 1].tick - k[k.size() - 2].tick;
    EXPECT_GE(oldGap, 4 * newGap) << "spacing grows going back";
    std::string why;
    for (uint64_t tick : {uint64_t(0), uint64_t(7), uint64_t(133), uint64_t(498)}) {
        ASSERT_TRUE(timeline.seek(*s, tick, why)) << why;
        expectStraight(*s, tick, "seek in the thinned past");
    }

    // The log alone past the budget: the oldest keyframe and its log go.
    Timeline small;
    small.keyframeTicks = 10;
    small.budget = 3 * first.size() + 20 * 1000;
    std::unique_ptr<Session> t(new Session);
    runThrough(small, *t, Ticks);
    EXPECT_GT(small.oldestTick(), 0u);
    EXPECT_FALSE(small.seek(*t, 0, why));
    EXPECT_NE(why.find("before the oldest held"), std::string::npos) << why;
    const uint64_t oldest = small.oldestTick();
    ASSERT_TRUE(small.seek(*t, oldest, why)) << why;
    expectStraight(*t, oldest, "seek to the oldest held");
    ASSERT_TRUE(small.seek(*t, Ticks - 3, why)) << why;
    expectStraight(*t, Ticks - 3, "seek in a small budget");
}

// A keyframe larger than the whole budget is not kept, and without it the
// log could not be run: the timeline holds nothing and says why, and
// starts again at the first keyframe that fits.
TEST(Timeline, AKeyframeLargerThanTheBudget) {
    std::string first;
    {
        std::unique_ptr<Session> s(new Session);
        startScene(*s);
        saveSnapshot(*s, first);
    }
    Timeline timeline;
    timeline.budget = first.size() / 2;
    std::unique_ptr<Session> s(new Session);
    runThrough(timeline, *s, 150);
    EXPECT_TRUE(timeline.empty());
    EXPECT_EQ(timeline.memoryUsed(), 0u);
    std::string why;
    EXPECT_FALSE(timeline.seek(*s, 120, why));
    EXPECT_NE(why.find("larger than the budget"), std::string::npos) << why;
    EXPECT_FALSE(timeline.stepBack(*s, why));

    timeline.budget = 4 * first.size();
    for (long t = 150; t < 260; ++t) {
        queueEvents(*s, t);
        timeline.advance(*s, toolInput(t));
    }
    EXPECT_EQ(timeline.oldestTick(), 200u);
    ASSERT_TRUE(timeline.seek(*s, 230, why)) << why;
    expectStraight(*s, 230, "seek after the budget grew");
}

}  // namespace
