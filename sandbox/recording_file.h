// Recordings: the input that reached every tick of a run, from a scene
// build or a snapshot on, so that the run can be replayed anywhere, headless
// or in the window, to exactly the same state (the engine's results are the
// same bit for bit on every x86-64 machine). docs/recordings.md has the
// format.
//
// A recording holds the program state it starts from (the scene, as a
// built-in's number or a scene file's whole text, paused or running, the
// camera's angles, the flags, the blast record, the keys already down; or a
// snapshot's whole bytes), then per tick the changes of the key table's rows
// and the mouse counts and wheel steps, the session events queued for it
// (settings changed while the scene runs), the text of a scene file each
// time one is read again (L, Backspace), the bytes of a snapshot loaded at
// its end (F8), a checkpoint hash every 100 ticks and the final hash. It is
// written as it goes, whole records at each checkpoint, so a program that is
// killed loses at most its last second and leaves a recording that replays
// up to its last checkpoint; a recording cut back (a rewind) or started
// anew over an old one replaces its file whole, atomically.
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
// time scale. Format 6: a recording may start from a snapshot (the header's
// scene byte SnapshotStart, then the snapshot's bytes) and holds the
// snapshots loaded at the end of a tick (F8), which the replay loads at the
// same point; a checkpoint follows such a load and hashes the state loaded.
// A replay of a recording of an earlier format keeps that format's meanings
// (Session::behaviourVersion).
constexpr uint32_t RecordingVersion = 6;
constexpr uint64_t CheckpointTicks = 100;
// The header's scene byte of a recording that starts from a snapshot (format 6).
constexpr int SnapshotStart = 255;

// What a scene file without "physics" ran when a recording of this format
// was made: the texts it holds are read with that meaning.
inline UnnamedPhysics unnamedPhysicsIn(uint32_t version) {
    return version >= 4 ? UnnamedPhysics::Standard : UnnamedPhysics::Classic;
}

// The program state a recording starts from, taken right after a scene build,
// or a snapshot.
struct RecordingStart {
    bool running = false;
    bool showContacts = false;
    bool invertMouseY = false;
    bool hideJoints = false;  // a flag bit of its own; recordings made before K have it clear
    float yaw = 0.0f, pitch = 0.0f;
    BlastState blast;
    uint64_t rowsDown = 0;  // key-table rows down in the tick before the first, by current row index
    bool grabWasHeld = false;
    int builtInScene = 0;   // 1-7, 0 for a scene file, or SnapshotStart
    std::string sceneFile;  // as it was named
    std::string sceneText;  // its whole text as read
    std::string lastSceneFile;  // the scene file loaded last (format 2), empty if none
    // Format 4: the standard model revision the recording was made with; a
    // recording whose scenes run the standard model replays only with it.
    uint32_t modelRevision = StandardModelRevision;
    float timeScale = 1.0f;  // format 5; 1 before
    // Format 6, builtInScene SnapshotStart: the snapshot it starts from
    // (saveSnapshot's bytes), which is then the whole start. Of the fields
    // above only rowsDown (what the first tick's key changes are counted
    // from), modelRevision (for the scene texts read again) and timeScale
    // (openFromSnapshot writes the snapshot's) still count.
    std::string snapshot;
};

struct Recorder {
    int fd = -1;
    std::string path;
    // Every byte handed to the file, kept so that cutAt can write a part of
    // them anew without reading the file back (a few MB an hour; at most
    // RecordingKind's 64 MB, which canHold keeps snapshots within).
    std::string written;
    size_t headerBytes = 0;    // of written: the header's
    std::string buffer;        // records not yet written
    uint64_t ticks = 0;        // ticks recorded
    uint64_t pendingTicks = 0; // ticks with nothing new since the last record
    uint64_t lastRows = 0;     // rows down in the last tick recorded
    uint64_t startRows = 0;    // rows down in the tick before the first
    std::string error;         // the first write error, if any

    Recorder() = default;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    ~Recorder() { abandon(); }

    // Writes the header into a new file beside file and renames it over
    // file (replacing a file there atomically: replaceFile); the recorder
    // then records into it, the recording it had under way, if any, left
    // behind. False with message set (and the recorder as it was) when the
    // file cannot be written, or when start.snapshot is not a snapshot that
    // loads (checkSnapshot) or is too large for a recording.
    bool open(const char* file, const RecordingStart& start, std::string& message);
    // The same for a recording that starts from a snapshot, snapshotBytes
    // (saveSnapshot's): the replay loads it instead of building a scene.
    bool openFromSnapshot(const char* file, const std::string& snapshotBytes, std::string& message);
    // The input of the tick about to run, with the session events it
    // applies, if any (each checked: checkSessionEvent).
    void tickInput(const uint8_t keys[256], const MouseState& mouse, const std::vector<SessionEvent>* events = nullptr);
    // A scene file read again during the tick just run: its text, or why it
    // could not be read.
    void sceneText(bool read, const std::string& textOrReason);
    // Whether the recording can take a snapshot of this many bytes and stay
    // a file a replay reads (RecordingKind's limit).
    bool canHold(size_t snapshotBytes) const;
    // A snapshot loaded at the end of the tick just run (F8), before its
    // tickDone: its bytes, which the replay loads at the same point.
    void snapshotLoaded(const std::string& bytes);
    // After each tick: a checkpoint every CheckpointTicks ticks (the world's
    // state hash), with what has been recorded written out.
    void tickDone(const World& world);
    // A rewind to tick `ticks` of the recording (counted from its start):
    // the file holds the header and the records of the first `ticks` ticks
    // recorded (their input, scene texts, snapshots loaded and checkpoints;
    // a run of idle ticks split where it must), replaced atomically
    // (replaceFile), and the recorder goes on from there as if those ticks
    // had just been recorded. False with message set (the recorder as it
    // was) when ticks is more than it has recorded or the file cannot be
    // written.
    bool cutAt(uint64_t ticks, std::string& message);
    // The end record with the final hash; closes the file. False with
    // message set when any write failed.
    bool close(uint64_t hash, std::string& message);
    void abandon();
    bool isOpen() const { return fd >= 0; }

private:
    bool startFile(const std::string& file, const std::string& bytes, std::string& message);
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
    // After a tick's run, at its end: the snapshot the recording loaded
    // there (format 6), its bytes in data; false when it loaded none.
    bool nextSnapshot(const char*& bytes, size_t& size);
    // Puts the replay before tick `tick` (counted from 0 at the recording's
    // start, up to totalTicks): the next nextTick gives that tick's input,
    // checkTick checks the checkpoints from there. Reads the records from
    // the first on; runs nothing: the session must be brought to the
    // state of that tick by its caller (that after the snapshot loaded at
    // the end of the tick before, if one was). False with message set when
    // the recording has no such tick.
    bool seekTo(uint64_t tick, std::string& message);
    // After each tick: at a checkpoint, whether the state's hash is the
    // recorded one (false with message set at the first that differs).
    bool checkTick(const World& world, std::string& message);
};
