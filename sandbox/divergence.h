// Where two runs part: the first tick after which their states differ and
// the bodies that differ then. Two runs are two sessions, each with its own
// way to run its next tick: two replays (tumbler-sim --compare), two branches
// of a rewind timeline (a session restored from the same keyframe, each fed
// its own logged input), a run against a changed copy of itself.
//
// "The state" is what the state hash covers (physics/state_hash.h): every
// body's position, orientation and linear and angular velocity, bit for bit,
// the padding lanes included. Two runs that differ only in what no body shows
// yet (the camera turned, a tool held) agree until a body moves otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Session;
struct World;

// The bodies of a and b whose state differs in any bit, in index order. When
// the counts differ, the bodies only one world has all differ.
std::vector<uint32_t> differingBodies(const World& a, const World& b);

// Whether the two worlds' bodies agree to the bit (the same test, without
// the list): cheap enough for every tick.
bool sameBodies(const World& a, const World& b);

// "3, 17" or "1, 2, 3, ... 10 and 41 more": a list of bodies that stays a
// line.
std::string bodyList(const std::vector<uint32_t>& bodies);

struct Divergence {
    bool identical = true;  // the same state after every tick, and both ended together (or at the limit)
    // Ticks both runs had run when their states first differed (0: they
    // differ from the start), or, when only their lengths differ, the ticks
    // the shorter ran. Tick T is the T-th tick counted from 1, which
    // tumbler-sim's options call frame T - 1.
    uint64_t tick = 0;
    std::vector<uint32_t> bodies;  // differingBodies at that tick; empty when only the lengths differ
    uint32_t bodiesA = 0, bodiesB = 0;  // the worlds' body counts then (the world body included)
    // Ticks each run ran. The longer of two runs of different lengths is run
    // one tick past the shorter's end, no further: a caller that knows its
    // length puts it here.
    uint64_t ticksA = 0, ticksB = 0;
    std::string note;  // anything else to say, appended to the line
};

// One line for the status line or a terminal, runs named nameA and nameB:
//   "identical for 1200 ticks"
//   "first difference after tick 437: bodies 3, 17 (of 120)"
//   "different from the start: bodies 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 34 more (of 45 and 30)"
//   (the first ten listed)
//   "identical for the 300 ticks of A; B runs on to tick 500"
std::string divergenceText(const Divergence& d, const std::string& nameA = "A", const std::string& nameB = "B");

// One of the two runs of a lockstep search: the session and its next tick.
// tick runs one tick of session (advanceTick with whatever input the run has
// for it) and returns true, or returns false, running none, when the run has
// no more ticks. A branch of a rewind timeline, for one: a session restored
// from the branch's start (loadSnapshot), and a tick that runs the branch's
// next logged tick as a seek does,
//     [&] { if (i == log.size()) return false;
//           s.events = log[i].events; advanceTick(s, log[i++].input()); return true; }
// A replay: startReplay, and a tick that returns false once the replayer
// has finished (tools/sim/recording_compare.cpp).
struct LockstepRun {
    Session* session = nullptr;
    std::function<bool()> tick;
};

// Runs a and b tick by tick, side by side, from where they stand, comparing
// their bodies before the first tick and after every tick (sameBodies costs
// a few hundredths of a step: far less than hashing, and it needs no going
// back to find the tick once a checkpoint disagrees). Stops at the first
// tick whose states differ, when either run ends, or after maxTicks ticks
// (then identical if they agreed). The sessions are left where it stopped:
// at the differing state, for a look at it (when only the lengths differ,
// the longer one tick past the shorter's end).
Divergence findDivergence(const LockstepRun& a, const LockstepRun& b, uint64_t maxTicks = UINT64_MAX);
