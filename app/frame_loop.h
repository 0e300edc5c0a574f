// The pure parts of the frame loop: the projection's viewport and aspect
// ratio, how many ticks each drawn frame gets, how the input is spread over
// them, and the pacing of frames where the display does not set
// the pace. All of it runs on given times, so tests drive it with a fake
// clock.
//
// A tick is the unit of simulation: the keys, the camera and the tools, one
// 0.01 s step while running, the blast field. Real time is 100 ticks a second
// whatever the display does; a drawn frame gets the ticks that the time since
// the previous frame calls for (0, 1, 2, ...). The headless runner runs one
// tick per frame.
#pragma once

#include <cstdint>

#include "sandbox/input.h"

struct Viewport {
    int width;
    int height;     // at least 1
    double aspect;  // width / height in double precision
};

// A height of 0 (a minimised window) counts as 1, for the viewport and the
// aspect ratio alike.
Viewport viewportFor(int width, int height);

// Ticks per drawn frame from an accumulator of real time: every 10 ms of
// monotonic time that has passed is one tick owed, so a 60 Hz display gets
// 1 and 2 ticks in turn and a 144 Hz one 0 and 1, 100 a second either way.
// A frame owed more than MaxTicksPerFrame ticks (the machine cannot keep up,
// or the program stalled) gets that many; the rest of the time is dropped,
// so the simulation falls behind real time instead of spiralling into ever
// longer frames. MaxTicksPerFrame = 5 holds real time down to 20 drawn
// frames a second. Where the ticks themselves are slow (a scene whose step
// takes longer than 8 ms), a frame gets only as many as fit in TickBudget,
// at least one: the simulation slows down, but the window keeps answering
// keys and mouse several times a second.
struct TickScheduler {
    static constexpr int64_t TickPeriod = 10000000;  // ns
    static constexpr int MaxTicksPerFrame = 5;
    static constexpr int64_t TickBudget = 40000000;  // ns of ticks per drawn frame

    double tickCost = 0.0;  // ns a tick takes, a running average of what frames measured

    int64_t lastFrame = -1;  // time of the previous frame; -1 before the first
    int64_t owed = 0;        // real time not yet ticked, ns, below a tick's period after each frame
    int64_t frames = 0;      // frames scheduled
    int64_t ticks = 0;       // ticks handed out
    int64_t dropped = 0;     // real time dropped in total, ns

    // Over a recent window: real time and the ticks given for it, for the
    // simulation speed shown to the user.
    int64_t windowStart = -1;
    int64_t windowTicks = 0;
    double recentSpeed = 1.0;  // simulated time / real time over the last full window

    // Ticks for a frame at time now (ns). The first frame gets none: no time
    // has passed. In slow motion (timeScale below 1, the session's) a tick is
    // owed every TickPeriod / timeScale: fewer ticks a second, each still a
    // 0.01 s step.
    int ticksFor(int64_t now, float timeScale = 1.0f);
    // What the ticks of a frame took (ns), for the cost of a tick.
    void measured(int ticksRun, int64_t elapsed);
};

// Frame pacing. The program asks the driver for vertical sync: then every
// swap waits for the display, frames come once per refresh and nothing more
// is needed. Some drivers accept the request and ignore it (Mesa's software
// renderer under Xvfb among them), and without a wait the program would draw
// hundreds of frames a second for nothing. So the pacer watches the first
// frames: if the driver claimed vertical sync and those frames come no
// faster than MinDisplayPeriod apart (a display of at most about 166 Hz),
// the display sets the pace; otherwise frames are held to slots at least
// 10 ms apart, 100 frames a second.
struct FramePacer {
    static constexpr int64_t Period = 10000000;          // ns: the slot without vertical sync
    static constexpr int64_t MinDisplayPeriod = 6000000;  // ns
    static constexpr int SampleFrames = 30;               // frames watched, after SkipFrames
    static constexpr int SkipFrames = 10;                 // start-up frames not counted

    bool vsyncClaimed = false;  // the driver accepted a swap interval of 1
    int observed = 0;           // frames seen so far (up to SkipFrames + SampleFrames + 1)
    int64_t sampleStart = 0;    // end of frame SkipFrames
    bool decided = false;
    bool displayPaces = false;  // decided: the display sets the pace, never wait
    int64_t nextSlot = 0;       // earliest start of the next frame, ns; 0 before the first frame

    // Given the time a frame ends, returns when the next may start: now while
    // the display paces (or while still watching a claimed vertical sync),
    // otherwise that frame's slot, or now when the frame ran late (a late
    // frame is not made up for by later ones running fast).
    int64_t nextStart(int64_t now);
};

// The polls' input spread over the ticks. Keys and buttons go down and up
// in the order the events came, each tick taking the events up to the first
// that would change a key or button a second time: a key held acts in every
// tick, a tap shorter than a frame is down for one tick, two taps within a
// frame are two presses in two ticks. Mouse counts and wheel steps turn the
// camera once, in the next tick. A frame with no tick keeps its input for
// the next one.
struct TickInput {
    uint8_t keys[256] = {};  // down as the ticks so far have seen it
    uint8_t buttons[4] = {};
    InputEvent pending[MaxInputEvents];  // events no tick has taken yet, oldest first
    int pendingCount = 0;
    MouseState counts = {};  // motion and wheel not yet given to a tick

    // Takes in a poll: its events (those of keys the key table does not
    // name are skipped) and its mouse counts.
    void add(const InputEvent* events, int count, const MouseState& polled);
    // The input of the next tick.
    TickKeys nextTick();
};

// Monotonic clock in ns, and a sleep until such a time.
int64_t monotonicNow();
void sleepUntil(int64_t time);
