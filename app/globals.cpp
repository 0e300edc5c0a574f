// All global objects in one translation unit: C++ constructs them in the
// order of definition and destroys them in the reverse order.
#include "app/globals.h"

#include "app/input_devices.h"
#include "physics/world.h"
#include "render/renderer.h"

InputDevices inputDevices;
World world;
Renderer renderer;

bool simulationRunning = false;
bool showContacts = false;
bool invertMouseY = false;
bool quitRequested = false;
bool showHelp = false;
bool showStatistics = false;
bool singleStepRequested = false;
bool screenshotRequested = false;
int currentScene = 0;
