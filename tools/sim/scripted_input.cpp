#include "tools/sim/scripted_input.h"

#include <cstring>

#include "app/controls.h"
#include "app/input_devices.h"

void scriptFrameInput(const Options& o, long frame, InputDevices& input) {
    std::memset(input.keys, 0, sizeof input.keys);
    input.mouseState = MouseState{};
    for (const Hold& h : o.holds) {
        if (frame < h.first || frame > h.last) continue;
        if (h.row->button >= 0)
            input.mouseState.rgbButtons[h.row->button] = KeyHeld;
        else
            input.keys[h.row->code] = KeyHeld;
    }
    for (const Motion& m : o.motions) {
        if (frame < m.first || frame > m.last) continue;
        input.mouseState.lX += m.dx;
        input.mouseState.lY += m.dy;
    }
    for (const Wheel& w : o.wheels)
        if (frame >= w.first && frame <= w.last) input.mouseState.lZ += w.steps;
}
