/*
 * Turns a session into a string of bytes and back, and moves those bytes to and from files. Saving
 * appends the fields in a fixed order with the world last; loading has the session part and the
 * world checked into a separate SnapshotParts, and only then overwrites the session. The order in
 * which saveSnapshot writes is the format, so a change there has to be matched by the reader and
 * the version. The file functions add only input, output and error texts around the two in memory.
 */
#include "sandbox/snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/binary_stream.h"
#include "physics/world_state.h"
#include "sandbox/key_table.h"
#include "sandbox/session.h"
#include "sandbox/session_event.h"
#include "sandbox/snapshot_reader.h"
#include "scenes/scene_file.h"
#include "scenes/scenes.h"

namespace {

// Writes the whole array of PoolSize entries however many are used, so a pool takes the same
// number of bytes in every snapshot.
void saveThrowPool(BinaryWriter& w, const ThrowPool& p) {
    w.putArray(p.bodies, ThrowSettings::PoolSize);
    w.put(p.used);
    w.put(p.next);
}

}  // namespace

void saveSnapshot(const Session& s, std::string& out) {
    out.clear();
    // The writer appends to out itself, which is why raw out.append calls can be mixed with its
    // puts as long as their order is kept.
    BinaryWriter w(out);
    out.append(SnapshotMagic, 8);
    w.put(SnapshotVersion);
    w.put(s.ticks);
    const SceneSource& scene = s.scene;
    w.put(static_cast<int32_t>(scene.builtIn));
    w.putString(scene.file);
    w.putString(scene.name);
    w.putString(scene.theFile);
    w.putString(scene.lastGoodText);

    const Camera& c = s.camera;
    w.put(c.position);
    w.put(c.rotation);
    w.put(c.base);
    w.put(c.yaw);
    w.put(c.pitch);
    w.putBool(c.turnsFromBase);
    using F = SnapshotFlags;
    w.put(static_cast<uint8_t>((s.simulationRunning ? F::Running : 0) | (s.showContacts ? F::ShowContacts : 0) |
                               (s.invertMouseY ? F::InvertMouseY : 0) | (s.hideJoints ? F::HideJoints : 0) |
                               (s.showHelp ? F::ShowHelp : 0) | (s.showStatistics ? F::ShowStatistics : 0)));
    // The number of rows down goes first, then each one's name with a length byte. Rows are stored
    // by name, not by index, so they do not depend on their places in KeyTable.
    uint8_t down = 0;
    for (int i = 0; i < KeyRowCount; ++i) down += s.rowWasDown[i] ? 1 : 0;
    w.put(down);
    for (int i = 0; i < KeyRowCount; ++i) {
        if (!s.rowWasDown[i]) continue;
        const size_t n = std::strlen(KeyTable[i].name);
        w.put(static_cast<uint8_t>(n));
        out.append(KeyTable[i].name, n);
    }

    const BlastState& blast = s.tools.blast;
    w.putBool(blast.active);
    w.put(blast.phase);
    w.put(blast.stageTicks);
    w.put(blast.center);
    const GrabState& grab = s.tools.grab;
    w.putBool(grab.active);
    w.putBool(grab.held);
    w.putBool(grab.wasHeld);
    w.put(grab.body);
    w.put(grab.localPoint);
    w.put(grab.distance);
    w.put(grab.lastForce);
    saveThrowPool(w, s.tools.throws.balls);
    saveThrowPool(w, s.tools.throws.cubes);
    w.putString(s.messages.hint);
    w.put(static_cast<int32_t>(s.messages.hintStepsLeft));
    w.put(static_cast<int32_t>(s.messages.helpFirstRow));
    w.put(s.timeScale);
    w.putBool(s.panels.pointerMode);
    w.putBool(s.panels.sceneRequested);
    w.put(static_cast<int32_t>(s.panels.requestedScene.builtIn));
    w.putString(s.panels.requestedScene.file);
    w.put(static_cast<uint32_t>(s.events.size()));
    for (const SessionEvent& e : s.events) {
        w.putString(e.name);
        w.putString(e.value);
    }

    // The world last, its length first.
    const size_t lengthAt = out.size();
    // Holds the place of the length, which is known only after the world is written. With lengthAt
    // 1000 and a world of 5000 bytes, out ends at 6008, and 6008 - 1000 - 8 gives the 5000 copied
    // back over these 8 bytes.
    w.put(uint64_t{0});
    saveWorldState(s.world, out);
    const uint64_t worldBytes = out.size() - lengthAt - 8;
    std::memcpy(&out[lengthAt], &worldBytes, 8);
}

bool loadSnapshot(Session& s, const char* bytes, size_t size, const char* name, std::string& error) {
    // First everything checked, nothing changed: the session part, the
    // world (a check pass), the scene's description.
    std::unique_ptr<SnapshotParts> p(new SnapshotParts);
    WorldStateCounts counts;
    if (!readSnapshotParts(bytes, size, name, *p, counts, error)) return false;
    // The description the drawing needs, unless the session shows the same
    // scene from the same source already (a new session shows none); the
    // physics is the world's.
    const SceneSource& current = s.scene;
    // A new session has builtIn 0 but an empty description, so without the builds test it would
    // pass for a snapshot of the first built-in. For a file the path alone is not enough: the same
    // path may have been read with other text, so the text is compared too.
    const bool sameScene = current.builds != 0 && current.builtIn == p->builtIn &&
                           (p->builtIn >= 0 || (current.file == p->file && current.lastGoodText == p->lastGoodText));
    if (!sameScene && !describeSnapshotScene(*p, name, error)) return false;
    // The last step that can refuse. From here on s is changed, so a new check that can fail
    // belongs above this line.
    if (!snapshotFitsWorld(sameScene ? current.built : p->built, counts, name, error)) return false;

    // The world, set up anew only where its capacities or model differ:
    // the drawing, which points into its arrays, is rebuilt then.
    const Vec4* arrays = s.world.bodies.position;
    BinaryReader world(bytes, size);
    world.at = p->worldAt;
    readWorldState(world, SnapshotWorldLimits, &s.world);
    // The array's address is compared with the one taken before the read: a different one means
    // the world was set up anew, and the drawing must follow even in the same scene.
    const bool rebuilt = !sameScene || s.world.bodies.position != arrays;

    s.ticks = p->ticks;
    SceneSource& scene = s.scene;
    scene.builtIn = p->builtIn;
    scene.file = std::move(p->file);
    scene.name = std::move(p->name);
    scene.theFile = std::move(p->theFile);
    scene.lastGoodText = std::move(p->lastGoodText);
    // Filled by describeSnapshotScene only when the scene differs; otherwise the session's own
    // description stays.
    if (!sameScene) scene.built = std::move(p->built);
    // Must follow readWorldState: settings changed while the scene ran live in the world's model,
    // and the description's physics has to agree with it.
    scene.built.physics = s.world.bodies.model;
    if (rebuilt) ++scene.builds;
    s.camera = p->camera;
    s.simulationRunning = p->flags & SnapshotFlags::Running;
    s.showContacts = p->flags & SnapshotFlags::ShowContacts;
    s.invertMouseY = p->flags & SnapshotFlags::InvertMouseY;
    s.hideJoints = p->flags & SnapshotFlags::HideJoints;
    s.showHelp = p->flags & SnapshotFlags::ShowHelp;
    s.showStatistics = p->flags & SnapshotFlags::ShowStatistics;
    // Not kept in a snapshot, so a step asked for before the load does not run on the restored
    // state.
    s.singleStepRequested = false;
    std::memcpy(s.rowWasDown, p->rowWasDown, sizeof s.rowWasDown);
    s.tools = p->tools;
    s.messages.hint = std::move(p->hint);
    s.messages.hintStepsLeft = p->hintStepsLeft;
    s.messages.helpFirstRow = p->helpFirstRow;
    s.timeScale = p->timeScale;
    s.panels.pointerMode = p->pointerMode;
    s.panels.sceneRequested = p->sceneRequested;
    s.panels.requestedScene = std::move(p->requestedScene);
    s.events = std::move(p->events);
    // The body inspected, unless it is one of the same scene's that exists.
    if (rebuilt || s.panels.inspection.body >= s.world.bodies.count) s.panels.inspection.body = 0;
    return true;
}

bool writeSnapshotFile(const Session& s, const char* path, std::string& error) {
    std::string bytes;
    saveSnapshot(s, bytes);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write snapshot " + quoted(path, std::strlen(path), 200) + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so each round goes on from done. An interrupted
        // call is tried again, and a return of 0 counts as failure so that the loop cannot spin.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The message is built before the close, which could overwrite errno.
            error = "cannot write snapshot " + quoted(path, std::strlen(path), 200) + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so the file counts as saved only once
    // this succeeds.
    if (::close(fd) != 0) {
        error = "cannot write snapshot " + quoted(path, std::strlen(path), 200) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool loadSnapshotFile(Session& s, const char* path, std::string& error, std::string* bytes) {
    std::string read;
    // Reads straight into the caller's string when there is one; it then holds the file's bytes
    // even if loadSnapshot refuses them.
    std::string& kept = bytes ? *bytes : read;
    if (!readDataFile(path, SnapshotKind, kept, error)) return false;
    // Named as the recordings are: the path quoted for safety, without the quotes.
    const std::string shown = quoted(path, std::strlen(path), 200);
    // For a.snap the quoted text has its closing quote at index 7, so substr(1, 6) gives the bare
    // name.
    return loadSnapshot(s, kept.data(), kept.size(), shown.substr(1, shown.rfind('"') - 1).c_str(), error);
}
