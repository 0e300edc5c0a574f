#include "sandbox/snapshot_reader.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/binary_stream.h"
#include "physics/world.h"
#include "sandbox/key_table.h"
#include "scenes/scene_file.h"
#include "scenes/scenes.h"

// A snapshot asks the engine for no more than a scene file may: the
// capacities buildWorld gives the largest scene a file can describe
// (scenes/scene_build.cpp), its joints' rows and the throw pools included.
const WorldStateLimits SnapshotWorldLimits{
    MaxSceneBodies + ThrowSettings::ExtraBodies,
    MaxScenePlanes,
    MaxSceneBodies + ThrowSettings::PoolSize,
    MaxSceneBodies + ThrowSettings::PoolSize,
    MaxSceneContacts + ThrowSettings::ExtraContacts,
    ConstraintBuilder::StandardRowsPerContact * (MaxSceneContacts + ThrowSettings::ExtraContacts) +
        Joint::MaxRows * MaxSceneJoints,
    MaxSceneJoints,
};

namespace {

// Session events waiting for the next tick: the panels queue one per change
// committed and every tick empties the queue, so a few at most.
constexpr uint32_t MaxQueuedEvents = 1024;

// Paths, names and hints are short; a scene's text is a scene file's.
constexpr size_t MaxPathBytes = 4096;
constexpr size_t MaxTextBytes = SceneFileKind.maxBytes;

// Reads a value all of whose floats must be finite.
template <typename T>
bool finite(BinaryReader& r, T& value, const char* what) {
    const size_t where = r.at;
    if (!r.get(value, what)) return false;
    // Of a vector or matrix, x, y and z: the fourth lanes are not state.
    constexpr bool vectors = std::is_same<T, Vec4>::value || std::is_same<T, Mat3>::value;
    float f[sizeof value / 4];
    std::memcpy(f, &value, sizeof f);
    for (size_t i = 0; i < sizeof value / 4; ++i)
        if (!(vectors && i % 4 == 3) && !std::isfinite(f[i]))
            return r.failAt(where, std::string(what) + " is not a finite number");
    return true;
}

bool readThrowPool(BinaryReader& r, ThrowPool& p, uint32_t bodies) {
    const size_t where = r.at;
    if (!r.getArray(p.bodies, ThrowSettings::PoolSize, "throw pool") || !r.get(p.used, "throw pool") ||
        !r.get(p.next, "throw pool"))
        return false;
    if (p.used > ThrowSettings::PoolSize || p.next >= ThrowSettings::PoolSize)
        return r.failAt(where, "a throw pool of " + std::to_string(p.used) + " used slots, next " +
                                   std::to_string(p.next) + ": at most " + std::to_string(ThrowSettings::PoolSize));
    for (uint32_t i = 0; i < p.used; ++i)
        if (p.bodies[i] == 0 || p.bodies[i] >= bodies)
            return r.failAt(where + 4 * i, "thrown body " + std::to_string(p.bodies[i]) + " does not exist");
    return true;
}

bool readSessionPart(BinaryReader& r, SnapshotParts& p) {
    char magic[8];
    if (!r.get(magic, "magic")) return false;
    if (std::memcmp(magic, SnapshotMagic, 8) != 0) return r.failAt(0, "not a snapshot (no TMBLSNAP at its start)");
    uint32_t version = 0;
    if (!r.get(version, "version")) return false;
    if (version != SnapshotVersion)
        return r.failAt(8, "snapshot format " + std::to_string(version) + ", this program reads format " +
                               std::to_string(SnapshotVersion) +
                               (version > SnapshotVersion ? " (made by a newer program)" : ""));
    const size_t sceneAt = r.at + 8;
    if (!(r.get(p.ticks, "tick count") && r.get(p.builtIn, "scene") &&
          r.getString(p.file, MaxPathBytes, "scene file") && r.getString(p.name, MaxPathBytes, "scene name") &&
          r.getString(p.theFile, MaxPathBytes, "last scene file") &&
          r.getString(p.lastGoodText, MaxTextBytes, "scene text")))
        return false;
    if (p.builtIn < -1 || p.builtIn >= BuiltInSceneCount || (p.builtIn == -1 && p.file.empty()))
        return r.failAt(sceneAt, "scene " + std::to_string(p.builtIn) + " is neither a built-in scene (0 to " +
                                     std::to_string(BuiltInSceneCount - 1) + ") nor -1 with a scene file");

    Camera& c = p.camera;
    if (!(finite(r, c.position, "camera position") && finite(r, c.rotation, "camera rotation") &&
          finite(r, c.base, "camera base") && finite(r, c.yaw, "camera yaw") && finite(r, c.pitch, "camera pitch") &&
          r.getBool(c.turnsFromBase, "camera")))
        return false;
    const size_t flagsAt = r.at;
    if (!r.get(p.flags, "flags")) return false;
    if (p.flags & ~SnapshotFlags::Known) return r.failAt(flagsAt, "unknown flags " + std::to_string(p.flags));

    // The rows down in the tick before, by name: a row this program does
    // not have cannot act, and is passed over.
    uint8_t rows = 0;
    if (!r.get(rows, "key rows")) return false;
    for (uint8_t i = 0; i < rows; ++i) {
        uint8_t length = 0;
        if (!r.get(length, "key row") || !r.need(length, "key row")) return false;
        const std::string name(r.data + r.at, length);
        r.at += length;
        const KeyRow* row = findKeyRow(name.c_str());
        if (row && row->name == name) p.rowWasDown[row - KeyTable] = 1;
    }

    // The tools: body indices are checked against the world's bodies.
    const size_t toolsAt = r.at;
    BlastState& blast = p.tools.blast;
    GrabState& grab = p.tools.grab;
    if (!(r.getBool(blast.active, "blast") && r.get(blast.phase, "blast") && r.get(blast.stageTicks, "blast") &&
          finite(r, blast.center, "blast centre")))
        return false;
    // Far beyond what a blast reaches (301 ticks), and far from overflowing.
    constexpr int32_t MaxBlastTicks = 1000000;
    if (std::abs(blast.phase) > MaxBlastTicks || std::abs(blast.stageTicks) > MaxBlastTicks)
        return r.failAt(toolsAt + 1, "blast phase " + std::to_string(blast.phase) + ", ticks " +
                                         std::to_string(blast.stageTicks) + ": out of range");
    const size_t grabAt = r.at;
    if (!(r.getBool(grab.active, "grab") && r.getBool(grab.held, "grab") && r.getBool(grab.wasHeld, "grab") &&
          r.get(grab.body, "grab") && finite(r, grab.localPoint, "grab point") &&
          finite(r, grab.distance, "grab distance") && finite(r, grab.lastForce, "grab force")))
        return false;
    // The pools are checked once the world's body count is known.
    const size_t poolsAt = r.at;
    const size_t poolBytes = 2 * (4 * ThrowSettings::PoolSize + 8);
    if (!r.need(poolBytes, "throw pools")) return false;
    r.at += poolBytes;
    if (!(r.getString(p.hint, MaxPathBytes, "hint") && r.get(p.hintStepsLeft, "hint") &&
          r.get(p.helpFirstRow, "help row")))
        return false;

    // The time scale, the pointer mode, a scene asked for and the session
    // events waiting for the next tick.
    const size_t scaleAt = r.at;
    if (!r.get(p.timeScale, "time scale")) return false;
    if (!(p.timeScale >= MinTimeScale && p.timeScale <= 1.0f))
        return r.failAt(scaleAt, "time scale " + std::to_string(p.timeScale) + " is not from " +
                                     std::to_string(MinTimeScale) + " to 1");
    int32_t requested = -1;
    const size_t requestAt = r.at + 2;
    if (!(r.getBool(p.pointerMode, "pointer mode") && r.getBool(p.sceneRequested, "scene request") &&
          r.get(requested, "scene request") && r.getString(p.requestedScene.file, MaxPathBytes, "scene request")))
        return false;
    if (requested < -1 || requested >= BuiltInSceneCount)
        return r.failAt(requestAt, "scene asked for " + std::to_string(requested) + " is neither a built-in scene nor -1");
    p.requestedScene.builtIn = requested;
    uint32_t events = 0;
    if (!r.get(events, "session events")) return false;
    if (events > MaxQueuedEvents)
        return r.failAt(r.at - 4, std::to_string(events) + " session events waiting, more than " +
                                      std::to_string(MaxQueuedEvents));
    for (uint32_t i = 0; i < events; ++i) {
        SessionEvent e;
        if (!r.getString(e.name, MaxEventName, "session event") || !r.getString(e.value, MaxEventValue, "session event"))
            return false;
        p.events.push_back(std::move(e));
    }
    uint64_t worldBytes = 0;
    if (!r.get(worldBytes, "world state length")) return false;
    if (worldBytes != r.left())
        return r.fail("world state of " + std::to_string(worldBytes) + " bytes, " + std::to_string(r.left()) +
                      " left in the snapshot");
    p.worldAt = r.at;
    p.grabAt = grabAt;
    p.poolsAt = poolsAt;
    return true;
}

// The tools' bodies against the world's, once the world has been checked;
// and room for every throw still to come, which adds a body and a shape
// without looking (scenes/throw_tool.h: scenes reserve the pools).
bool checkTools(BinaryReader& r, SnapshotParts& p, const WorldStateCounts& world) {
    const GrabState& grab = p.tools.grab;
    if (grab.active && (grab.body == 0 || grab.body >= world.bodies))
        return r.failAt(p.grabAt + 3, "grabbed body " + std::to_string(grab.body) + " does not exist");
    r.at = p.poolsAt;
    const ThrowState& throws = p.tools.throws;
    if (!readThrowPool(r, p.tools.throws.balls, world.bodies) || !readThrowPool(r, p.tools.throws.cubes, world.bodies))
        return false;
    const uint32_t balls = ThrowSettings::PoolSize - throws.balls.used;
    const uint32_t cubes = ThrowSettings::PoolSize - throws.cubes.used;
    if (uint64_t{world.bodies} + balls + cubes > uint64_t{world.bodyCapacity} + 1 ||
        uint64_t{world.spheres} + balls > world.maxSpheres || uint64_t{world.boxes} + cubes > world.maxBoxes)
        return r.failAt(p.poolsAt, "the world has no room for the " + std::to_string(balls) + " balls and " +
                                       std::to_string(cubes) + " cubes still to be thrown");
    return true;
}


}  // namespace

bool readSnapshotParts(const char* bytes, size_t size, const char* name, SnapshotParts& p, WorldStateCounts& counts,
                 std::string& error) {
    BinaryReader r(bytes, size);
    if (!readSessionPart(r, p) || !readWorldState(r, SnapshotWorldLimits, nullptr, &counts) ||
        !checkTools(r, p, counts)) {
        error = std::string(name) + ": " + r.error;
        return false;
    }
    return true;
}

bool snapshotFitsWorld(const SceneDescription& described, const WorldStateCounts& counts, const char* name,
               std::string& error) {
    if (described.planes.size() > counts.planes || described.bodies.size() >= counts.bodies) {
        error = std::string(name) + ": its world has fewer planes or bodies than its scene";
        return false;
    }
    return true;
}

bool describeSnapshotScene(SnapshotParts& p, const char* name, std::string& error) {
    if (p.builtIn >= 0) {
        p.built = BuiltInScenes[p.builtIn].describe();
        return true;
    }
    std::string sceneError;
    if (parseSceneFileText(p.file.c_str(), p.lastGoodText, p.built, sceneError)) return true;
    error = std::string(name) + ": its scene text does not load: " + sceneError;
    return false;
}

bool checkSnapshot(const char* bytes, size_t size, const char* name, std::string& error, float* timeScale) {
    std::unique_ptr<SnapshotParts> p(new SnapshotParts);
    WorldStateCounts counts;
    if (!readSnapshotParts(bytes, size, name, *p, counts, error) || !describeSnapshotScene(*p, name, error) ||
        !snapshotFitsWorld(p->built, counts, name, error))
        return false;
    if (timeScale) *timeScale = p->timeScale;
    return true;
}
