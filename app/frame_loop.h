// The pure parts of the frame loop: the projection's viewport and aspect
// ratio, and the frame pacing that keeps the simulation at real time where
// the buffer swap does not wait for the display.
#pragma once

#include <cstdint>

struct Viewport {
    int width;
    int height;     // at least 1
    double aspect;  // width / height in double precision
};

// A height of 0 (a minimised window) counts as 1, for the viewport and the
// aspect ratio alike.
Viewport viewportFor(int width, int height);

// One step of 0.01 s per frame is real time at 100 frames per second. Without
// vertical sync (software GL, many drivers) the idle loop runs many times
// faster, so frames are held to slots at least 10 ms apart; where the swap
// waits for the display at 100 Hz or less the pacer never waits.
struct FramePacer {
    static constexpr int64_t Period = 10000000;  // ns

    int64_t nextSlot = 0;  // earliest start of the next frame, ns; 0 before the first frame

    // Given the time a frame ends, returns when the next may start: that
    // frame's slot, or now when the frame ran late (a late frame is not made
    // up for by later ones running fast).
    int64_t nextStart(int64_t now);
};

// Monotonic clock in ns, and a sleep until such a time.
int64_t monotonicNow();
void sleepUntil(int64_t time);
