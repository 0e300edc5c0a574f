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
#include "sandbox/snapshot_reader.h"  // SnapshotMagic, SnapshotKind, checkSnapshot

struct Session;


// s's state as a snapshot, into out (replacing what it held).
void saveSnapshot(const Session& s, std::string& out);

// Restores the snapshot in bytes[0 .. size) into s. The whole snapshot is
// checked before s is touched: false with error set ("name: byte N:
// problem") and s as it was when it cannot be used. The recording and
// replay under way, the messages' note, the presentation requests
// (screenshot, quit), the scene list and the inspector (closed when its
// body is not the snapshot's) are s's own and stay.
bool loadSnapshot(Session& s, const char* bytes, size_t size, const char* name, std::string& error);

// The same to and from a file (read through readDataFile, with its size
// limit); false with error set. bytes, if given, gets the file's bytes.
bool writeSnapshotFile(const Session& s, const char* path, std::string& error);
bool loadSnapshotFile(Session& s, const char* path, std::string& error, std::string* bytes = nullptr);
