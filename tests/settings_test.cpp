// The settings of a running scene as session events: each reaches the world
// from the next step, bad ones are refused with their problem, a recording
// keeps them and its reader guards their records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/data_file.h"
#include "base/float_bits.h"
#include "physics/state_hash.h"
#include "physics/world.h"
#include "sandbox/key_table.h"
#include "sandbox/recording.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "sandbox/session_event.h"
#include "sandbox/status_line.h"
#include "sandbox/tick.h"
#include "scenes/scene_file.h"
#include "scenes/scene_settings.h"

namespace {

std::string withBodies(const std::string& bodies, const std::string& more = "") {
    return "{\n\"name\": \"test\",\n" + more + "\"bodies\": [\n" + bodies + "\n]\n}\n";
}

// A fresh session for every test, in a scene file of the standard model:
// a ball high in the air, a box with a friction and a damping of its own, a
// static box, the arena's planes, one with a surface of its own.
class Settings : public ::testing::Test {
protected:
    std::unique_ptr<Session> owned{new Session};
    Session& s = *owned;
    World& world = s.world;
    std::string text = withBodies(
        "{\"sphere\": 0.5, \"mass\": 1, \"position\": [0, 5, 0]},\n"
        "{\"box\": [1, 1, 1], \"mass\": 2, \"friction\": 0.9, \"damping\": [0, 1], \"position\": [3, 0, 0]},\n"
        "{\"box\": [1, 1, 1], \"static\": true, \"position\": [-3, 0, 0]}",
        "\"physics\": {\"friction\": 0.7, \"damping\": [0.05, 0.1]},\n"
        "\"planes\": [{\"point\": [0, -1, 0], \"normal\": [0, 1, 0], \"restitution\": 0.3},\n"
        "{\"point\": [-8, 0, 0], \"normal\": [1, 0, 0]}],\n");

    void SetUp() override { start(text); }

    void start(const std::string& sceneText) {
        SceneDescription scene;
        std::string error;
        ASSERT_TRUE(parseSceneFileText("t.json", sceneText, scene, error)) << error;
        startFileScene(s, "t.json", scene, sceneText);
    }
    void tick(const TickKeys& input = TickKeys{}) { advanceTick(s, input); }
    void set(const char* name, const std::string& value) { s.events.push_back({name, value}); }
};

// Gravity 0 from tick 100: in the first case the ball hangs at rest while
// the scene is paused and R runs it in the tick that sets gravity to 0, so
// its first step already has none and its height holds to the bit; in the
// second it falls from tick 0 and from tick 100 on keeps the velocity it
// had, to the bit, where with gravity it would go on speeding up.
TEST_F(Settings, GravityZeroAtTick100HoldsAFallingBody) {
    const struct {
        const char* what;
        bool pausedUntil100;
    } cases[] = {{"at rest until tick 100", true}, {"falling from tick 0", false}};
    const std::string ball = withBodies("{\"sphere\": 0.5, \"mass\": 1, \"position\": [0, 20, 0]}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Session> run(new Session);
        SceneDescription scene;
        std::string error;
        ASSERT_TRUE(parseSceneFileText("t.json", ball, scene, error)) << error;
        startFileScene(*run, "t.json", scene, ball);
        run->simulationRunning = !c.pausedUntil100;
        const BodyStore& bodies = run->world.bodies;
        Vec4 position{}, velocity{};
        for (int t = 0; t < 200; ++t) {
            TickKeys input;
            if (t == 100) {
                run->events.push_back({"physics.gravity", "[0, 0, 0]"});
                input.keys[DIK_R] = KeyHeld;
            }
            advanceTick(*run, input);
            const Vec4 p = bodies.position[1], v = bodies.velocity[1].linear;
            if (t == 99) {
                EXPECT_EQ(v.y == 0.0f, c.pausedUntil100);
                EXPECT_NEAR(p.y, c.pausedUntil100 ? 20.0f : 20.0f - 0.5f * 9.81f, 0.1f);
            }
            if (t >= 100) {
                if (c.pausedUntil100) {
                    EXPECT_TRUE(sameBits(&p.y, &position.y, sizeof(float))) << t;
                }
                EXPECT_TRUE(sameBits(&v, &velocity, 3 * sizeof(float))) << t;  // x, y, z
            }
            position = p;
            velocity = v;
        }
        EXPECT_GT(position.y, 5.0f) << "still in the air: nothing stopped it";
        if (!c.pausedUntil100) {
            EXPECT_NEAR(velocity.y, -9.81f, 0.01f);
        }
    }
}

// Each setting reaches the world as a scene file would have it: the scene's
// value, and that of every body and plane that had the scene's; those of
// their own stay. The quality changes the solver's sweeps.
TEST_F(Settings, EachSettingReachesTheWorldAndOwnValuesStay) {
    BodyStore& b = world.bodies;
    PlaneShape* planes = world.colliders.planes;
    const struct {
        const char* name;
        const char* value;
        std::function<bool()> holds;
    } cases[] = {
        {"quality", "600", [&] { return world.quality == 600u && world.solver.settings.sweeps == 512u; }},
        {"physics.gravity", "[0, -1.62, 0.5]",
         [&] { return b.model.gravity.y == -1.62f && b.model.gravity.z == 0.5f && b.model.gravity.w == 0.0f; }},
        {"physics.friction", "0.25",
         [&] {
             return b.model.surface.friction == 0.25f && b.surface[1].friction == 0.25f && b.surface[2].friction == 0.9f &&
                    b.surface[3].friction == 0.25f && planes[0].surface.friction == 0.25f &&
                    planes[1].surface.friction == 0.25f;
         }},
        {"physics.restitution", "0.5",
         [&] {
             return b.model.surface.restitution == 0.5f && b.surface[1].restitution == 0.5f &&
                    planes[0].surface.restitution == 0.3f && planes[1].surface.restitution == 0.5f;
         }},
        {"physics.rolling", "0", [&] { return b.model.surface.rolling == 0.0f && b.surface[1].rolling == 0.0f; }},
        {"physics.bounceThreshold", "2.5", [&] { return b.model.bounceThreshold == 2.5f; }},
        {"physics.damping", "[0.5, 0]",
         [&] {
             return b.model.damping.linear == 0.5f && b.damping[1].linear == 0.5f && b.damping[1].angular == 0.0f &&
                    b.damping[2].angular == 1.0f && b.damping[3].linear == 0.0f;  // its own; static: none
         }},
        {"timeScale", "0.25", [&] { return s.timeScale == 0.25f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.holds()) << "before";
        set(c.name, c.value);
        tick();
        EXPECT_TRUE(c.holds());
        EXPECT_NE(statusText(s, FrameRates{}).find(c.name), std::string::npos) << "the note names it";
    }
    // A thrown ball takes the scene's values as they are now.
    s.simulationRunning = true;
    TickKeys throwBall;
    throwBall.keys[DIK_B] = KeyHeld;
    tick(throwBall);
    ASSERT_EQ(b.count, 5u);
    EXPECT_EQ(b.surface[4].friction, 0.25f);
    EXPECT_EQ(b.damping[4].linear, 0.5f);
    // The scene built again has its file's values; the time scale stays.
    TickKeys restart;
    restart.keys[DIK_BACK] = KeyHeld;
    tick(restart);
    EXPECT_EQ(b.model.surface.friction, 0.7f);
    EXPECT_EQ(world.quality, 128u);
    EXPECT_EQ(s.timeScale, 0.25f);
}

// In the classic model only the quality (and the time scale) can change;
// the standard model's settings are refused with a note and change nothing.
TEST_F(Settings, AClassicSceneTakesOnlyTheQuality) {
    startBuiltInScene(s, 0);
    const uint64_t before = stateHash(world.bodies);
    set("physics.friction", "0.1");
    tick();
    EXPECT_NE(s.messages.note.find("physics.friction: only the standard model has it"), std::string::npos)
        << s.messages.note;
    EXPECT_EQ(stateHash(world.bodies), before);
    set("quality", "8");
    tick();
    EXPECT_EQ(world.solver.settings.sweeps, 8u);
}

// Bad events: one message naming the setting and the problem; the tick
// drops them with that note.
TEST_F(Settings, BadEventsAreRefusedWithTheirProblem) {
    const struct {
        const char* name;
        std::string value;
        const char* message;
    } cases[] = {
        {"physics.frction", "1", "no setting \"physics.frction\" (the settings: quality, physics.gravity,"},
        {"", "1", "no setting \"\""},
        {"a b", "1", "no setting \"a b\""},
        {"quality", "0", "quality: must be a whole number from 1 to 100000"},
        {"quality", "12.5", "quality: must be a whole number from 1 to 100000"},
        {"physics.gravity", "[0, 1]", "physics.gravity: must be an array of 3 or 4 finite numbers"},
        {"physics.gravity", "[0, 1e39, 0]", "physics.gravity[1]: must be a finite number"},
        {"physics.friction", "-0.5", "physics.friction: must be a finite number, 0 or more"},
        {"physics.friction", "0.5 0.6", "physics.friction: not a value as a scene file writes it: "},
        {"physics.restitution", "1.5", "physics.restitution: must be a number from 0 to 1"},
        {"physics.rolling", "\"a\"", "physics.rolling: must be a finite number, 0 or more"},
        {"physics.damping", "[1]", "physics.damping: must be [linear, angular]: 2 finite numbers, 0 or more"},
        {"physics.damping", "[1, -1]", "physics.damping[1]: must be [linear, angular]"},
        {"timeScale", "0.01", "timeScale: must be a number from 0.05 to 1"},
        {"timeScale", "nan", "timeScale: must be a number from 0.05 to 1"},
        {"timeScale", "", "timeScale: must be a number from 0.05 to 1"},
        {"physics.friction", std::string(MaxEventValue + 1, '1'), "physics.friction: a value longer than 4096 bytes"},
    };
    const uint64_t before = stateHash(world.bodies);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value.substr(0, 20));
        std::string error;
        EXPECT_FALSE(checkSessionEvent({c.name, c.value}, error));
        EXPECT_EQ(error.compare(0, std::strlen(c.message), c.message), 0) << error;
        set(c.name, c.value);
        tick();
        EXPECT_EQ(s.messages.note, error);
    }
    EXPECT_EQ(stateHash(world.bodies), before);
    EXPECT_EQ(world.bodies.model.surface.friction, 0.7f);
}

// A recording with events replays to its state; damaged copies of its
// event records are refused with their problem, and so are events in a
// recording of format 4, which had none.
TEST_F(Settings, RecordedEventsReplayAndTheirRecordsAreGuarded) {
    const std::string path = testing::TempDir() + "tumbler_settings.rec";
    s.simulationRunning = true;
    s.timeScale = 0.5f;
    {
        Recorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.open(path.c_str(), currentRecordingStart(s, text), error)) << error;
        s.recorder = &recorder;
        for (int t = 0; t < 150; ++t) {
            if (t == 20) set("physics.restitution", "0.9");
            if (t == 40) set("physics.gravity", "[1, -3, 0]");
            if (t == 40) set("timeScale", "0.125");
            tick();
        }
        s.recorder = nullptr;
        ASSERT_TRUE(recorder.close(stateHash(world.bodies), error)) << error;
    }
    const uint64_t recorded = stateHash(world.bodies);
    std::string good, error;
    ASSERT_TRUE(readDataFile(path.c_str(), RecordingKind, good, error)) << error;
    std::remove(path.c_str());

    Replayer replayer;
    ASSERT_TRUE(replayer.parse(good.data(), good.size(), "t.rec", error)) << error;
    EXPECT_EQ(replayer.start.timeScale, 0.5f);
    EXPECT_EQ(replayer.slowestTimeScale, 0.125f);
    std::unique_ptr<Session> again(new Session);
    startReplay(*again, replayer);
    EXPECT_EQ(again->timeScale, 0.5f);
    while (!replayer.finished()) {
        advanceTick(*again, TickKeys{});
        ASSERT_TRUE(replayer.checkTick(again->world, error)) << error;
    }
    EXPECT_EQ(stateHash(again->world.bodies), recorded);
    EXPECT_EQ(again->timeScale, 0.125f);
    EXPECT_EQ(again->world.bodies.model.gravity.x, 1.0f);

    // The first event: 'V', u8 name length, name, u32 value length, value.
    const std::string name = "physics.restitution";
    const size_t event = good.find(std::string("V") + static_cast<char>(name.size()) + name);
    ASSERT_NE(event, std::string::npos);
    const size_t valueAt = event + 2 + name.size();
    auto edited = [&](size_t at, const std::string& bytes) {
        std::string d = good;
        d.replace(at, bytes.size(), bytes);
        return d;
    };
    const struct {
        const char* what;
        std::string data;
        std::string message;  // the start of it
    } cases[] = {
        {"a name of no bytes", edited(event + 1, std::string(1, '\0')), "has an event name of 0 bytes"},
        {"a name too long", edited(event + 1, std::string(1, '\x41')), "has an event name of 65 bytes"},
        {"a value too long", edited(valueAt, std::string("\x01\x10\x00\x00", 4)), "has an event value of 4097 bytes"},
        {"a value past the end", edited(valueAt, std::string("\x00\x10\x00\x00", 4)), "truncated: ends in the middle of an event"},
        {"a name it does not know", edited(event + 2, "physics.rextitution"), "has a bad event: no setting \"physics.rextitution\""},
        {"a name of other characters", edited(event + 2, "physics/restitution"), "has a bad event: no setting \"physics/restitution\""},
        {"a bad value", edited(valueAt + 4, "2.9"), "has a bad event: physics.restitution: must be a number from 0 to 1"},
        {"cut in the event", good.substr(0, valueAt + 2), "truncated: ends in the middle of an event that starts at byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Replayer r;
        std::string message;
        EXPECT_FALSE(r.parse(c.data.data(), c.data.size(), "t.rec", message));
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(message.compare(0, 7, "t.rec: "), 0) << message;
    }
}

// The time scale in the header of format 5: in range, or refused. In a
// recording of format 4 (no time scale in its header) an event record is a
// record of unknown type.
TEST_F(Settings, TheHeadersTimeScaleAndFormat4AreGuarded) {
    const std::string path = testing::TempDir() + "tumbler_settings_header.rec";
    auto record = [&](float timeScale, bool withEvent) {
        s.timeScale = timeScale;
        Recorder recorder;
        std::string error;
        EXPECT_TRUE(recorder.open(path.c_str(), currentRecordingStart(s, text), error)) << error;
        const uint8_t keys[256] = {};
        const std::vector<SessionEvent> events{{"quality", "64"}};
        for (int t = 0; t < 100; ++t) {
            recorder.tickInput(keys, MouseState{}, withEvent && t == 3 ? &events : nullptr);
            recorder.tickDone(world);
        }
        EXPECT_TRUE(recorder.close(stateHash(world.bodies), error)) << error;
        std::string data;
        EXPECT_TRUE(readDataFile(path.c_str(), RecordingKind, data, error)) << error;
        std::remove(path.c_str());
        return data;
    };
    const std::string plain = record(1.0f, false), withEvent = record(1.0f, true);
    // The time scale is the header's last four bytes, before the first record.
    Replayer header;
    std::string error;
    ASSERT_TRUE(header.parse(plain.data(), plain.size(), "t.rec", error)) << error;
    const size_t scaleAt = header.firstRecord - 4;
    auto timeScaled = [&](float f) {
        std::string d = withEvent;
        std::memcpy(&d[scaleAt], &f, 4);
        return d;
    };
    // Format 4: the version, and the header without its time scale.
    auto asFormat4 = [&](const std::string& d) {
        std::string old = d;
        old[8] = 4;
        old.erase(scaleAt, 4);
        return old;
    };
    const struct {
        const char* what;
        std::string data;
        const char* message;  // empty: accepted
    } cases[] = {
        {"format 5, time scale 0.05", timeScaled(0.05f), ""},
        {"format 5, time scale 0.04", timeScaled(0.04f), "t.rec: has a time scale out of range (byte "},
        {"format 5, time scale 2", timeScaled(2.0f), "t.rec: has a time scale out of range"},
        {"format 5, time scale NaN", timeScaled(std::nanf("")), "t.rec: has a time scale out of range"},
        {"format 4 without events", asFormat4(plain), ""},
        {"format 4 with an event", asFormat4(withEvent), "t.rec: damaged at byte "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Replayer r;
        std::string message;
        EXPECT_EQ(r.parse(c.data.data(), c.data.size(), "t.rec", message), *c.message == '\0') << message;
        EXPECT_EQ(message.compare(0, std::strlen(c.message), c.message), 0) << message;
        if (*c.message == '\0') {
            EXPECT_EQ(r.start.timeScale, c.data[8] == 4 ? 1.0f : 0.05f);
        }
    }
}

}  // namespace
