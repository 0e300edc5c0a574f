// tumbler-sim's command line: what to run, the input to run it with and what
// to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sandbox/session_event.h"

struct KeyRow;

// A row of the key table (a key or a mouse button) held over a frame range.
struct Hold {
    const KeyRow* row;
    long first, last;  // inclusive, 0-based
};

// Mouse counts added in every frame of a range.
struct Motion {
    int dx, dy;
    long first, last;
};

// Wheel steps added in every frame of a range (positive: away from the user).
struct Wheel {
    int steps;
    long first, last;
};

// A session event (a setting of the running scene, the time scale) queued
// before a frame's tick.
struct ScriptedEvent {
    SessionEvent event;
    long frame;        // 0-based
    std::string text;  // as given, for messages
};

// A scene asked for at a frame, as a click in the scene list asks for it.
struct Pick {
    int builtIn;       // 0-6, or -1 for file
    std::string file;
    long frame;
};

// A value of the inspected body watched from a frame on, as its watch
// button in the inspector does (sandbox/inspector.h's WatchedValue).
struct WatchFrom {
    uint8_t value;
    long frame;
};

// A tick of the rewind timeline moved to in a frame, as the timeline
// panel's bar does.
struct SeekTo {
    uint64_t tick;
    long frame;
};

struct Options {
    int scene = 0;          // 1-7, or 0 with sceneFile
    std::string sceneFile;  // a scene file to run
    bool paused = false;
    long steps = 1000;
    bool stepsGiven = false;
    const char* record = nullptr;  // write the run's input to this recording
    const char* replay = nullptr;  // take the scene and the input from this recording
    // --compare: replay these two recordings side by side and say where they
    // part (nothing else runs)
    const char* compareA = nullptr;
    const char* compareB = nullptr;
    const char* state = nullptr;      // start from this snapshot instead of a scene
    const char* saveState = nullptr;  // write a snapshot after the last frame
    bool hash = false;
    const char* csv = nullptr;
    long every = 10;
    const char* png = nullptr;
    int width = 1024, height = 768;  // 1280x720 for --video and --frames
    const char* video = nullptr;
    const char* frames = nullptr;  // folder of the PNG sequence
    int fps = 100;                 // pictures a second of simulated time: 100 / fps divides 100
    bool contacts = false;
    bool overlay = false;
    bool panels = false;  // the overlay with the panels, as the window draws it
    bool stats = false;
    std::vector<Hold> holds;
    std::vector<Motion> motions;
    std::vector<Wheel> wheels;
    std::vector<ScriptedEvent> sets;  // in the order given
    std::vector<Pick> picks;
    std::vector<WatchFrom> watches;
    std::vector<SeekTo> seeks;
    size_t timelineBudget = 256ull << 20;  // bytes
    bool random = false;
    bool randomTools = false;  // random input with grabs and throws too
    uint64_t seed = 0;
    long randomFrames = 0;
    bool draw = false;
    long repeat = 1;
    std::vector<long> threads{2};  // the most the solver may use, per --repeat run (the last for the rest)
};

// Whether the script moves through time: a rewind key held (,  .  [  ]  P
// /  \  =) or a --seek.
bool movesThroughTime(const Options& o);

// Parses the command line. --help prints the usage and exits 0; a bad
// argument prints what was wrong and exits 2.
Options parseOptions(int argc, char** argv);
