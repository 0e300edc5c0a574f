// Program-wide state shared by the frame loop, the controls and the tools.
#pragma once

#include <cstdint>

#include "math/vecmath.h"
#include "scenes/tools.h"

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

// Presentation, toggled by pressed keys; both off at start.
extern bool showHelp;        // the key list on screen
extern bool showStatistics;  // frame rate, step times and counts on screen

// One tick of simulation while paused (the single-step key); the tick that
// runs it clears it.
extern bool singleStepRequested;
// The drawn frame is to be written as a picture (the screenshot key).
extern bool screenshotRequested;

// The built-in scene shown (0 to 6 for keys 1 to 6 and J), or -1 while a
// scene file is shown (app/scene_source.h).
extern int currentScene;

// Set by Escape: the frame in which it is seen still runs to its end, then
// the program leaves its main loop and exits with code 0.
extern bool quitRequested;

// The blast record (BlastState, blastState) belongs to the force tools.
