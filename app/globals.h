// Program-wide state shared by the frame loop, the controls and the tools.
#pragma once

#include <cstdint>

#include "math/vecmath.h"

struct InputDevices;
struct World;
struct Renderer;

// The three objects that live for the whole run, constructed before main in
// this order and destroyed at exit in the reverse order, so the input
// devices exist before the window does.
extern InputDevices inputDevices;
extern World world;
extern Renderer renderer;

// Each false at start; changed only by the keyboard commands.
extern bool simulationRunning;  // the world steps and the tools act
extern bool showContacts;       // the contact points of the last step are drawn
extern bool invertMouseY;       // moving the mouse away lowers the view

// Set by Escape: the frame in which it is seen still runs to its end, then
// the program leaves its main loop and exits with code 0.
extern bool quitRequested;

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
