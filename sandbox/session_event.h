// Session events: input that is neither a key nor the mouse, as a name and a
// value in text. Whoever drives a session (the window's panels,
// tumbler-sim's --set, a replay) queues them on it before a tick; the tick
// applies them at its start, in the order queued, and a recording under
// way keeps each in the tick it came in, so a replay applies it in the same
// tick and ends in the same state.
//
// The names now: the settings of the running scene, by their scene-file
// paths (scenes/scene_settings.h: "quality", "physics.gravity", ...),
// "timeScale", the window's slow motion, and "sceneFile", a scene file the
// scene list loads (its text read in that tick is recorded after it, as a
// text L reads again). A new kind of input is a new name: the channel, the
// record and the reader's guards stay as they are. Names are 1 to MaxEventName characters of letters,
// digits, '.' and '_'; values at most MaxEventValue bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct SessionEvent {
    std::string name;
    std::string value;
};

constexpr size_t MaxEventName = 64;
constexpr size_t MaxEventValue = 4096;

// Slow motion: the window runs timeScale * 100 ticks a second; each tick is
// still a 0.01 s step, so the simulation's bits do not depend on it.
constexpr const char* TimeScaleEvent = "timeScale";
constexpr float MinTimeScale = 0.05f;

// A scene file loaded by the scene list (or Home and End), its path as the
// list names it: the tick reads and builds it, paused.
constexpr const char* SceneFileEvent = "sceneFile";

// The time scale from its text: one decimal number, read in the C locale
// and rounded once to a float (as scene files read theirs), MinTimeScale to
// 1; false with error set otherwise.
bool parseTimeScale(const std::string& text, float& out, std::string& error);

// Whether event names something a session knows and its value is good for
// it; false with error set ("physics.friction: must be a finite number, 0
// or more"). It does not look at the scene: a classic scene refuses the
// standard model's settings when the event is applied.
bool checkSessionEvent(const SessionEvent& event, std::string& error);

// The names a session knows, for messages and --help: "quality,
// physics.gravity, ..., timeScale".
std::string sessionEventNames();
