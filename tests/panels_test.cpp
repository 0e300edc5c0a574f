// The panels: pointer mode, the scene list and its loads (Home, End, the
// picker's requests) as recorded input, the folder list file, the
// inspector's values and watch, and the overlay that builds a panel only
// while it is shown and leaves the 3D picture as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/data_file.h"
#include "physics/raycast.h"
#include "physics/state_hash.h"
#include "physics/world.h"
#include "render/frame_drawing.h"
#include "render/offscreen_context.h"
#include "render/overlay.h"
#include "render/scene_drawing.h"
#include "sandbox/folder_list.h"
#include "sandbox/inspection.h"
#include "sandbox/inspector.h"
#include "sandbox/recording.h"
#include "sandbox/scene_catalog.h"
#include "sandbox/scene_request.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "sandbox/status_line.h"
#include "sandbox/tick.h"
#include "scenes/scene_file.h"
#include "scenes/scenes.h"

namespace {

// A session's ticks from a script: per tick the keys held and the mouse.
struct Script {
    struct Tick {
        std::vector<uint8_t> keys;
        MouseState mouse{};
    };
    std::vector<Tick> ticks;
    void add(int count, std::vector<uint8_t> keys = {}, MouseState mouse = {}) {
        for (int i = 0; i < count; ++i) ticks.push_back({keys, mouse});
    }
};

void runScript(Session& s, const Script& script) {
    for (const Script::Tick& t : script.ticks) {
        TickKeys input;
        for (uint8_t code : t.keys) input.keys[code] = KeyHeld;
        input.mouse = t.mouse;
        advanceTick(s, input);
    }
}

MouseState mouse(int32_t x, int32_t y, bool left = false) {
    MouseState m{x, y, 0, {0, 0, 0, 0}};
    m.rgbButtons[0] = left ? KeyHeld : 0;
    return m;
}

std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

// Runs script in a new session of built-in scene `scene` (running), records
// it, and replays the recording in another new session whose catalog is
// empty (a machine without the files); returns the recorded and the
// replayed final hashes.
struct RecordedRun {
    uint64_t recorded = 0, replayed = 0;
    std::string replayError;
};
RecordedRun recordAndReplay(const Script& script, const SceneCatalog& catalog, const char* name) {
    RecordedRun run;
    const std::string path = testing::TempDir() + name;
    {
        std::unique_ptr<Session> s(new Session);
        s->panels.catalog = catalog;
        startBuiltInScene(*s, 0);
        s->simulationRunning = true;
        Recorder recorder;
        std::string error;
        EXPECT_TRUE(recorder.open(path.c_str(), currentRecordingStart(*s, ""), error)) << error;
        s->recorder = &recorder;
        runScript(*s, script);
        s->recorder = nullptr;
        run.recorded = stateHash(s->world.bodies);
        EXPECT_TRUE(recorder.close(run.recorded, error)) << error;
    }
    std::unique_ptr<Session> s(new Session);
    Replayer replayer;
    if (!replayer.load(path.c_str(), run.replayError)) return run;
    startReplay(*s, replayer);
    for (uint64_t t = 0; t < replayer.totalTicks; ++t) {
        advanceTick(*s, TickKeys{});
        if (!replayer.checkTick(s->world, run.replayError)) return run;
    }
    run.replayed = stateHash(s->world.bodies);
    std::remove(path.c_str());
    return run;
}

// Pointer mode takes the mouse from the ticks: motion and buttons given in
// it change nothing (the same run without them ends in the same state),
// keys still act, and a recording of it replays to the bit.
TEST(PointerMode, TheMouseIsThePanelsAndRecordingsReplayIt) {
    auto script = [](bool mouseInPointerMode) {
        Script sc;
        sc.add(5, {}, mouse(3, 1));             // looking around
        sc.add(1, {DIK_M});                     // pointer mode from the next tick
        sc.add(40, {}, mouseInPointerMode ? mouse(7, -4, true) : MouseState{});
        sc.add(1, {DIK_S});                     // keys act in pointer mode
        sc.add(5, {}, mouseInPointerMode ? mouse(0, 0, true) : MouseState{});
        sc.add(1, {DIK_R});
        sc.add(1, {DIK_M});
        sc.add(60, {}, mouse(2, 0, true));      // looking and attracting again
        return sc;
    };
    std::unique_ptr<Session> with(new Session), without(new Session);
    for (Session* s : {with.get(), without.get()}) {
        startBuiltInScene(*s, 0);
        s->simulationRunning = true;
    }
    runScript(*with, script(true));
    runScript(*without, script(false));
    EXPECT_EQ(stateHash(with->world.bodies), stateHash(without->world.bodies));
    EXPECT_EQ(with->camera.yaw, without->camera.yaw);
    EXPECT_FALSE(with->panels.pointerMode);

    const RecordedRun run = recordAndReplay(script(true), SceneCatalog{}, "tumbler_pointer_mode.rec");
    EXPECT_EQ(run.replayError, "");
    EXPECT_EQ(run.replayed, run.recorded);
}

TEST(PointerMode, TheStatusLineSaysTheModeAndTheKey) {
    std::unique_ptr<Session> s(new Session);
    startBuiltInScene(*s, 0);
    EXPECT_NE(statusText(*s, FrameRates{}).find("LOOK (M: pointer)"), std::string::npos);
    advanceTick(*s, [] { TickKeys k; k.keys[DIK_M] = KeyHeld; return k; }());
    EXPECT_NE(statusText(*s, FrameRates{}).find("POINTER (M: look around)"), std::string::npos);
}

// A folder of scene files for the list: two good ones (numbered names
// sort by number), a broken one, and a file that is not a scene's.
std::string sceneFolder() {
    const std::string folder = testing::TempDir() + "tumbler_scene_folder";
    ::mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/10-late.json") << R"({"name": "late", "description": "the tenth", "bodies": [
        {"sphere": 0.5, "mass": 1, "position": [0, 1, 0]}]})";
    std::ofstream(folder + "/2-early.json") << R"({"name": "early", "description": "a box on its own", "bodies": [
        {"box": [1, 1, 1], "mass": 1, "position": [0, 1, 0]}]})";
    std::ofstream(folder + "/broken.json") << R"({"name": "broken", "bodies": [)";
    std::ofstream(folder + "/notes.txt") << "not a scene";
    return folder;
}

TEST(SceneCatalog, BuiltInsThenEachFolderByNumberWithDescriptionsOrWhyNot) {
    SceneCatalog catalog;
    catalog.addBuiltIns();
    const std::string folder = sceneFolder();
    ASSERT_TRUE(catalog.addFolder(folder, "opened"));
    EXPECT_TRUE(catalog.addFolder(folder + "/.", "again")) << "the same folder is listed once";
    EXPECT_FALSE(catalog.addFolder(folder + "/missing", "missing"));
    EXPECT_NE(catalog.problem.find("cannot open the folder"), std::string::npos) << catalog.problem;
    ASSERT_EQ(catalog.entries.size(), static_cast<size_t>(BuiltInSceneCount) + 3);
    ASSERT_EQ(catalog.groups.size(), 2u);
    const SceneEntry* files = &catalog.entries[BuiltInSceneCount];
    EXPECT_EQ(files[0].name, "early");
    EXPECT_EQ(files[0].description, "a box on its own");
    EXPECT_EQ(files[1].name, "late");
    EXPECT_EQ(files[2].name, "broken.json");
    EXPECT_FALSE(files[2].loads);
    EXPECT_NE(files[2].description.find("broken.json:1:"), std::string::npos) << files[2].description;
    EXPECT_EQ(catalog.entries[4].description, BuiltInScenes[4].describe().description);
    EXPECT_EQ(catalog.find(-1, folder + "/10-late.json"), BuiltInSceneCount + 1);
    EXPECT_EQ(catalog.find(6, ""), 6);

    // Search: every word somewhere in name, description, file or group.
    const struct {
        const char* search;
        int matches;
    } searches[] = {{"", BuiltInSceneCount + 3}, {"BOX own", 1}, {"tenth", 1}, {"opened", 3},
                    {"spinning", 1},             {"box nothing", 0}, {"syntax", 1}};
    for (const auto& c : searches) {
        int n = 0;
        for (const SceneEntry& e : catalog.entries) n += entryMatches(catalog, e, c.search);
        EXPECT_EQ(n, c.matches) << '"' << c.search << '"';
    }
}

// Home and End go round the list and the load happens in the next tick; a
// recording keeps the scene loaded, so that a machine without the list
// (here: an empty catalog) replays it.
TEST(SceneRequests, HomeAndEndGoRoundTheListAndReplayWithoutIt) {
    std::unique_ptr<Session> s(new Session);
    startBuiltInScene(*s, 0);
    TickKeys end, home, none;
    end.keys[DIK_END] = KeyHeld;
    home.keys[DIK_HOME] = KeyHeld;
    advanceTick(*s, end);
    EXPECT_EQ(s->scene.builtIn, 0) << "the load waits for the next tick";
    advanceTick(*s, none);
    EXPECT_EQ(s->scene.builtIn, 1);
    advanceTick(*s, home);
    advanceTick(*s, none);
    advanceTick(*s, home);
    advanceTick(*s, none);
    EXPECT_EQ(s->scene.builtIn, BuiltInSceneCount - 1) << "Home from the first goes to the last";

    SceneCatalog catalog;
    catalog.addBuiltIns();
    const std::string folder = sceneFolder();
    catalog.addFolder(folder, "opened");
    s->panels.catalog = catalog;
    advanceTick(*s, end);
    advanceTick(*s, none);
    EXPECT_EQ(s->scene.file, folder + "/2-early.json") << "End from the last built-in: the folder's first";
    EXPECT_FALSE(s->simulationRunning);
    advanceTick(*s, home);
    advanceTick(*s, none);
    EXPECT_EQ(s->scene.builtIn, BuiltInSceneCount - 1);

    Script script;
    script.add(30);
    script.add(1, {DIK_END});
    script.add(5);
    script.add(1, {DIK_R});
    script.add(50);
    script.add(1, {DIK_HOME});
    script.add(3);
    script.add(1, {DIK_R});
    script.add(80);
    const RecordedRun run = recordAndReplay(script, catalog, "tumbler_home_end.rec");
    EXPECT_EQ(run.replayError, "");
    EXPECT_EQ(run.replayed, run.recorded);
    // The run went where the keys took it: scene 1 again from scene 2.
    std::unique_ptr<Session> direct(new Session);
    startBuiltInScene(*direct, 0);
    direct->simulationRunning = true;
    direct->panels.catalog = catalog;
    runScript(*direct, script);
    EXPECT_EQ(direct->scene.builtIn, 0);
    EXPECT_EQ(stateHash(direct->world.bodies), run.recorded);
}

// A scene file from the list loads, a broken one leaves the scene with its
// message; while recording, the load is recorded with the text read, and
// the recording replays to the same scene without the file; in a replay
// every request is refused with a note, and the scene stays.
TEST(SceneRequests, FilesLoadAndRecordAndReplaysRefuseRequests) {
    const std::string folder = sceneFolder();
    SceneChoice file;
    file.file = folder + "/10-late.json";
    std::unique_ptr<Session> s(new Session);
    startBuiltInScene(*s, 2);
    requestScene(*s, file);
    advanceTick(*s, TickKeys{});
    EXPECT_EQ(s->scene.file, file.file);
    EXPECT_EQ(s->scene.name, "late");
    EXPECT_EQ(s->scene.theFile, file.file) << "L reloads it";

    SceneChoice broken;
    broken.file = folder + "/broken.json";
    requestScene(*s, broken);
    advanceTick(*s, TickKeys{});
    EXPECT_EQ(s->scene.file, file.file);
    EXPECT_NE(statusText(*s, FrameRates{}).find("broken.json:1:"), std::string::npos);

    Recorder recorder;
    std::string error;
    const std::string path = testing::TempDir() + "tumbler_refused.rec";
    startBuiltInScene(*s, 2);
    ASSERT_TRUE(recorder.open(path.c_str(), currentRecordingStart(*s, ""), error)) << error;
    s->recorder = &recorder;
    requestScene(*s, file);
    advanceTick(*s, TickKeys{});
    EXPECT_EQ(s->scene.file, file.file);
    TickKeys run;
    run.keys[DIK_R] = KeyHeld;
    advanceTick(*s, run);  // the ball falls
    for (int t = 0; t < 20; ++t) advanceTick(*s, TickKeys{});
    s->recorder = nullptr;
    const uint64_t recorded = stateHash(s->world.bodies);
    ASSERT_TRUE(recorder.close(recorded, error)) << error;

    // Replayed with the file gone: the recording's text builds the scene.
    const std::string moved = file.file + ".away";
    ASSERT_EQ(std::rename(file.file.c_str(), moved.c_str()), 0);
    Replayer replayer;
    ASSERT_TRUE(replayer.load(path.c_str(), error)) << error;
    std::unique_ptr<Session> r(new Session);
    startReplay(*r, replayer);
    SceneChoice builtIn;
    builtIn.builtIn = 4;
    requestScene(*r, builtIn);
    advanceTick(*r, TickKeys{});  // the recording's first tick: its own request, the file
    EXPECT_EQ(r->scene.file, file.file);
    EXPECT_NE(statusText(*r, FrameRates{}).find("during a replay"), std::string::npos);
    while (!replayer.finished()) advanceTick(*r, TickKeys{});
    EXPECT_EQ(stateHash(r->world.bodies), recorded);
    std::rename(moved.c_str(), file.file.c_str());
    std::remove(path.c_str());
}

TEST(FolderList, ReadsGoodListsAndNamesTheLineOfABadOne) {
    const std::string longPath = "/" + std::string(MaxFolderPath, 'a');
    std::string many;
    for (size_t i = 0; i <= MaxListedFolders; ++i) many += "/f" + std::to_string(i) + "\n";
    const struct {
        std::string text;
        std::vector<std::string> folders;
        const char* error;  // "" for none
    } cases[] = {
        {"", {}, ""},
        {"# comment\n\n/home/a/scenes\n/tmp/b", {"/home/a/scenes", "/tmp/b"}, ""},
        {"/a b/c d\n", {"/a b/c d"}, ""},
        {"/a\nscenes\n", {}, "list:2: not an absolute path: \"scenes\""},
        {"/a\r\n", {}, "list:1: a control character in \"/a\\x0d\""},
        {std::string("/a\0b\n", 5), {}, "list:1: a control character in \"/a\\x00b\""},
        {longPath, {}, "list:1: a path of 4097 bytes, more than the 4096 allowed"},
        {many, {}, "list:65: more than 64 folders"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> folders{"/left over"};
        std::string error;
        const bool ok = parseFolderList(c.text.data(), c.text.size(), "list", folders, error);
        EXPECT_EQ(ok, c.error[0] == '\0') << c.text.substr(0, 40);
        EXPECT_EQ(folders, c.folders);
        if (!ok) {
            EXPECT_EQ(error, c.error);
        }
    }
    std::vector<std::string> folders;
    std::string error;
    EXPECT_TRUE(readFolderList(testing::TempDir() + "tumbler-no-list", folders, error)) << "missing: empty";
    EXPECT_FALSE(readFolderList(testing::TempDir(), folders, error)) << "a folder is not a list";
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// Opening a folder puts it first in the list file, written whole; a program
// started later finds its scenes under "opened before".
TEST(FolderList, AnOpenedFolderIsRememberedFirstAndListedNextTime) {
    const std::string state = testing::TempDir() + "tumbler_state/deeper";
    const std::string list = state + "/tumbler/scene-folders";
    std::remove(list.c_str());
    SceneCatalog catalog;
    catalog.listFile = list;
    catalog.openedBefore = {"/somewhere/else"};
    const std::string folder = sceneFolder();
    ASSERT_TRUE(openSceneFolder(catalog, folder)) << catalog.problem;
    std::vector<std::string> read;
    std::string error;
    ASSERT_TRUE(readFolderList(list, read, error)) << error;
    char real[4096];
    ASSERT_NE(::realpath(folder.c_str(), real), nullptr);
    EXPECT_EQ(read, (std::vector<std::string>{real, "/somewhere/else"}));
    EXPECT_FALSE(openSceneFolder(catalog, folder + "/missing"));

    SceneCatalog later;
    findScenes(later, list);
    int listed = 0;
    for (const SceneEntry& e : later.entries)
        listed += later.groups[static_cast<size_t>(e.group)] == "opened before";
    EXPECT_EQ(listed, 3);

    std::vector<std::string> folders;
    for (int i = 0; i < 70; ++i) rememberFolder(folders, "/f" + std::to_string(i % 66));
    EXPECT_EQ(folders.size(), MaxListedFolders);
    EXPECT_EQ(folders[0], "/f3");  // 69 % 66
}

// A scene of the standard model whose values are known: a spinning ball
// in flight, a 2 kg crate on the floor, a bob on a ball joint.
const char* const InspectedScene = R"({"name": "inspected", "physics": {"gravity": [0, -10, 0]},
  "planes": [{"point": [0, 0, 0], "normal": [0, 1, 0]}],
  "bodies": [
    {"id": "ball", "sphere": 0.5, "mass": 2, "position": [0, 3, -4], "velocity": [3, 0, 4], "angularVelocity": [0, 2, 0]},
    {"id": "crate", "box": [1, 0.5, 1], "mass": 2, "position": [3, 0.25, -4]},
    {"id": "hook", "box": [0.2, 0.2, 0.2], "static": true, "position": [-3, 3, -4]},
    {"id": "bob", "sphere": 0.2, "mass": 1, "position": [-3, 2, -4]}],
  "joints": [{"type": "ball", "bodies": ["hook", "bob"], "anchor": [-3, 3, -4]}]})";

TEST(Inspector, ValuesOfKnownBodies) {
    const std::string path = writeFile("tumbler_inspected.json", InspectedScene);
    SceneDescription scene;
    std::string text, error;
    ASSERT_TRUE(readDataFile(path.c_str(), SceneFileKind, text, error) && parseSceneFileText(path.c_str(), text, scene, error))
        << error;
    std::unique_ptr<Session> s(new Session);
    startFileScene(*s, path, scene, text);
    const BodyReport ball = reportBody(s->world, s->scene.built, 1);
    EXPECT_EQ(ball.id, "ball");
    EXPECT_EQ(ball.shape, "sphere, radius 0.5 m");
    EXPECT_DOUBLE_EQ(ball.mass, 2.0);
    EXPECT_NEAR(ball.inertia.x, 0.2, 1e-6);  // 2/5 m r^2
    // m v^2 / 2 + I w^2 / 2 = 25 + 0.4; m g h = 60.
    EXPECT_NEAR(ball.kineticEnergy, 25.4, 1e-5);
    EXPECT_NEAR(ball.potentialEnergy, 60.0, 1e-5);
    EXPECT_NEAR(watchedValueOf(ball, WatchedValue::Speed), 5.0, 1e-6);
    EXPECT_NEAR(watchedValueOf(ball, WatchedValue::Height), 3.0, 1e-6);

    s->simulationRunning = true;
    for (int i = 0; i < 100; ++i) advanceTick(*s, TickKeys{});
    const BodyReport crate = reportBody(s->world, s->scene.built, 2);
    EXPECT_EQ(crate.shape, "box 1 x 0.5 x 1 m");
    EXPECT_GE(crate.contacts, 4u);
    // Its weight, 20 N, rests on its corners: the largest share between a
    // quarter and the whole.
    EXPECT_GE(crate.largestNormalForce, 4.0);
    EXPECT_LE(crate.largestNormalForce, 21.0);
    EXPECT_TRUE(crate.joints.empty());
    const BodyReport hook = reportBody(s->world, s->scene.built, 3);
    EXPECT_TRUE(hook.isStatic);
    EXPECT_EQ(hook.kineticEnergy, 0.0);
    EXPECT_EQ(hook.joints, std::vector<std::string>{"ball to bob"});
    EXPECT_EQ(reportBody(s->world, s->scene.built, 4).joints, std::vector<std::string>{"ball to hook"});
    std::remove(path.c_str());
}

// Q chooses the body under the crosshair (a plane or nothing: none), a
// click the body under the pointer; the watch keeps one value per step of
// the last 10 s; none of it changes the simulation.
TEST(Inspector, QAndClicksChooseAndTheWatchFollowsWithoutTouchingTheSimulation) {
    std::unique_ptr<Session> s(new Session), plain(new Session);
    for (Session* x : {s.get(), plain.get()}) startBuiltInScene(*x, 0);
    TickKeys q;
    q.keys[DIK_Q] = KeyHeld;
    const Vec4 ahead = s->camera.viewDirection();
    // Scene 1 paused at its start: the stack straight ahead.
    advanceTick(*s, q);
    advanceTick(*plain, TickKeys{});
    const uint32_t chosen = s->panels.inspection.body;
    RayHit hit;
    ASSERT_TRUE(castRay(s->world.colliders, s->camera.position, ahead, 1000.0f, hit));
    EXPECT_NE(chosen, 0u);
    EXPECT_EQ(chosen, hit.body);
    // The pixel at the centre of the view looks along the view.
    const Vec4 centre = pointerRay(s->camera, 639, 359, 1279, 719);
    EXPECT_NEAR(centre.x, ahead.x, 1e-6);
    EXPECT_NEAR(centre.y, ahead.y, 1e-6);
    EXPECT_NEAR(centre.z, ahead.z, 1e-6);
    inspectAlong(*s, s->camera.position, Vec4{0.0f, -1.0f, 0.0f, 0.0f});  // the floor: a plane, no body
    EXPECT_EQ(s->panels.inspection.body, 0u);
    inspectAlong(*s, s->camera.position, pointerRay(s->camera, 640, 360, 1280, 720));
    EXPECT_EQ(s->panels.inspection.body, chosen);

    // Q pressed now and then while running changes nothing of the run.
    s->simulationRunning = plain->simulationRunning = true;
    for (int i = 0; i < 300; ++i) {
        advanceTick(*s, i % 7 == 0 ? q : TickKeys{});
        advanceTick(*plain, TickKeys{});
    }
    EXPECT_EQ(stateHash(s->world.bodies), stateHash(plain->world.bodies));

    // The watch: a sample a step, the last 1000 kept; paused ticks add none.
    inspectAlong(*s, s->camera.position, ahead);
    const uint32_t watched = s->panels.inspection.body;
    ASSERT_NE(watched, 0u);
    PanelActions watch;
    watch.watch = true;
    watch.watched = WatchedValue::Height;
    applyPanelActions(*s, watch);
    for (int i = 0; i < 600; ++i) advanceTick(*s, TickKeys{});
    s->simulationRunning = false;
    for (int i = 0; i < 100; ++i) advanceTick(*s, TickKeys{});
    const WatchHistory& h = s->panels.inspection.watch;
    EXPECT_EQ(h.count, 600);
    s->simulationRunning = true;
    for (int i = 0; i < 500; ++i) advanceTick(*s, TickKeys{});
    EXPECT_EQ(h.count, WatchHistory::Length);
    const int last = (h.next + WatchHistory::Length - 1) % WatchHistory::Length;
    EXPECT_EQ(h.samples[last], s->world.bodies.position[watched].y);
    // A scene build forgets the choice.
    advanceTick(*s, [] { TickKeys k; k.keys[DIK_3] = KeyHeld; return k; }());
    EXPECT_FALSE(s->panels.inspection.active(s->scene.builds));
}

// ---- The overlay's panels ---------------------------------------------------

class PanelDrawing : public testing::Test {
protected:
    static constexpr int Width = 1024, Height = 600;
    void SetUp() override { ASSERT_TRUE(context.setup(Width, Height)); }
    std::vector<uint8_t> pixels() {
        context.readPixels();
        return std::vector<uint8_t>(context.pixels, context.pixels + 4 * Width * Height);
    }
    OffscreenContext context;
};

// A panel not shown is not built: the picker only in pointer mode, the
// inspector only while a body is inspected, neither without panels
// (tumbler-sim --overlay).
TEST_F(PanelDrawing, NoFrameIsBuiltForAHiddenPanel) {
    std::unique_ptr<Session> s(new Session);
    startBuiltInScene(*s, 0);
    s->panels.catalog.addBuiltIns();
    Overlay overlay;
    overlay.startup();
    const struct {
        bool panels, pointer, inspecting;
        long picker, inspector;  // frames built by a draw
    } cases[] = {
        {true, false, false, 0, 0}, {true, true, false, 2, 0},  {true, false, true, 0, 2},
        {true, true, true, 2, 2},   {false, true, true, 0, 0},
    };
    for (const auto& c : cases) {
        overlay.panels = c.panels;
        s->panels.pointerMode = c.pointer;
        s->panels.inspection.body = c.inspecting ? 1 : 0;
        s->panels.inspection.build = s->scene.builds;
        const PanelBuilds before = overlay.builds;
        overlay.draw(Width, Height, *s, FrameRates{});
        // Two ImGui passes a drawn frame (the first lays out).
        EXPECT_EQ(overlay.builds.picker - before.picker, c.picker) << c.panels << c.pointer << c.inspecting;
        EXPECT_EQ(overlay.builds.inspector - before.inspector, c.inspector) << c.panels << c.pointer << c.inspecting;
    }
    overlay.shutdown();
}

// The 3D picture of a state is the same, bit for bit, before and after the
// panels were shown, and with them hidden the overlay is as before; shown,
// they draw.
TEST_F(PanelDrawing, ThePanelsLeaveThePictureAsItWas) {
    std::unique_ptr<Session> s(new Session);
    startBuiltInScene(*s, 0);
    s->panels.catalog.addBuiltIns();
    setProjection(Width, Height);
    SceneDrawing drawing;
    Overlay overlay;
    overlay.startup();
    overlay.panels = true;
    drawScene(drawing, *s);
    const std::vector<uint8_t> scene = pixels();
    overlay.draw(Width, Height, *s, FrameRates{});
    const std::vector<uint8_t> hidden = pixels();

    inspectAlong(*s, s->camera.position, s->camera.viewDirection());
    ASSERT_NE(s->panels.inspection.body, 0u);
    s->panels.pointerMode = true;
    drawScene(drawing, *s);
    overlay.draw(Width, Height, *s, FrameRates{});
    const std::vector<uint8_t> shown = pixels();
    EXPECT_NE(shown, hidden);

    s->panels.pointerMode = false;
    s->panels.inspection.body = 0;
    drawScene(drawing, *s);
    EXPECT_EQ(pixels(), scene) << "the 3D picture changed after the panels";
    overlay.draw(Width, Height, *s, FrameRates{});
    EXPECT_EQ(pixels(), hidden) << "the overlay with the panels hidden changed";
    overlay.shutdown();
    drawing.release();
}

// A click on a scene of the picker asks for it; typed text goes into the
// search field and filters the list.
TEST_F(PanelDrawing, AClickOnTheListAsksForTheSceneAndTypingSearches) {
    std::unique_ptr<Session> s(new Session);
    startBuiltInScene(*s, 0);
    s->panels.catalog.addBuiltIns();
    s->panels.pointerMode = true;
    Overlay overlay;
    overlay.startup();
    overlay.panels = true;
    overlay.draw(Width, Height, *s, FrameRates{});
    ASSERT_TRUE(overlay.layout.picker.shown);
    // The search field: the picker's second line.
    const float x = overlay.layout.picker.left + 100.0f, fieldY = overlay.layout.picker.top + 34.0f;
    auto click = [&](float px, float py) {
        PanelActions got;
        for (int press = 1; press >= 0; --press) {
            overlay.input.active = true;
            overlay.input.x = px;
            overlay.input.y = py;
            overlay.input.buttons[0] = press == 1;
            const PanelActions a = overlay.draw(Width, Height, *s, FrameRates{});
            if (a.chooseScene) got = a;
        }
        return got;
    };
    click(x, fieldY);
    EXPECT_TRUE(overlay.wantsText);
    overlay.input.text = "tile";
    overlay.draw(Width, Height, *s, FrameRates{});
    EXPECT_STREQ(overlay.picker.search, "tile");
    // The one scene left, below its group's title.
    const PanelActions chosen = click(x, fieldY + 2.0f * 17.0f + 2.0f);
    EXPECT_TRUE(chosen.chooseScene);
    EXPECT_EQ(chosen.scene.builtIn, 5);
    overlay.shutdown();
}

}  // namespace
