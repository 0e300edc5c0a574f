// What the panels (the scene picker and the inspector, render/) show and
// what they ask of the session: pointer mode, the scenes offered, a scene
// load waiting for the next tick, the body inspected. Part of the session;
// none of it is read by a tick's simulation except the scene request,
// which the tick turns into recorded input (sandbox/scene_request.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sandbox/inspector.h"
#include "sandbox/scene_catalog.h"


struct PanelState {
    // M: the pointer is free and shown, and the panels take the mouse and
    // typed text; the mouse no longer looks around, and its buttons no
    // longer reach the key table (a tick sees none of them).
    bool pointerMode = false;
    SceneCatalog catalog;  // empty until the program looks for scenes: Home and End then go round the built-ins
    // A scene the picker or Home and End asked for, loaded by the next tick.
    bool sceneRequested = false;
    SceneChoice requestedScene;
    Inspection inspection;
};

// What a drawn frame of the panels asked for (render/overlay.h); the window
// carries it out with applyPanelActions (sandbox/scene_request.h) before
// its next ticks.
struct PanelActions {
    bool chooseScene = false;  // a scene of the list was clicked
    SceneChoice scene;
    bool openFolder = false;  // a folder of scene files was opened
    std::string folder;
    bool watch = false;  // a value's watch button was pressed
    WatchedValue watched = WatchedValue::Nothing;
    bool closeInspector = false;
    // The timeline panel's (sandbox/rewind.h carries them out): a tick
    // chosen on its bar, a line of time clicked, compare, the determinism
    // check, a new memory budget (bytes).
    bool seek = false;
    uint64_t seekTick = 0;
    int switchLine = -1;  // a branch's index
    bool compare = false;
    bool check = false;
    size_t budget = 0;    // 0: unchanged
};
