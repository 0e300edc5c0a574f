/*
 * Captures the state a replay must begin from, puts it back, and switches recording on and off. A
 * toggle request only raises a flag; finishRecordingToggle acts on it later, either closing the
 * active recorder or rebuilding the current scene, capturing the state and opening userRecorder.
 * activeRecorder and activeReplayer are the shared switches: app/scene_source.cpp looks at them
 * whenever it reads a scene file, so they decide whether text comes from disk or from the
 * recording.
 */
#include "app/recording.h"

#include "app/controls.h"
#include "app/globals.h"
#include "app/new_file_name.h"
#include "app/overlay.h"
#include "app/scene_source.h"
#include "physics/state_hash.h"
#include "physics/world.h"
#include "render/renderer.h"
#include "scenes/grab_tool.h"
#include "scenes/scene_file.h"

Recorder* activeRecorder = nullptr;
Replayer* activeReplayer = nullptr;

namespace {

uint64_t currentHash() { return stateHash(world.bodies); }

Recorder userRecorder;       // the one F9 starts
bool toggleRequested = false;

}  // namespace

// ---- The start state ----------------------------------------------------------------

RecordingStart currentRecordingStart(const std::string& sceneText) {
    RecordingStart s;
    s.running = simulationRunning;
    s.showContacts = showContacts;
    s.invertMouseY = invertMouseY;
    s.yaw = renderer.cameraYaw;
    s.pitch = renderer.cameraPitch;
    s.blast = blastState;
    s.rowsDown = pressedRowBits();
    s.grabWasHeld = grabState.wasHeld;
    // Stored one-based so that 0 can stand for a file scene: currentScene 2 becomes 3, and -1
    // becomes 0.
    s.builtInScene = currentScene >= 0 ? currentScene + 1 : 0;
    if (currentScene < 0) {
        s.sceneFile = currentSceneFile();
        s.sceneText = sceneText;
    }
    s.lastSceneFile = lastSceneFile();
    return s;
}

void applyRecordingStart(const RecordingStart& s) {
    simulationRunning = s.running;
    showContacts = s.showContacts;
    invertMouseY = s.invertMouseY;
    renderer.cameraYaw = s.yaw;
    renderer.cameraPitch = s.pitch;
    blastState = s.blast;
    setPressedRowBits(s.rowsDown);
    grabState.wasHeld = s.grabWasHeld;
}

void startReplay(Replayer& replayer) {
    const RecordingStart& start = replayer.start;
    if (start.builtInScene > 0) {
        startBuiltInScene(start.builtInScene - 1);
        // startBuiltInScene leaves the last loaded file alone, so it is set here; in the other
        // branch startFileScene sets it.
        setLastSceneFile(start.lastSceneFile);
    } else {
        // The recording's text, whatever the file says now (or whether it
        // still exists); checked when the recording was read.
        SceneDescription scene;
        std::string error;
        parseSceneFileText(start.sceneFile.c_str(), start.sceneText, scene, error);
        startFileScene(start.sceneFile, scene, start.sceneText);
    }
    // Must follow the scene build, so that the recorded values have the last word over anything
    // the build sets.
    applyRecordingStart(start);
    replayer.rewind();
}

uint32_t behaviourVersion() { return activeReplayer ? activeReplayer->version : RecordingVersion; }

// ---- F9 -------------------------------------------------------------------------------

void toggleRecording() {
    if (activeReplayer) {
        showNote("no recording during a replay");
        return;
    }
    toggleRequested = true;
}

void finishRecordingToggle() {
    if (!toggleRequested) return;
    toggleRequested = false;
    std::string message;
    if (activeRecorder) {
        const std::string file = activeRecorder->path;
        if (stopRecording(message))
            showNote("recording saved: " + file);
        else
            showNote(message, ErrorNoteTicks);
        return;
    }
    // Every recording begins at a scene build: the current scene afresh.
    std::string text;
    // activeRecorder is still null here, so this read is not told to a recorder; the text travels
    // in the start state instead. The restart also pauses the simulation, which the state captured
    // below then holds.
    if (!restartSceneForRecording(text, message)) {
        showNote(message, ErrorNoteTicks);
        return;
    }
    const std::string file = newFileName("rec");
    if (!userRecorder.open(file.c_str(), currentRecordingStart(text), message)) {
        showNote(message, ErrorNoteTicks);
        return;
    }
    // Set only once open has succeeded, so a failed open leaves no recorder active.
    activeRecorder = &userRecorder;
    showNote("recording to " + file + " (F9 stops)");
}

bool stopRecording(std::string& message) {
    message.clear();
    if (!activeRecorder) return true;
    Recorder* r = activeRecorder;
    // Cleared before closing, so the recording counts as ended even when close fails.
    activeRecorder = nullptr;
    return r->close(currentHash(), message);
}

const std::string& recordingFile() {
    static const std::string none;
    return activeRecorder ? activeRecorder->path : none;
}
