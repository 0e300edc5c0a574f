// The input of one frame from the command line's holds and mouse motions, in
// place of a device poll.
#pragma once

#include "tools/sim/options.h"

struct TickKeys;

// Replaces the input snapshot of input with what o scripts for frame.
void scriptFrameInput(const Options& o, long frame, TickKeys& input);
