// Recordings: the input that reached every tick of a run, from a scene
// build on, so that the run can be replayed anywhere, headless or in the
// window, to exactly the same state (the engine's results are the same bit
// for bit on every x86-64 machine). docs/recordings.md has the format.
//
// A recording holds the program state it starts from (the scene, as a
// built-in's number or a scene file's whole text, paused or running, the
// camera's angles, the flags, the blast record, the keys already down), then
// per tick the changes of the key table's rows and the mouse counts and
// wheel steps, the session events queued for it (settings changed while the
// scene runs), the text of a scene file each time one is read again (L,
// Backspace), a checkpoint hash every 100 ticks and the final hash. It is
// written as it goes, whole records at each checkpoint, so a program that is
// killed loses at most its last second and leaves a recording that replays
// up to its last checkpoint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/data_file.h"
#include "physics/physics_model.h"
#include "sandbox/input.h"
#include "sandbox/session_event.h"
#include "scenes/scene_file.h"
#include "scenes/tools.h"

struct World;

// An hour of heavy input is a few MB.
constexpr DataFileKind RecordingKind{"recording", 64ull << 20};
// Format 2: the header names the scene file loaded last; L returns to it from
// a built-in scene, Backspace rebuilds its last version that loaded when it
// no longer loads, and B and V do not throw while paused. Format 3 (the same
// bytes): the mouse look turns from a scene file's camera rotation instead of
// overwriting it in the first tick. Format 4: a scene file without a
// "physics" field runs the standard model (before, the classic one), and the
// header ends with the standard model revision of the program that recorded
// it. Format 5: session events (the settings of the running scene, the time
// scale) are recorded in the tick they came in, and the header ends with the
// time scale. A replay of a recording of an earlier format keeps that
// format's meanings (Session::behaviourVersion).
constexpr uint32_t RecordingVersion = 5;
constexpr uint64_t CheckpointTicks = 100;

// What a scene file without "physics" ran when a recording of this format
// was made: the texts it holds are read with that meaning.
inline UnnamedPhysics unnamedPhysicsIn(uint32_t version) {
    return version >= 4 ? UnnamedPhysics::Standard : UnnamedPhysics::Classic;
}

// The program state a recording starts from, taken right after a scene build.
struct RecordingStart {
    bool running = false;
    bool showContacts = false;
    bool invertMouseY = false;
    bool hideJoints = false;  // a flag bit of its own; recordings made before K have it clear
    float yaw = 0.0f, pitch = 0.0f;
    BlastState blast;
    uint64_t rowsDown = 0;  // key-table rows down in the tick before the first, by current row index
    bool grabWasHeld = false;
    int builtInScene = 0;   // 1-7, or 0 for a scene file
    std::string sceneFile;  // as it was named
    std::string sceneText;  // its whole text as read
    std::string lastSceneFile;  // the scene file loaded last (format 2), empty if none
    // Format 4: the standard model revision the recording was made with; a
    // recording whose scenes run the standard model replays only with it.
    uint32_t modelRevision = StandardModelRevision;
    float timeScale = 1.0f;  // format 5; 1 before
};

struct Recorder {
    int fd = -1;
    std::string path;
    std::string buffer;        // records not yet written
    uint64_t ticks = 0;        // ticks recorded
    uint64_t pendingTicks = 0; // ticks with nothing new since the last record
    uint64_t lastRows = 0;     // rows down in the last tick recorded
    std::string error;         // the first write error, if any

    Recorder() = default;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    ~Recorder() { abandon(); }

    // Creates the file and writes the header; false with error set when the
    // file cannot be written.
    bool open(const char* file, const RecordingStart& start, std::string& message);
    // The input of the tick about to run, with the session events it
    // applies, if any (each checked: checkSessionEvent).
    void tickInput(const uint8_t keys[256], const MouseState& mouse, const std::vector<SessionEvent>* events = nullptr);
    // A scene file read again during the tick just run: its text, or why it
    // could not be read.
    void sceneText(bool read, const std::string& textOrReason);
    // After each tick: a checkpoint every CheckpointTicks ticks (the world's
    // state hash), with what has been recorded written out.
    void tickDone(const World& world);
    // The end record with the final hash; closes the file. False with
    // message set when any write failed.
    bool close(uint64_t hash, std::string& message);
    void abandon();
    bool isOpen() const { return fd >= 0; }

private:
    void flushTicks();
    void write();
};

struct Replayer {
    std::string data;   // the whole recording
    std::string name;   // as messages name it
    RecordingStart start;
    size_t firstRecord = 0;
    size_t at = 0;               // the next record
    uint32_t version = RecordingVersion;  // its format
    uint8_t rowOf[64] = {};      // recorded row -> key-table row
    uint32_t recordedRows = 0;
    uint64_t totalTicks = 0;     // ticks in the recording (to its end, or its last checkpoint when cut)
    bool complete = false;       // it has its end record
    uint64_t finalHash = 0;
    float slowestTimeScale = 1.0f;  // the least time scale it has (tumbler-sim's pictures)
    // Replay state.
    uint64_t ticksDone = 0;
    uint64_t rows = 0;           // by key-table row
    uint64_t groupLeft = 0;      // ticks left of the current run of ticks
    MouseState motion{};         // for the first tick of the group
    bool firstOfGroup = false;

    // Reads and checks a whole recording (every record, the scene it starts
    // in, the standard model revision of the scenes it reads); false with
    // message set ("rec.tmbl: truncated at byte 1234: ...") when it cannot
    // be replayed.
    bool load(const char* path, std::string& message);
    bool parse(const char* bytes, size_t size, const char* displayName, std::string& message);

    bool finished() const { return ticksDone >= totalTicks; }
    // Back to the first tick.
    void rewind();
    // The recorded input of the next tick; presentation rows (those the key
    // table marks as not replayed) are left as they are in keys. The
    // session events recorded for it are appended to events, if given.
    void nextTick(uint8_t keys[256], MouseState& mouse, std::vector<SessionEvent>* events = nullptr);
    // The text of a scene file the tick just run reads again.
    bool nextSceneText(std::string& text, std::string& message);
    // After each tick: at a checkpoint, whether the state's hash is the
    // recorded one (false with message set at the first that differs).
    bool checkTick(const World& world, std::string& message);
};
