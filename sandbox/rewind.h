// Moving through time in a running sandbox: the window and tumbler-sim run
// every tick slot through runTick, which keeps the session's timeline
// (sandbox/timeline.h) and carries out the rewind keys between ticks:
// one tick or one second back and forward, playing backwards, switching
// to another line of time, comparing two lines, checking a line runs the
// same again.
//
// Back in time (the session at a tick before the last one run) nothing
// runs by itself: R plays the held future at real speed (the logged input,
// so it is the same future to the bit), S stops it, O and . step along it.
// Any other input that a tick would act on (a key of the key table that
// changes the simulation or the camera, the mouse in look mode) takes
// over: the tick runs with it, and the old future is kept as a line of its
// own. Presentation keys (help, statistics, screenshot, pointer mode, the
// inspector, F5, Escape) act between ticks and take nothing over; help,
// statistics and pointer mode stay as the user set them when the state
// moves (they are the user's, not the past's).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sandbox/input.h"
#include "sandbox/timeline.h"

struct Session;

// Where the current line and another part: found through the keyframes
// both hold (the first at which their worlds differ), then tick by tick.
struct LineComparison {
    bool active = false;     // the ghost is drawn, the tick marked
    uint32_t otherLine = 0;  // the line compared with
    bool identical = false;  // over every tick both hold
    uint64_t tick = 0;       // the first tick at which their worlds differ (identical: the last both hold)
    std::vector<uint32_t> bodies;  // the bodies that differ first
    std::string text;        // one line for the status line and the panel
};

// Running the current line again from its oldest keyframe, comparing the
// world at every keyframe on the way with the one held: a slice at a time,
// so the window keeps drawing.
struct RunCheck {
    bool running = false;
    uint64_t from = 0, to = 0;  // the ticks checked
    size_t next = 0;            // the next keyframe to compare with
    std::string text;           // the outcome, once done
};

struct Rewind {
    Timeline timeline;
    // -1 playing backwards (P), +1 playing the held future (R back in
    // time), 0 still.
    int playing = 0;
    TickKeys last{};  // the previous slot's input: presses are edges
    LineComparison comparison;
    RunCheck check;
    // The other line's state at the session's tick, while comparing (null
    // when that line does not hold the tick).
    std::unique_ptr<Session> ghost;
    bool ghostShown = false;
    std::unique_ptr<Session> scratch;  // the determinism check's run
    std::unique_ptr<Session> earlier;  // playing backwards: the states before those held (Timeline::fillEarlier)

    Rewind();
    ~Rewind();
    Rewind(const Rewind&) = delete;
    Rewind& operator=(const Rewind&) = delete;
};

// One tick slot: the rewind keys pressed in input act between ticks;
// back in time, the held future plays, or the input takes over; otherwise
// one tick runs through the timeline. True when a tick ran with the input
// (a replay's to be checked), false when the slot moved along the
// timeline.
//
// A recording or a replay may run meanwhile. Ticks run again are neither
// recorded nor replayed; a replay follows the state to its tick. Taking
// over cuts the recording back to the tick taken over from (the file
// replaced whole: docs/recordings.md), or, before its start, starts it
// again from the state there; a replay ends there. Switching lines is
// refused while either runs: a recording holds its line.
bool runTick(Session& s, Rewind& r, const TickKeys& input);

// Back to the last tick run, when back in time: a recording ends there
// (the window and tumbler-sim call it before they close one).
void toPresent(Session& s, Rewind& r);

// The session stands before the last tick its timeline ran.
bool backInTime(const Session& s, const Rewind& r);

// The rewind commands, as the keys give them (tumbler-sim and the panel
// give them the same way). Each says on the status line what it did or
// why it could not.
void seekTo(Session& s, Rewind& r, uint64_t tick);
void switchLine(Session& s, Rewind& r, size_t branch);
void compareLines(Session& s, Rewind& r);
// Compares, or stops comparing (the backslash key, the panel's button).
void toggleComparison(Session& s, Rewind& r);
void startRunCheck(Session& s, Rewind& r);
// Runs up to ticks ticks of a determinism check under way; its outcome on
// the status line when it ends.
void continueRunCheck(Session& s, Rewind& r, int ticks);

// Brings the ghost to the session's tick (at most one seek of the other
// line): the window calls it once a frame before drawing.
void followGhost(const Session& s, Rewind& r);

// The status line's words for where the session stands in time: "" at the
// present with nothing compared; else "BACK IN TIME: tick 1200 of 1500,
// line 2 (R: play, P: backwards, input takes over)" and the like.
std::string timeStatus(const Session& s, const Rewind& r);
