/*
 * Turns a session's state into the start of a recording and back, and begins and ends recordings.
 * currentRecordingStart and applyRecordingStart mirror each other for the state besides the scene,
 * so a field added to one belongs in the other too. startReplay loads a snapshot, or builds the
 * scene and then applies the recorded state. F9 works in two steps: toggleRecording only leaves a
 * request, and finishRecordingToggle, at the end of the tick, stops the recorder or restarts the
 * scene and opens a new file.
 */
#include "sandbox/recording.h"

#include "physics/state_hash.h"
#include "physics/world.h"
#include "sandbox/key_table.h"
#include "sandbox/new_file_name.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "sandbox/snapshot.h"
#include "scenes/scene_file.h"

// ---- The start state ----------------------------------------------------------------

namespace {

// Which rows were down when last looked at, one bit per row.
uint64_t pressedRowBits(const Session& s) {
    // Bit i stands for row i of KeyTable, so the word serves a table of at most 64 rows; with rows
    // 0 and 3 down it is 9.
    uint64_t bits = 0;
    for (int i = 0; i < KeyRowCount; ++i)
        if (s.rowWasDown[i]) bits |= 1ull << i;
    return bits;
}

void setPressedRowBits(Session& s, uint64_t bits) {
    for (int i = 0; i < KeyRowCount; ++i) s.rowWasDown[i] = (bits >> i) & 1;
}

}  // namespace

RecordingStart currentRecordingStart(const Session& s, const std::string& sceneText) {
    RecordingStart start;
    start.running = s.simulationRunning;
    start.showContacts = s.showContacts;
    start.invertMouseY = s.invertMouseY;
    start.hideJoints = s.hideJoints;
    start.yaw = s.camera.yaw;
    start.pitch = s.camera.pitch;
    start.blast = s.tools.blast;
    start.rowsDown = pressedRowBits(s);
    start.grabWasHeld = s.tools.grab.wasHeld;
    // 0 stands for a file scene, so built-in scene 0 is stored as 1 and startReplay takes the 1
    // off again.
    start.builtInScene = s.scene.builtIn >= 0 ? s.scene.builtIn + 1 : 0;
    if (s.scene.builtIn < 0) {
        start.sceneFile = s.scene.file;
        start.sceneText = sceneText;
    }
    start.lastSceneFile = s.scene.theFile;
    start.timeScale = s.timeScale;
    return start;
}

void applyRecordingStart(Session& s, const RecordingStart& start) {
    s.simulationRunning = start.running;
    s.showContacts = start.showContacts;
    s.invertMouseY = start.invertMouseY;
    s.hideJoints = start.hideJoints;
    s.camera.yaw = start.yaw;
    s.camera.pitch = start.pitch;
    s.tools.blast = start.blast;
    setPressedRowBits(s, start.rowsDown);
    s.tools.grab.wasHeld = start.grabWasHeld;
    s.timeScale = start.timeScale;
}

void startReplay(Session& s, Replayer& replayer) {
    const RecordingStart& start = replayer.start;
    // The recording's format chooses what the build and the keys mean.
    s.replayer = &replayer;
    if (start.builtInScene == SnapshotStart) {
        // The snapshot is the whole start (checked when the recording was read).
        std::string error;
        if (!loadSnapshot(s, start.snapshot.data(), start.snapshot.size(), replayer.name.c_str(), error))
            s.messages.showNote(error, ErrorNoteTicks);
        replayer.rewind();
        return;
    }
    if (start.builtInScene > 0) {
        startBuiltInScene(s, start.builtInScene - 1);
        s.scene.setLastFile(start.lastSceneFile);
    } else {
        // The recording's text, whatever the file says now (or whether it
        // still exists); checked when the recording was read.
        SceneDescription scene;
        std::string error;
        parseSceneFileText(start.sceneFile.c_str(), start.sceneText, scene, error, s.unnamedPhysics());
        startFileScene(s, start.sceneFile, scene, start.sceneText);
    }
    // After the build, so that the recorded camera, blast and key states replace whatever the
    // build left.
    applyRecordingStart(s, start);
    replayer.rewind();
}

// ---- F9 -------------------------------------------------------------------------------

void toggleRecording(Session& s) {
    if (s.replayer) {
        s.messages.showNote("no recording during a replay");
        return;
    }
    s.recordingToggleRequested = true;
}

void finishRecordingToggle(Session& s) {
    if (!s.recordingToggleRequested) return;
    s.recordingToggleRequested = false;
    std::string message;
    if (s.recorder) {
        const std::string file = s.recorder->path;
        if (stopRecording(s, message))
            s.messages.showNote("recording saved: " + file);
        else
            s.messages.showNote(message, ErrorNoteTicks);
        return;
    }
    // Every recording begins at a scene build: the current scene afresh.
    std::string text;
    if (!restartSceneForRecording(s, text, message)) {
        s.messages.showNote(message, ErrorNoteTicks);
        return;
    }
    const std::string file = newFileName("rec");
    // The state is read only after the restart, so it is that of the fresh scene, not of the run
    // F9 interrupted.
    if (!s.f9Recorder.open(file.c_str(), currentRecordingStart(s, text), message)) {
        s.messages.showNote(message, ErrorNoteTicks);
        return;
    }
    // Set only once the file is open, so a failed start leaves the session not recording.
    s.recorder = &s.f9Recorder;
    s.messages.showNote("recording to " + file + " (F9 stops)");
}

bool stopRecording(Session& s, std::string& message) {
    message.clear();
    if (!s.recorder) return true;
    Recorder* r = s.recorder;
    // Cleared before the close, so the session stops recording even when writing the end fails;
    // the hash of the final bodies goes into the end record.
    s.recorder = nullptr;
    return r->close(stateHash(s.world.bodies), message);
}
