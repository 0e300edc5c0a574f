// Application shell: key table, mouse-look camera, frame-loop helpers and the
// input devices without a display. The frames here fill the input snapshot
// directly, as poll would, and run the two control routines.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/frame_loop.h"
#include "app/input_devices.h"
#include "app/panel_input.h"
#include "base/data_file.h"
#include "base/float_text.h"
#include "physics/state_hash.h"
#include "physics/world.h"
#include "render/overlay.h"
#include "sandbox/controls.h"
#include "sandbox/recording.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "sandbox/status_line.h"
#include "sandbox/tick.h"
#include "scenes/scene_build.h"
#include "scenes/scene_description.h"
#include "scenes/scene_file.h"
#include "scenes/scenes.h"

namespace {

const Vec4 StartPosition{0.0f, 0.5f, 6.0f, 1.0f};

// A fresh session in scene 1 for every test.
class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        owned.reset(new Session);
        startBuiltInScene(s(), 0);
    }
    Session& s() { return *owned; }

    // One tick with these keys held and this mouse state.
    void tick(std::vector<uint8_t> held, const MouseState& mouse = {}) {
        TickKeys input;
        for (uint8_t code : held) input.keys[code] = KeyHeld;
        input.mouse = mouse;
        advanceTick(s(), input);
    }

    // A second of the program's frames at a display period, as its idle
    // callback runs them (each poll finds held down and the mouse counts made
    // since the last poll), then a few frames with nothing touched, so that
    // input carried past the second is used up.
    void runProgramSecond(int64_t periodNs, std::vector<uint8_t> held, int32_t countsPerSecond) {
        TickScheduler scheduler;
        TickInput input;
        const int64_t second = 1000000000;
        const int64_t frames = (second + periodNs / 2) / periodNs, settle = 50000000 / periodNs + 1;
        int64_t sent = 0;
        scheduler.ticksFor(0);
        for (int64_t frame = 1; frame <= frames + settle; ++frame) {
            const int64_t now = frame * periodNs;
            std::vector<InputEvent> events;
            if (frame == 1 || frame == frames + 1)
                for (uint8_t code : held) events.push_back(keyEvent(code, frame == 1));
            MouseState mouse{};
            if (frame <= frames) {
                const int64_t due = countsPerSecond * frame / frames;
                mouse.lX = static_cast<int32_t>(due - sent);
                sent = due;
            }
            input.add(events.data(), static_cast<int>(events.size()), mouse);
            const int ticks = scheduler.ticksFor(now);
            for (int t = 0; t < ticks; ++t) advanceTick(s(), input.nextTick());
        }
    }

    static InputEvent keyEvent(uint8_t code, bool down) {
        InputEvent e;
        e.kind = down ? InputEvent::KeyDown : InputEvent::KeyUp;
        e.code = code;
        return e;
    }

    // One tick's commands, camera turn and tools, without a step, with
    // these keys held and this mouse state.
    void frame(std::vector<uint8_t> held, const MouseState& mouse = {}) {
        TickKeys& input = s().input;
        input = TickKeys{};
        for (uint8_t code : held) input.keys[code] = KeyHeld;
        input.mouse = mouse;
        runKeyRows(s());
        turnCamera(s());
        useTools(s());
        input = TickKeys{};
    }

    static MouseState motion(int32_t x, int32_t y) { return {x, y, 0, {0, 0, 0, 0}}; }

    std::unique_ptr<Session> owned;
};

void expectPosition(const Vec4& p, float x, float y, float z, float tolerance) {
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
    EXPECT_NEAR(p.z, z, tolerance);
}

TEST_F(Controls, OppositeKeysHeldTogetherLeaveTheLaterRow) {
    const struct {
        const char* what;
        std::vector<uint8_t> keys;
        bool running, contacts, inverted;  // before the frame
        bool runningAfter, contactsAfter, invertedAfter;
    } cases[] = {
        {"R runs", {DIK_R}, false, false, false, true, false, false},
        {"S pauses", {DIK_S}, true, false, false, false, false, false},
        {"R and S: paused", {DIK_R, DIK_S}, false, false, false, false, false, false},
        {"R and S while running: paused", {DIK_R, DIK_S}, true, false, false, false, false, false},
        {"C shows", {DIK_C}, false, false, false, false, true, false},
        {"C and G: hidden", {DIK_C, DIK_G}, false, true, false, false, false, false},
        {"I and N: inverted", {DIK_I, DIK_N}, false, false, false, false, false, true},
        {"N restores", {DIK_N}, false, false, true, false, false, false},
        {"a scene key pauses", {DIK_2}, true, true, true, false, true, true},
        {"R after a scene key runs", {DIK_R, DIK_4}, false, false, false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s().simulationRunning = c.running;
        s().showContacts = c.contacts;
        s().invertMouseY = c.inverted;
        frame(c.keys);
        EXPECT_EQ(s().simulationRunning, c.runningAfter);
        EXPECT_EQ(s().showContacts, c.contactsAfter);
        EXPECT_EQ(s().invertMouseY, c.invertedAfter);
    }
}

TEST_F(Controls, SceneKeysRebuildEveryFrameAndTheLastRowStands) {
    frame({DIK_2});
    EXPECT_EQ(s().world.bodies.count, 17u);
    s().world.step();
    EXPECT_LT(s().world.bodies.position[1].y, 0.0f);
    frame({DIK_2});  // held on: back at the start
    EXPECT_FLOAT_EQ(s().world.bodies.position[1].y, 0.0f);
    EXPECT_FALSE(s().simulationRunning);
    frame({DIK_1, DIK_3, DIK_J});
    EXPECT_EQ(s().world.bodies.count, 81u);  // the cross tower of J, the last row
    frame({DIK_3, DIK_1});
    EXPECT_EQ(s().world.bodies.count, 41u);  // table order, not the order pressed
}

TEST_F(Controls, SpaceStartsABlastOnlyWhileRunning) {
    const struct {
        const char* what;
        std::vector<uint8_t> keys;
        bool running;
        bool blast;
    } cases[] = {
        {"Space while running", {DIK_SPACE}, true, true},
        {"Space while paused", {DIK_SPACE}, false, false},
        {"a scene key pauses before Space is tested", {DIK_SPACE, DIK_6}, true, false},
        {"R comes too late for Space", {DIK_SPACE, DIK_R}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s().tools.blast = BlastState{};
        s().simulationRunning = c.running;
        frame(c.keys);
        EXPECT_EQ(s().tools.blast.active, c.blast);
    }
}

TEST_F(Controls, MovementKeysFlyAlongTheCameraAxes) {
    for (int i = 0; i < 20; ++i) frame({DIK_UP});
    expectPosition(s().camera.position, 0.0f, 0.5f, 5.0f, 1e-5f);

    const struct {
        const char* what;
        std::vector<uint8_t> keys;
        float dx, dy, dz;
    } cases[] = {
        {"Left", {DIK_LEFT}, -0.05f, 0, 0},
        {"Right", {DIK_RIGHT}, 0.05f, 0, 0},
        {"Left and Right cancel", {DIK_LEFT, DIK_RIGHT}, 0, 0, 0},
        {"Right Control moves down", {DIK_RCONTROL}, 0, -0.05f, 0},
        {"Right Shift moves up", {DIK_RSHIFT}, 0, 0.05f, 0},
        {"Down moves back", {DIK_DOWN}, 0, 0, 0.05f},
        {"Up moves forward", {DIK_UP}, 0, 0, -0.05f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s().camera.position = StartPosition;
        frame(c.keys);
        expectPosition(s().camera.position, c.dx, 0.5f + c.dy, 6.0f + c.dz, 1e-6f);
    }

    // Turned by 90 degrees to the right, Up moves along +x.
    s().camera.position = StartPosition;
    s().camera.yaw = static_cast<float>(-M_PI / 2);
    frame({});
    frame({DIK_UP});
    expectPosition(s().camera.position, 0.05f, 0.5f, 6.0f, 1e-6f);
}

// A scene file's camera rotation is the view the mouse look turns from: it
// holds through ticks without motion, a turn is made in its frame, and Enter
// still goes back to the fixed pose looking straight ahead.
TEST_F(Controls, AFileCameraRotationHoldsAndTheLookTurnsFromIt) {
    const std::string text = R"({"name": "tilted", "camera": {"position": [4, 4, 6],
        "rotation": [[0.8660254, 0, -0.5], [-0.25, 0.8660254, -0.4330127], [0.4330127, 0.5, 0.75]]},
        "bodies": [{"sphere": 0.5, "mass": 1, "position": [0, 0, 0]}]})";
    SceneDescription scene;
    std::string error;
    ASSERT_TRUE(parseSceneFileText("t.json", text, scene, error)) << error;
    startFileScene(s(), "t.json", scene, text);
    const Mat3 start = scene.camera.rotation;
    for (int i = 0; i < 3; ++i) tick({});
    EXPECT_EQ(std::memcmp(&s().camera.rotation, &start, sizeof start), 0) << "the first ticks keep the scene's view";

    tick({}, motion(100, 0));  // 0.3 rad to the right, about the view's own up axis
    const Vec4 up = s().camera.rotation.c1, back = s().camera.rotation.c2;
    EXPECT_NEAR(up.x, start.c1.x, 1e-6f);
    EXPECT_NEAR(up.y, start.c1.y, 1e-6f);
    EXPECT_NEAR(up.z, start.c1.z, 1e-6f);
    const float c = std::cos(0.3f), sn = std::sin(0.3f);  // back turned: c back0 - s right0
    EXPECT_NEAR(back.x, c * start.c2.x - sn * start.c0.x, 1e-5f);
    EXPECT_NEAR(back.z, c * start.c2.z - sn * start.c0.z, 1e-5f);

    tick({DIK_RETURN});
    const Mat3& r = s().camera.rotation;
    EXPECT_TRUE(r.c0.x == 1 && r.c0.y == 0 && r.c0.z == 0 && r.c1.x == 0 && r.c1.y == 1 && r.c1.z == 0 &&
                r.c2.x == 0 && r.c2.y == 0 && r.c2.z == 1);
    tick({}, motion(100, 0));
    EXPECT_FLOAT_EQ(-s().camera.rotation.c2.x, std::sin(0.3f)) << "after Enter the classic look";
}

TEST_F(Controls, EnterResetsPositionAndAngles) {
    s().camera.position = Vec4{3.0f, 2.0f, 1.0f, 1.0f};
    frame({}, motion(200, 50));
    frame({DIK_UP, DIK_LEFT, DIK_RSHIFT, DIK_RETURN, DIK_DOWN});
    EXPECT_EQ(std::memcmp(&s().camera.position, &StartPosition, sizeof StartPosition), 0);
    EXPECT_EQ(s().camera.yaw, 0.0f);
    EXPECT_EQ(s().camera.pitch, 0.0f);

    // While Enter is held the view follows only this frame's motion.
    frame({DIK_RETURN}, motion(10, 0));
    EXPECT_FLOAT_EQ(s().camera.yaw, -0.03f);
    frame({DIK_RETURN});
    EXPECT_EQ(s().camera.yaw, 0.0f);
    EXPECT_EQ(s().camera.rotation.c2.z, 1.0f);
}

// F backs the camera off along its view until every body's bounding sphere
// is inside the view cone, and moves it no further than that; Enter still
// brings back the start pose.
TEST_F(Controls, FFramesEveryBodyAndEnterStillResets) {
    const double tanHalf = std::tan(32.5 * M_PI / 180.0), cosHalf = std::cos(32.5 * M_PI / 180.0);
    for (int scene : {1, 2, 6}) {  // the twin columns, the slab tower, the cross tower: tops out of view
        SCOPED_TRACE(scene + 1);
        startBuiltInScene(s(), scene);
        frame({}, motion(150, -40));  // a view turned away from the start pose
        const Vec4 before = s().camera.position;
        frame({DIK_F});
        const Mat3& axes = s().camera.rotation;
        const Vec4 moved = s().camera.position - before;
        EXPECT_GT(dot3(moved, axes.c2), 0.5f) << "backed off";
        EXPECT_NEAR(dot3(moved, axes.c0), 0.0f, 1e-4f);
        EXPECT_NEAR(dot3(moved, axes.c1), 0.0f, 1e-4f);
        double slack = 1e9;  // the least margin of any body: about 0 when the framing is tight
        for (uint32_t i = 0; i < s().world.colliders.boxCount + s().world.colliders.sphereCount; ++i) {
            const bool box = i < s().world.colliders.boxCount;
            const Vec4& centre = box ? *s().world.colliders.boxes[i].position
                                     : *s().world.colliders.spheres[i - s().world.colliders.boxCount].position;
            double r = 0.0;
            if (box) {
                const float* h = s().world.colliders.boxes[i].halfExtent;
                r = std::sqrt(double(h[0]) * h[0] + double(h[1]) * h[1] + double(h[2]) * h[2]);
            } else {
                r = s().world.colliders.spheres[i - s().world.colliders.boxCount].radius;
            }
            const Vec4 d = centre - s().camera.position;
            const double x = dot3(d, axes.c0), y = dot3(d, axes.c1), z = -dot3(d, axes.c2);
            const double margin = std::min(z * tanHalf - std::max(std::fabs(x), std::fabs(y)) - r / cosHalf, z - r - 1.0);
            EXPECT_GE(margin, -1e-3) << "body of shape " << i << " out of view";
            slack = std::min(slack, margin);
        }
        EXPECT_LT(slack, 1e-2) << "backed off further than needed";
        frame({DIK_RETURN});
        EXPECT_EQ(std::memcmp(&s().camera.position, &StartPosition, sizeof StartPosition), 0);
    }
}

// The scene's description follows its title while the scene is at its start
// and for its first seconds of running.
TEST_F(Controls, SceneHintsShowForTheFirstSeconds) {
    tick({DIK_6});
    tick({});
    const std::string title = "6 tile floor: 64 tiles: R runs, then Space blasts the tiles ahead into the air";
    EXPECT_EQ(statusText(s(), FrameRates{}).compare(0, title.size(), title), 0) << statusText(s(), FrameRates{});
    for (int i = 0; i < 1000; ++i) tick({});  // paused: the hint stays
    EXPECT_NE(statusText(s(), FrameRates{}).find(title), std::string::npos);
    s().simulationRunning = true;
    for (int i = 0; i < HintTicks - 1; ++i) tick({});
    EXPECT_NE(statusText(s(), FrameRates{}).find(title), std::string::npos);
    tick({});
    EXPECT_EQ(statusText(s(), FrameRates{}).compare(0, 15, "6 tile floor  |"), 0) << statusText(s(), FrameRates{});
}

TEST_F(Controls, MouseTurnsTheView) {
    frame({}, motion(100, 0));
    EXPECT_EQ(s().camera.yaw, static_cast<float>(-100.0 * static_cast<double>(0.003f)));
    EXPECT_FLOAT_EQ(s().camera.yaw, -0.3f);
    EXPECT_GT(-s().camera.rotation.c2.x, 0.0f);  // moving right turns the view right

    const struct {
        bool inverted;
        int32_t lY;
        float pitch;  // view direction's y follows sin(pitch)
    } cases[] = {{false, -100, 0.3f}, {false, 100, -0.3f}, {true, -100, -0.3f}, {true, 100, 0.3f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lY);
        s().invertMouseY = c.inverted;
        s().camera.pitch = 0.0f;
        frame({}, motion(0, c.lY));
        EXPECT_FLOAT_EQ(s().camera.pitch, c.pitch);
        EXPECT_NEAR(-s().camera.rotation.c2.y, std::sin(c.pitch), 1e-6);
    }

    // angle - counts * 0.003 in double, rounded once: 1.30000007 in float arithmetic.
    s().invertMouseY = false;
    s().camera.pitch = 0.1f;
    frame({}, motion(0, -400));
    EXPECT_EQ(s().camera.pitch, 1.29999995f);

    // No limit: the view pitches over the top.
    s().camera.pitch = 0.0f;
    for (int i = 0; i < 4; ++i) frame({}, motion(0, -200));
    EXPECT_FLOAT_EQ(s().camera.pitch, 2.4f);
    EXPECT_LT(s().camera.rotation.c1.y, 0.0f);
}

TEST_F(Controls, MouseButtonsActOnlyWhileRunning) {
    const MouseState bothButtons{0, 0, 0, {KeyHeld, KeyHeld, 0, 0}};
    frame({}, bothButtons);
    for (uint32_t i = 1; i < s().world.bodies.count; ++i)
        EXPECT_EQ(std::memcmp(&s().world.bodies.force[i].linear, &BodyStore::Gravity, sizeof(Vec4)), 0);
    s().simulationRunning = true;
    frame({}, bothButtons);  // the aim point (0, 0.5, 0) is 0.5 from the lowest ball
    EXPECT_NE(std::memcmp(&s().world.bodies.force[1].linear, &BodyStore::Gravity, sizeof(Vec4)), 0);
}

TEST_F(Controls, EscapeRequestsTheQuitAndTheFrameGoesOn) {
    frame({DIK_ESCAPE, DIK_UP}, motion(100, 0));
    EXPECT_TRUE(s().quitRequested);
    EXPECT_LT(s().camera.position.z, 6.0f);
    EXPECT_FLOAT_EQ(s().camera.yaw, -0.3f);
}

TEST(KeyTable, EveryRowIsOneDistinctKeyOrButtonWithAName) {
    std::set<std::string> names;
    std::set<int> codes, buttons;
    for (int i = 0; i < KeyRowCount; ++i) {
        const KeyRow& row = KeyTable[i];
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(names.insert(row.name).second) << "name used twice";
        if (row.button >= 0) {
            EXPECT_LT(row.button, 3);
            EXPECT_EQ(row.keysym, 0u);
            EXPECT_TRUE(buttons.insert(row.button).second);
            EXPECT_EQ(row.stage, Stage::Tools);
        } else {
            EXPECT_NE(row.code, 0);
            EXPECT_NE(row.keysym, 0u) << "the input layer could not read it";
            EXPECT_TRUE(codes.insert(row.code).second) << "key code used twice";
        }
        EXPECT_EQ(findKeyRow(row.name), &row);
    }
    EXPECT_NE(KeyTable[0].help, nullptr);
    EXPECT_EQ(findKeyRow("no-such-key"), nullptr);
}

// Each built-in scene of the registry has the key row it names, and that row
// builds it; no other row builds a scene.
TEST(KeyTable, EveryBuiltInSceneHasItsKeyRow) {
    int sceneRows = 0;
    for (int i = 0; i < KeyRowCount; ++i) sceneRows += KeyTable[i].command == Command::BuildScene;
    EXPECT_EQ(sceneRows, BuiltInSceneCount);
    for (int i = 0; i < BuiltInSceneCount; ++i) {
        SCOPED_TRACE(BuiltInScenes[i].name);
        const KeyRow* row = findKeyRow(BuiltInScenes[i].keyName);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->command, Command::BuildScene);
        EXPECT_EQ(row->scene, i);
        EXPECT_EQ(BuiltInScenes[i].describe().name, BuiltInScenes[i].name);
    }
}

// The README's controls table is the key table's help, word for word.
TEST(KeyTable, ReadmeControlsAreTheHelp) {
    std::ifstream readme("README.md");
    ASSERT_TRUE(readme.good()) << "run from the source folder";
    const std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
    const std::string begin = "<!-- controls: generated from the key table -->\n", end = "<!-- /controls -->";
    const size_t from = text.find(begin), to = text.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(text.substr(from + begin.size(), to - from - begin.size()), helpMarkdown())
        << "paste this between the markers in README.md:\n"
        << helpMarkdown();
}

// A second of flying, or of turning, does the same at 100, 60 and 144 Hz:
// held keys act in every tick, mouse counts once.
TEST_F(Controls, HeldKeysAndMouseCountsDoTheSameAtAnyRefreshRate) {
    const int64_t periods[] = {10000000, 16666667, 6944444};
    for (int64_t period : periods) {
        SCOPED_TRACE(period);
        SetUp();
        runProgramSecond(period, {DIK_UP}, 0);
        // 100 ticks of 0.05 forward, give or take the tick a frame boundary
        // moves into or out of the second.
        EXPECT_EQ(s().camera.position.x, 0.0f);
        EXPECT_NEAR(s().camera.position.z, 1.0f, 0.0501f);
        SetUp();
        runProgramSecond(period, {}, 300);
        EXPECT_NEAR(s().camera.yaw, -0.9f, 1e-6f);  // 300 counts of 0.003, turned right
    }
}

TEST_F(Controls, PressedKeysActOncePerPress) {
    // H held for ten ticks toggles the help once; released and pressed again, twice.
    for (int i = 0; i < 10; ++i) tick({DIK_H});
    EXPECT_TRUE(s().showHelp);
    tick({});
    tick({DIK_H});
    EXPECT_FALSE(s().showHelp);
    // Tab beside a held key still toggles once.
    tick({DIK_TAB, DIK_UP});
    tick({DIK_TAB, DIK_UP});
    EXPECT_TRUE(s().showStatistics);
}

// The polls' events spread over the ticks: every press acts, in order,
// however the ticks fall in the frames, and each is down for a tick at least.
TEST_F(Controls, EveryPressActsWhateverTheFrameRate) {
    const InputEvent hDown = keyEvent(DIK_H, true), hUp = keyEvent(DIK_H, false);
    const InputEvent oDown = keyEvent(DIK_O, true), oUp = keyEvent(DIK_O, false);
    const struct {
        const char* what;
        std::vector<std::vector<InputEvent>> polls;  // one per frame
        std::vector<int> ticks;                      // ticks of each frame
        int toggles;                                 // H presses that acted
        int steps;                                   // O presses that acted (single steps)
    } cases[] = {
        {"a press held over two ticks of a frame acts once", {{hDown}, {}}, {2, 1}, 1, 0},
        {"key repeat: a second down while down is no press", {{hDown, hDown}, {hDown}}, {1, 1}, 1, 0},
        {"a tap within a frame is down for one tick", {{hDown, hUp}}, {2}, 1, 0},
        {"a tap in a frame with no tick waits for the next", {{hDown, hUp}, {}}, {0, 1}, 1, 0},
        {"two taps within one frame are two presses", {{hDown, hUp, hDown, hUp}, {}}, {1, 3}, 2, 0},
        {"three taps of O in a frame of one tick step three times", {{oDown, oUp, oDown, oUp, oDown, oUp}, {}}, {1, 5}, 0, 3},
        {"taps of two keys keep their order", {{hDown, hUp, oDown, oUp}, {}}, {1, 3}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        World reference;
        ToolState referenceTools;
        buildBuiltInScene(0, reference, referenceTools);
        TickInput input;
        int toggles = 0;
        bool wasShown = s().showHelp;
        for (size_t f = 0; f < c.polls.size(); ++f) {
            input.add(c.polls[f].data(), static_cast<int>(c.polls[f].size()), MouseState{});
            for (int t = 0; t < c.ticks[f]; ++t) {
                advanceTick(s(), input.nextTick());
                if (s().showHelp != wasShown) ++toggles;
                wasShown = s().showHelp;
            }
        }
        EXPECT_EQ(toggles, c.toggles);
        for (int s = 0; s < c.steps; ++s) reference.step();
        EXPECT_EQ(stateHash(s().world.bodies), stateHash(reference.bodies)) << c.steps << " single steps";
    }
    // Keys the key table does not name are skipped.
    TickInput input;
    const InputEvent other = keyEvent(0, true);
    input.add(&other, 1, MouseState{});
    EXPECT_EQ(input.pendingCount, 0);
}

TEST_F(Controls, SingleStepRunsExactlyOneStepWhilePausedAndPausesWhileRunning) {
    World reference;
    ToolState referenceTools;
    buildBuiltInScene(0, reference, referenceTools);
    for (int press = 1; press <= 3; ++press) {
        tick({DIK_O});
        tick({DIK_O});  // still held: no second step
        tick({});
        reference.step();
        EXPECT_EQ(stateHash(s().world.bodies), stateHash(reference.bodies)) << "after press " << press;
        EXPECT_FALSE(s().simulationRunning);
    }
    s().simulationRunning = true;
    tick({DIK_O});
    EXPECT_FALSE(s().simulationRunning);
    EXPECT_EQ(stateHash(s().world.bodies), stateHash(reference.bodies)) << "O while running only pauses";
}

// "The file" outlives a switch to a built-in scene, and its last good text
// a break on disk; a throw while paused is refused with a note.
TEST_F(Controls, TheFileStaysForLAndBackspaceAndPausedThrowsWait) {
    const std::string path = testing::TempDir() + "tumbler_the_file.json";
    auto write = [&](const std::string& text) { std::ofstream(path) << text; };
    write(R"({"name": "two balls", "planes": [{"point": [0, -1, 0], "normal": [0, 1, 0]}], "bodies": [
        {"sphere": 0.5, "mass": 1, "position": [0, 0, 0]},
        {"sphere": 0.5, "mass": 1, "position": [2, 0, 0]}]})");
    SceneDescription scene;
    std::string text, error;
    ASSERT_TRUE(readDataFile(path.c_str(), SceneFileKind, text, error) && parseSceneFileText(path.c_str(), text, scene, error))
        << error;
    startFileScene(s(), path, scene, text);
    const uint64_t fileStart = stateHash(s().world.bodies);
    const uint32_t fileBodies = s().world.bodies.count;

    tick({DIK_2});
    tick({});
    EXPECT_EQ(s().scene.builtIn, 1);
    tick({DIK_L});  // back to the file from a built-in scene
    tick({});
    EXPECT_EQ(s().scene.builtIn, -1);
    EXPECT_EQ(stateHash(s().world.bodies), fileStart);

    s().simulationRunning = true;
    for (int i = 0; i < 30; ++i) tick({});
    write(R"({"name": "broken", "bodies": [)");
    tick({DIK_BACK});  // the file broke: its last good version, afresh and paused, with the error
    tick({});
    EXPECT_EQ(stateHash(s().world.bodies), fileStart);
    EXPECT_FALSE(s().simulationRunning);
    EXPECT_NE(statusText(s(), FrameRates{}).find("syntax error"), std::string::npos) << statusText(s(), FrameRates{});
    EXPECT_NE(statusText(s(), FrameRates{}).find("restarted the last version that loaded"), std::string::npos);

    tick({DIK_B});  // paused: no throw, a note says why
    tick({});
    EXPECT_EQ(s().world.bodies.count, fileBodies);
    EXPECT_NE(statusText(s(), FrameRates{}).find("no throw while paused"), std::string::npos);
    s().simulationRunning = true;
    tick({DIK_V});
    EXPECT_EQ(s().world.bodies.count, fileBodies + 1);
    std::remove(path.c_str());
    s().scene.setLastFile("");
}

// News the user must not miss stays on the status line until a key or a
// button goes down; ordinary notes go after their time.
TEST_F(Controls, ANoteUntilTheUserActsOutlastsTimeAndGoesWithAPress) {
    s().messages.showNote("replay finished", NoteUntilTheUserActs);
    for (int i = 0; i < 2 * ErrorNoteTicks; ++i) tick({}, motion(1, 0));  // looking around is not acting
    EXPECT_NE(statusText(s(), FrameRates{}).find("replay finished"), std::string::npos);
    tick({DIK_TAB});
    EXPECT_EQ(statusText(s(), FrameRates{}).find("replay finished"), std::string::npos);
    s().messages.showNote("screenshot written");
    for (int i = 0; i < NoteTicks; ++i) tick({});
    EXPECT_EQ(statusText(s(), FrameRates{}).find("screenshot written"), std::string::npos);
    s().showStatistics = false;
}

TEST_F(Controls, BackspaceRebuildsTheCurrentScenePaused) {
    tick({DIK_3});
    const uint64_t start = stateHash(s().world.bodies);
    s().simulationRunning = true;
    for (int i = 0; i < 20; ++i) tick({});
    EXPECT_NE(stateHash(s().world.bodies), start);
    tick({DIK_BACK});
    EXPECT_EQ(stateHash(s().world.bodies), start);
    EXPECT_EQ(s().world.bodies.count, 41u);
    EXPECT_FALSE(s().simulationRunning);
}

TEST(CommandLine, GoodAndBadCommandLines) {
    const struct {
        std::vector<const char*> args;
        bool ok;
        const char* error;  // part of it
        bool windowed = false;
        int width = 0, height = 0, scene = 0;
        bool running = false, printHash = false;
        size_t glutArguments = 0;  // argv[0] included
    } cases[] = {
        {{}, true, "", false, 1280, 720, 1, false, false, 1},
        {{"--windowed"}, true, "", true, 1280, 720, 1, false, false, 1},
        {{"--windowed=800x600", "--scene", "7", "--running", "--print-hash"}, true, "", true, 800, 600, 7, true, true, 1},
        {{"--paused", "--scene", "3"}, true, "", false, 1280, 720, 3, false, false, 1},
        {{"--scene", "my/tower.json"}, true, "", false, 1280, 720, 0, false, false, 1},
        // -geometry: a window of that size; of it and --windowed=WxH the later gives the size.
        {{"-display", ":3", "-geometry", "640x480+0+0", "-sync"}, true, "", true, 640, 480, 1, false, false, 4},
        {{"--windowed=800x600", "-geometry", "640x480"}, true, "", true, 640, 480, 1, false, false, 1},
        {{"-geometry", "640x480", "--windowed=800x600"}, true, "", true, 800, 600, 1, false, false, 1},
        {{"-geometry", "-0+10"}, true, "", true, 1280, 720, 1, false, false, 1},
        {{"-geometry", "10x10"}, false, "bad geometry '10x10'"},
        {{"-geometry", "800"}, false, "bad geometry '800'"},
        {{"-geometry", "big"}, false, "bad geometry 'big'"},
        {{"--scene", "8"}, false, "bad scene '8' (expected 1 to 7 or a scene file)"},
        {{"--scene", "0"}, false, "bad scene '0' (expected 1 to 7 or a scene file)"},
        {{"--scene"}, false, "--scene needs a value"},
        {{"--windowed=800"}, false, "bad window size '800'"},
        {{"--windowed=0x600"}, false, "bad window size"},
        {{"--windowed=800x600x3"}, false, "bad window size"},
        {{"--paused", "--running"}, false, "contradict"},
        {{"--fly"}, false, "unknown option '--fly'"},
        {{"-fly"}, false, "unknown option '-fly'"},
        {{"scene.json"}, false, "unexpected argument 'scene.json'"},
        {{"-display"}, false, "-display needs a value"},
        {{"--state"}, false, "--state needs a value"},
        {{"--state", "a.snap", "--scene", "2"}, false, "--state takes its scene and start from the snapshot"},
        {{"--state", "a.snap", "--record", "b.rec"}, true, "", false, 1280, 720, 1, false, false, 1},  // records from the snapshot
        {{"--state", "a.snap", "--replay", "b.rec"}, false, "--state takes its scene and start from the snapshot"},
        {{"--running", "--state", "a.snap"}, false, "--state takes its scene and start from the snapshot"},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("tumbler")};
        std::string line;
        for (const char* a : c.args) {
            argv.push_back(const_cast<char*>(a));
            line += std::string(" ") + a;
        }
        SCOPED_TRACE(line);
        CommandLine parsed;
        std::string error;
        ASSERT_EQ(parseCommandLine(static_cast<int>(argv.size()), argv.data(), parsed, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(parsed.windowed, c.windowed);
        EXPECT_EQ(parsed.width, c.width);
        EXPECT_EQ(parsed.height, c.height);
        EXPECT_EQ(parsed.scene, c.scene);
        EXPECT_EQ(parsed.running, c.running);
        EXPECT_EQ(parsed.printHash, c.printHash);
        EXPECT_EQ(parsed.glutArguments.size(), c.glutArguments);
    }
    // Where -geometry puts the window.
    const struct {
        const char* geometry;
        bool placed, fromRight, fromBottom;
        int x, y;
    } places[] = {{"800x600", false, false, false, 256, 256},
                  {"+20+30", true, false, false, 20, 30},
                  {"640x480-0-0", true, true, true, 0, 0},
                  {"-15+40", true, true, false, -15, 40}};
    for (const auto& p : places) {
        char* argv[] = {const_cast<char*>("tumbler"), const_cast<char*>("-geometry"), const_cast<char*>(p.geometry)};
        CommandLine parsed;
        std::string error;
        ASSERT_TRUE(parseCommandLine(3, argv, parsed, error)) << p.geometry << ": " << error;
        EXPECT_TRUE(parsed.placed == p.placed && parsed.fromRight == p.fromRight && parsed.fromBottom == p.fromBottom &&
                    parsed.x == p.x && parsed.y == p.y)
            << p.geometry;
    }
    EXPECT_NE(helpText().find("\n  O  "), std::string::npos);
    EXPECT_NE(helpText().find("  single step: one tick"), std::string::npos);
}

// The data folder is the first of the candidates that holds meshes/.
TEST(DataFolder, FirstCandidateWithMeshesServes) {
    const std::string root = testing::TempDir() + "tumbler_data_folders/";
    for (const char* folder : {"", "empty", "exe", "exe/meshes", "share", "share/meshes"})
        ::mkdir((root + folder).c_str(), 0755);
    const struct {
        std::vector<std::string> candidates;
        int found;
    } cases[] = {
        {{root + "empty", root + "exe", root + "share"}, 1},
        {{root + "share", root + "exe"}, 0},
        {{root + "empty", root + "nowhere"}, -1},
        {{root + "exe/meshes"}, -1},  // meshes/ inside, not meshes/meshes
    };
    for (const auto& c : cases) EXPECT_EQ(firstDataFolder(c.candidates), c.found);
    const std::vector<std::string> candidates = dataFolderCandidates();
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0], ".");
    EXPECT_NE(candidates[1].find("tests"), std::string::npos);  // this test program's own folder
    EXPECT_NE(candidates[2].find("share/tumbler"), std::string::npos);
}

// A recording of a short scripted run, then damaged copies of it: each is
// refused with a message naming the problem.
TEST_F(Controls, DamagedRecordingsAreRefusedWithTheirProblem) {
    const std::string path = testing::TempDir() + "tumbler_test.rec";
    {
        Recorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.open(path.c_str(), currentRecordingStart(s(), ""), error)) << error;
        s().recorder = &recorder;
        s().simulationRunning = true;
        for (int t = 0; t < 250; ++t) tick(t % 40 < 5 ? std::vector<uint8_t>{DIK_SPACE} : std::vector<uint8_t>{}, motion(t % 3, -1));
        s().recorder = nullptr;
        ASSERT_TRUE(recorder.close(stateHash(s().world.bodies), error)) << error;
    }
    std::string good;
    {
        std::string error;
        ASSERT_TRUE(readDataFile(path.c_str(), RecordingKind, good, error)) << error;
    }
    Replayer whole;
    std::string error;
    ASSERT_TRUE(whole.parse(good.data(), good.size(), "t.rec", error)) << error;
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(whole.totalTicks, 250u);

    // The first checkpoint (tick 100) ends where the second record after it starts.
    const size_t checkpoint = good.find('C', good.size() / 3);
    auto with = [&](size_t at, char c) {
        std::string d = good;
        d[at] = c;
        return d;
    };
    std::string version = good;
    version[8] = 7;
    std::string unknownKey = good;
    unknownKey.replace(unknownKey.find("space"), 5, "spice");
    std::string extra = good + "E";
    const struct {
        const char* what;
        std::string data;
        const char* message;  // the start of it
    } cases[] = {
        {"not a recording", "PNG...", "t.rec: is not a tumbler recording"},
        {"a later format version", version, "t.rec: is a recording of format version 7; this tumbler reads versions 1 to 6"},
        {"a key this version does not know", unknownKey, "t.rec: records the key \"spice\", which this tumbler does not know"},
        {"cut in the header", good.substr(0, 40), "t.rec: truncated: ends in the middle of the header (byte 39)"},
        {"cut in a record", good.substr(0, good.size() - 3), "t.rec: truncated: ends in the middle of a checkpoint that starts at byte"},
        {"cut between records, before the first checkpoint", good.substr(0, checkpoint), "t.rec: ends before its first checkpoint"},
        {"a damaged checkpoint", with(good.size() - 10, 'Z'), "t.rec: damaged at byte"},
        {"a record of unknown type", with(checkpoint, 'Z'), "t.rec: damaged at byte"},
        {"bytes after the end", extra, "t.rec: has 1 bytes after its end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Replayer r;
        std::string message;
        EXPECT_FALSE(r.parse(c.data.data(), c.data.size(), "t.rec", message));
        EXPECT_EQ(message.compare(0, std::strlen(c.message), c.message), 0) << message;
    }

    // Cut right after a checkpoint, as a program killed between two writes
    // leaves it: replays to that checkpoint.
    Replayer cut;
    ASSERT_TRUE(cut.parse(good.data(), checkpoint + 10, "t.rec", error)) << error;
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(cut.totalTicks, 100u);

    // A scene file whose text no longer loads.
    Recorder recorder;
    RecordingStart start = currentRecordingStart(s(), "");
    start.builtInScene = 0;
    start.sceneFile = "gone.json";
    start.sceneText = "{\"name\": \"x\"}";
    ASSERT_TRUE(recorder.open(path.c_str(), start, error)) << error;
    for (int t = 0; t < 100; ++t) recorder.tickDone(s().world);
    ASSERT_TRUE(recorder.close(7, error));
    Replayer broken;
    EXPECT_FALSE(broken.load(path.c_str(), error));
    EXPECT_NE(error.find("its scene does not load: gone.json:1: needs \"bodies\""), std::string::npos) << error;
    std::remove(path.c_str());
}

TEST(RotationFromAngles, IsYawAfterPitchAfterRoll) {
    const float sentinel = 7.0f;
    const Vec4 cases[] = {{0, 0, 0, 1}, {0.3f, 0, 0, 1}, {0, -0.3f, 0, 1}, {0.4f, 1.2f, 0, 1}, {-2.5f, 4.0f, 0.7f, 1}};
    for (const Vec4& angles : cases) {
        SCOPED_TRACE(::testing::Message() << angles.x << " " << angles.y << " " << angles.z);
        Mat3 m{{0, 0, 0, sentinel}, {0, 0, 0, sentinel}, {0, 0, 0, sentinel}};
        rotationFromAngles(angles, m);
        // Ry(b) Rx(a) Rz(c) built column by column in double.
        const double a = angles.x, b = angles.y, c = angles.z;
        const double rz[3][3] = {{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}};
        const double rx[3][3] = {{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}};
        const double ry[3][3] = {{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}};
        double xz[3][3] = {}, yxz[3][3] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) xz[i][j] += rx[i][k] * rz[k][j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) yxz[i][j] += ry[i][k] * xz[k][j];
        const Vec4* columns[3] = {&m.c0, &m.c1, &m.c2};
        for (int col = 0; col < 3; ++col) {
            const float* lanes = &columns[col]->x;
            for (int r = 0; r < 3; ++r) EXPECT_NEAR(lanes[r], yxz[r][col], 3e-7) << "element " << r << "," << col;
            EXPECT_EQ(lanes[3], sentinel);  // fourth lanes untouched
        }
    }
    // Zero angles: the identity exactly (c2.y is -sin 0, a negative zero).
    Mat3 m = Mat3::Zero;
    rotationFromAngles(Vec4{0, 0, 0, 1}, m);
    const float expected[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float got[9] = {m.c0.x, m.c0.y, m.c0.z, m.c1.x, m.c1.y, m.c1.z, m.c2.x, m.c2.y, m.c2.z};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

TEST(RotationFromAngles, EachElementIsRoundedOnce) {
    // Float arithmetic on the same sines and cosines gives 0.991128445 and -0.123884.
    Mat3 m = Mat3::Zero;
    rotationFromAngles(Vec4{0.0776999965f, 0.128100008f, 0.048299998f, 1}, m);
    EXPECT_EQ(m.c0.x, 0.991128504f);
    EXPECT_EQ(m.c0.z, -0.123883992f);
}

TEST(FrameLoop, ReshapeNeverDividesByZero) {
    const struct {
        int width, height;
        int viewportHeight;
        double aspect;
    } cases[] = {{800, 0, 1, 800.0}, {1024, 768, 768, 1024.0 / 768.0}, {0, 0, 1, 0.0}, {1, 3, 3, 1.0 / 3.0}};
    for (const auto& c : cases) {
        const Viewport v = viewportFor(c.width, c.height);
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.viewportHeight);
        EXPECT_EQ(v.aspect, c.aspect);
    }
}

TEST(FrameLoop, PacerHoldsFramesToTenMillisecondSlotsWithoutVerticalSync) {
    const int64_t ms = 1000000;
    FramePacer pacer;
    const struct {
        int64_t frameEnd, nextStart;
    } frames[] = {
        {1000 * ms, 1000 * ms},  // first frame: no wait
        {1001 * ms, 1010 * ms},  // fast frames wait for their slot
        {1011 * ms, 1020 * ms},
        {1045 * ms, 1045 * ms},  // a late frame starts at once ...
        {1046 * ms, 1055 * ms},  // ... and is not made up for
        {1070 * ms, 1070 * ms},  // frames paced by a slower swap never wait
        {1087 * ms, 1087 * ms},
    };
    for (const auto& f : frames) EXPECT_EQ(pacer.nextStart(f.frameEnd), f.nextStart) << f.frameEnd / ms;
}

// With vertical sync claimed, the first frames tell whether the display
// really sets the pace.
TEST(FrameLoop, PacerTrustsVerticalSyncOnlyWhereTheSwapWaits) {
    const int64_t us = 1000;
    const struct {
        const char* display;
        int64_t period;
        bool displayPaces;
    } cases[] = {
        {"60 Hz", 16667 * us, true},
        {"144 Hz", 6944 * us, true},
        {"claimed but ignored: 2 ms frames", 2000 * us, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        FramePacer pacer;
        pacer.vsyncClaimed = true;
        int64_t t = 0, waits = 0;
        for (int frame = 0; frame < 100; ++frame) {
            t += c.period;
            const int64_t start = pacer.nextStart(t);
            waits += start > t;
            t = start;
        }
        EXPECT_TRUE(pacer.decided);
        EXPECT_EQ(pacer.displayPaces, c.displayPaces);
        EXPECT_EQ(waits == 0, c.displayPaces) << waits << " waits";
    }
}

// Ticks per drawn frame for a table of display behaviours: real time is 100
// ticks a second at any refresh rate, up to the cap.
TEST(FrameLoop, TicksKeepRealTimeAtAnyFrameRate) {
    const int64_t us = 1000;
    const struct {
        const char* display;
        int64_t period;       // between frames
        int frames;           // after the first
        int64_t ticks;        // in all
        int low, high;        // ticks per frame seen
    } cases[] = {
        {"60 Hz vertical sync, one second", 16667 * us, 60, 100, 1, 2},
        {"144 Hz vertical sync, one second", 6945 * us, 144, 100, 0, 1},
        {"no vertical sync, paced to 100 Hz", 10000 * us, 100, 100, 1, 1},
        {"40 ms frames", 40000 * us, 25, 100, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        TickScheduler scheduler;
        EXPECT_EQ(scheduler.ticksFor(5000 * us), 0);  // the first frame: no time has passed
        int low = 99, high = 0;
        int64_t t = 5000 * us, ticks = 0;
        for (int i = 0; i < c.frames; ++i) {
            t += c.period;
            const int n = scheduler.ticksFor(t);
            low = std::min(low, n);
            high = std::max(high, n);
            ticks += n;
        }
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(scheduler.dropped, 0);
        EXPECT_NEAR(scheduler.recentSpeed, 1.0, 0.011);
    }

    // A 300 ms stall gets 5 ticks; the other 250 ms are dropped and the
    // simulation speed says so.
    TickScheduler scheduler;
    scheduler.ticksFor(0);
    EXPECT_EQ(scheduler.ticksFor(300000 * us), 5);
    EXPECT_EQ(scheduler.dropped, 250000 * us);
    for (int i = 1; i <= 70; ++i) scheduler.ticksFor(300000 * us + i * 10000 * us);
    EXPECT_NEAR(scheduler.recentSpeed, 0.75, 0.01);  // 75 ticks over the first whole second

    // Ticks that take 25 ms each: one a frame, not five, so that a frame
    // takes 25 ms, not 125, and keys are read 40 times a second.
    TickScheduler slow;
    slow.ticksFor(0);
    int64_t t = 0;
    for (int i = 0; i < 40; ++i) {
        const int n = slow.ticksFor(t);
        slow.measured(n, n * 25000 * us);
        t += std::max(n, 1) * 25000 * us;
        if (i > 5) {
            EXPECT_EQ(n, 1) << i;
        }
    }
    EXPECT_NEAR(slow.recentSpeed, 0.4, 0.05);  // 10 ms simulated per 25 ms
}

// Slow motion: at time scale s a second of frames gets 100 s ticks, each
// the same 0.01 s step; the speed measured says so, and the status line
// says slow motion, not that the machine cannot keep up.
TEST(FrameLoop, SlowMotionRunsFewerTicksAndSaysSo) {
    const int64_t us = 1000;
    const struct {
        float scale;
        int64_t ticks;  // in one second
    } cases[] = {{1.0f, 100}, {0.5f, 50}, {0.25f, 25}, {0.3f, 30}, {0.05f, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        TickScheduler scheduler;
        scheduler.ticksFor(0, c.scale);
        int64_t ticks = 0;
        for (int i = 1; i <= 60; ++i) ticks += scheduler.ticksFor(i * 16667 * us, c.scale);
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_NEAR(scheduler.recentSpeed, c.scale, 0.011);
        EXPECT_EQ(scheduler.dropped, 0);

        std::unique_ptr<Session> s(new Session);
        startBuiltInScene(*s, 0);
        s->simulationRunning = true;
        s->events.push_back({"timeScale", floatText(c.scale)});
        advanceTick(*s, TickKeys{});
        EXPECT_EQ(s->timeScale, c.scale);
        const std::string status = statusText(*s, FrameRates{60.0, scheduler.recentSpeed});
        EXPECT_EQ(status.find("SLOW:"), std::string::npos) << status;
        EXPECT_EQ(status.find("SLOW MOTION") != std::string::npos, c.scale < 1.0f) << status;
        // Half the speed asked for is the machine's doing.
        const std::string behind = statusText(*s, FrameRates{60.0, 0.5 * c.scale});
        EXPECT_NE(behind.find("SLOW:"), std::string::npos) << behind;
    }
}

TEST(InputDevicesWithoutDisplay, ReadIdleAndNeverFail) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    {
        InputDevices devices;
        EXPECT_FALSE(devices.open(nullptr));
        EXPECT_FALSE(devices.open(":no-such-display"));
        EXPECT_EQ(devices.display, nullptr);
        devices.eventCount = 3;
        devices.mouseState = {5, -5, 1, {KeyHeld, KeyHeld, 0, 0}};
        devices.bindWindow(0x400002);
        for (int i = 0; i < 3; ++i) {
            devices.poll();
            EXPECT_EQ(devices.eventCount, 0);
            EXPECT_EQ(devices.mouseState.lX, 0);
            EXPECT_EQ(devices.mouseState.lY, 0);
            EXPECT_EQ(devices.mouseState.rgbButtons[0], 0);
        }
        devices.release();
        devices.release();
    }
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace

namespace {

InputEvent event(InputEvent::Kind kind, uint8_t code, const char* text = "", int16_t x = 0, int16_t y = 0) {
    InputEvent e;
    e.kind = kind;
    e.code = code;
    e.x = x;
    e.y = y;
    std::snprintf(e.text, sizeof e.text, "%s", text);
    return e;
}

}  // namespace

// Pointer mode shares a poll out: keys typed while a text field has the
// keyboard are the field's alone (their releases still reach the ticks),
// other keys are the ticks'; the buttons are the panels' too, and a left
// press away from them is a click to inspect; in the look mode the panels
// get nothing.
TEST(PanelInput, TypedTextGoesToTheFieldAloneAndClicksAwayFromThePanelsInspect) {
    const InputEvent poll[] = {
        event(InputEvent::KeyDown, DIK_R, "r"),      event(InputEvent::KeyUp, DIK_R),
        event(InputEvent::KeyDown, 0, "w"),          event(InputEvent::KeyDown, DIK_BACK),
        event(InputEvent::ButtonDown, 0, "", 30, 40), event(InputEvent::KeyDown, DIK_S, "S"),
    };
    const struct {
        bool pointer, wantsText, wantsPointer;
        std::vector<uint8_t> ticksGet;  // codes of the events left for the ticks
        const char* text;
        bool backspace, click;
    } cases[] = {
        {false, false, false, {DIK_R, DIK_R, 0, DIK_BACK, 0, DIK_S}, "", false, false},
        {false, true, true, {DIK_R, DIK_R, 0, DIK_BACK, 0, DIK_S}, "", false, false},  // look mode: a field has nothing
        {true, false, false, {DIK_R, DIK_R, 0, DIK_BACK, 0, DIK_S}, "", false, true},
        {true, false, true, {DIK_R, DIK_R, 0, DIK_BACK, 0, DIK_S}, "", false, false},  // over a panel: its click
        {true, true, false, {DIK_R, 0}, "rwS", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pointer) + std::to_string(c.wantsText) + std::to_string(c.wantsPointer));
        InputEvent events[8];
        int count = 0;
        for (const InputEvent& e : poll) events[count++] = e;
        PanelInputShare share;
        PanelInput in;
        const int pointer[2] = {30, 40};
        const PointerClick click = share.share(c.pointer, c.wantsText, c.wantsPointer, events, count, pointer, 0, in);
        std::vector<uint8_t> left;
        for (int i = 0; i < count; ++i) left.push_back(events[i].code);
        EXPECT_EQ(left, c.ticksGet);
        EXPECT_EQ(in.text, c.text);
        EXPECT_EQ(in.active, c.pointer);
        EXPECT_EQ(in.keys[EditBackspace], c.backspace);
        EXPECT_EQ(in.buttons[0], c.pointer);
        EXPECT_EQ(click.clicked, c.click);
        if (c.click) {
            EXPECT_EQ(click.x, 30);
            EXPECT_EQ(click.y, 40);
        }
    }
    // A click, and a tap of Enter in a field, within one poll: down for the
    // panels in this frame, up in the next (a field let go by the Enter
    // still sees its key go up).
    PanelInputShare share;
    PanelInput in;
    const int pointer[2] = {5, 5};
    InputEvent tap[] = {event(InputEvent::ButtonDown, 0), event(InputEvent::ButtonUp, 0),
                        event(InputEvent::KeyDown, DIK_RETURN), event(InputEvent::KeyUp, DIK_RETURN)};
    int count = 4;
    share.share(true, true, true, tap, count, pointer, 0, in);
    EXPECT_TRUE(in.buttons[0]);
    EXPECT_TRUE(in.keys[EditEnter]);
    count = 0;
    share.share(true, false, true, tap, count, pointer, 0, in);
    EXPECT_FALSE(in.buttons[0]);
    EXPECT_FALSE(in.keys[EditEnter]);
    InputEvent held[] = {event(InputEvent::KeyDown, DIK_RETURN)}, released[] = {event(InputEvent::KeyUp, DIK_RETURN)};
    count = 1;
    share.share(true, true, true, held, count, pointer, 0, in);
    EXPECT_TRUE(in.keys[EditEnter]);
    count = 1;
    share.share(true, false, true, released, count, pointer, 0, in);
    EXPECT_FALSE(in.keys[EditEnter]) << "released after the field let go";
}
