// Moving through time with the rewind keys, as the window and tumbler-sim
// drive it (sandbox/rewind.h): back 300 ticks is the straight run's state
// at that tick; a throw there takes over (a new line, which parts from the
// old one in that tick); switching back and playing the old line on ends
// where a run without the detour ends; playing backwards runs at one tick
// a slot and stops at the oldest tick held; help and pointer mode stay as
// the user set them; a determinism check finds the line identical, and a
// tampered keyframe differing.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "physics/state_hash.h"
#include "sandbox/key_table.h"
#include "sandbox/rewind.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "sandbox/snapshot.h"
#include "sandbox/tick.h"

namespace {

void startScene(Session& s) {
    startBuiltInScene(s, 0);
    s.simulationRunning = true;
}

// The straight run of scene 1, untouched: its hash after each tick.
const std::vector<uint64_t>& straightHashes() {
    static const std::vector<uint64_t> hashes = [] {
        std::vector<uint64_t> h;
        std::unique_ptr<Session> s(new Session);
        startScene(*s);
        for (int t = 0; t <= 1200; ++t) {
            h.push_back(stateHash(s->world.bodies));
            advanceTick(*s, TickKeys{});
        }
        return h;
    }();
    return hashes;
}

// A driver: slots run one by one, keys of the key table pressed in a slot
// by name. A press is the key down for a slot and up for the next: a slot
// at the present runs a tick (the window's release comes in a tick too).
struct Driver {
    std::unique_ptr<Session> s{new Session};
    std::unique_ptr<Rewind> r{new Rewind};
    Driver() { startScene(*s); }
    void slots(int n, const char* key = nullptr) {
        for (int i = 0; i < n; ++i) {
            TickKeys in;
            if (key && i == 0) in.keys[findKeyRow(key)->code] = KeyHeld;
            runTick(*s, *r, in);
            continueRunCheck(*s, *r, 1 << 30);
        }
    }
    void press(const char* key) {
        slots(1, key);
        slots(1);
    }
    uint64_t hash() const { return stateHash(s->world.bodies); }
    bool straight() const { return hash() == straightHashes()[s->ticks]; }
};

TEST(Rewind, BackTakeOverSwitchBackAndPlayOn) {
    Driver d;
    d.slots(600);
    ASSERT_EQ(d.s->ticks, 600u);
    for (int k = 0; k < 3; ++k) d.press("lbracket");
    EXPECT_EQ(d.s->ticks, 300u);
    EXPECT_TRUE(d.straight()) << "the rewound state is the straight run's at tick 300";
    EXPECT_TRUE(backInTime(*d.s, *d.r));
    d.slots(50);  // back in time nothing runs by itself
    EXPECT_EQ(d.s->ticks, 300u);

    // B takes over: a ball thrown in tick 300, line 2; line 1 kept.
    d.press("b");
    d.slots(99);
    EXPECT_EQ(d.s->ticks, 401u);
    EXPECT_FALSE(d.straight()) << "the new line has the ball";
    ASSERT_EQ(d.r->timeline.line, 2u);
    ASSERT_EQ(d.r->timeline.branches.size(), 1u);
    EXPECT_EQ(d.r->timeline.branches[0].from, 300u);

    // Compared: they part in the tick of the throw, the ball among the
    // bodies; the ghost is line 1 at the tick shown.
    d.press("backslash");
    EXPECT_EQ(d.s->ticks, 403u);
    const uint64_t line2At403 = d.hash();
    ASSERT_TRUE(d.r->comparison.active);
    EXPECT_FALSE(d.r->comparison.identical);
    EXPECT_EQ(d.r->comparison.tick, 301u) << d.r->comparison.text;
    EXPECT_FALSE(d.r->comparison.bodies.empty());
    followGhost(*d.s, *d.r);
    ASSERT_TRUE(d.r->ghostShown);
    EXPECT_EQ(stateHash(d.r->ghost->world.bodies), straightHashes()[403]);

    // / goes back to line 1 at the same tick, R plays it on at one tick a
    // slot to its end (600), then the ticks run live: a run without the
    // detour, to the bit.
    d.press("slash");
    EXPECT_EQ(d.r->timeline.line, 1u);
    EXPECT_EQ(d.s->ticks, 403u);
    EXPECT_TRUE(d.straight());
    followGhost(*d.s, *d.r);
    ASSERT_TRUE(d.r->ghostShown) << "now line 2 is the ghost";
    EXPECT_EQ(stateHash(d.r->ghost->world.bodies), line2At403);
    d.press("r");
    EXPECT_EQ(d.s->ticks, 405u);
    d.slots(195);
    EXPECT_EQ(d.s->ticks, 600u);
    EXPECT_FALSE(backInTime(*d.s, *d.r));
    d.slots(100);
    EXPECT_EQ(d.s->ticks, 700u);
    EXPECT_TRUE(d.straight());

    // And back to line 2, which still holds its ticks to 403.
    d.slots(1, "slash");
    EXPECT_EQ(d.r->timeline.line, 2u);
    EXPECT_EQ(d.s->ticks, 403u);
    EXPECT_EQ(d.hash(), line2At403);
}

TEST(Rewind, PlaysBackwardsStepsAndKeepsWhatTheUserSet) {
    Driver d;
    d.slots(250);
    d.press("comma");
    d.press("comma");
    EXPECT_EQ(d.s->ticks, 248u);
    EXPECT_TRUE(d.straight());
    d.press("period");
    EXPECT_EQ(d.s->ticks, 249u);
    EXPECT_TRUE(d.straight());
    // Help and pointer mode, set back in time, take nothing over and stay
    // as set while the state moves.
    d.press("h");
    d.press("m");
    EXPECT_TRUE(d.s->showHelp);
    EXPECT_TRUE(d.s->panels.pointerMode);
    EXPECT_TRUE(backInTime(*d.s, *d.r));
    d.press("p");  // backwards, one tick a slot
    EXPECT_EQ(d.s->ticks, 247u);
    d.slots(46);
    EXPECT_EQ(d.s->ticks, 201u);
    EXPECT_TRUE(d.straight());
    EXPECT_TRUE(d.s->showHelp && d.s->panels.pointerMode);
    d.press("p");  // stops
    d.slots(10);
    EXPECT_EQ(d.s->ticks, 201u);
    // Played back to the start, every tick the straight run's (the stretch
    // before the states held filled beside, two ticks a tick back: the
    // earlier states are ready when those held run out), it stops there.
    d.press("p");
    for (int i = 0; i < 300; ++i) {
        d.slots(1);
        ASSERT_TRUE(d.straight()) << "tick " << d.s->ticks;
        const Timeline& t = d.r->timeline;
        if (d.s->ticks == 150) {
            EXPECT_EQ(t.earlierFrom + t.earlier.size(), t.cacheFrom) << "ready";
        }
    }
    EXPECT_EQ(d.s->ticks, 0u);
    EXPECT_EQ(d.r->playing, 0);
    EXPECT_TRUE(d.straight());
    EXPECT_EQ(d.r->timeline.branches.size(), 0u) << "nothing was taken over";
    // ] goes forward a second at a time to the last tick run, no further.
    d.press("rbracket");
    d.press("rbracket");
    d.slots(1, "rbracket");
    EXPECT_EQ(d.s->ticks, 250u);
    EXPECT_TRUE(d.straight());
}

TEST(Rewind, DeterminismCheck) {
    Driver d;
    d.slots(350);
    d.press("equals");
    EXPECT_FALSE(d.r->check.running);
    EXPECT_NE(d.r->check.text.find("identical, tick 0 to tick 300"), std::string::npos) << d.r->check.text;
    // A keyframe that is not what the line runs to: found, with where.
    Keyframe& k = d.r->timeline.keyframes[2];
    ASSERT_EQ(k.tick, 200u);
    std::unique_ptr<Session> other(new Session);
    std::string why;
    ASSERT_TRUE(loadSnapshot(*other, k.state.data(), k.state.size(), "keyframe", why)) << why;
    other->world.bodies.position[3].y += 1.0f;
    saveSnapshot(*other, k.state);
    d.press("equals");
    EXPECT_NE(d.r->check.text.find("differs at tick 200 (identical at tick 100): bodies 3"), std::string::npos)
        << d.r->check.text;
}

}  // namespace
