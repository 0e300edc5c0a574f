// Snapshots: the whole state the next tick reads, saved and restored
// exactly, so that a session restored from one goes on bit for bit as the
// session it was taken from would have: the world (physics/world_state.h),
// the camera, the run and display flags, the key rows down in the tick
// before (a press is a row going down), the tools (blast, grab, throw
// pools), the tick count, the scene the session runs and where it came
// from (a built-in by number, a scene file with its whole text), so that a
// snapshot loads on a machine without the file, the live settings (they
// are the world's: its model, surfaces, damping and quality) and the time
// scale, the pointer mode, a scene asked for and the session events
// waiting for the next tick. docs/snapshots.md has the format.
//
// In memory first: a snapshot is a string of bytes (rewind keyframes keep
// them so); files are those bytes as they are.
#pragma once

#include <cstdint>
#include <string>

#include "base/data_file.h"

struct Session;

// The magic, then the format version; a reader refuses other versions.
constexpr char SnapshotMagic[9] = "TMBLSNAP";
constexpr uint32_t SnapshotVersion = 1;
// The largest snapshot a scene can make is about 50 MB (5,000 bodies with
// their shapes, 100,000 contacts and their rows, a 16 MB scene text); most
// are far smaller (the 4,000-pellet pile: about 3 MB).
constexpr DataFileKind SnapshotKind{"snapshot", 64ull << 20};

// s's state as a snapshot, into out (replacing what it held).
void saveSnapshot(const Session& s, std::string& out);

// Restores the snapshot in bytes[0 .. size) into s. The whole snapshot is
// checked before s is touched: false with error set ("name: byte N:
// problem") and s as it was when it cannot be used. The recording and
// replay under way, the messages' note, the presentation requests
// (screenshot, quit), the scene list and the inspector (closed when its
// body is not the snapshot's) are s's own and stay.
bool loadSnapshot(Session& s, const char* bytes, size_t size, const char* name, std::string& error);

// Checks the snapshot in bytes[0 .. size) as loadSnapshot does, its scene's
// text included, without a session: true when any session would take it.
// False with error set as loadSnapshot sets it. timeScale, if given, gets
// the snapshot's time scale.
bool checkSnapshot(const char* bytes, size_t size, const char* name, std::string& error, float* timeScale = nullptr);

// The same to and from a file (read through readDataFile, with its size
// limit); false with error set. bytes, if given, gets the file's bytes.
bool writeSnapshotFile(const Session& s, const char* path, std::string& error);
bool loadSnapshotFile(Session& s, const char* path, std::string& error, std::string* bytes = nullptr);
