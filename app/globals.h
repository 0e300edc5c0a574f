// Program-wide state shared by the frame loop, the controls and the tools.
#pragma once

#include <cstdint>

#include "math/vecmath.h"

// The blast tool's record: a timed implosion around center followed by an
// explosion. phase counts frames: below 150 implosion, 150 the turn, above
// 150 explosion; the blast ends once phase passes 300.
struct BlastState {
    bool active = false;
    int32_t phase = 0;
    int32_t stageFrames = 0;  // frames since the current stage began
    Vec4 center = Vec4::Zero;
};

extern BlastState blastState;
