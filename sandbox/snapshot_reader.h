// The snapshot reader: a snapshot's bytes (sandbox/snapshot.h) read and
// checked whole without a session, so that one that cannot be used is
// refused before anything is touched, and so that a recording that holds
// snapshots (sandbox/recording_file.h) checks them when it is read.
// docs/snapshots.md has the format and what is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/data_file.h"
#include "physics/world_state.h"
#include "sandbox/input.h"
#include "sandbox/scene_catalog.h"
#include "sandbox/session_event.h"
#include "scenes/camera.h"
#include "scenes/scene_build.h"
#include "scenes/scene_description.h"

// The magic, then the format version; a reader refuses other versions.
constexpr char SnapshotMagic[9] = "TMBLSNAP";
constexpr uint32_t SnapshotVersion = 1;
// The largest snapshot a scene can make is about 50 MB (5,000 bodies with
// their shapes, 100,000 contacts and their rows, a 16 MB scene text); most
// are far smaller (the 4,000-pellet pile: about 3 MB).
constexpr DataFileKind SnapshotKind{"snapshot", 64ull << 20};

// A snapshot asks the engine for no more than a scene file may
// (snapshot_reader.cpp).
extern const WorldStateLimits SnapshotWorldLimits;

// The flags byte.
struct SnapshotFlags {
    static constexpr uint8_t Running = 1;
    static constexpr uint8_t ShowContacts = 2;
    static constexpr uint8_t InvertMouseY = 4;
    static constexpr uint8_t HideJoints = 8;
    static constexpr uint8_t ShowHelp = 16;
    static constexpr uint8_t ShowStatistics = 32;
    static constexpr uint8_t Known = 63;
};

// Everything of a snapshot but the world, read and checked before a
// session is touched.
struct SnapshotParts {
    uint64_t ticks = 0;
    int32_t builtIn = 0;
    std::string file, name, theFile, lastGoodText;
    SceneDescription built;
    Camera camera;
    uint8_t flags = 0;
    uint8_t rowWasDown[MaxKeyRows] = {};
    ToolState tools;
    std::string hint;
    int32_t hintStepsLeft = 0;
    int32_t helpFirstRow = 0;
    float timeScale = 1.0f;
    bool pointerMode = false;
    bool sceneRequested = false;
    SceneChoice requestedScene;
    std::vector<SessionEvent> events;
    size_t worldAt = 0;  // where the world state begins
    size_t grabAt = 0, poolsAt = 0;
};

// Reads and checks bytes[0 .. size): the session part into p, the world by
// a check pass that changes nothing (its counts into counts), the tools'
// bodies against the world's. False with error set ("name: byte N:
// problem").
bool readSnapshotParts(const char* bytes, size_t size, const char* name, SnapshotParts& p, WorldStateCounts& counts,
                       std::string& error);
// The description of the snapshot's scene, from its number or its text,
// into p.built; false with error set when the text does not load.
bool describeSnapshotScene(SnapshotParts& p, const char* name, std::string& error);
// Whether the world has the description's planes and bodies, on which the
// drawing puts them; false with error set.
bool snapshotFitsWorld(const SceneDescription& described, const WorldStateCounts& counts, const char* name,
                       std::string& error);

// Checks the snapshot in bytes[0 .. size) as loadSnapshot does, its scene's
// text included, without a session: true when any session would take it.
// False with error set as loadSnapshot sets it. timeScale, if given, gets
// the snapshot's time scale.
bool checkSnapshot(const char* bytes, size_t size, const char* name, std::string& error, float* timeScale = nullptr);
