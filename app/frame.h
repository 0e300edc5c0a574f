// The tick, shared by the program and the headless runner, and the drawing
// of a frame. The program runs as many ticks per drawn frame as real time
// calls for (app/frame_loop.h); the headless runner runs one per frame.
#pragma once

// One tick: keyboard commands, camera and mouse tools, then, while the
// simulation runs (or for a single step while paused), one step and the
// blast field, whose forces the next step consumes. A replay under way
// supplies the tick's input (app/recording.h); a recording under way takes
// it down, and F9's start or stop happens at the end of the tick.
void advanceTick();

// Clears and draws the scene from the camera, with the contact points of the
// last step when they are shown.
void drawScene();

// Viewport and projection for a window of this size: 65 degrees vertical
// field of view, near plane 1, far plane 1000.
void setProjection(int width, int height);
