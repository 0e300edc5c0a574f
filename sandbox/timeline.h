// The rewind timeline: keyframes (snapshots, sandbox/snapshot.h) every
// KeyframeTicks ticks and the log of the input every tick applied, so that a
// session can go back to any tick still held, to the bit: seek restores the
// nearest keyframe at or before the tick and runs the logged ticks from it.
// Everything it holds stays within a memory budget; older keyframes are
// thinned first, so the far past stays reachable at coarser steps.
// docs/timeline.md says how far back one can go.
//
// Whoever drives the session runs its ticks through Timeline::advance
// instead of advanceTick. A tick that takes something from outside the
// session (a scene built, perhaps from a file read in that tick; F5, F8, F9,
// F12 or Escape held) is followed by a keyframe that is never thinned, so
// that no seek runs that tick again: running it again would read the disk,
// write files or quit. F8's snapshot moves the tick count itself, and starts
// the timeline anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sandbox/input.h"
#include "sandbox/session_event.h"

struct Session;

constexpr uint64_t DefaultKeyframeTicks = 100;
constexpr size_t DefaultTimelineBudget = 256ull << 20;

// The input one tick applied: the keys and mouse as the tick saw them (a
// replay's, without the mouse in pointer mode) and its session events,
// checked. Keys are kept as (code, byte) pairs of the keys down: a tick
// holds a few, and 256 bytes a tick would be most of an hour's log.
struct LoggedTick {
    std::string keysDown;  // code, byte, code, byte ...
    MouseState mouse{};
    std::vector<SessionEvent> events;
    bool outside = false;  // took something from outside the session: never run again

    TickKeys input() const;
    size_t bytes() const;  // what it holds, its own size included
};

// Runs one logged tick of s again: neither recorded nor replayed (a
// recording and a replay under way are set aside for it).
void runLoggedTick(Session& s, const LoggedTick& tick);

struct Keyframe {
    uint64_t tick = 0;     // the session's tick count when it was taken
    std::string state;     // saveSnapshot's bytes
    bool pinned = false;   // follows an outside tick: never thinned
};

// A line of time the session is not on: the future it had when the user
// took over from an earlier tick (or switched to another line). It shares
// the current line's past up to from, and holds what is its own after it:
// log[0] is the input of the tick that runs from tick from, its keyframes
// those after from.
struct Branch {
    uint32_t line = 0;   // its number: 1 the first run, each take-over the next
    uint64_t from = 0;   // the tick it leaves the current line at
    std::deque<Keyframe> keyframes;
    std::deque<LoggedTick> log;
    size_t bytes = 0;    // what it holds, as the budget counts it

    uint64_t newestTick() const { return from + log.size(); }
};

struct Timeline {
    uint64_t keyframeTicks = DefaultKeyframeTicks;  // a keyframe every this many ticks
    size_t budget = DefaultTimelineBudget;          // bytes of keyframes, log and step-back states

    // Oldest first; the first is where the log starts.
    std::deque<Keyframe> keyframes;
    // log[i] is the input of the tick that runs from tick keyframes[0].tick + i.
    std::deque<LoggedTick> log;

    // Step back: the states of one stretch of ticks, [cacheFrom, cacheFrom +
    // cache.size()), filled by one forward pass from a keyframe, so that
    // each tick back is a restore and no simulation.
    uint64_t cacheFrom = 0;
    std::deque<std::string> cache;

    // Where the budget leaves no room for a whole interval's states: every
    // waypointSpacing-th state of the interval from the keyframe at
    // waypointsFrom, kept as the step-back states are trimmed, so that a
    // tick back past them runs from the waypoint before instead of the
    // keyframe (counted in cacheBytes).
    std::deque<Keyframe> waypoints;
    uint64_t waypointsFrom = 0;
    uint64_t waypointSpacing = 0;

    // Playing backwards: the states of the stretch before the step-back
    // states, [earlierFrom, cacheFrom), filled a few ticks at a time in a
    // session of their own while the step-back states are used, so that
    // going back past cacheFrom costs a swap, not a forward pass.
    uint64_t earlierFrom = 0;
    std::deque<std::string> earlier;

    // Why nothing is held, when a keyframe was larger than the budget.
    std::string refusal;

    // The current line's number, the numbers given so far, and the other
    // lines, in the order they were left (the last the one left last).
    uint32_t line = 1;
    uint32_t lines = 1;
    std::vector<Branch> branches;

    // One tick of s with this input (advanceTick), logged, and a keyframe
    // after it when one is due. A tick run from an earlier tick than the
    // last one held (after a seek) takes over: the old future is kept as a
    // branch, and the current line gets a new number.
    void advance(Session& s, const TickKeys& input);
    // Makes branches[index] the current line and s its state at s's tick
    // (or at its last tick, when it is shorter); the line left becomes a
    // branch. False with why set (s as it was) when not possible.
    bool switchTo(Session& s, size_t index, std::string& why);
    // The state of branches[index] (the current line when index is
    // branches.size()) at tick, which it holds, into other, a session of
    // its own: from the nearest keyframe of the branch or of the shared
    // past, run forward with the line's log.
    bool lineState(size_t index, uint64_t tick, Session& other, std::string& why) const;
    // The newest tick line index holds (the current line: branches.size()).
    uint64_t lineEnd(size_t index) const { return index < branches.size() ? branches[index].newestTick() : newestTick(); }
    // The input tick applied on branches[index] (or on the current line
    // when index is branches.size()), null when that line does not hold it.
    const LoggedTick* loggedInput(size_t index, uint64_t tick) const;

    // s at tick, restored from the nearest keyframe at or before it (or the
    // step-back states) and run forward with the logged input: the state a
    // straight run had at that tick, to the bit. False with why set (s as it
    // was) when the tick is not held. The ticks run again are neither
    // recorded nor replayed: a recording and a replay under way stay where
    // they are (sandbox/rewind.h moves them). The log beyond the tick stays:
    // seek forward again along it, or advance to take over.
    bool seek(Session& s, uint64_t tick, std::string& why);
    // One tick back: from the step-back states, filled when they lack it
    // (or taken from the earlier states, when those are complete).
    bool stepBack(Session& s, std::string& why);
    // Runs up to ticks ticks of the earlier states' forward pass in work (a
    // session of its own, left as the pass needs it): nothing when they are
    // complete, or would not fit in the budget.
    void fillEarlier(Session& work, int ticks);
    // One tick forward along the log (the old future after a seek), run
    // from s as it is: s must be where the timeline put it. False with why
    // set at the last tick held.
    bool stepForward(Session& s, std::string& why);

    size_t memoryUsed() const { return keyframeBytes + logBytes + cacheBytes + branchBytes; }
    bool empty() const { return keyframes.empty(); }
    uint64_t oldestTick() const { return keyframes.empty() ? 0 : keyframes.front().tick; }
    uint64_t newestTick() const { return keyframes.empty() ? 0 : keyframes.front().tick + log.size(); }
    size_t keyframeCount() const { return keyframes.size(); }

    void clear();

    // Running totals of the bytes held.
    size_t keyframeBytes = 0;
    size_t logBytes = 0;
    size_t cacheBytes = 0;
    size_t branchBytes = 0;

private:
    void addKeyframe(const Session& s, bool pinned);
    // The current line's future after tick, taken out as a branch of the
    // current line's number (branches leaving later get its shared part).
    Branch takeFuture(uint64_t tick);
    void dropBranch(size_t index);
    void dropCache();
    void keepWithinBudget(const Session& s);
    bool thinOne();
    void dropOldest();
    // Runs the logged ticks from s's tick to tick (s must be at a held tick
    // before it); each state on the way into cache when filling.
    void runTo(Session& s, uint64_t tick, bool filling);
    void trimCache();
    // Where snapshots are written before they are kept at their size (its
    // growth would leave up to twice that unused); a working buffer, not
    // counted.
    std::string scratch;
};
