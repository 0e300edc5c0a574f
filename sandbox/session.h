// The sandbox as one object: everything a tick reads and changes. The
// window, tumbler-sim, the tests and the benchmarks each make their own; a
// new Session is the start state (flags clear, camera angles zero, no
// blast, grab or throw, nothing recorded), which replays, repeated runs and
// fixtures all begin from, so no list of what to reset can drift from it.
//
// What the window adds around it (the X input devices, the frame pacing,
// the drawing and the overlay's GL state) is the window's own: none of it
// changes what a tick does. Drawing reads a session and never writes one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "physics/world.h"
#include "sandbox/input.h"
#include "sandbox/messages.h"
#include "sandbox/panel_state.h"
#include "sandbox/recording_file.h"
#include "sandbox/session_event.h"
#include "scenes/camera.h"
#include "scenes/scene_build.h"
#include "scenes/scene_description.h"

// Which scene the session shows and where it came from (sandbox/scene_source.h
// builds them).
struct SceneSource {
    int builtIn = 0;           // the built-in scene shown (0 to 6 for keys 1 to 6 and J), or -1 for a file
    std::string file;          // the current scene's file, empty for a built-in
    std::string name;          // a file scene's name
    // "The file": the scene file loaded last, kept while built-in scenes run
    // so that L returns to it, and the text of it that loaded last, which
    // Backspace rebuilds when the file no longer loads.
    std::string theFile;
    std::string lastGoodText;
    SceneDescription built;    // what the world was last built from, for the drawing
    uint64_t builds = 0;       // scene builds so far: the drawing rebuilds when it changes

    // The scene file loaded last (where a replay begins, the recording's).
    void setLastFile(const std::string& path) {
        theFile = path;
        lastGoodText.clear();
    }
};

struct Session {
    World world;
    Camera camera;
    ToolState tools;    // blast, grab, throw pools
    SceneSource scene;  // which scene, from where, and what it was built from

    // Each false at start; changed only by the keyboard commands.
    bool simulationRunning = false;  // the world steps and the tools act
    bool showContacts = false;       // the contact points of the last step are drawn
    bool invertMouseY = false;       // moving the mouse away lowers the view
    bool hideJoints = false;         // the joints are not drawn (K toggles)
    // Presentation, toggled by pressed keys.
    bool showHelp = false;        // the key list on screen
    bool showStatistics = false;  // frame rate, step times and counts on screen
    // One tick of simulation while paused (the single-step key); the tick
    // that runs it clears it.
    bool singleStepRequested = false;
    // The drawn frame is to be written as a picture (the screenshot key);
    // whoever draws the frame clears it.
    bool screenshotRequested = false;
    // Set by Escape: the frame in which it is seen still runs to its end,
    // then the program leaves its main loop and exits with code 0.
    bool quitRequested = false;

    // Slow motion (the timeScale event): the window runs timeScale * 100
    // ticks a second, tumbler-sim's pictures follow that real time. The
    // simulation's bits do not depend on it; a scene build keeps it.
    float timeScale = 1.0f;
    // Input other than keys and mouse (sandbox/session_event.h: the settings
    // panel, tumbler-sim's --set), queued for the next tick, which applies
    // it at its start in this order and empties the queue.
    std::vector<SessionEvent> events;
    // The session events the last tick applied, checked (a replay's instead
    // of the user's): what a rewind timeline logs to run that tick again.
    // Written by the tick, read by no tick.
    std::vector<SessionEvent> eventsApplied;
    PanelState panels;  // pointer mode, the scene list, a scene asked for, the body inspected
    // Ticks run since the session began, or since the tick a snapshot it
    // started from counts (sandbox/snapshot.h): the time a snapshot names.
    uint64_t ticks = 0;

    TickKeys input;                        // the input of the tick under way
    uint8_t rowWasDown[MaxKeyRows] = {};   // each key row, when its stage last ran
    Messages messages;

    // The recording and the replay under way, if any: the tick records its
    // input to the one and takes it from the other.
    Recorder* recorder = nullptr;
    Replayer* replayer = nullptr;
    Recorder f9Recorder;  // the one F9 starts
    bool recordingToggleRequested = false;
    // F5 and F8, carried out at the end of the tick (sandbox/snapshot_keys.h).
    bool snapshotSaveRequested = false;
    bool snapshotLoadRequested = false;

    // The meanings keys have now: the format of the recording being
    // replayed, or RecordingVersion.
    uint32_t behaviourVersion() const { return replayer ? replayer->version : RecordingVersion; }
    // What a scene file without "physics" runs in that format.
    UnnamedPhysics unnamedPhysics() const { return unnamedPhysicsIn(behaviourVersion()); }

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};
