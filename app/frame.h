// The frame, shared by the program and the headless runner: everything but
// polling the devices and swapping the buffers.
#pragma once

// Keyboard commands, camera and mouse tools, then, while the simulation
// runs, one step and the blast field, whose forces the next step consumes.
void advanceFrame();

// Clears and draws the scene from the camera, with the contact points of the
// last step when they are shown.
void drawScene();

// Viewport and projection for a window of this size: 65 degrees vertical
// field of view, near plane 1, far plane 1000.
void setProjection(int width, int height);
