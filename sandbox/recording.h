// Recording and replaying a session: what a recording starts from, a
// replay's start, F9, and the meanings keys have in a replay of an earlier
// format. The format itself: sandbox/recording_file.h.
#pragma once

#include <cstdint>
#include <string>

#include "sandbox/recording_file.h"

struct Session;

// The session's state now, the current scene's text being sceneText for a
// file scene.
RecordingStart currentRecordingStart(const Session& s, const std::string& sceneText);
// Sets the session's state (but not the scene) as start says.
void applyRecordingStart(Session& s, const RecordingStart& start);

// Builds the scene a replay starts from and sets the state it recorded, or
// loads the snapshot it starts from, and makes it the session's replay.
void startReplay(Session& s, Replayer& replayer);

// F9: start recording into a new tumbler-YYYYMMDD-HHMMSS.rec in the current
// folder after this tick (restarting the current scene), or stop.
void toggleRecording(Session& s);
// At the end of a tick: starts or stops a recording F9 asked for.
void finishRecordingToggle(Session& s);
// Stops a recording under way (exit), writing its end. False with message
// on a write error.
bool stopRecording(Session& s, std::string& message);
