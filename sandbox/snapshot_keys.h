// F5 and F8: a snapshot of the session saved to a new file in the current
// folder, and the newest one there loaded. Both act at the end of the tick
// in which their key goes down, between ticks, where a snapshot is the
// state the next tick reads.
#pragma once

#include <string>

struct Session;

// The newest tumbler-*.snap in folder (by modification time, then name), or
// "" when there is none.
std::string newestSnapshotFile(const std::string& folder);

// At the end of a tick: saves or loads a snapshot F5 or F8 asked for,
// saying on the status line what it did or why it could not. A recording
// keeps the bytes of a snapshot F8 loads (sandbox/recording_file.h); a
// replay loads those where the recording did, and none of F8's.
void finishSnapshotRequests(Session& s);
