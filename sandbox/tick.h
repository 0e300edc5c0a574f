// The tick, the unit of simulation, shared by the window and tumbler-sim.
// The window runs as many ticks per drawn frame as real time calls for
// (app/frame_loop.h); tumbler-sim runs one per frame.
#pragma once

#include "sandbox/input.h"

struct Session;

// One tick of s with this input (in pointer mode without the mouse; a
// scene asked for by a panel loaded first): a replay under way puts in the
// recorded input instead (the rows and the session events it replays), a
// recording under way takes it down; then the session events queued on s,
// in order (sandbox/session_event.h), the key rows, the camera's turn, the
// tools, and, while the
// simulation runs (or for a single step while paused), one step and the
// blast field, whose forces the next step consumes. F9's start or stop,
// and F5's and F8's snapshot, happen at the end.
void advanceTick(Session& s, const TickKeys& input);
