// Snapshots: a session restored from one goes on bit for bit as the session
// it was taken from, with the tools in use across the save point; and the
// reader refuses what is broken, saying where and why, with the session
// left as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "base/data_file.h"
#include "physics/state_hash.h"
#include "physics/world.h"
#include "physics/world_state.h"
#include "sandbox/input.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "sandbox/recording.h"
#include "sandbox/snapshot.h"
#include "sandbox/snapshot_keys.h"
#include "sandbox/status_line.h"
#include "sandbox/tick.h"
#include "scenes/scene_file.h"
#include "scenes/scenes.h"

namespace {

// "1" to "7" for a built-in scene, otherwise a scene file under the
// source folder (the tests run there).
void startScene(Session& s, const std::string& scene) {
    if (scene.size() == 1 && scene[0] >= '1' && scene[0] <= '7') {
        startBuiltInScene(s, scene[0] - '1');
    } else {
        std::string text, error;
        SceneDescription description;
        ASSERT_TRUE(readDataFile(scene.c_str(), SceneFileKind, text, error)) << error;
        ASSERT_TRUE(parseSceneFileText(scene.c_str(), text, description, error)) << error;
        startFileScene(s, scene, description, text);
    }
    s.simulationRunning = true;
}

// Tool input around the save point at tick m: a blast going on across it,
// a ball in flight and a cube thrown after it, a grab held across it (a
// row down in the tick before: no new press) while the view turns and the
// wheel moves the body, attract and push on either side.
TickKeys toolInput(long t, long m) {
    TickKeys in;
    auto during = [&](long a, long b) { return t >= m + a && t <= m + b; };
    if (during(-60, -58)) in.keys[DIK_SPACE] = KeyHeld;
    if (during(-8, 3)) in.keys[DIK_B] = KeyHeld;  // held across: no second throw
    if (during(15, 16)) in.keys[DIK_V] = KeyHeld;
    if (during(-200, -195)) in.keys[DIK_B] = KeyHeld;
    if (during(-40, 80)) in.keys[DIK_E] = KeyHeld;
    if (during(-30, 30)) {
        in.mouse.lX = 2;
        in.mouse.lY = -1;
    }
    if (during(-2, 3)) in.mouse.lZ = 1;
    if (during(-120, -100) || during(100, 120)) in.mouse.rgbButtons[0] = KeyHeld;
    if (during(130, 140)) in.mouse.rgbButtons[1] = KeyHeld;
    if (during(-1, 1)) in.keys[DIK_UP] = KeyHeld;  // fly forward across it
    return in;
}

struct Split {
    uint64_t whole;     // the state hash after n ticks in one session
    uint64_t restored;  // after m ticks, a snapshot, and n - m ticks in a new session from it
    uint64_t reused;    // the same in a session that had run the scene otherwise (its world's arrays reused)
    bool sameSnapshot;  // the snapshots of all three at the end are the same bytes
};

// n ticks of scene in one session, against m, a snapshot, and the rest in a
// new session restored from it, and in a session that ran the scene with
// other input before it restored the snapshot.
// Live settings on either side of the save point, and one waiting in the
// queue across it (queued after tick m - 1, before the snapshot, applied by
// tick m): the quality in every scene, and in the standard model's gravity
// and friction too; slow motion.
void queueSettings(Session& s, long t, long m) {
    const bool standard = s.world.bodies.model.standard;
    if (t == m - 30) s.events.push_back({"quality", "300"});
    if (t == m - 30 && standard) s.events.push_back({"physics.gravity", "[0.5, -9, 0]"});
    if (t == m - 30) s.events.push_back({"timeScale", "0.5"});
    if (t == m && standard) s.events.push_back({"physics.friction", "0.9"});
    if (t == m && !standard) s.events.push_back({"quality", "512"});
    if (t == m + 40) s.events.push_back({"quality", "64"});
}

Split runSplit(const std::string& scene, long n, long m) {
    std::unique_ptr<Session> a(new Session);
    startScene(*a, scene);
    for (long t = 0; t < m; ++t) {
        queueSettings(*a, t, m);
        advanceTick(*a, toolInput(t, m));
    }
    queueSettings(*a, m, m);  // waiting for tick m as the snapshot is taken
    std::string saved;
    saveSnapshot(*a, saved);
    EXPECT_FALSE(a->events.empty() && m > 0);
    for (long t = m; t < n; ++t) {
        if (t != m) queueSettings(*a, t, m);
        advanceTick(*a, toolInput(t, m));
    }

    std::unique_ptr<Session> b(new Session), c(new Session);
    startScene(*c, scene);
    for (long t = 0; t < 250; ++t) {
        // The settings the snapshot's world has, so that c's is set up as it is.
        if (t == 170 && m >= 30) queueSettings(*c, m - 30, m);
        advanceTick(*c, toolInput(t, 200));
    }
    const Vec4* arrays = c->world.bodies.position;
    for (Session* s : {b.get(), c.get()}) {
        std::string error;
        EXPECT_TRUE(loadSnapshot(*s, saved.data(), saved.size(), "split", error)) << error;
        EXPECT_EQ(s->ticks, static_cast<uint64_t>(m));
        std::string again;
        saveSnapshot(*s, again);
        size_t d = 0;
        while (d < std::min(again.size(), saved.size()) && again[d] == saved[d]) ++d;
        EXPECT_TRUE(again == saved) << scene << ": a restored session saves other bytes, from byte " << d << " of "
                                    << saved.size() << " (" << again.size() << ")";
        for (long t = m; t < n; ++t) {
            if (t != m) queueSettings(*s, t, m);
            advanceTick(*s, toolInput(t, m));
        }
    }
    EXPECT_EQ(c->world.bodies.position, arrays) << scene << ": the same scene's world was set up anew";
    std::string endA, endB, endC;
    saveSnapshot(*a, endA);
    saveSnapshot(*b, endB);
    saveSnapshot(*c, endC);
    return {stateHash(a->world.bodies), stateHash(b->world.bodies), stateHash(c->world.bodies),
            endA == endB && endA == endC};
}

class SnapshotSplit : public ::testing::TestWithParam<const char*> {};

// 1,000 ticks give the state of 500, a snapshot, and 500 more in a new
// session, with every tool in use across the save point: every built-in
// scene, the 4,000-pellet pile, a jointed scene and a scene of the standard
// model with bounces.
TEST_P(SnapshotSplit, GoesOnAsTheSessionItWasTakenFrom) {
    const Split split = runSplit(GetParam(), 1000, 500);
    EXPECT_EQ(split.whole, split.restored) << GetParam();
    EXPECT_EQ(split.whole, split.reused) << GetParam();
    EXPECT_TRUE(split.sameSnapshot) << GetParam() << ": the states differ beyond the bodies";
}

INSTANTIATE_TEST_SUITE_P(Scenes, SnapshotSplit,
                         ::testing::Values("1", "2", "3", "4", "5", "6", "7",
#ifndef TUMBLER_SANITIZED  // four minutes under the sanitizers: the optimised builds' case
                                           "scene-files/16-pellet-pile-4000.json",
#endif
                                           "scene-files/25-rope-bridge.json", "scene-files/26-wrecking-ball.json",
                                           "scene-files/19-bouncing-balls.json",
                                           "scene-files/23-double-pendulums.json"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             const size_t slash = name.rfind('/');
                             if (slash != std::string::npos) name = name.substr(slash + 1);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return "s" + name;
                         });

// A snapshot taken just after a scene build, before any step, and one
// taken while paused, go on as the session would.
TEST(Snapshot, BeforeTheFirstStepAndWhilePaused) {
    for (long m : {0L, 1L}) {
        const Split split = runSplit("4", 200, m);
        EXPECT_EQ(split.whole, split.restored) << m;
        EXPECT_EQ(split.whole, split.reused) << m;
        EXPECT_TRUE(split.sameSnapshot) << m;
    }
    std::unique_ptr<Session> a(new Session);
    startScene(*a, "2");
    for (int t = 0; t < 50; ++t) advanceTick(*a, TickKeys{});
    a->simulationRunning = false;
    advanceTick(*a, TickKeys{});
    std::string saved;
    saveSnapshot(*a, saved);
    std::unique_ptr<Session> b(new Session);
    std::string error;
    ASSERT_TRUE(loadSnapshot(*b, saved.data(), saved.size(), "paused", error)) << error;
    EXPECT_FALSE(b->simulationRunning);
    TickKeys run;
    run.keys[DIK_R] = KeyHeld;
    for (Session* s : {a.get(), b.get()})
        for (int t = 0; t < 100; ++t) advanceTick(*s, t == 0 ? run : TickKeys{});
    EXPECT_EQ(stateHash(a->world.bodies), stateHash(b->world.bodies));
}

// What the drawing and the keys read comes back too: the scene source, the
// description for the drawing (a new build count), the camera, the flags.
TEST(Snapshot, RestoresTheSceneSourceForTheDrawing) {
    std::unique_ptr<Session> a(new Session);
    startScene(*a, "scene-files/25-rope-bridge.json");
    TickKeys keys;
    keys.keys[DIK_C] = KeyHeld;  // contact points shown
    keys.mouse.lX = 30;
    advanceTick(*a, keys);
    std::string saved;
    saveSnapshot(*a, saved);
    std::unique_ptr<Session> b(new Session);
    startScene(*b, "3");
    const uint64_t builds = b->scene.builds;
    std::string error;
    ASSERT_TRUE(loadSnapshot(*b, saved.data(), saved.size(), "bridge", error)) << error;
    EXPECT_EQ(b->scene.builtIn, -1);
    EXPECT_EQ(b->scene.file, a->scene.file);
    EXPECT_EQ(b->scene.name, a->scene.name);
    EXPECT_EQ(b->scene.lastGoodText, a->scene.lastGoodText);
    EXPECT_GT(b->scene.builds, builds);
    EXPECT_EQ(b->scene.built.bodies.size(), a->scene.built.bodies.size());
    EXPECT_EQ(b->scene.built.meshes.size(), a->scene.built.meshes.size());
    EXPECT_EQ(b->world.contactGenerator.contactCount, a->world.contactGenerator.contactCount);
    EXPECT_TRUE(b->showContacts);
    EXPECT_EQ(std::memcmp(&b->camera.position, &a->camera.position, sizeof(Vec4)), 0);
    EXPECT_EQ(std::memcmp(&b->camera.rotation, &a->camera.rotation, sizeof(Mat3)), 0);
    EXPECT_EQ(b->camera.yaw, a->camera.yaw);
}

// A new session, which shows no scene yet, takes the snapshot's scene's
// description for the drawing, a built-in's too.
TEST(Snapshot, ANewSessionTakesTheScenesDescription) {
    std::unique_ptr<Session> a(new Session);
    startScene(*a, "1");
    advanceTick(*a, TickKeys{});
    std::string saved, error;
    saveSnapshot(*a, saved);
    std::unique_ptr<Session> b(new Session);
    ASSERT_TRUE(loadSnapshot(*b, saved.data(), saved.size(), "new", error)) << error;
    EXPECT_GT(b->scene.builds, 0u);
    EXPECT_EQ(b->scene.built.name, a->scene.built.name);
    EXPECT_EQ(b->scene.built.planes.size(), a->scene.built.planes.size());
    EXPECT_EQ(b->scene.built.bodies.size(), a->scene.built.bodies.size());
}

// The 4,000-pellet pile saves and restores in about a millisecond each.
TEST(Snapshot, LargeSceneTakesAboutAMillisecond) {
    std::unique_ptr<Session> a(new Session);
    startScene(*a, "scene-files/16-pellet-pile-4000.json");
    for (int t = 0; t < 100; ++t) advanceTick(*a, TickKeys{});
    std::unique_ptr<Session> b(new Session);
    std::string bytes, error;
    using Clock = std::chrono::steady_clock;
    double save = 1e9, load = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        saveSnapshot(*a, bytes);
        const auto t1 = Clock::now();
        ASSERT_TRUE(loadSnapshot(*b, bytes.data(), bytes.size(), "pile", error)) << error;
        const auto t2 = Clock::now();
        save = std::min(save, std::chrono::duration<double, std::milli>(t1 - t0).count());
        load = std::min(load, std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    std::printf("4,000 pellets: %zu bytes, saved in %.2f ms, restored in %.2f ms\n", bytes.size(), save, load);
    // Generous bounds for a loaded machine; the figures above are the measure.
    EXPECT_LT(save, 50.0);
    EXPECT_LT(load, 100.0);
}

// F5 saves a snapshot into the current folder at the end of its tick, F8
// loads the newest there at the end of its own: the run goes on from the
// saved tick to the bit. An F8 still held in the next tick does not load
// again; while recording F8 loads (the recording keeps the snapshot:
// RecordingsHoldSnapshots replays it).
TEST(SnapshotKeys, F5SavesAndF8GoesBackToTheBit) {
    const std::string folder = testing::TempDir() + "tumbler_snapshot_keys";
    ::mkdir(folder.c_str(), 0755);
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    EXPECT_EQ(newestSnapshotFile("."), "");

    std::unique_ptr<Session> s(new Session);
    startScene(*s, "2");
    TickKeys f5, f8, ball;
    f5.keys[DIK_F5] = f8.keys[DIK_F8] = ball.keys[DIK_B] = KeyHeld;
    for (int t = 0; t < 50; ++t) advanceTick(*s, t == 10 ? ball : TickKeys{});
    advanceTick(*s, f5);
    const uint64_t saved = stateHash(s->world.bodies), savedTick = s->ticks;
    const std::string file = newestSnapshotFile(".");
    EXPECT_NE(file, "");
    for (int t = 0; t < 100; ++t) advanceTick(*s, t == 20 ? ball : TickKeys{});
    const uint64_t later = stateHash(s->world.bodies);

    advanceTick(*s, f8);
    EXPECT_EQ(stateHash(s->world.bodies), saved);
    EXPECT_EQ(s->ticks, savedTick);
    for (int t = 0; t < 100; ++t) advanceTick(*s, t == 0 ? f8 : t == 20 ? ball : TickKeys{});
    EXPECT_EQ(stateHash(s->world.bodies), later) << "F8 held in the next tick loaded again";

    Recorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open("keys.rec", currentRecordingStart(*s, ""), error)) << error;
    s->recorder = &recorder;
    advanceTick(*s, f8);
    EXPECT_EQ(s->ticks, savedTick);
    EXPECT_EQ(stateHash(s->world.bodies), saved);
    EXPECT_NE(statusText(*s, FrameRates{}).find("loaded tumbler-"), std::string::npos);
    EXPECT_NE(recorder.buffer.find(SnapshotMagic), std::string::npos);
    s->recorder = nullptr;
    recorder.close(stateHash(s->world.bodies), error);

    std::remove("keys.rec");
    std::remove(file.c_str());
    ASSERT_EQ(::chdir(previous), 0);
}

// ---- Recordings that hold snapshots ------------------------------------------------

// The current folder for a test: F8 loads the newest tumbler-*.snap of it.
struct InFolder {
    std::string folder;
    char previous[4096] = {};
    explicit InFolder(const char* name) : folder(testing::TempDir() + name) {
        ::mkdir(folder.c_str(), 0755);
        EXPECT_NE(::getcwd(previous, sizeof previous), nullptr);
        EXPECT_EQ(::chdir(folder.c_str()), 0);
    }
    ~InFolder() { EXPECT_EQ(::chdir(previous), 0); }
};

// F8's snapshot: the bouncing balls after 20 ticks, another scene than the
// one recorded, so that a load that is not replayed shows; written as the
// folder's only tumbler-*.snap. (The scenes of these tests are small ones:
// they run some 5,000 ticks.)
void writeF8Snapshot(const InFolder& in) {
    std::unique_ptr<Session> s(new Session);
    startScene(*s, std::string(in.previous) + "/scene-files/19-bouncing-balls.json");
    for (int t = 0; t < 20; ++t) advanceTick(*s, TickKeys{});
    std::string error;
    ASSERT_TRUE(writeSnapshotFile(*s, "tumbler-f8.snap", error)) << error;
}

// The start snapshot: the pendulum after 40 ticks, a ball thrown.
std::string startSnapshot(const InFolder& in) {
    std::unique_ptr<Session> s(new Session);
    startScene(*s, std::string(in.previous) + "/scene-files/22-pendulum.json");
    for (int t = 0; t < 40; ++t) {
        TickKeys in;
        if (t == 30) in.keys[DIK_B] = KeyHeld;
        advanceTick(*s, in);
    }
    std::string bytes;
    saveSnapshot(*s, bytes);
    return bytes;
}

constexpr long RecordedTicks = 250;
const std::vector<long> F8Ticks = {110, 199};  // 199: the load before the checkpoint at 200

// Tick t of the recorded runs: throws, attract held over a run of ticks
// (one T record of 70 ticks, split by the checkpoint at 100 if it got
// there), the view turned, F8 at the ticks given.
TickKeys scripted(long t, const std::vector<long>& f8) {
    TickKeys in;
    if (t == 5 || t == 130) in.keys[DIK_B] = KeyHeld;
    if (t >= 20 && t < 90) in.keys[DIK_E] = KeyHeld;
    if (t >= 140 && t < 150) {
        in.mouse.lX = 3;
        in.mouse.lY = -2;
    }
    if (t == 170) in.keys[DIK_V] = KeyHeld;
    for (long k : f8)
        if (t == k) in.keys[DIK_F8] = KeyHeld;
    return in;
}

// The session a recording of the scripted run starts in: scene 1 built, or
// the start snapshot loaded.
void startRecorded(Session& s, const std::string& snapshot) {
    if (snapshot.empty()) {
        startScene(s, "1");
        return;
    }
    std::string error;
    ASSERT_TRUE(loadSnapshot(s, snapshot.data(), snapshot.size(), "start.snap", error)) << error;
}

// Replays the file in a new session, every checkpoint checked; its final
// state's hash, and the session's snapshot into end if given.
uint64_t replayed(const char* file, std::string* end = nullptr) {
    Replayer replayer;
    std::string error;
    EXPECT_TRUE(replayer.load(file, error)) << error;
    std::unique_ptr<Session> s(new Session);
    startReplay(*s, replayer);
    while (!replayer.finished()) {
        advanceTick(*s, TickKeys{});
        EXPECT_TRUE(replayer.checkTick(s->world, error)) << error;
    }
    if (end) saveSnapshot(*s, *end);
    return stateHash(s->world.bodies);
}

std::string fileBytes(const char* file) {
    std::string bytes, error;
    EXPECT_TRUE(readDataFile(file, RecordingKind, bytes, error)) << error;
    return bytes;
}

// A recording that starts from a snapshot, one with F8 loads in it (one
// right before a checkpoint, which hashes the state loaded), and both:
// each replays to the state recorded, to the bit, its snapshot's bytes
// those of the session recorded.
TEST(RecordingsHoldSnapshots, ReplayToTheStateRecorded) {
    InFolder in("tumbler_recorded_snapshots");
    writeF8Snapshot(in);
    const std::string start = startSnapshot(in);
    const struct {
        const char* what;
        bool fromSnapshot;
        std::vector<long> f8;
    } cases[] = {
        {"from a snapshot", true, {}},
        {"F8 loads while recording", false, F8Ticks},
        {"from a snapshot, F8 loads", true, {60, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Session> s(new Session);
        startRecorded(*s, c.fromSnapshot ? start : "");
        Recorder recorder;
        std::string error;
        ASSERT_TRUE(c.fromSnapshot ? recorder.openFromSnapshot("r.rec", start, error)
                                   : recorder.open("r.rec", currentRecordingStart(*s, ""), error))
            << error;
        s->recorder = &recorder;
        uint64_t ticksBefore = 0;
        for (long t = 0; t < RecordedTicks; ++t) {
            ticksBefore = s->ticks;
            advanceTick(*s, scripted(t, c.f8));
            if (!c.f8.empty() && t == c.f8.back()) {
                EXPECT_NE(s->ticks, ticksBefore + 1) << "F8 loaded nothing";
            }
        }
        s->recorder = nullptr;
        const uint64_t hash = stateHash(s->world.bodies);
        ASSERT_TRUE(recorder.close(hash, error)) << error;
        std::string recordedEnd, replayedEnd;
        saveSnapshot(*s, recordedEnd);
        EXPECT_EQ(replayed("r.rec", &replayedEnd), hash);
        EXPECT_TRUE(replayedEnd == recordedEnd) << "the snapshots at the end differ";
    }
    // A snapshot that does not load starts no recording; the recorder is
    // left as it was.
    Recorder recorder;
    std::string error;
    EXPECT_FALSE(recorder.openFromSnapshot("bad.rec", start.substr(0, 100), error));
    EXPECT_NE(error.find("cannot record from the snapshot: byte "), std::string::npos) << error;
    EXPECT_FALSE(recorder.isOpen());
    EXPECT_NE(::access("bad.rec", F_OK), 0);
    std::remove("r.rec");
    std::remove("tumbler-f8.snap");
}

// Records the scripted run (F8 at F8Ticks) for `ticks` ticks into file,
// then `more` ticks of other input, as a rewind to tick `ticks` would go on.
TickKeys afterCut(long t, long cut) {
    // The input held at the cut goes on for a few ticks (the rows down at
    // the cut are the recorder's), then something else.
    if (t < cut + 10) return scripted(t, F8Ticks);
    TickKeys in;
    if (t == cut + 12) in.keys[DIK_V] = KeyHeld;
    if (t >= cut + 20 && t < cut + 25) in.mouse.lX = -4;
    if (t >= cut + 30) in.keys[DIK_Q] = KeyHeld;  // pull, held to the end
    return in;
}

// cutAt: recorded up to 250 ticks, cut back to tick c (the start, inside a
// run of idle ticks, at a checkpoint, right after an F8 load, at the load
// before a checkpoint, the last) and recorded on with other input from the
// state of tick c: the file is byte for byte a straight recording of those
// ticks, and replays to its state; the file on disk after the cut replays
// to its last checkpoint. No file is left beside it.
TEST(RecordingsHoldSnapshots, CutAtThenOnIsAStraightRecording) {
    InFolder in("tumbler_recording_cut");
    writeF8Snapshot(in);
    constexpr long More = 60;
    for (long cut : {0L, 50L, 100L, 111L, 200L, 250L}) {
        SCOPED_TRACE(cut);
        std::string error;
        Recorder recorder;
        {
            std::unique_ptr<Session> s(new Session);
            startRecorded(*s, "");
            ASSERT_TRUE(recorder.open("cut.rec", currentRecordingStart(*s, ""), error)) << error;
            s->recorder = &recorder;
            for (long t = 0; t < RecordedTicks; ++t) advanceTick(*s, scripted(t, F8Ticks));
            s->recorder = nullptr;
        }
        EXPECT_FALSE(recorder.cutAt(RecordedTicks + 1, error));
        EXPECT_NE(error.find("at tick 251: it has 250 ticks"), std::string::npos) << error;
        ASSERT_TRUE(recorder.cutAt(cut, error)) << error;
        EXPECT_EQ(recorder.ticks, static_cast<uint64_t>(cut));
        if (cut >= 100) {
            Replayer onDisk;
            ASSERT_TRUE(onDisk.load("cut.rec", error)) << error;
            EXPECT_EQ(onDisk.totalTicks, static_cast<uint64_t>(cut / 100 * 100));
        }
        // The session brought back to tick c, recording on.
        std::unique_ptr<Session> s(new Session);
        startRecorded(*s, "");
        for (long t = 0; t < cut; ++t) advanceTick(*s, scripted(t, F8Ticks));
        s->recorder = &recorder;
        for (long t = cut; t < cut + More; ++t) advanceTick(*s, afterCut(t, cut));
        s->recorder = nullptr;
        const uint64_t hash = stateHash(s->world.bodies);
        ASSERT_TRUE(recorder.close(hash, error)) << error;

        std::unique_ptr<Session> straight(new Session);
        startRecorded(*straight, "");
        Recorder direct;
        ASSERT_TRUE(direct.open("straight.rec", currentRecordingStart(*straight, ""), error)) << error;
        straight->recorder = &direct;
        for (long t = 0; t < cut + More; ++t) advanceTick(*straight, t < cut ? scripted(t, F8Ticks) : afterCut(t, cut));
        straight->recorder = nullptr;
        ASSERT_TRUE(direct.close(stateHash(straight->world.bodies), error)) << error;
        EXPECT_EQ(hash, stateHash(straight->world.bodies));
        EXPECT_TRUE(fileBytes("cut.rec") == fileBytes("straight.rec")) << "the files differ";
        EXPECT_EQ(replayed("cut.rec"), hash);
    }
    DIR* dir = ::opendir(".");
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cut.rec", "straight.rec", "tumbler-f8.snap"}));
    for (const std::string& name : names) std::remove(name.c_str());
}

// seekTo: a recording that starts from a snapshot, with F8 loads, replayed
// straight, then from the state of tick k with the replayer put before
// tick k (in no order: each seek reads the records from the first): the
// rest replays to the same end, every checkpoint checked, the F8 load after
// tick k loaded again. A state that is not that tick's is caught at the
// next checkpoint.
TEST(RecordingsHoldSnapshots, SeekToThenTheRestIsTheStraightReplay) {
    InFolder in("tumbler_recording_seek");
    writeF8Snapshot(in);
    const std::string start = startSnapshot(in);
    std::string error;
    {
        std::unique_ptr<Session> s(new Session);
        startRecorded(*s, start);
        Recorder recorder;
        ASSERT_TRUE(recorder.openFromSnapshot("seek.rec", start, error)) << error;
        s->recorder = &recorder;
        for (long t = 0; t < RecordedTicks; ++t) advanceTick(*s, scripted(t, F8Ticks));
        s->recorder = nullptr;
        ASSERT_TRUE(recorder.close(stateHash(s->world.bodies), error)) << error;
    }
    const uint64_t points[] = {200, 50, 0, 110, 111, 250, 100, 149};
    std::map<uint64_t, std::string> states;
    Replayer replayer;
    ASSERT_TRUE(replayer.load("seek.rec", error)) << error;
    std::unique_ptr<Session> s(new Session);
    startReplay(*s, replayer);
    for (uint64_t t = 0;; ++t) {
        for (uint64_t p : points)
            if (p == t) saveSnapshot(*s, states[t]);
        if (replayer.finished()) break;
        advanceTick(*s, TickKeys{});
        ASSERT_TRUE(replayer.checkTick(s->world, error)) << error;
    }
    const uint64_t end = stateHash(s->world.bodies);

    for (uint64_t p : points) {
        SCOPED_TRACE(p);
        std::unique_ptr<Session> r(new Session);
        ASSERT_TRUE(loadSnapshot(*r, states[p].data(), states[p].size(), "state", error)) << error;
        r->replayer = &replayer;
        ASSERT_TRUE(replayer.seekTo(p, error)) << error;
        EXPECT_EQ(replayer.ticksDone, p);
        while (!replayer.finished()) {
            advanceTick(*r, TickKeys{});
            ASSERT_TRUE(replayer.checkTick(r->world, error)) << error;
        }
        EXPECT_EQ(stateHash(r->world.bodies), end);
    }
    // Tick 50's state put at tick 40: the checkpoint at 100 says so.
    std::unique_ptr<Session> r(new Session);
    ASSERT_TRUE(loadSnapshot(*r, states[50].data(), states[50].size(), "state", error)) << error;
    r->replayer = &replayer;
    ASSERT_TRUE(replayer.seekTo(40, error)) << error;
    bool caught = false;
    while (!replayer.finished() && !caught) {
        advanceTick(*r, TickKeys{});
        caught = !replayer.checkTick(r->world, error);
    }
    EXPECT_TRUE(caught);
    EXPECT_NE(error.find("differs from the recording at tick 100"), std::string::npos) << error;
    EXPECT_FALSE(replayer.seekTo(251, error));
    EXPECT_NE(error.find("no tick 251"), std::string::npos) << error;
    std::remove("seek.rec");
    std::remove("tumbler-f8.snap");
}

// The reader of format 6: a snapshot (at the start or loaded) is bounded by
// the bytes left and checked whole; format 5 has neither.
TEST(RecordingsHoldSnapshots, TheReaderChecksTheirSnapshots) {
    InFolder in("tumbler_recording_reader");
    const std::string start = startSnapshot(in);
    std::string error;
    std::string loaded, fromSnapshot;
    {
        std::unique_ptr<Session> s(new Session);
        startScene(*s, "1");
        Recorder recorder;
        ASSERT_TRUE(recorder.open("n.rec", currentRecordingStart(*s, ""), error)) << error;
        const uint8_t keys[256] = {};
        for (int t = 0; t < 100; ++t) {
            recorder.tickInput(keys, MouseState{});
            if (t == 10) recorder.snapshotLoaded(start);
            recorder.tickDone(s->world);
        }
        ASSERT_TRUE(recorder.close(stateHash(s->world.bodies), error)) << error;
        loaded = fileBytes("n.rec");
        ASSERT_TRUE(recorder.openFromSnapshot("n.rec", start, error)) << error;
        for (int t = 0; t < 100; ++t) {
            recorder.tickInput(keys, MouseState{});
            recorder.tickDone(s->world);
        }
        ASSERT_TRUE(recorder.close(stateHash(s->world.bodies), error)) << error;
        fromSnapshot = fileBytes("n.rec");
        std::remove("n.rec");
    }
    // Where the snapshots' bytes are: after the record type (or scene byte)
    // and the u32 length.
    const size_t inRecord = loaded.find(SnapshotMagic), inHeader = fromSnapshot.find(SnapshotMagic);
    ASSERT_NE(inRecord, std::string::npos);
    ASSERT_NE(inHeader, std::string::npos);
    ASSERT_EQ(loaded[inRecord - 5], 'N');
    ASSERT_EQ(static_cast<uint8_t>(fromSnapshot[inHeader - 5]), SnapshotStart);
    auto with = [](std::string d, size_t at, const std::string& bytes) { return d.replace(at, bytes.size(), bytes); };
    auto length = [](uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); };
    auto format5 = [](std::string d) { return d.replace(8, 1, "\x05"); };
    const struct {
        const char* what;
        std::string data;
        const char* message;  // empty: accepted
    } cases[] = {
        {"a snapshot loaded", loaded, ""},
        {"a snapshot at the start", fromSnapshot, ""},
        {"a load longer than the file", with(loaded, inRecord - 4, length(1u << 30)),
         "t.rec: truncated: ends in the middle of a snapshot that starts at byte"},
        {"a load not a snapshot", with(loaded, inRecord, "TMBLSNAQ"),
         "t.rec: damaged at byte"},
        {"a load in format 5", format5(loaded), "t.rec: damaged at byte"},
        {"a start longer than the file", with(fromSnapshot, inHeader - 4, length(1u << 30)),
         "t.rec: truncated: has a the header longer than the file"},
        {"a start not a snapshot", with(fromSnapshot, inHeader + 8, length(2)),
         "t.rec: the snapshot at byte"},
        {"a start in format 5", format5(fromSnapshot), "t.rec: starts in scene 255, which does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Replayer r;
        std::string message;
        EXPECT_EQ(r.parse(c.data.data(), c.data.size(), "t.rec", message), *c.message == '\0') << message;
        EXPECT_EQ(message.compare(0, std::strlen(c.message), c.message), 0) << message;
    }
    Replayer r;
    ASSERT_FALSE(r.parse(cases[3].data.data(), cases[3].data.size(), "t.rec", error));
    EXPECT_NE(error.find("not a snapshot (no TMBLSNAP at its start)"), std::string::npos) << error;
    ASSERT_FALSE(r.parse(cases[6].data.data(), cases[6].data.size(), "t.rec", error));
    EXPECT_NE(error.find("snapshot format 2, this program reads format 1"), std::string::npos) << error;
}

// ---- The reader -------------------------------------------------------------------

// A small snapshot and where its world state begins.
struct Sample {
    std::string bytes;
    size_t world = 0;  // offset of the world state
    uint32_t bodies = 0;
};

Sample sample() {
    std::unique_ptr<Session> s(new Session);
    startScene(*s, "scene-files/25-rope-bridge.json");
    for (int t = 0; t < 20; ++t) advanceTick(*s, TickKeys{});
    Sample out;
    saveSnapshot(*s, out.bytes);
    std::string world;
    saveWorldState(s->world, world);
    out.world = out.bytes.size() - world.size();
    out.bodies = s->world.bodies.count;
    return out;
}

template <typename T>
void poke(std::string& bytes, size_t at, T value) {
    std::memcpy(&bytes[at], &value, sizeof value);
}

// World state offsets: version, eight capacities, the model, the body
// count, then the body arrays (inverse inertia, inverse mass, world inverse
// inertia, position, ...).
constexpr size_t CapacitiesAt = 4, ModelAt = 36, BodyCountAt = 81, BodiesAt = 85;

struct BrokenCase {
    const char* what;
    std::function<void(const Sample&, std::string&)> change;
    const char* message;  // a part of the message
};

TEST(SnapshotReader, RefusesWhatIsBrokenAndSaysWhereAndWhy) {
    const Sample good = sample();
    const size_t w = good.world;
    const uint32_t n = good.bodies;
    const size_t positionAt = w + BodiesAt + n * (48 + 4 + 48);
    const BrokenCase cases[] = {
        {"empty", [](const Sample&, std::string& b) { b.clear(); },
         "snap: byte 0: truncated: magic needs 8 bytes, 0 left"},
        {"wrong magic", [](const Sample&, std::string& b) { b[0] = 'X'; }, "snap: byte 0: not a snapshot"},
        {"newer format", [](const Sample&, std::string& b) { poke<uint32_t>(b, 8, SnapshotVersion + 1); },
         "snap: byte 8: snapshot format 2, this program reads format 1 (made by a newer program)"},
        {"cut in the header", [](const Sample&, std::string& b) { b.resize(30); }, "truncated"},
        {"cut in the world", [](const Sample&, std::string& b) { b.resize(b.size() - 100); },
         "world state of"},
        {"trailing bytes", [](const Sample&, std::string& b) { b += "xyz"; }, "left in the snapshot"},
        {"newer world state", [w](const Sample&, std::string& b) { poke<uint32_t>(b, w, WorldStateVersion + 1); },
         "world state version 2, this program reads version 1"},
        {"absurd body capacity",
         [w](const Sample&, std::string& b) { poke<uint32_t>(b, w + CapacitiesAt, 2000000000u); },
         "body capacity 2000000000 is more than the"},
        {"absurd row capacity",
         [w](const Sample&, std::string& b) { poke<uint32_t>(b, w + CapacitiesAt + 20, 4000000000u); },
         "row capacity 4000000000 is more than the"},
        {"too few rows for the contacts",
         [w](const Sample&, std::string& b) { poke<uint32_t>(b, w + CapacitiesAt + 20, 3u); },
         "row capacity 3, fewer than 3 for each of the"},
        {"no room for the throws",
         [w](const Sample&, std::string& b) { poke<uint32_t>(b, w + CapacitiesAt + 8, 0u); },
         "the world has no room for the 16 balls and 16 cubes still to be thrown"},
        {"more bodies than the capacity",
         [w](const Sample&, std::string& b) { poke<uint32_t>(b, w + BodyCountAt, 100000u); },
         "100000 bodies, not 1 (the world body) to"},
        {"no world body", [w](const Sample&, std::string& b) { poke<uint32_t>(b, w + BodyCountAt, 0u); },
         "0 bodies, not 1"},
        {"a position that is not a number",
         [positionAt](const Sample&, std::string& b) { poke<float>(b, positionAt + 16 + 4, NAN); },
         "position of entry 1 is not a finite number"},
        {"an infinite gravity", [w](const Sample&, std::string& b) { poke<float>(b, w + ModelAt + 1, INFINITY); },
         "gravity is not a finite number"},
        {"a model of a later revision",
         [w](const Sample&, std::string& b) { poke<uint32_t>(b, w + ModelAt + 41, StandardModelRevision + 1); },
         "standard model revision 3: this program runs revisions up to 2"},
        {"an unknown scene", [](const Sample&, std::string& b) { poke<int32_t>(b, 20, 99); },
         "scene 99 is neither a built-in scene"},
        {"a scene text longer than the file", [](const Sample&, std::string& b) { poke<uint32_t>(b, 24, 0xFFFFFFF0u); },
         "scene file of 4294967280 bytes, more than the"},
    };
    for (const BrokenCase& c : cases) {
        std::string bytes = good.bytes;
        c.change(good, bytes);
        std::unique_ptr<Session> s(new Session);
        startScene(*s, "2");
        advanceTick(*s, TickKeys{});
        std::string before, after, error;
        saveSnapshot(*s, before);
        EXPECT_FALSE(loadSnapshot(*s, bytes.data(), bytes.size(), "snap", error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.compare(0, 6, "snap: "), 0) << c.what << ": " << error;
        saveSnapshot(*s, after);
        EXPECT_TRUE(before == after) << c.what << ": a refused snapshot changed the session";
    }
}

// Indices the engine would follow are checked: a shape's or a row's body,
// a row's normal row, a joint's type and bodies, a grabbed or thrown body.
TEST(SnapshotReader, RefusesIndicesOutOfRange) {
    // Taken with a grab held and a ball thrown, so that both are in it.
    std::unique_ptr<Session> s(new Session);
    startScene(*s, "4");
    for (long t = 0; t < 260; ++t) advanceTick(*s, toolInput(t, 250));
    ASSERT_TRUE(s->tools.grab.active);
    ASSERT_GE(s->tools.throws.balls.used, 1u);
    std::string good;
    saveSnapshot(*s, good);
    std::string world;
    saveWorldState(s->world, world);
    const size_t w = good.size() - world.size();
    const uint32_t n = s->world.bodies.count;
    const size_t planesAt = w + BodiesAt + n * (48 + 4 + 48 + 16 + 16 + 48 + 32 + 32 + 12 + 8 + 4);
    const size_t planeBytes = 4 + 16 + 4 + 16 + 16 + 4 + 12;
    const size_t spheresAt = planesAt + 4 + s->world.colliders.planeCount * planeBytes;
    // The tools lie before the messages, the time scale, the panels' and
    // the events' 18 bytes (none asked for, none waiting) and the world:
    // the pools are the 2 * 72 bytes before the hint, whose length is known.
    const size_t hintAt = w - 8 - 18 - 4 - 4 - (4 + s->messages.hint.size());
    const size_t ballsAt = hintAt - 2 * 72;
    const size_t grabBodyAt = ballsAt - (16 + 4 + 16) - 4;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        const char* message;
    } cases[] = {
        {"a plane's body", planesAt + 4, n, "plane's body"},
        {"a sphere's body", spheresAt + 4, n + 7, "sphere's body"},
        {"the sphere count", spheresAt, 1000000, "1000000 spheres, more than the capacity"},
        {"a sphere turned inside out", spheresAt + 4 + 4, 0xBF800000u /* -1.0f */, "sphere 0 has no positive radius"},
        {"a thrown ball", ballsAt, n, "thrown body"},
        {"the grabbed body", grabBodyAt, 0, "grabbed body 0 does not exist"},
        {"the pool's next slot", ballsAt + 4 * 16 + 4, 16, "used slots, next 16"},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        poke<uint32_t>(bytes, c.at, c.value);
        std::unique_ptr<Session> t(new Session);
        std::string error;
        EXPECT_FALSE(loadSnapshot(*t, bytes.data(), bytes.size(), "snap", error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

// Every truncation is refused with a message, never read past.
TEST(SnapshotReader, EveryCutIsRefused) {
    const Sample good = sample();
    for (size_t cut = 0; cut < good.bytes.size(); cut += 1 + cut / 64) {
        const std::string bytes = good.bytes.substr(0, cut);
        std::unique_ptr<Session> s(new Session);
        std::string error;
        EXPECT_FALSE(loadSnapshot(*s, bytes.data(), bytes.size(), "cut", error)) << cut;
        EXPECT_EQ(error.compare(0, 5, "cut: "), 0) << cut << ": " << error;
    }
}

// Files: written, read back through the guarded reader, and what cannot be
// read named.
TEST(SnapshotFile, WrittenAndReadBack) {
    std::unique_ptr<Session> a(new Session);
    startScene(*a, "1");
    for (int t = 0; t < 30; ++t) advanceTick(*a, TickKeys{});
    char path[] = "/tmp/snapshot_test_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string error;
    ASSERT_TRUE(writeSnapshotFile(*a, path, error)) << error;
    std::unique_ptr<Session> b(new Session);
    ASSERT_TRUE(loadSnapshotFile(*b, path, error)) << error;
    EXPECT_EQ(stateHash(a->world.bodies), stateHash(b->world.bodies));
    std::remove(path);
    EXPECT_FALSE(loadSnapshotFile(*b, path, error));
    EXPECT_NE(error.find("cannot open snapshot"), std::string::npos) << error;
    EXPECT_FALSE(writeSnapshotFile(*a, "/nonexistent-folder/x.snap", error));
    EXPECT_NE(error.find("cannot write snapshot"), std::string::npos) << error;
}

}  // namespace
