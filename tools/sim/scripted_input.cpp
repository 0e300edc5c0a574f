/*
 * Rebuilds one frame's key and mouse state from zero out of the scripted holds, motions and wheel
 * steps whose inclusive frame ranges cover that frame, so nothing carries over from the frame
 * before.
 */
#include "tools/sim/scripted_input.h"

#include <cstring>

#include "sandbox/key_table.h"
#include "sandbox/input.h"

void scriptFrameInput(const Options& o, long frame, TickKeys& input) {
    std::memset(input.keys, 0, sizeof input.keys);
    input.mouse = MouseState{};
    for (const Hold& h : o.holds) {
        if (frame < h.first || frame > h.last) continue;
        if (h.row->button >= 0)
            input.mouse.rgbButtons[h.row->button] = KeyHeld;
        else
            input.keys[h.row->code] = KeyHeld;
    }
    // Overlapping motions add up, as do wheel steps.
    for (const Motion& m : o.motions) {
        if (frame < m.first || frame > m.last) continue;
        input.mouse.lX += m.dx;
        input.mouse.lY += m.dy;
    }
    for (const Wheel& w : o.wheels)
        if (frame >= w.first && frame <= w.last) input.mouse.lZ += w.steps;
}
