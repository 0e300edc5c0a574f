// Scene files: the built-in scenes' files against their builders, the
// reader's messages for bad files, repeats, defaults, static bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/float_bits.h"
#include "physics/state_hash.h"
#include "physics/world.h"
#include "sandbox/recording.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "sandbox/tick.h"
#include "scenes/scene_build.h"
#include "scenes/scene_file.h"
#include "scenes/scenes.h"
#include "scenes/throw_tool.h"
#include "scenes/tools.h"

namespace {

// A fresh session for every test: the start state, nothing to reset.
class SceneFiles : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so the session must stay above the
    // two references: s is bound through owned, and world through s. Moving either reference up
    // would read a member that is not set up yet.
    std::unique_ptr<Session> owned{new Session};
    Session& s = *owned;
    World& world = s.world;

    // One tick with this input.
    void tick(const TickKeys& input = TickKeys{}) { advanceTick(s, input); }
};

// Builds the path from the scene's zero-based index: the number in the file name is one higher,
// and spaces in the scene's name turn into dashes. A name "a b" at index 4 would give
// "scene-files/5-a-b.json". The path is relative, so the tests must run in the directory that
// holds scene-files.
std::string builtInFile(int scene) {
    std::string name = BuiltInScenes[scene].name;
    for (char& c : name)
        if (c == ' ') c = '-';
    return "scene-files/" + std::to_string(scene + 1) + "-" + name + ".json";
}

// Every array a build fills, compared bit for bit (pointers by what they
// point at).
void expectSameWorld(const World& a, const World& b) {
    const BodyStore& x = a.bodies;
    const BodyStore& y = b.bodies;
    // A difference in count ends this function here, as the comparisons below read both stores up
    // to a's count. An ASSERT in a helper leaves only the helper: the calling test goes on with
    // the failure recorded.
    ASSERT_EQ(x.count, y.count);
    // The count includes body 0, which stands for the world itself, so a scene of 4 bodies has 5
    // entries compared in each array.
    const size_t n = x.count;
    EXPECT_TRUE(sameBits(x.inverseInertia, y.inverseInertia, n * sizeof(Mat3)));
    EXPECT_TRUE(sameBits(x.inverseMass, y.inverseMass, n * sizeof(float)));
    EXPECT_TRUE(sameBits(x.worldInverseInertia, y.worldInverseInertia, n * sizeof(Mat3)));
    EXPECT_TRUE(sameBits(x.position, y.position, n * sizeof(Vec4)));
    EXPECT_TRUE(sameBits(x.orientation, y.orientation, n * sizeof(Quat)));
    EXPECT_TRUE(sameBits(x.rotation, y.rotation, n * sizeof(Mat3)));
    EXPECT_TRUE(sameBits(x.velocity, y.velocity, n * sizeof(BodyVelocity)));
    EXPECT_TRUE(sameBits(x.force, y.force, n * sizeof(BodyForce)));

    const ColliderStore& c = a.colliders;
    const ColliderStore& d = b.colliders;
    // The three counts must agree before the loops below index both stores with a's counts. The
    // capacities after them are not used as indices, so a difference there is reported and the
    // comparison continues.
    ASSERT_EQ(c.planeCount, d.planeCount);
    ASSERT_EQ(c.sphereCount, d.sphereCount);
    ASSERT_EQ(c.boxCount, d.boxCount);
    EXPECT_EQ(c.maxPlanes, d.maxPlanes);
    EXPECT_EQ(c.maxSpheres, d.maxSpheres);
    EXPECT_EQ(c.maxBoxes, d.maxBoxes);
    for (uint32_t i = 0; i < c.planeCount; ++i) {
        // Planes are compared field by field. The surface is not among the fields, so a test that
        // cares about friction or restitution has to compare surfaces itself, as the writer's test
        // does.
        const PlaneShape &p = c.planes[i], &q = d.planes[i];
        EXPECT_TRUE(sameBits(&p.localNormal, &q.localNormal, sizeof(Vec4)) && p.localOffset == q.localOffset &&
                    sameBits(&p.point, &q.point, sizeof(Vec4)) && p.body == q.body)
            << "plane " << i;
    }
    // A sphere holds a pointer into its own world's position array, so the addresses differ
    // between two worlds. Subtracting the start of the array leaves the body's index: the sphere
    // of body 3 gives 3 in both.
    for (uint32_t i = 0; i < c.sphereCount; ++i)
        EXPECT_TRUE(c.spheres[i].radius == d.spheres[i].radius && c.spheres[i].body == d.spheres[i].body &&
                    c.spheres[i].position - x.position == d.spheres[i].position - y.position)
            << "sphere " << i;
    // Boxes point at an orientation rather than a position, so the index comes from subtracting
    // the start of the orientation array. The half extents are compared as one run of three
    // floats.
    for (uint32_t i = 0; i < c.boxCount; ++i)
        EXPECT_TRUE(sameBits(c.boxes[i].halfExtent, d.boxes[i].halfExtent, sizeof(float[3])) &&
                    c.boxes[i].body == d.boxes[i].body &&
                    c.boxes[i].orientation - x.orientation == d.boxes[i].orientation - y.orientation)
            << "box " << i;
    // Room for contacts and solver rows is part of the build too: a file that gives the same
    // bodies but other capacities fails here, although its bodies would match above.
    EXPECT_EQ(a.contactGenerator.capacity, b.contactGenerator.capacity);
    EXPECT_EQ(a.solver.scratch.maxRows, b.solver.scratch.maxRows);
    EXPECT_EQ(a.solver.scratch.maxBodies, b.solver.scratch.maxBodies);
    EXPECT_EQ(a.quality, b.quality);
}

// What the drawing is built from (render/scene_drawing.h): the same meshes
// at the same scales, each plane and body drawn with the same mesh in the
// same colour, the same camera, light and material and room for drawing.
void expectSameLook(const SceneDescription& a, const SceneDescription& b) {
    // The order of the checks matters: planes and bodies refer to meshes by index, and equal
    // indices mean the same mesh only once the two mesh lists have been found the same, entry for
    // entry.
    ASSERT_EQ(a.meshes.size(), b.meshes.size());
    for (size_t i = 0; i < a.meshes.size(); ++i)
        EXPECT_TRUE(a.meshes[i].name == b.meshes[i].name &&
                    sameBits(a.meshes[i].scale, b.meshes[i].scale, sizeof a.meshes[i].scale))
            << "mesh " << i;
    ASSERT_EQ(a.planes.size(), b.planes.size());
    // The mesh index and the three colour components are what is checked of a plane here; its
    // geometry is compared on the built world by expectSameWorld.
    for (size_t i = 0; i < a.planes.size(); ++i)
        EXPECT_TRUE(a.planes[i].mesh == b.planes[i].mesh && sameBits(a.planes[i].color, b.planes[i].color, sizeof(float[3])))
            << "plane " << i;
    // As with the planes, a difference in length stops the function before the loop can index past
    // the end of the shorter list.
    ASSERT_EQ(a.bodies.size(), b.bodies.size());
    for (size_t i = 0; i < a.bodies.size(); ++i)
        EXPECT_TRUE(a.bodies[i].mesh == b.bodies[i].mesh && sameBits(a.bodies[i].color, b.bodies[i].color, sizeof(float[3])))
            << "body " << i;
    // Camera and light are compared as whole objects, so a field added to either is covered
    // without a change here. The material is compared by its two named parts, and a new part of it
    // would need a line of its own.
    EXPECT_TRUE(sameBits(&a.camera, &b.camera, sizeof a.camera));
    EXPECT_TRUE(sameBits(&a.light, &b.light, sizeof a.light));
    EXPECT_TRUE(sameBits(&a.material.specular, &b.material.specular, sizeof(Vec4)));
    EXPECT_EQ(a.material.shininess, b.material.shininess);
    EXPECT_EQ(a.maxMeshes, b.maxMeshes);
    EXPECT_EQ(a.maxInstances, b.maxInstances);
}

// 500 ticks of scripted input that presses no scene key: run, Space, both
// buttons, the mouse turning (all of it by tick 450; ticks beyond would
// only run the same world on, which the golden hashes cover).
uint64_t hashAfterScript(Session& s) {
    // The frame number alone decides the input, so two sessions that start in the same state get
    // the same 500 ticks, and a difference in the hash comes from the scenes.
    for (long frame = 0; frame < 500; ++frame) {
        TickKeys input;
        // Held on frame 0 alone. The callers do not set simulationRunning as other tests do; this
        // press is what sets the simulation going.
        if (frame == 0) input.keys[DIK_R] = KeyHeld;
        // Both ends of these ranges belong to them: Space is down for 11 frames, the left button
        // for 101 and the right one for 51.
        if (frame >= 100 && frame <= 110) input.keys[DIK_SPACE] = KeyHeld;
        if (frame >= 200 && frame <= 300) input.mouse.rgbButtons[0] = KeyHeld;
        if (frame >= 400 && frame <= 450) input.mouse.rgbButtons[1] = KeyHeld;
        // The turning overlaps the whole time the left button is down, so that tool acts while the
        // view moves. Over its 201 frames the mouse travels 603 counts in x and -402 in y.
        if (frame >= 150 && frame <= 350) {
            input.mouse.lX = 3;
            input.mouse.lY = -2;
        }
        advanceTick(s, input);
    }
    // The result covers the bodies alone. Tool state and view count only as far as they have acted
    // on the bodies by the last tick.
    return stateHash(s.world.bodies);
}

// Each built-in scene's file against its builder: every array of the build,
// what the drawing is built from, and the state after 500 ticks of the
// same input.
class BuiltInFile : public SceneFiles, public ::testing::WithParamInterface<int> {};

TEST_P(BuiltInFile, BuildsItsSceneToTheBit) {
    const int index = GetParam();
    SceneDescription file;
    std::string error;
    // An ASSERT, since a description that was not read would make the comparisons below fail one
    // after another and bury the reader's message, which is printed here.
    ASSERT_TRUE(readSceneFile(builtInFile(index).c_str(), file, error)) << error;
    EXPECT_EQ(file.name, BuiltInScenes[index].name);
    const SceneDescription builtIn = BuiltInScenes[index].describe();
    // The look is compared on the descriptions and the physics on the worlds built from them, so a
    // failure tells which side of the file is off.
    expectSameLook(builtIn, file);

    // The builder, then the file, each from the same blast record.
    const BlastState before{true, 42, 7, {1, 2, 3, 1}};
    // Two worlds and two tool states, so that neither build can see what the other left. Both
    // start from the same record with non-default values: a scene that clears the blast and one
    // that keeps it would look the same from an empty record.
    World fromBuilder;
    ToolState builderTools;
    builderTools.blast = before;
    buildBuiltInScene(index, fromBuilder, builderTools);
    World fromFile;
    ToolState fileTools;
    fileTools.blast = before;
    buildWorld(file, fromFile, fileTools);
    // The blast record is compared after the builds, as a scene may clear it, keep it or prime it;
    // the centre goes by its bits, the other fields by value.
    const BlastState &x = builderTools.blast, &y = fileTools.blast;
    EXPECT_TRUE(x.active == y.active && x.phase == y.phase && x.stageTicks == y.stageTicks &&
                sameBits(&x.center, &y.center, sizeof x.center));
    expectSameWorld(fromBuilder, fromFile);

    // The same 500 ticks from each, in sessions of their own.
    startBuiltInScene(s, index);
    // The builder's run uses the fixture's session and the file's run a new one, so no input or
    // tool state carries over from the first 500 ticks to the second.
    const uint64_t builderHash = hashAfterScript(s);
    Session fileSession;
    startFileScene(fileSession, builtInFile(index), file, "");
    EXPECT_EQ(hashAfterScript(fileSession), builderHash);
}

// The range leaves out its upper end, so the parameters are the indices 0 to BuiltInSceneCount -
// 1. The test names count from one: parameter 4 runs as scene5.
INSTANTIATE_TEST_SUITE_P(Scenes, BuiltInFile, ::testing::Range(0, BuiltInSceneCount),
                         [](const ::testing::TestParamInfo<int>& info) { return "scene" + std::to_string(info.param + 1); });

// A scene file's text around one body, for the tables below.
std::string withBodies(const std::string& bodies, const std::string& more = "") {
    return "{\n\"name\": \"test\",\n" + more + "\"bodies\": [\n" + bodies + "\n]\n}\n";
}

float distance(const Vec4& a, const Vec4& b) {
    const Vec4 d = a - b;
    return std::sqrt(dot3(d, d));
}

// The most any joint is off its constraint: the gap between a ball, hinge or
// fixed joint's anchors, or a distance joint's length beyond its limits.
float worstJointGap(const World& w) {
    // Starts at zero, so a world without joints, or one whose distance joints are all slack within
    // their limits, gives 0 and not a negative number.
    float worst = 0.0f;
    for (uint32_t j = 0; j < w.joints.count; ++j) {
        const Joint& joint = w.joints.joints[j];
        // Only the distance between the anchors is measured. A hinge whose axes have tilted apart,
        // or a fixed joint that has twisted about its anchor, would not show here.
        const float d = distance(worldAnchorA(w.bodies, joint), worldAnchorB(w.bodies, joint));
        // Inside its limits a distance joint gives negative values on both sides: with limits 0
        // and 0.3 and a length of 0.25 they are -0.25 and -0.05, and worst stays as it was. At
        // 0.31 the second is 0.01, the overshoot.
        worst = std::max(worst, joint.type == JointType::Distance ? std::max(joint.lower - d, d - joint.upper) : d);
    }
    return worst;
}

// The whole message is compared, with the file name, line and path of the field, so a change of
// wording or of the line reported fails a row. Rows differ from a valid file in one thing where
// they can, as the reader reports a single problem.
TEST(SceneFileReader, BadFilesGiveOneExactMessage) {
    const struct {
        const char* what;
        // A std::string and not a plain pointer: many texts are put together by withBodies, and
        // the length travels with the bytes, which the row of binary garbage gives explicitly.
        std::string text;
        const char* message;
    } cases[] = {
        {"syntax", "{\"name\": \"x\",\n \"bodies\": [}\n", "bad.json:2:13: syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal"},
        {"not an object", "[1, 2]", "bad.json:1: a scene file holds one object"},
        {"no name", "{\"bodies\": []}", "bad.json:1: needs a \"name\""},
        {"no bodies", "{\"name\": \"x\"}", "bad.json:1: needs \"bodies\" (an array, which may be empty)"},
        {"description not a string", withBodies("", "\"description\": 3,\n"), "bad.json:3: description: must be a string"},
        {"description of two lines", withBodies("", "\"description\": \"a\\nb\",\n"),
         "bad.json:3: description: must be one line without control characters"},
        {"description too long", withBodies("", "\"description\": \"" + std::string(301, 'x') + "\",\n"),
         "bad.json:3: description: must be at most 300 bytes"},
        {"unknown field, near one", withBodies("{\"sphere\": 1, \"mas\": 1}"),
         "bad.json:4: bodies[0]: unknown field \"mas\"; did you mean \"mass\"?"},
        {"unknown field", withBodies("{\"sphere\": 1, \"mass\": 1, \"bounciness\": 1}"),
         "bad.json:4: bodies[0]: unknown field \"bounciness\""},
        {"duplicate key", withBodies("{\"sphere\": 1,\n \"mass\": 1,\n \"mass\": 2}"), "bad.json:6: duplicate key \"mass\""},
        {"negative mass", withBodies("{\"sphere\": 1,\n \"mass\": -2}"), "bad.json:5: bodies[0].mass: must be a positive finite number"},
        {"mass too large for a float", withBodies("{\"sphere\": 1, \"mass\": 1e39}"),
         "bad.json:4: bodies[0].mass: must be a positive finite number"},
        {"zero radius", withBodies("{\"sphere\": 0, \"mass\": 1}"), "bad.json:4: bodies[0].sphere: must be a positive finite number"},
        {"negative size", withBodies("{\"box\": [1, -1, 1], \"mass\": 1}"),
         "bad.json:4: bodies[0].box: must be an array of 3 positive finite numbers"},
        {"no shape", withBodies("{\"mass\": 1}"), "bad.json:4: bodies[0]: needs one shape: \"sphere\": radius or \"box\": [x, y, z] sizes"},
        {"two shapes", withBodies("{\"sphere\": 1, \"box\": [1, 1, 1], \"mass\": 1}"),
         "bad.json:4: bodies[0]: needs one shape: \"sphere\": radius or \"box\": [x, y, z] sizes"},
        {"no mass", withBodies("{\"sphere\": 1}"), "bad.json:4: bodies[0]: needs \"mass\" (or \"static\": true)"},
        {"static with a mass", withBodies("{\"box\": [1, 1, 1], \"static\": true, \"mass\": 3}"),
         "bad.json:4: bodies[0].mass: a static body has none"},
        {"zero quaternion", withBodies("{\"sphere\": 1, \"mass\": 1, \"orientation\": [0, 0, 0, 0]}"),
         "bad.json:4: bodies[0].orientation: must be a quaternion [x, y, z, w] of finite numbers, not all 0"},
        {"zero axis", withBodies("{\"sphere\": 1, \"mass\": 1, \"orientation\": {\"axis\": [0, 0, 0], \"angle\": 1}}"),
         "bad.json:4: bodies[0].orientation.axis: must not be of zero length"},
        {"zero normal", withBodies("", "\"planes\": [{\"point\": [0, 0, 0], \"normal\": [0, 0, 0]}],\n"),
         "bad.json:3: planes[0].normal: must not be of zero length"},
        {"position of two numbers", withBodies("{\"sphere\": 1, \"mass\": 1,\n \"position\": [1, 2]}"),
         "bad.json:5: bodies[0].position: must be an array of 3 or 4 finite numbers"},
        {"colour out of range", withBodies("{\"sphere\": 1, \"mass\": 1, \"color\": [0, 2, 0]}"),
         "bad.json:4: bodies[0].color: must be an array of 3 numbers from 0 to 1"},
        {"colour and colours", withBodies("{\"sphere\": 1, \"mass\": 1, \"color\": [0, 1, 0], \"colors\": [[1, 0, 0]]}"),
         "bad.json:4: bodies[0].colors: give \"color\" or \"colors\", not both"},
        {"a repeat beyond the limit",
         withBodies("{\"sphere\": 1, \"mass\": 1, \"repeat\": [{\"count\": 100, \"step\": [1, 0, 0]},\n"
                    "{\"count\": 100, \"step\": [0, 1, 0]}]}"),
         "bad.json:4: bodies[0].repeat: makes 10000 bodies, more than the 5000 a scene may hold"},
        {"a count of zero", withBodies("{\"sphere\": 1, \"mass\": 1, \"repeat\": [{\"count\": 0, \"step\": [1, 0, 0]}]}"),
         "bad.json:4: bodies[0].repeat[0].count: must be a whole number from 1 to 5000"},
        {"bodies beyond the limit together",
         withBodies("{\"sphere\": 1, \"mass\": 1, \"repeat\": [{\"count\": 4000, \"step\": [1, 0, 0]}]},\n"
                    "{\"sphere\": 1, \"mass\": 1, \"repeat\": [{\"count\": 4000, \"step\": [1, 0, 0]}]}"),
         "bad.json:5: bodies[1]: brings the scene to 8000 bodies, more than the 5000 a scene may hold"},
        {"capacity below the contents", withBodies("{\"sphere\": 1, \"mass\": 1},\n{\"sphere\": 1, \"mass\": 1}",
                                                   "\"capacities\": {\"spheres\": 1},\n"),
         "bad.json:3: capacities.spheres: is 1, but the scene needs room for 2"},
        {"fewer than three rows a contact (classic)",
         withBodies("", "\"physics\": \"classic\",\n\"capacities\": {\"contacts\": 100, \"rows\": 200},\n"),
         "bad.json:4: capacities.rows: is 200, fewer than 3 per contact (300)"},
        {"fewer than four rows a contact (standard)", withBodies("", "\"capacities\": {\"contacts\": 100, \"rows\": 300},\n"),
         "bad.json:3: capacities.rows: is 300, fewer than 4 per contact (400)"},
        {"contacts beyond the limit", withBodies("", "\"capacities\": {\"contacts\": 4000000000},\n"),
         "bad.json:3: capacities.contacts: must be a whole number from 0 to 100000"},
        {"quality as a string", withBodies("", "\"quality\": \"high\",\n"), "bad.json:3: quality: must be a whole number from 1 to 100000"},
        {"bad blast", withBodies("", "\"blast\": \"later\",\n"),
         "bad.json:3: blast: must be \"clear\", \"keep\" or {\"prime\": {\"center\": [x, y, z], \"phase\": n}}"},
        {"control bytes in a key", withBodies("{\"sphere\": 1, \"mass\": 1, \"\\u001b[2J\": 1}"),
         "bad.json:4: bodies[0]: unknown field \"\\x1b[2J\""},
        {"binary garbage", std::string("\x1b[31m\x07\xff", 7), "bad.json:1:1: syntax error while parsing value - invalid literal; last read: '<U+001B>'"},
        // The physics: the scene's, then a body's and a plane's own values.
        {"physics named as a string", withBodies("", "\"physics\": \"standard\",\n"),
         "bad.json:3: physics: must be \"classic\" or an object of the standard model's values ({} for its defaults)"},
        {"physics as a number", withBodies("", "\"physics\": 1,\n"),
         "bad.json:3: physics: must be \"classic\" or an object of the standard model's values ({} for its defaults)"},
        {"physics with an unknown field", withBodies("", "\"physics\": {\"frction\": 1},\n"),
         "bad.json:3: physics: unknown field \"frction\"; did you mean \"friction\"?"},
        {"a later revision", withBodies("", "\"physics\": {\n\"revision\": 3},\n"),
         "bad.json:4: physics.revision: names standard model revision 3; this tumbler runs revision 2 and the ones before it"},
        {"revision 0", withBodies("", "\"physics\": {\"revision\": 0},\n"),
         "bad.json:3: physics.revision: must be a whole number from 1 to 1000000"},
        {"negative friction", withBodies("", "\"physics\": {\"friction\": -0.1},\n"),
         "bad.json:3: physics.friction: must be a finite number, 0 or more"},
        {"restitution above 1", withBodies("", "\"physics\": {\"restitution\": 1.5},\n"),
         "bad.json:3: physics.restitution: must be a number from 0 to 1"},
        {"negative threshold", withBodies("", "\"physics\": {\"bounceThreshold\": -1},\n"),
         "bad.json:3: physics.bounceThreshold: must be a finite number, 0 or more"},
        {"rolling as a string", withBodies("", "\"physics\": {\"rolling\": \"low\"},\n"),
         "bad.json:3: physics.rolling: must be a finite number, 0 or more"},
        {"gravity too large for a float", withBodies("", "\"physics\": {\"gravity\": [0, -1e39, 0]},\n"),
         "bad.json:3: physics.gravity[1]: must be a finite number"},
        {"one damping rate", withBodies("", "\"physics\": {\"damping\": [0.1]},\n"),
         "bad.json:3: physics.damping: must be [linear, angular]: 2 finite numbers, 0 or more"},
        {"negative damping", withBodies("", "\"physics\": {\"damping\": [0.1,\n -1]},\n"),
         "bad.json:4: physics.damping[1]: must be [linear, angular]: 2 finite numbers, 0 or more"},
        {"a body's friction in a classic scene", withBodies("{\"sphere\": 1, \"mass\": 1, \"friction\": 0.2}", "\"physics\": \"classic\",\n"),
         "bad.json:5: bodies[0].friction: only the standard model has it, and this scene's \"physics\" is \"classic\""},
        {"a body's damping in a classic scene", withBodies("{\"sphere\": 1, \"mass\": 1, \"damping\": [0, 0]}", "\"physics\": \"classic\",\n"),
         "bad.json:5: bodies[0].damping: only the standard model has it, and this scene's \"physics\" is \"classic\""},
        {"a plane's restitution in a classic scene",
         withBodies("", "\"physics\": \"classic\",\n\"planes\": [{\"point\": [0, 0, 0], \"normal\": [0, 1, 0],\n \"restitution\": 1}],\n"),
         "bad.json:5: planes[0].restitution: only the standard model has it, and this scene's \"physics\" is \"classic\""},
        {"a body's restitution above 1", withBodies("{\"sphere\": 1, \"mass\": 1, \"restitution\": 2}"),
         "bad.json:4: bodies[0].restitution: must be a number from 0 to 1"},
        {"a plane's negative rolling", withBodies("", "\"planes\": [{\"point\": [0, 0, 0], \"normal\": [0, 1, 0], \"rolling\": -1}],\n"),
         "bad.json:3: planes[0].rolling: must be a finite number, 0 or more"},
        {"a static body's damping", withBodies("{\"box\": [1, 1, 1], \"static\": true, \"damping\": [1, 1]}"),
         "bad.json:4: bodies[0].damping: a static body has none"},
        {"a plane's damping", withBodies("", "\"planes\": [{\"point\": [0, 0, 0], \"normal\": [0, 1, 0], \"damping\": [1, 1]}],\n"),
         "bad.json:3: planes[0]: unknown field \"damping\""},
    };
    // EXPECT is used in the loop, so a failing row does not hide those after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new description and an empty error for every row: a message left from the row before
        // cannot pass for this one's.
        SceneDescription scene;
        std::string error;
        // The text is handed over by pointer and length, with a name used only in messages, so no
        // file is needed. The meaning of an absent "physics" is left at its default, the standard
        // model, which is why a row without the field asks for four rows a contact.
        EXPECT_FALSE(parseSceneText(c.text.data(), c.text.size(), "bad.json", "", scene, error));
        EXPECT_EQ(error, c.message);
    }
}

// ---- joints ----------------------------------------------------------------------

// A scene file of bodies joints can name (lines 4 to 9) and one joint entry
// on line 12.
std::string withJoint(const std::string& joint, const std::string& more = "") {
    return "{\n\"name\": \"test\",\n" + more +
           "\"bodies\": [\n"
           "{\"id\": \"a\", \"sphere\": 0.5, \"mass\": 1},\n"
           "{\"id\": \"b\", \"sphere\": 0.5, \"mass\": 1, \"position\": [2, 0, 0]},\n"
           "{\"id\": \"s\", \"box\": [1, 1, 1], \"static\": true, \"position\": [0, 3, 0]},\n"
           "{\"id\": \"t\", \"box\": [1, 1, 1], \"static\": true, \"position\": [3, 3, 0]},\n"
           "{\"id\": \"link\", \"box\": [0.2, 0.1, 0.1], \"mass\": 1, \"position\": [0, 5, 0], \"repeat\": [{\"count\": 3, \"step\": [0.2, 0, 0]}]},\n"
           "{\"id\": \"grid\", \"sphere\": 0.1, \"mass\": 1, \"position\": [0, 6, 0], \"repeat\": [{\"count\": 2, \"step\": [1, 0, 0]}, {\"count\": 2, \"step\": [0, 0, 1]}]}\n"
           "],\n\"joints\": [\n" +
           joint + "\n]\n}\n";
}

// Ids are checked with withBodies, as they belong to the bodies; the joint rows use withJoint,
// whose bodies are valid, so that the joint entry is what the reader stumbles over.
TEST(SceneFileReader, BadJointsGiveOneExactMessage) {
    // An object left open on purpose: each row adds its own last fields and the closing brace.
    const std::string ball = "{\"type\": \"ball\", \"anchor\": [0, 0, 0], ";
    const std::string fiveThousand =
        "{\"id\": \"n\", \"sphere\": 0.1, \"mass\": 1, \"repeat\": [{\"count\": 5000, \"step\": [0, 0.2, 0]}]}\n],\n"
        "\"joints\": [{\"type\": \"ball\", \"chain\": \"n\", \"anchor\": [0, 0.1, 0]},\n"
        "{\"type\": \"ball\", \"chain\": \"n\", \"anchor\": [0, 0.1, 0]},\n"
        "{\"type\": \"ball\", \"chain\": \"n\", \"anchor\": [0, 0.1, 0]}";
    // The copies of a repeated body have ids of their own, such as a[1], so a clash is tested in
    // both orders: the plain id after the copies and before them. Either way the later entry is
    // the one reported.
    const struct {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"an id \"world\"", withBodies("{\"id\": \"world\", \"sphere\": 1, \"mass\": 1}"),
         "bad.json:4: bodies[0].id: \"world\" is reserved: it names the world in joints"},
        {"an empty id", withBodies("{\"id\": \"\", \"sphere\": 1, \"mass\": 1}"),
         "bad.json:4: bodies[0].id: must be a string of 1 to 64 printable characters"},
        {"an id of 65 bytes", withBodies("{\"id\": \"" + std::string(65, 'x') + "\", \"sphere\": 1, \"mass\": 1}"),
         "bad.json:4: bodies[0].id: must be a string of 1 to 64 printable characters"},
        {"a duplicate id", withBodies("{\"id\": \"a\", \"sphere\": 1, \"mass\": 1},\n{\"id\": \"a\", \"sphere\": 1, \"mass\": 1}"),
         "bad.json:5: bodies[1].id: duplicate id \"a\""},
        {"an id a copy has",
         withBodies("{\"id\": \"a\", \"sphere\": 1, \"mass\": 1, \"repeat\": [{\"count\": 2, \"step\": [3, 0, 0]}]},\n"
                    "{\"id\": \"a[1]\", \"sphere\": 1, \"mass\": 1}"),
         "bad.json:5: bodies[1].id: duplicate id \"a[1]\""},
        {"copies of an id taken", withBodies("{\"id\": \"a[1]\", \"sphere\": 1, \"mass\": 1},\n"
                                             "{\"id\": \"a\", \"sphere\": 1, \"mass\": 1, \"repeat\": [{\"count\": 2, \"step\": [3, 0, 0]}]}"),
         "bad.json:5: bodies[1].id: duplicate id \"a[1]\""},
        {"joints not an array", withBodies("", "\"joints\": {},\n"), "bad.json:3: joints: must be an array"},
        {"no type", withJoint("{\"bodies\": [\"a\", \"b\"]}"),
         "bad.json:12: joints[0]: needs a \"type\": \"ball\", \"hinge\", \"fixed\" or \"distance\""},
        {"a type of none", withJoint("{\"type\": \"slider\"}"),
         "bad.json:12: joints[0].type: must be \"ball\", \"hinge\", \"fixed\" or \"distance\""},
        {"an unknown field", withJoint(ball + "\"bodies\": [\"a\", \"b\"], \"colide\": true}"),
         "bad.json:12: joints[0]: unknown field \"colide\"; did you mean \"collide\"?"},
        {"another type's field", withJoint(ball + "\"bodies\": [\"a\", \"b\"], \"axis\": [0, 1, 0]}"),
         "bad.json:12: joints[0].axis: a ball joint has none"},
        {"no anchor", withJoint("{\"type\": \"fixed\", \"bodies\": [\"a\", \"b\"]}"),
         "bad.json:12: joints[0]: a fixed joint needs \"anchor\""},
        {"no axis", withJoint("{\"type\": \"hinge\", \"bodies\": [\"a\", \"b\"], \"anchor\": [0, 0, 0]}"),
         "bad.json:12: joints[0]: a hinge joint needs \"axis\""},
        {"no bodies", withJoint(ball + "\"collide\": true}"),
         "bad.json:12: joints[0]: needs \"bodies\": [id, id] or \"chain\": the id of a repeated body, not both"},
        {"one body", withJoint(ball + "\"bodies\": [\"a\"]}"),
         "bad.json:12: joints[0].bodies: must be 2 ids [A, B] (\"world\" for a fixed point in space)"},
        {"an unknown id", withJoint(ball + "\"bodies\": [\"a\",\n \"c\"]}"), "bad.json:13: joints[0].bodies[1]: no body has the id \"c\""},
        {"a copy past the last", withJoint(ball + "\"bodies\": [\"link[3]\", \"a\"]}"),
         "bad.json:12: joints[0].bodies[0]: no body has the id \"link[3]\""},
        {"a repeated body, not a copy", withJoint(ball + "\"bodies\": [\"a\", \"link\"]}"),
         "bad.json:12: joints[0].bodies[1]: \"link\" is a repeated body: name one copy, \"link[0]\" to \"link[2]\""},
        {"a body with itself", withJoint(ball + "\"bodies\": [\"link[1]\", \"link[1]\"]}"),
         "bad.json:12: joints[0].bodies: joins a body to itself"},
        {"two static bodies", withJoint(ball + "\"bodies\": [\"s\", \"t\"]}"),
         "bad.json:12: joints[0].bodies: joins two static bodies (the world is one): the joint would hold nothing"},
        {"a static body and the world", withJoint(ball + "\"bodies\": [\"world\", \"s\"]}"),
         "bad.json:12: joints[0].bodies: joins two static bodies (the world is one): the joint would hold nothing"},
        {"a zero axis", withJoint("{\"type\": \"hinge\", \"bodies\": [\"a\", \"b\"], \"anchor\": [0, 0, 0], \"axis\": [0, 0, 0]}"),
         "bad.json:12: joints[0].axis: must not be of zero length"},
        {"an axis too short to scale",
         withJoint("{\"type\": \"hinge\", \"bodies\": [\"a\", \"b\"], \"anchor\": [0, 0, 0], \"axis\": [1e-30, 0, 0]}"),
         "bad.json:12: joints[0].axis: must be of a length from 1e-6 to 1e6"},
        {"lo above hi",
         withJoint("{\"type\": \"hinge\", \"bodies\": [\"a\", \"b\"], \"anchor\": [0, 0, 0], \"axis\": [0, 1, 0], \"limits\": [1, -1]}"),
         "bad.json:12: joints[0].limits: lo (1) is above hi (-1)"},
        {"a limit beyond pi",
         withJoint("{\"type\": \"hinge\", \"bodies\": [\"a\", \"b\"], \"anchor\": [0, 0, 0], \"axis\": [0, 1, 0], \"limits\": [-4, 0]}"),
         "bad.json:12: joints[0].limits[0]: must be [lo, hi]: 2 angles from -pi to pi (radians)"},
        {"min above max",
         withJoint("{\"type\": \"distance\", \"bodies\": [\"a\", \"b\"], \"anchors\": [[0, 0, 0], [2, 0, 0]], \"min\": 2, \"max\": 1}"),
         "bad.json:12: joints[0].max: is 1, less than \"min\" (2)"},
        {"no max", withJoint("{\"type\": \"distance\", \"bodies\": [\"a\", \"b\"], \"anchors\": [[0, 0, 0], [2, 0, 0]]}"),
         "bad.json:12: joints[0]: a distance joint needs \"max\""},
        {"one anchor of two",
         withJoint("{\"type\": \"distance\", \"bodies\": [\"a\", \"b\"], \"anchors\": [[0, 0, 0]], \"max\": 1}"),
         "bad.json:12: joints[0].anchors: must be 2 points [[x, y, z], [x, y, z]], body A's and body B's"},
        {"a spring of no frequency",
         withJoint("{\"type\": \"distance\", \"bodies\": [\"a\", \"b\"], \"anchors\": [[0, 0, 0], [2, 0, 0]], \"max\": 2,"
                   " \"spring\": {\"frequency\": 0, \"dampingRatio\": 1}}"),
         "bad.json:12: joints[0].spring.frequency: must be a positive finite number"},
        {"collide not a boolean", withJoint(ball + "\"bodies\": [\"a\", \"b\"], \"collide\": 1}"),
         "bad.json:12: joints[0].collide: must be true or false"},
        {"a chain of one body", withJoint(ball + "\"chain\": \"a\"}"), "bad.json:12: joints[0].chain: \"a\" is not a repeated body"},
        {"a chain of no body", withJoint(ball + "\"chain\": \"rope\"}"),
         "bad.json:12: joints[0].chain: no repeated body has the id \"rope\""},
        {"a chain over two steps", withJoint(ball + "\"chain\": \"grid\"}"),
         "bad.json:12: joints[0].chain: \"grid\" repeats along 2 steps; a chain follows one"},
        {"joints in a classic scene", withJoint(ball + "\"bodies\": [\"a\", \"b\"]}", "\"physics\": \"classic\",\n"),
         "bad.json:13: joints[0]: only the standard model has joints, and this scene's \"physics\" is \"classic\""},
        {"too many joints", "{\n\"name\": \"test\",\n\"bodies\": [\n" + fiveThousand + "\n]\n}\n",
         "bad.json:8: joints[2]: brings the scene to 14997 joints, more than the 10000 a scene may hold"},
    };
    // The same loop as for the bad bodies: a trace with the row's name, then a refusal and its
    // exact text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SceneDescription scene;
        std::string error;
        EXPECT_FALSE(parseSceneText(c.text.data(), c.text.size(), "bad.json", "", scene, error));
        EXPECT_EQ(error, c.message);
    }
}

// Ids name bodies and copies; a chain entry makes a joint per pair of
// consecutive copies, its anchors shifted by the repeat's step as the copies
// are placed; the world built holds them, with rows for them besides the
// contacts', and jointed bodies do not collide unless the joint says so.
TEST(SceneFileReader, JointsNameBodiesAndChainsFollowTheirRepeat) {
    // One entry of each joint type. The distance entry is a chain, so it is the one that turns
    // into more than one joint, and the joints after it move up by one place: the fixed joint is
    // number 3 and the ball joint number 4.
    const std::string text = withJoint(
        "{\"type\": \"hinge\", \"bodies\": [\"world\", \"a\"], \"anchor\": [0, 1, 0], \"axis\": [0, 0, 2], \"limits\": [-0.5, 1]},\n"
        "{\"type\": \"distance\", \"chain\": \"link\", \"anchors\": [[0.1, 5, 0], [0.1, 5.25, 0]], \"min\": 0, \"max\": 0.3,"
        " \"spring\": {\"frequency\": 4, \"dampingRatio\": 0.5}},\n"
        "{\"type\": \"fixed\", \"bodies\": [\"b\", \"grid[3]\"], \"anchor\": [1, 0, 0], \"collide\": true},\n"
        "{\"type\": \"ball\", \"bodies\": [\"link[2]\", \"b\"], \"anchor\": [0.3, 0.7, 0.1]}");
    SceneDescription scene;
    std::string error;
    ASSERT_TRUE(parseSceneText(text.data(), text.size(), "t.json", "", scene, error)) << error;
    // Four single bodies, three links and the grid's 2 x 2 copies.
    ASSERT_EQ(scene.bodies.size(), 11u);
    // Copies of a body repeated along two steps are numbered straight through, the second step
    // fastest: grid[1] is one step along z, grid[2] one step along x.
    const char* ids[] = {"a", "b", "s", "t", "link[0]", "link[1]", "link[2]", "grid[0]", "grid[1]", "grid[2]", "grid[3]"};
    for (size_t i = 0; i < scene.bodies.size(); ++i) EXPECT_EQ(scene.bodies[i].id, ids[i]);
    // The chain of three links makes two joints, one fewer than its copies; with the three other
    // entries that is five.
    ASSERT_EQ(scene.joints.size(), 5u);
    const JointDescription& hinge = scene.joints[0];
    // Joint indices are one above the places in scene.bodies, as 0 is the world: "world" gives 0,
    // and "a", the first body, gives 1. Without "collide" in the file the flag is false.
    EXPECT_TRUE(hinge.type == JointType::Hinge && hinge.bodyA == 0 && hinge.bodyB == 1 && hinge.limited &&
                hinge.lower == -0.5f && hinge.upper == 1.0f && !hinge.collide);
    auto same = [](const Vec4& a, const Vec4& b) { return sameBits(&a, &b, sizeof a); };
    // The description keeps the axis at the length written, 2 here, with a fourth lane of 1.
    EXPECT_TRUE(same(hinge.axis, Vec4{0, 0, 2, 1}));
    // Joint k of the chain holds link[k] as A and link[k + 1] as B: bodies 5 and 6, then 6 and 7.
    for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const JointDescription& d = scene.joints[1 + k];
        const float n = static_cast<float>(k);
        EXPECT_TRUE(d.type == JointType::Distance && d.bodyA == 5 + k && d.bodyB == 6 + k);
        // The anchors are compared by their bits, so the expected value has to be worked out as
        // the shift is: the step times the copy's number, in float, added to the anchor. A running
        // sum of steps could differ in the last bit.
        EXPECT_TRUE(same(d.anchorA, Vec4{0.1f + n * 0.2f, 5.0f, 0.0f, 1.0f}));
        EXPECT_TRUE(same(d.anchorB, Vec4{0.1f + n * 0.2f, 5.25f, 0.0f, 1.0f}));
        // The limits and the spring are the same in each joint of the chain; only the anchors
        // shift.
        EXPECT_TRUE(d.lower == 0.0f && d.upper == 0.3f && d.frequency == 4.0f && d.dampingRatio == 0.5f);
    }
    // b is the second body and so index 2; grid[3] is the last of eleven and so index 11.
    EXPECT_TRUE(scene.joints[3].type == JointType::Fixed && scene.joints[3].bodyA == 2 && scene.joints[3].bodyB == 11 &&
                scene.joints[3].collide);
    EXPECT_TRUE(scene.joints[4].bodyA == 7 && scene.joints[4].bodyB == 2);

    World world;
    ToolState tools;
    buildWorld(scene, world, tools);
    ASSERT_EQ(world.joints.count, 5u);
    // The count made from the description and the one made from the built joints must agree, as
    // the solver's room is reserved from the first and used by the second.
    EXPECT_EQ(world.joints.rowTotal(), scene.jointRows());
    EXPECT_EQ(scene.jointRows(), 6u + 0u + 0u + 6u + 3u);  // a limited hinge, two springs, fixed, ball
    // The joints' 15 rows come on top of those for contacts, and the contacts include extra ones
    // for balls thrown later. With 16 contacts for each of the 11 shapes, that is 15 + 4 x (176 +
    // ExtraContacts).
    EXPECT_EQ(world.solver.scratch.maxRows,
              scene.jointRows() + 4u * (scene.maxContacts + ThrowSettings::ExtraContacts));
    for (uint32_t j = 0; j < world.joints.count; ++j) {
        const JointDescription& d = scene.joints[j];
        const Joint& joint = world.joints.joints[j];
        EXPECT_TRUE(joint.type == d.type && joint.bodyA == d.bodyA && joint.bodyB == d.bodyB) << j;
        // Here a tolerance and not bits: the world's anchor is worked out again from the joint and
        // the pose of its body, which may round, while the description holds the point as read.
        EXPECT_LT(distance(worldAnchorA(world.bodies, joint), d.anchorA), 1e-6f) << j;
        EXPECT_LT(distance(worldAnchorB(world.bodies, joint), d.anchorB), 1e-6f) << j;
    }
    // Links 0 and 1 share a joint, and so do the world and a; neither joint says "collide", so the
    // pairs are kept apart.
    EXPECT_TRUE(world.joints.keepApart(5, 6));
    EXPECT_TRUE(world.joints.keepApart(0, 1));
    EXPECT_FALSE(world.joints.keepApart(2, 11));  // "collide": true
    // Links 0 and 2 have no joint between them, only link 1, so they still collide: being in the
    // same chain is not enough.
    EXPECT_FALSE(world.joints.keepApart(5, 7));
}

// These failures come before any text is parsed, so the messages name the path and no line. The
// first one carries the system's own wording for a missing file.
TEST(SceneFileReader, FilesThatCannotBeReadNameTheirProblem) {
    SceneDescription scene;
    std::string error;
    EXPECT_FALSE(readSceneFile("no-such-folder/scene.json", scene, error));
    EXPECT_EQ(error, "cannot open scene file \"no-such-folder/scene.json\": No such file or directory");
    // The same scene and error are passed again, so the exact comparison also shows that the
    // second message replaces the first and is not added to it.
    EXPECT_FALSE(readSceneFile("scene-files", scene, error));
    EXPECT_EQ(error, "scene file \"scene-files\" is a directory, not a regular file");
}

// Copies in order (the first repeat outermost), positions by float
// arithmetic ((p + i a) + j b), colours cycling by i + j.
TEST(SceneFileReader, RepeatsExpandInOrder) {
    const std::string text = withBodies(
        "{\"sphere\": 0.25, \"mass\": 2, \"position\": [0.1, -0.3, 7],"
        " \"repeat\": [{\"count\": 3, \"step\": [0.6, 0, 0]}, {\"count\": 2, \"step\": [0, 0.7, 0.1]}],"
        " \"colors\": [[1, 0, 0], [0, 1, 0], [0, 0, 1]]},\n"
        "{\"box\": [1, 2, 3], \"mass\": 12}");
    SceneDescription scene;
    std::string error;
    ASSERT_TRUE(parseSceneText(text.data(), text.size(), "t.json", "", scene, error)) << error;
    // 3 x 2 copies of the sphere and the one box.
    ASSERT_EQ(scene.bodies.size(), 7u);
    // n counts through both loops and never starts again inside them, which is what ties the order
    // of the copies to i and j: n = 3 is i = 1, j = 1.
    int n = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j, ++n) {
            SCOPED_TRACE(n);
            const BodyDescription& b = scene.bodies[static_cast<size_t>(n)];
            const float fi = static_cast<float>(i), fj = static_cast<float>(j);
            // The brackets and the terms of zero belong to the expected value: the comparison is
            // exact, and adding the two shifts first could round differently. For n = 3 the
            // position is 0.1 + 0.6 in x, -0.3 + 0.7 in y and 7 + 0.1 in z.
            EXPECT_EQ(b.position.x, (0.1f + fi * 0.6f) + fj * 0.0f);
            EXPECT_EQ(b.position.y, (-0.3f + fi * 0.0f) + fj * 0.7f);
            EXPECT_EQ(b.position.z, (7.0f + fi * 0.0f) + fj * 0.1f);
            EXPECT_EQ(b.position.w, 1.0f);
            // Colour number i + j, modulo three, has its 1 in the component of the same number, so
            // the index finds it. The copy at i = 2, j = 1 comes round to 3 % 3 = 0, red again.
            EXPECT_EQ(b.color[(i + j) % 3], 1.0f);
            EXPECT_EQ(b.color[(i + j + 1) % 3], 0.0f);
        }
    // The entry after the six copies is the box: an entry is expanded completely before the next
    // one begins.
    EXPECT_FALSE(scene.bodies[6].sphere);
    // Derived capacities: room for the contents, 16 contacts a shape.
    EXPECT_EQ(scene.maxBodies, 7u);
    // Six spheres and one box make seven shapes; 7 x 16 gives the 112 contacts and 112 x 4 the 448
    // rows below. The room for thrown balls is not in these numbers; it is added when the world is
    // built.
    EXPECT_EQ(scene.maxSpheres, 6u);
    EXPECT_EQ(scene.maxBoxes, 1u);
    EXPECT_EQ(scene.maxPlanes, 5u);  // the arena, by default
    EXPECT_EQ(scene.maxContacts, 112u);
    EXPECT_EQ(scene.maxRows, 448u);  // four a contact: no "physics", the standard model
    EXPECT_EQ(scene.maxMeshes, 3u);  // floor, ball, box
    EXPECT_EQ(scene.maxInstances, 8u);
}

// Scene 5's block as one repeated body, as the format page shows it: the
// same 343 pellets, in the same order, to the bit.
TEST(SceneFileReader, SphereBlockAsOneRepeatedBody) {
    const std::string text = withBodies(
        "{\"sphere\": 0.15, \"mass\": 2, \"inertia\": [0.018000001, 0.018000001, 0.018000001],\n"
        " \"position\": [-1.8, -0.3, -1.8],\n"
        " \"repeat\": [{\"count\": 7, \"step\": [0.6, 0, 0]}, {\"count\": 7, \"step\": [0, 0.6, 0]},"
        " {\"count\": 7, \"step\": [0, 0, 0.6]}],\n"
        " \"colors\": [[0.7, 0.5, 0.9], [0.8, 0.7, 0.3], [0.9, 0.3, 0.6]]}");
    SceneDescription scene;
    std::string error;
    ASSERT_TRUE(parseSceneText(text.data(), text.size(), "t.json", "", scene, error)) << error;
    // The scene made in code is the reference. It gives its pellets one by one, so agreement to
    // the bit shows that the repeat's arithmetic lands on the same floats, not merely close to
    // them.
    const SceneDescription builder = describeSphereBlock();
    // The text makes 7 x 7 x 7 = 343 bodies; the lengths must agree before the loop reads both
    // lists by one index.
    ASSERT_EQ(scene.bodies.size(), builder.bodies.size());
    for (size_t i = 0; i < scene.bodies.size(); ++i) {
        const BodyDescription &a = scene.bodies[i], &b = builder.bodies[i];
        // The meshes are compared by scale and not by index, as each description numbers its
        // meshes in its own list and the same ball may stand at another place.
        EXPECT_TRUE(sameBits(&a.position, &b.position, sizeof(Vec4)) && sameBits(a.color, b.color, sizeof a.color) &&
                    a.radius == b.radius && sameBits(a.inertia, b.inertia, sizeof a.inertia) &&
                    scene.meshes[static_cast<size_t>(a.mesh)].scale[0] ==
                        builder.meshes[static_cast<size_t>(b.mesh)].scale[0])
            << "pellet " << i;
    }
}

// Solid sphere 2/5 m r^2; box m (b^2 + c^2) / 12; in double, rounded once.
TEST(SceneFileReader, InertiaDefaultsFollowTheShape) {
    // By hand: the first sphere gives 0.4 x 2 x 0.25 = 0.2. The box of sizes 1, 2, 3 and mass 12
    // has m / 12 = 1, so x gets 4 + 9 = 13, y gets 1 + 9 = 10 and z gets 1 + 4 = 5.
    const std::string text = withBodies("{\"sphere\": 0.5, \"mass\": 2},\n{\"box\": [1, 2, 3], \"mass\": 12},\n"
                                        "{\"sphere\": 0.15, \"mass\": 2},\n{\"box\": [1, 1, 1], \"mass\": 1}");
    SceneDescription scene;
    std::string error;
    ASSERT_TRUE(parseSceneText(text.data(), text.size(), "t.json", "", scene, error)) << error;
    const float expected[4][3] = {{0.2f, 0.2f, 0.2f},
                                  {13.0f, 10.0f, 5.0f},
                                  {0.018000001f, 0.018000001f, 0.018000001f},  // scene 5's pellets
                                  {0.16666667f, 0.16666667f, 0.16666667f}};
    // Exact comparison, since a default that is one bit off would start the solver from another
    // inertia than a file that writes the number out. A failure prints body and axis together: 21
    // is body 2, axis 1.
    for (int b = 0; b < 4; ++b)
        for (int a = 0; a < 3; ++a) EXPECT_EQ(scene.bodies[static_cast<size_t>(b)].inertia[a], expected[b][a]) << b << a;
}

// ---- physics -------------------------------------------------------------------

bool sameModel(const PhysicsModel& a, const PhysicsModel& b) {
    // Field by field and not as one block: padding bytes between the fields have no set value, and
    // comparing them could tell equal models apart.
    return a.standard == b.standard && sameBits(&a.gravity, &b.gravity, sizeof a.gravity) &&
           sameBits(&a.bounceThreshold, &b.bounceThreshold, sizeof(float)) &&
           sameBits(&a.surface, &b.surface, sizeof a.surface) && sameBits(&a.damping, &b.damping, sizeof a.damping);
}

// A PhysicsModel as constructed is the classic one, so the flag is set first and the change comes
// on top of the defaults. The parameter is a plain function pointer: the lambdas passed here
// cannot capture anything.
PhysicsModel standardModel(void (*change)(PhysicsModel&) = nullptr) {
    PhysicsModel m;
    m.standard = true;
    if (change) change(m);
    return m;
}

// "physics": "classic", or the standard model's values over its defaults;
// left out, the standard model, or the classic one where a recording of
// format 3 or earlier asks for the meaning the absence had then. The world
// built runs the model read.
TEST(SceneFileReader, PhysicsFieldChoosesTheModel) {
    // The rows that name a model pass the opposite meaning for an absent field where they can:
    // "classic" is read with Standard and the empty object with Classic. If the field were
    // ignored, both would come out wrong.
    const struct {
        const char* what;
        std::string more;  // the field's line, or nothing
        // Decides what a missing "physics" means; it must have no effect on a row whose text has
        // the field.
        UnnamedPhysics unnamed;
        PhysicsModel model;
    } cases[] = {
        {"left out", "", UnnamedPhysics::Standard, standardModel()},
        {"left out, in a text of an old recording", "", UnnamedPhysics::Classic, PhysicsModel{}},
        {"classic", "\"physics\": \"classic\",\n", UnnamedPhysics::Standard, PhysicsModel{}},
        {"an empty object: the defaults", "\"physics\": {},\n", UnnamedPhysics::Classic, standardModel()},
        {"every value",
         "\"physics\": {\"revision\": 1, \"gravity\": [0, -1.62, 0], \"friction\": 0.9, \"restitution\": 0.5,"
         " \"bounceThreshold\": 0.25, \"rolling\": 0, \"damping\": [0.1, 0.2]},\n",
         UnnamedPhysics::Standard, standardModel([](PhysicsModel& m) {
             // The file gives three numbers, and the fourth lane is then 0.
             m.gravity = {0.0f, -1.62f, 0.0f, 0.0f};
             // In the order friction, restitution, rolling.
             m.surface = {0.9f, 0.5f, 0.0f};
             m.bounceThreshold = 0.25f;
             m.damping = {0.1f, 0.2f};
         })},
        {"the bounds of restitution and gravity's fourth lane",
         "\"physics\": {\"restitution\": 1, \"friction\": 0, \"gravity\": [1, 2, 3, 4]},\n", UnnamedPhysics::Standard,
         standardModel([](PhysicsModel& m) {
             // With four numbers in the file the fourth lane is taken as written, unlike in the
             // row above.
             m.gravity = {1.0f, 2.0f, 3.0f, 4.0f};
             // 1 is the highest restitution the reader takes and 0 the lowest friction; rolling is
             // not named and keeps its default.
             m.surface.restitution = 1.0f;
             m.surface.friction = 0.0f;
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = withBodies("{\"sphere\": 0.5, \"mass\": 2}", c.more);
        SceneDescription scene;
        std::string error;
        ASSERT_TRUE(parseSceneText(text.data(), text.size(), "t.json", "", scene, error, c.unnamed)) << error;
        // The description is checked first, then the world built from it, so a value that was read
        // well but lost in the build is told from one that was misread.
        EXPECT_TRUE(sameModel(scene.physics, c.model));
        // Every plane and body has the scene's surface, every body its damping.
        for (const PlaneDescription& p : scene.planes) EXPECT_TRUE(sameBits(&p.surface, &c.model.surface, sizeof(Surface)));
        // The body names no surface or damping of its own, so both must be filled in from the
        // scene's model while reading; the builder does not have to look them up.
        EXPECT_TRUE(sameBits(&scene.bodies[0].surface, &c.model.surface, sizeof(Surface)));
        EXPECT_TRUE(sameBits(&scene.bodies[0].damping, &c.model.damping, sizeof(Damping)));

        World world;
        ToolState tools;
        buildWorld(scene, world, tools);
        EXPECT_TRUE(sameModel(world.bodies.model, c.model));
        // Body 0 is the world, so the sphere of the text is body 1.
        const Vec4 force = world.bodies.force[1].linear;
        // In the classic model a body starts out with gravity already in its force; in the
        // standard model its force starts at the origin vector, and gravity is the model's own
        // value. Mixing the two up would show from the first tick.
        EXPECT_TRUE(sameBits(&force, c.model.standard ? &Vec4::Origin : &BodyStore::Gravity, sizeof force))
            << "the force a body starts with";
        // Rows: four a contact in the standard model, three in the classic.
        EXPECT_EQ(world.solver.scratch.maxRows,
                  (c.model.standard ? 4u : 3u) * (scene.maxContacts + ThrowSettings::ExtraContacts));
    }
}

// A body's and a plane's own values reach the world; the rest, the arena's
// planes and a thrown ball take the scene's.
TEST_F(SceneFiles, OwnSurfacesAndDampingReachTheWorld) {
    // The four bodies cover the cases: one with part of a surface of its own, one static, and a
    // repeated one with damping of its own. The text of the planes has two entries, one with
    // values and one without.
    const std::string text = withBodies(
        "{\"sphere\": 0.5, \"mass\": 1, \"restitution\": 0.8, \"rolling\": 0.002},\n"
        "{\"box\": [1, 1, 1], \"static\": true, \"friction\": 1.5, \"position\": [3, 0, 0]},\n"
        "{\"box\": [1, 1, 1], \"mass\": 2, \"damping\": [0, 1], \"position\": [-3, 0, 0], \"repeat\": [{\"count\": 2, \"step\": [0, 2, 0]}]}",
        "\"physics\": {\"friction\": 0.7, \"damping\": [0.05, 0.1]},\n"
        "\"planes\": [{\"point\": [0, -1, 0], \"normal\": [0, 1, 0], \"friction\": 0.2, \"restitution\": 0.3},\n"
        "{\"point\": [-8, 0, 0], \"normal\": [1, 0, 0]}],\n");
    SceneDescription scene;
    std::string error;
    ASSERT_TRUE(parseSceneText(text.data(), text.size(), "t.json", "", scene, error)) << error;
    startFileScene(s, "t.json", scene, text);
    // The friction comes from the text; restitution 0 and rolling 0.01 are not named there and are
    // the standard model's defaults.
    const Surface sceneSurface{0.7f, 0.0f, 0.01f};
    const Damping sceneDamping{0.05f, 0.1f};
    // World indices: the sphere is 1, the static box 2, and the two copies of the repeated box 3
    // and 4. A body that names one field of its surface takes the rest from the scene: the sphere
    // has its own restitution and rolling but the scene's friction of 0.7.
    const struct {
        uint32_t body;
        Surface surface;
        Damping damping;
    } bodies[] = {
        {1, {0.7f, 0.8f, 0.002f}, sceneDamping},
        {2, {1.5f, 0.0f, 0.01f}, Damping{}},  // static: no damping
        {3, sceneSurface, {0.0f, 1.0f}},
        {4, sceneSurface, {0.0f, 1.0f}},  // the repeat's copy
    };
    for (const auto& b : bodies) {
        SCOPED_TRACE(b.body);
        EXPECT_TRUE(sameBits(&world.bodies.surface[b.body], &b.surface, sizeof(Surface)));
        EXPECT_TRUE(sameBits(&world.bodies.damping[b.body], &b.damping, sizeof(Damping)));
    }
    // The same mixing on a plane: friction and restitution are its own, and rolling is filled in
    // from the scene.
    const Surface floor{0.2f, 0.3f, 0.01f};
    // A file with "planes" gets those planes alone; the arena's five are not added to them.
    ASSERT_EQ(world.colliders.planeCount, 2u);
    EXPECT_TRUE(sameBits(&world.colliders.planes[0].surface, &floor, sizeof floor));
    EXPECT_TRUE(sameBits(&world.colliders.planes[1].surface, &sceneSurface, sizeof sceneSurface));

    // Set directly, so no key has to be spent on it, and the one tick below holds nothing but the
    // throw.
    s.simulationRunning = true;
    TickKeys throwBall;
    throwBall.keys[DIK_B] = KeyHeld;
    tick(throwBall);
    // The world, the four bodies of the text and the ball, which is added at the end and so is
    // body 5.
    ASSERT_EQ(world.bodies.count, 6u);
    EXPECT_TRUE(sameBits(&world.bodies.surface[5], &sceneSurface, sizeof sceneSurface));
    EXPECT_TRUE(sameBits(&world.bodies.damping[5], &sceneDamping, sizeof sceneDamping));

    // Without "physics", the arena of the built-in scenes takes the scene's surface.
    const std::string arena = withBodies("", "\"physics\": {\"friction\": 0.3},\n");
    // The same scene object is read into a second time. Five planes and not seven shows that
    // reading replaces what was there.
    ASSERT_TRUE(parseSceneText(arena.data(), arena.size(), "t.json", "", scene, error)) << error;
    ASSERT_EQ(scene.planes.size(), 5u);
    for (const PlaneDescription& p : scene.planes) EXPECT_EQ(p.surface.friction, 0.3f);
}

// Written and read back (with the old meaning of an absent "physics", so
// the text must name its own): the same description, so that writing it
// again gives the same text, and the same world. The built-in scenes
// (classic), and a standard scene with values of its own and of its bodies
// and planes.
TEST(SceneFileWriter, TextReadsBackToTheSameDescription) {
    // Three kinds of description go through the same loop: the built-in ones, ones read from text,
    // and one without ids. A field added to the format needs a value here that differs from its
    // default, or losing it in writing would go unnoticed.
    std::vector<SceneDescription> scenes;
    for (int i = 0; i < BuiltInSceneCount; ++i) scenes.push_back(BuiltInScenes[i].describe());
    // Values differ from the defaults where they can. The plane's rolling of -0.0 equals 0 as a
    // number but not in its bits, so the comparison below also asks that the sign survives the
    // text.
    const std::string text = withBodies(
        "{\"sphere\": 0.5, \"mass\": 1, \"restitution\": 0.8, \"rolling\": 0.002, \"damping\": [0.25, 0]},\n"
        "{\"box\": [1, 1, 1], \"static\": true, \"friction\": 1.5, \"position\": [3, 0, 0]},\n"
        "{\"box\": [1, 1, 1], \"mass\": 2, \"position\": [-3, 0, 0]}",
        "\"physics\": {\"gravity\": [0.5, -3.7, 0, 0.25], \"friction\": 0.7, \"restitution\": 0.1, "
        "\"bounceThreshold\": 0.3, \"rolling\": 0.02, \"damping\": [0.05, 0.1]},\n"
        "\"planes\": [{\"point\": [0, -1, 0], \"normal\": [0, 1, 0], \"friction\": 0.2, \"restitution\": 0.3, \"rolling\": -0.0},\n"
        "{\"point\": [-8, 0, 0], \"normal\": [1, 0, 0]}],\n");
    // The empty description is added first and then filled in place by the reader.
    scenes.emplace_back();
    std::string error;
    ASSERT_TRUE(parseSceneText(text.data(), text.size(), "t.json", "", scenes.back(), error)) << error;
    // Joints of every type, by ids, copies and a chain; written one by one.
    const std::string jointed = withJoint(
        "{\"type\": \"hinge\", \"bodies\": [\"world\", \"a\"], \"anchor\": [0, 1, 0], \"axis\": [0, 0, 2], \"limits\": [-0.5, 1]},\n"
        "{\"type\": \"distance\", \"chain\": \"link\", \"anchors\": [[0.1, 5, 0], [0.1, 5.25, 0]], \"min\": 0.1, \"max\": 0.3,"
        " \"spring\": {\"frequency\": 4, \"dampingRatio\": 0.5}},\n"
        "{\"type\": \"fixed\", \"bodies\": [\"b\", \"grid[3]\"], \"anchor\": [1, 0, 0], \"collide\": true},\n"
        "{\"type\": \"ball\", \"bodies\": [\"link[2]\", \"b\"], \"anchor\": [0.3, 0.7, 0.1]}");
    scenes.emplace_back();
    ASSERT_TRUE(parseSceneText(jointed.data(), jointed.size(), "t.json", "", scenes.back(), error)) << error;
    // A description made in code names no bodies: the writer gives the
    // jointed ones ids.
    scenes.push_back(scenes.back());
    // The joints stay valid without the ids: a description holds them as body indices, and ids are
    // needed only in the text.
    for (BodyDescription& b : scenes.back().bodies) b.id.clear();
    for (const SceneDescription& first : scenes) {
        SCOPED_TRACE(first.name);
        const std::string written = sceneFileText(first);
        SceneDescription again;
        // Read with Classic for an absent field, so a standard scene written without its "physics"
        // would come back as a classic one and fail below.
        ASSERT_TRUE(parseSceneText(written.data(), written.size(), "w.json", "", again, error, UnnamedPhysics::Classic))
            << error;
        // The text must be a fixed point: writing what was read gives the same bytes. This also
        // covers fields that the comparisons below do not name.
        EXPECT_EQ(sceneFileText(again), written);
        EXPECT_TRUE(sameModel(again.physics, first.physics));
        ASSERT_EQ(again.planes.size(), first.planes.size());
        // Surfaces are compared on the descriptions for the planes, as expectSameWorld does not
        // look at them.
        for (size_t i = 0; i < first.planes.size(); ++i)
            EXPECT_TRUE(sameBits(&again.planes[i].surface, &first.planes[i].surface, sizeof(Surface))) << "plane " << i;
        ASSERT_EQ(again.bodies.size(), first.bodies.size());
        for (size_t i = 0; i < first.bodies.size(); ++i) {
            const BodyDescription &a = again.bodies[i], &b = first.bodies[i];
            EXPECT_TRUE(sameBits(&a.surface, &b.surface, sizeof(Surface))) << "body " << i;
            // A static body's damping cannot be written, as the reader refuses the field on one,
            // so the two descriptions need not agree about it. The built worlds are compared below
            // without this exception.
            if (!b.isStatic) {
                EXPECT_TRUE(sameBits(&a.damping, &b.damping, sizeof(Damping))) << "body " << i;
            }
        }
        // Chains were already expanded when the first text was read, so the number is that of
        // single joints, and the text written holds as many entries.
        ASSERT_EQ(again.joints.size(), first.joints.size());
        for (size_t i = 0; i < first.joints.size(); ++i) {
            const JointDescription &a = again.joints[i], &b = first.joints[i];
            // The bodies are compared by index, which holds for the description without ids too:
            // whatever names the writer gives, they must lead back to the same bodies. Anchors and
            // axis go by their bits.
            EXPECT_TRUE(a.type == b.type && a.bodyA == b.bodyA && a.bodyB == b.bodyB &&
                        sameBits(&a.anchorA, &b.anchorA, sizeof(Vec4)) && sameBits(&a.anchorB, &b.anchorB, sizeof(Vec4)) &&
                        sameBits(&a.axis, &b.axis, sizeof(Vec4)) && a.limited == b.limited && a.lower == b.lower &&
                        a.upper == b.upper && a.frequency == b.frequency && a.dampingRatio == b.dampingRatio &&
                        a.collide == b.collide)
                << "joint " << i;
        }
        // Built from both descriptions, to catch a difference that matters only to the builder,
        // such as capacities.
        World x, y;
        ToolState xTools, yTools;
        buildWorld(first, x, xTools);
        buildWorld(again, y, yTools);
        expectSameWorld(x, y);
        EXPECT_EQ(x.joints.count, y.joints.count);
        const size_t n = x.bodies.count;
        // Surface and damping are arrays that expectSameWorld leaves out, so they are compared
        // here, body 0 included.
        EXPECT_TRUE(sameBits(x.bodies.surface, y.bodies.surface, n * sizeof(Surface)));
        EXPECT_TRUE(sameBits(x.bodies.damping, y.bodies.damping, n * sizeof(Damping)));
    }
}

// ---- recordings of standard scenes -----------------------------------------------

// A recording names the standard model revision it was made with. Made with
// an earlier one, it replays (with that revision's numbers); with a later
// one, it is refused when one of its scenes runs the standard model (the
// one it starts in, or one read again by L or Backspace), and replays when
// its scenes are classic, whose numbers never change.
TEST_F(SceneFiles, RecordingsOfALaterStandardModelRevisionAreRefused) {
    const std::string standard = withBodies("{\"sphere\": 0.5, \"mass\": 1}");
    const std::string classic = withBodies("{\"sphere\": 0.5, \"mass\": 1}", "\"physics\": \"classic\",\n");
    // Put together from the constant, so raising the revision leaves the test as it is. The path
    // comes before it in the full message.
    const std::string refusal = ": was made with standard model revision " +
                                std::to_string(StandardModelRevision + 1) + ", and this tumbler runs revision " +
                                std::to_string(StandardModelRevision);
    const struct {
        const char* what;
        uint32_t revision;
        // A reference to one of the two texts above, which outlive the table.
        const std::string& start;     // the scene it starts in
        // A pointer, as a row may have no second text; null means that nothing is read again.
        const std::string* readAgain;  // a text read again, or none
        bool refused;
    } cases[] = {
        {"standard, this revision", StandardModelRevision, standard, &standard, false},
        {"standard, an earlier revision", StandardModelRevision - 1, standard, &standard, false},
        {"standard, a later revision", StandardModelRevision + 1, standard, nullptr, true},
        {"classic, another revision", StandardModelRevision + 1, classic, &classic, false},
        {"classic, then a standard text read again", StandardModelRevision + 1, classic, &standard, true},
    };
    // The rows share one file and each writes it anew, so a row must load its recording before the
    // next one opens the path.
    const std::string path = testing::TempDir() + "tumbler_revision.rec";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SceneDescription scene;
        std::string error;
        ASSERT_TRUE(parseSceneFileText("t.json", c.start, scene, error)) << error;
        // The fixture's session is started again for each row, with the text the recording is to
        // begin with.
        startFileScene(s, "t.json", scene, c.start);
        RecordingStart start = currentRecordingStart(s, c.start);
        // The start is taken from the running session and then given another revision. This is how
        // a recording of a later revision can be had at all: only the number is changed, the rest
        // is a normal recording.
        start.modelRevision = c.revision;
        Recorder recorder;
        ASSERT_TRUE(recorder.open(path.c_str(), start, error)) << error;
        // Recorded as a scene text read again, before the first tick. In the last row this is the
        // only standard scene in the recording, so the refusal has to look past the scene it
        // starts in.
        if (c.readAgain) recorder.sceneText(true, *c.readAgain);
        const uint8_t keys[256] = {};
        // The world is not stepped between the calls: each tick records the same state with no key
        // down. That is enough, as the test loads the recording and does not play it.
        for (int t = 0; t < 100; ++t) {
            recorder.tickInput(keys, MouseState{});
            recorder.tickDone(world);
        }
        // Closing writes the end of the recording, with the hash of the last state, and has to
        // come before the load.
        ASSERT_TRUE(recorder.close(stateHash(world.bodies), error)) << error;
        Replayer replayer;
        std::string message;
        const bool loaded = replayer.load(path.c_str(), message);
        // The message is printed when the result is unexpected, so a recording refused for some
        // other reason can be told from one refused for its revision.
        EXPECT_EQ(loaded, !c.refused) << message;
        if (c.refused) {
            EXPECT_EQ(message, path + refusal);
        }
    }
    std::remove(path.c_str());
}

// A static box holds a stack of three cubes and does not move.
TEST_F(SceneFiles, StaticBoxNeverMovesUnderAStack) {
    // The static box is 0.5 high with its centre at 1, so its top is at 1.25. The cubes have a
    // half size of 0.5 and start exactly in contact, at 1.75, 2.75 and 3.75, with no fall to
    // settle first.
    const std::string text = withBodies(
        "{\"box\": [3, 0.5, 3], \"static\": true, \"position\": [0, 1, 0], \"orientation\": {\"axis\": [0, 1, 0], \"angle\": 0.3}},\n"
        "{\"box\": [1, 1, 1], \"mass\": 1, \"position\": [0, 1.75, 0], \"repeat\": [{\"count\": 3, \"step\": [0, 1, 0]}]}");
    SceneDescription scene;
    std::string error;
    ASSERT_TRUE(parseSceneText(text.data(), text.size(), "t.json", "", scene, error)) << error;
    startFileScene(s, "t.json", scene, text);
    // Copies and not references, since the arrays they come from change in place with every tick.
    // Body 1 is the static box, the first in the text.
    const Vec4 start = world.bodies.position[1];
    const Quat turn = world.bodies.orientation[1];
    s.simulationRunning = true;
    for (int i = 0; i < 500; ++i) tick();
    // The position must not change by a single bit under the weight of the stack; the turn is
    // allowed 1e-7, about the rounding of a float of its size.
    EXPECT_TRUE(sameBits(&world.bodies.position[1], &start, sizeof start));
    EXPECT_NEAR(world.bodies.orientation[1].y, turn.y, 1e-7f);
    // An inverse mass of 0 is what makes the box static to the solver: an impulse times 0 changes
    // no velocity.
    EXPECT_EQ(world.bodies.inverseMass[1], 0.0f);
    // Bodies 2 to 4 are the cubes from the bottom up, so b - 2 is how many cubes lie below and the
    // heights expected are 1.75, 2.75 and 3.75.
    for (uint32_t b = 2; b <= 4; ++b) {
        const Vec4& p = world.bodies.position[b];
        EXPECT_NEAR(p.y, 1.75f + static_cast<float>(b - 2), 0.02f) << b;  // resting where it was put
        EXPECT_NEAR(p.x, 0.0f, 0.02f) << b;
    }
}

// A chain hanging at rest from a fixed point, its link 8 (body 9) under the
// crosshair; E grabs it and the view turns right and down: the link is
// carried off and the chain follows it, every joint holding, the links
// above it swung after it and the one below hanging from it. Then K hides
// the joints and a recording starts with them hidden.
const std::string HangingChain =
    "{\"name\": \"t\", \"bodies\": [\n"
    "{\"id\": \"link\", \"box\": [0.1, 0.2, 0.1], \"mass\": 0.2, \"position\": [0, 2.1, 0],"
    " \"repeat\": [{\"count\": 10, \"step\": [0, -0.2, 0]}]}],\n"
    "\"joints\": [{\"type\": \"ball\", \"bodies\": [\"world\", \"link[0]\"], \"anchor\": [0, 2.2, 0]},\n"
    "{\"type\": \"ball\", \"chain\": \"link\", \"anchor\": [0, 2, 0]}]}\n";

// Link i is body i + 1 and hangs with its centre at 2.1 - 0.2 i, so body 9 is link[8] at a height
// of 0.5. The links are 0.2 high and the joints lie at their ends, the first one on the fixed
// point at 2.2.
TEST_F(SceneFiles, AChainDraggedByOneLinkFollows) {
    const std::string& text = HangingChain;
    SceneDescription scene;
    std::string error;
    ASSERT_TRUE(parseSceneText(text.data(), text.size(), "t.json", "", scene, error)) << error;
    startFileScene(s, "t.json", scene, text);
    // Copied before the first tick, body 0 included, so that start can be indexed with the same
    // body numbers as the world.
    const std::vector<Vec4> start(world.bodies.position, world.bodies.position + world.bodies.count);
    s.simulationRunning = true;
    float worstGap = 0.0f;
    for (int t = 0; t < 150; ++t) {
        TickKeys input;
        // E stays down through all 150 ticks, so the grab is still on when it is checked after the
        // loop.
        input.keys[DIK_E] = KeyHeld;
        // The first ten ticks leave the view still, so the link under the crosshair is grabbed
        // before it moves. The 50 ticks of turning add up to 300 counts right and 100 down, and
        // the last 90 let the chain come after.
        if (t >= 10 && t < 60) {
            input.mouse.lX = 6;
            input.mouse.lY = 2;
        }
        tick(input);
        // The worst over the whole run and not the gap at the end: a joint pulled open during the
        // drag and closed again afterwards still fails the test.
        worstGap = std::max(worstGap, worstJointGap(world));
    }
    EXPECT_TRUE(s.tools.grab.active);
    EXPECT_EQ(s.tools.grab.body, 9u);
    EXPECT_LT(worstGap, 0.001f);
    // The grabbed link must have gone at least half a metre to the side; the loop below asks for
    // less of its neighbours, which only follow, from four links above it to the one below.
    EXPECT_GT(world.bodies.position[9].x - start[9].x, 0.5f);
    for (uint32_t b = 5; b <= 10; ++b) EXPECT_GT(world.bodies.position[b].x - start[b].x, 0.1f) << b;
    // The top link's centre is half its height, 0.1, from the pivot however far it has swung, so
    // the distance is checked and not the position.
    EXPECT_NEAR(distance(world.bodies.position[1], Vec4{0, 2.2f, 0, 1}), 0.1f, 0.001f);  // the top link on its pivot

    EXPECT_FALSE(s.hideJoints);
    TickKeys k;
    k.keys[DIK_K] = KeyHeld;
    tick(k);
    // A second tick with the key still down: if the key acted in every tick it is held, this one
    // would switch the joints back on.
    tick(k);  // held: once
    EXPECT_TRUE(s.hideJoints);
    const std::string path = testing::TempDir() + "tumbler_joints.rec";
    Recorder recorder;
    // No tick is recorded; the setting is part of the recording's start, so opening and closing
    // are enough to store it.
    ASSERT_TRUE(recorder.open(path.c_str(), currentRecordingStart(s, text), error)) << error;
    ASSERT_TRUE(recorder.close(stateHash(world.bodies), error)) << error;
    Replayer replayer;
    ASSERT_TRUE(replayer.load(path.c_str(), error)) << error;
    EXPECT_TRUE(replayer.start.hideJoints);
    // Set to the opposite first, so that a start which is applied without this setting is noticed.
    s.hideJoints = false;
    applyRecordingStart(s, replayer.start);
    EXPECT_TRUE(s.hideJoints);
    std::remove(path.c_str());
}

// The other tools act on a hanging chain as on any bodies (forces and
// impulses on bodies): each moves its links, and the joints hold. The links
// weigh 5 kg: push and blast are forces of up to 1000 and 2000 N, which on
// links of 0.2 kg (5000 m/s^2 and more) pull the joints apart by centimetres.
TEST_F(SceneFiles, TheToolsMoveAJointedChain) {
    // Each row presses one tool. The press functions are plain function pointers, so the lambdas
    // write to the input they are given and capture nothing.
    const struct {
        const char* what;
        void (*press)(TickKeys& input);
        bool aside;  // the chain 0.5 m right of the view's line: forces towards or from
                     // a point on the chain's own line would only pull it along itself
    } tools[] = {
        {"attract", [](TickKeys& input) { input.mouse.rgbButtons[0] = KeyHeld; }, true},
        {"push", [](TickKeys& input) { input.mouse.rgbButtons[1] = KeyHeld; }, true},
        {"blast", [](TickKeys& input) { input.keys[DIK_SPACE] = KeyHeld; }, true},
        {"a thrown ball", [](TickKeys& input) { input.keys[DIK_B] = KeyHeld; }, false},
    };
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.what);
        std::string text = HangingChain;
        // The 11 characters are the length of the text searched for. The new text may be of
        // another length; a change of the mass in HangingChain needs both changed here.
        text.replace(text.find("\"mass\": 0.2"), 11, "\"mass\": 5");
        // Swaps the leading "[0" of three points for "[0.5": at + 2 skips those two characters, so
        // "[0, 2.1, 0]" becomes "[0.5, 2.1, 0]". First link, fixed point and chain anchor move
        // together; leaving one behind would start the chain with a joint already open. The
        // repeat's step is not among them, as it is a difference and not a place.
        if (tool.aside)
            for (const char* at : {"[0, 2.1, 0]", "[0, 2.2, 0]", "[0, 2, 0]"})
                text.replace(text.find(at), std::strlen(at), std::string("[0.5") + (at + 2));
        SceneDescription scene;
        std::string error;
        ASSERT_TRUE(parseSceneText(text.data(), text.size(), "t.json", "", scene, error)) << error;
        startFileScene(s, "t.json", scene, text);
        // Eleven entries: the world and ten links. A thrown ball is added after them and is not
        // looked at.
        const std::vector<Vec4> start(world.bodies.position, world.bodies.position + 11);
        s.simulationRunning = true;
        // Both are peaks over the run: a chain that is pushed and swings back may be near its
        // start again at the last tick.
        float worstGap = 0.0f, moved = 0.0f;
        for (int t = 0; t < 100; ++t) {
            TickKeys input;
            // The tool is held for 20 ticks; the 80 after that let its effect reach the chain, as
            // a ball needs time to fly there.
            if (t < 20) tool.press(input);
            tick(input);
            worstGap = std::max(worstGap, worstJointGap(world));
            for (uint32_t b = 1; b <= 10; ++b) moved = std::max(moved, distance(world.bodies.position[b], start[b]));
        }
        EXPECT_GT(moved, 0.05f);
        // The same millimetre as in the drag test, now with links of 5 kg.
        EXPECT_LT(worstGap, 0.001f);
    }
}

// The new scenes after ten simulated seconds with nothing touched: what each
// shows a user.
struct Outcome {
    // Also gives the test its name, with the folder cut off, so the path must begin with
    // "scene-files/".
    const char* file;
    const char* what;
    // Gets the world after the run and the positions before it, both indexed by body number with
    // the world at 0. It runs once, at the end.
    void (*check)(const World& w, const std::vector<Vec4>& start);
};

// Angle between a body's up axis and the world's, in degrees.
float tiltDegrees(const World& w, uint32_t body) {
    // The y part of the up axis is the cosine of the tilt. Rounding can bring it just above 1,
    // where acos gives no number, so it is cut off at 1. The absolute value makes a body standing
    // on its head count as upright; 57.29578 turns radians into degrees.
    return std::acos(std::min(1.0f, std::fabs(w.bodies.rotation[body].c1.y))) * 57.29578f;
}

// A body's energy: m g y + m v^2 / 2 + w.I w / 2 (I diagonal in the body's
// axes, which for a sphere are any).
float sphereEnergy(const World& w, uint32_t b, float mass, float inertia) {
    // Height counts from y = 0, so the value by itself means little and may be negative; it is of
    // use against another energy taken the same way. Mass and inertia are passed in by the caller
    // and must be those of the scene's file.
    const Vec4 v = w.bodies.velocity[b].linear, o = w.bodies.velocity[b].angular;
    return mass * 9.81f * w.bodies.position[b].y + 0.5f * mass * dot3(v, v) + 0.5f * inertia * dot3(o, o);
}

// A collapsed pile: no pellet higher than a few layers over the floor.
void pelletsOnTheFloor(const World& w, const std::vector<Vec4>&) {
    // From 1, as body 0 is the world; the checks below do the same or start later, where the first
    // bodies are fixed parts of the scene.
    for (uint32_t i = 1; i < w.bodies.count; ++i) EXPECT_LT(w.bodies.position[i].y, 0.5f) << i;
}

// The body numbers in these checks follow the order of bodies in the files: adding or moving a
// body in a file shifts them. The limits are on what can be seen, not on exact states, which would
// fail with each change to the solver.
const Outcome Outcomes[] = {
    {"scene-files/8-box-pyramid.json", "the 20-layer pyramid stands",
     [](const World& w, const std::vector<Vec4>& start) {
         // A wide limit for every box, then a tighter one on the height of the last: a pyramid
         // that sinks a little in each of its layers shows most at the top.
         for (uint32_t i = 1; i < w.bodies.count; ++i) EXPECT_LT(distance(w.bodies.position[i], start[i]), 0.1f) << i;
         EXPECT_NEAR(w.bodies.position[w.bodies.count - 1].y, start[w.bodies.count - 1].y, 0.05f);
     }},
    {"scene-files/9-box-wall.json", "the brick wall stands",
     [](const World& w, const std::vector<Vec4>& start) {
         for (uint32_t i = 1; i < w.bodies.count; ++i) EXPECT_LT(distance(w.bodies.position[i], start[i]), 0.05f) << i;
     }},
    {"scene-files/10-domino-run.json", "the dominoes stand, waiting to be knocked over",
     [](const World& w, const std::vector<Vec4>&) {
         // Tilt and not position: a domino that has fallen is far beyond 2 degrees, while one that
         // has crept a little still stands.
         for (uint32_t i = 1; i < w.bodies.count; ++i) EXPECT_LT(tiltDegrees(w, i), 2.0f) << i;
     }},
    {"scene-files/11-pellet-pile.json", "the leaning column of pellets collapses and spreads over the floor",
     pelletsOnTheFloor},
    {"scene-files/12-ramp.json", "the balls roll down the static ramp to the stop at its foot",
     [](const World& w, const std::vector<Vec4>& start) {
         // Bodies 1 to 3 are the static parts and must keep their positions to the bit; the balls
         // come after them.
         for (uint32_t i = 1; i <= 3; ++i) EXPECT_TRUE(sameBits(&w.bodies.position[i], &start[i], sizeof(Vec4))) << i;
         for (uint32_t i = 4; i < w.bodies.count; ++i) {
             // Far enough along x and low enough together: a ball still on the slope fails the
             // second limit, one that went off the other way the first.
             EXPECT_GT(w.bodies.position[i].x, 5.5f) << i;
             EXPECT_LT(w.bodies.position[i].y, -0.7f) << i;
         }
     }},
    {"scene-files/13-ball-row.json", "the blow runs down the row and knocks its last balls to the far wall",
     [](const World& w, const std::vector<Vec4>&) {
         EXPECT_LT(w.bodies.position[1].x, -1.0f);   // the striker stops where it struck
         EXPECT_GT(w.bodies.position[9].x, 6.5f);    // the last ball lies at the wall
         EXPECT_LT(w.bodies.position[3].x, 0.0f);    // the front of the row hardly moves
     }},
    // The pile at other sizes, for the benchmark of the step against body
    // count; 4,000 pellets cover the floor about three deep.
    {"scene-files/14-pellet-pile-500.json", "500 pellets collapse and spread over the floor", pelletsOnTheFloor},
    {"scene-files/15-pellet-pile-1000.json", "1,000 pellets collapse and spread over the floor", pelletsOnTheFloor},
    {"scene-files/16-pellet-pile-4000.json", "4,000 pellets collapse and spread over the floor", pelletsOnTheFloor},
    // The standard model's scenes.
    {"scene-files/17-mass-drop.json", "boxes and balls of 1 to 100 kg land together and lie where they fell",
     [](const World& w, const std::vector<Vec4>& start) {
         for (uint32_t i = 1; i < w.bodies.count; ++i) {
             // One height for every body whatever its mass: a heavy body that sinks into the floor
             // further than a light one would leave the 1 cm.
             EXPECT_NEAR(w.bodies.position[i].y, -0.75f, 0.01f) << i;
             EXPECT_NEAR(w.bodies.position[i].x, start[i].x, 0.01f) << i;
         }
     }},
    {"scene-files/18-friction-slopes.json", "on 30-degree slopes the boxes of friction 0.2 and 0.4 slide off, 0.6 to 1 stay",
     [](const World& w, const std::vector<Vec4>& start) {
         // A box slides when its friction is below the tangent of the slope, and tan 30 degrees is
         // about 0.577: 0.2 and 0.4 lie below it, 0.6 and up above. The boxes are the even bodies,
         // so 2 and 4 slide and 6, 8 and 10 stay.
         for (uint32_t box = 2; box <= 4; box += 2) EXPECT_LT(w.bodies.position[box].x, start[box].x - 3.0f) << box;
         for (uint32_t box = 6; box <= 10; box += 2) EXPECT_LT(distance(w.bodies.position[box], start[box]), 0.001f) << box;
     }},
    {"scene-files/19-bouncing-balls.json", "the balls of restitution 0 to 0.8 have come to rest; 0.9 still bounces",
     [](const World& w, const std::vector<Vec4>&) {
         // The nine balls of restitution 0 to 0.8 in steps of 0.1. Both height and speed are
         // checked, as a ball in the middle of a bounce passes the resting height too. The last
         // ball is left out, as it is still moving.
         for (uint32_t i = 1; i <= 9; ++i) {
             EXPECT_NEAR(w.bodies.position[i].y, -0.8f, 0.01f) << i;
             EXPECT_LT(std::fabs(w.bodies.velocity[i].linear.y), 0.05f) << i;
         }
     }},
    {"scene-files/20-ball-cradle.json", "the strike goes back and forth through the row: one ball at a time moves, at 3 m/s",
     [](const World& w, const std::vector<Vec4>&) {
         // Counts the balls faster than 0.3 m/s, so the slight creep of the others does not
         // matter. A strike shared between two balls would make the count 2, or give a speed
         // outside 3 m/s by more than 0.15.
         int moving = 0;
         for (uint32_t i = 3; i < w.bodies.count; ++i) {
             const float v = std::fabs(w.bodies.velocity[i].linear.x);
             if (v > 0.3f) {
                 ++moving;
                 EXPECT_NEAR(v, 3.0f, 0.15f) << i;
             }
         }
         EXPECT_EQ(moving, 1);
     }},
    {"scene-files/21-billiards-break.json", "the break spreads the rack over the table, where the balls come to rest",
     [](const World& w, const std::vector<Vec4>& start) {
         // Rest and staying on the table are asked of every ball, but moving away from the start
         // only of eight, since some may end up close to where they began.
         int spread = 0;
         for (uint32_t i = 5; i < w.bodies.count; ++i) {
             const Vec4& p = w.bodies.position[i];
             EXPECT_TRUE(std::fabs(p.x) < 2.4f && std::fabs(p.z) < 1.2f) << i;
             EXPECT_LT(std::sqrt(dot3(w.bodies.velocity[i].linear, w.bodies.velocity[i].linear)), 0.01f) << i;
             spread += distance(p, start[i]) > 0.3f;
         }
         EXPECT_GE(spread, 8);
     }},
    // Joints (standard model): each scene's joints hold within a millimetre.
    {"scene-files/22-pendulum.json", "the bob swings on its ball joint 1.5 m from the pivot and keeps its energy",
     [](const World& w, const std::vector<Vec4>& start) {
         // The bob is body 2 and its pivot the point (0, 2, 0): a rigid length of 1.5 m, whatever
         // the angle.
         EXPECT_NEAR(distance(w.bodies.position[2], Vec4{0, 2, 0, 1}), 1.5f, 0.001f);
         // The energy of the swing for 1 kg let go at 30 degrees: 9.81 x 1.5 x (1 - cos 30) is
         // about 1.97 J. The tolerance is 2 percent of that, about 0.04 J; a share of the total
         // would depend on where height is counted from.
         const float swing = 9.81f * 1.5f * (1.0f - std::cos(0.5235988f));
         // The expected value is the height term alone, as the bob starts at rest. The inertia of
         // 0.009 is 2/5 m r^2 for 1 kg and a radius of 0.15.
         EXPECT_NEAR(sphereEnergy(w, 2, 1.0f, 0.009f), 9.81f * start[2].y, 0.02f * swing);
         EXPECT_LT(worstJointGap(w), 0.001f);
     }},
    {"scene-files/23-double-pendulums.json", "the two double pendulums, 1e-6 rad apart at the start, have parted ways",
     [](const World& w, const std::vector<Vec4>&) {
         EXPECT_LT(worstJointGap(w), 0.001f);
         // Each end is taken relative to its own pivot, at x = -2.3 and 2.3, so two pendulums
         // moving alike would give the same vector and a distance near 0.
         const Vec4 left = w.bodies.position[3] - Vec4{-2.3f, 2.5f, 0, 0}, right = w.bodies.position[6] - Vec4{2.3f, 2.5f, 0, 0};
         EXPECT_GT(distance(left, right), 0.05f);
     }},
    {"scene-files/24-chain.json", "the 30-link chain swings on, held together, on this side of the wall",
     [](const World& w, const std::vector<Vec4>&) {
         EXPECT_LT(worstJointGap(w), 0.001f);
         // The limit in x is the side of the wall the links must stay on: one that had passed
         // through would be beyond it.
         for (uint32_t i = 2; i < w.bodies.count; ++i) EXPECT_LT(w.bodies.position[i].x, 5.5f) << i;
     }},
    {"scene-files/25-rope-bridge.json", "the crate, ten planks' weight, has ridden onto the bridge, which holds it up",
     [](const World& w, const std::vector<Vec4>&) {
         EXPECT_LT(worstJointGap(w), 0.001f);
         // The crate's number depends on how many planks and fixed parts come before it in the
         // file.
         const Vec4& crate = w.bodies.position[19];
         // On the planks (its centre 0.22 m up there), not through them.
         EXPECT_TRUE(std::fabs(crate.x) < 2.2f && crate.y > 0.15f) << crate.x << " " << crate.y;
     }},
    {"scene-files/26-wrecking-ball.json", "the ball has knocked the middle of the wall out towards the camera",
     [](const World& w, const std::vector<Vec4>& start) {
         EXPECT_LT(worstJointGap(w), 0.001f);
         int knocked = 0;
         // Adds a truth value, 1 for a brick more than half a metre nearer in z than it began. The
         // bodies before 12 are not bricks and are left out.
         for (uint32_t i = 12; i < w.bodies.count; ++i) knocked += w.bodies.position[i].z > start[i].z + 0.5f;
         EXPECT_GE(knocked, 4);
     }},
    {"scene-files/27-door.json", "the door swings between its limits, on its hinge",
     [](const World& w, const std::vector<Vec4>&) {
         EXPECT_LT(worstJointGap(w), 0.001f);
         // The limits are 1.3 rad to either side, and one degree, 0.0174533 rad, is allowed beyond
         // them, as a limit acts on a door already moving and may be passed slightly.
         const float angle = hingeAngle(w.bodies, w.joints.joints[0]), degree = 0.0174533f;
         EXPECT_TRUE(angle > -1.3f - degree && angle < 1.3f + degree) << angle;
     }},
    {"scene-files/28-newtons-cradle.json", "the cradle swings on its rods and has kept most of its energy",
     [](const World& w, const std::vector<Vec4>& start) {
         EXPECT_LT(worstJointGap(w), 0.001f);
         float energy = 0.0f, initial = 0.0f;
         // The five balls are added up, as they pass the energy on among themselves and one alone
         // tells nothing. At the start they are at rest, so their heights are enough.
         for (uint32_t i = 2; i <= 6; ++i) {
             energy += sphereEnergy(w, i, 1.0f, 0.004f);
             initial += 9.81f * start[i].y;
         }
         const float swing = 9.81f * 1.5f * (1.0f - std::cos(0.5235988f));
         // The two sides differ on purpose: next to nothing may be gained, 1 percent of the swing
         // or about 0.02 J, while the blows may lose up to 10 percent, about 0.2 J.
         EXPECT_LT(energy, initial + 0.01f * swing);
         EXPECT_GT(energy, initial - 0.1f * swing);
     }},
};

// The parameter is an index into Outcomes, not the number in the file's name.
class NewScene : public SceneFiles, public ::testing::WithParamInterface<int> {};

TEST_P(NewScene, TenSecondsLater) {
    const Outcome& o = Outcomes[GetParam()];
    SCOPED_TRACE(std::string(o.file) + ": " + o.what);
    SceneDescription scene;
    std::string error;
    ASSERT_TRUE(readSceneFile(o.file, scene, error)) << error;
    // Built straight into the fixture's world, without startFileScene: the test steps the world
    // itself, so no keys, tools or camera take part.
    buildWorld(scene, world, s.tools);
    const std::vector<Vec4> start(world.bodies.position, world.bodies.position + world.bodies.count);
    // 1000 steps for the ten seconds, so a step is a hundredth of a second.
    for (int frame = 0; frame < 1000; ++frame) {
        world.step();
        uint32_t bad = 0;
        // Checked after every step, so a failure names the first frame with a value that is not
        // finite, before it spreads to other bodies. An ASSERT, as the comparisons after the loop
        // say nothing about such a state.
        ASSERT_TRUE(finiteState(world.bodies, bad)) << "body " << bad << " at frame " << frame;
    }
    for (uint32_t i = 1; i < world.bodies.count; ++i) {  // nobody leaves the arena
        const Vec4& p = world.bodies.position[i];
        EXPECT_TRUE(std::fabs(p.x) < 8.0f && std::fabs(p.z) < 8.0f && p.y > -1.0f) << i;
    }
    // Contacts beyond the capacity are dropped and counted. A scene could still end up looking
    // right with some missing, so the capacity in its file is held to be large enough.
    EXPECT_EQ(world.contactGenerator.dropped, 0u);
    o.check(world, start);
}

// The range comes from the table's size, so a new row in Outcomes becomes a test without a change
// here.
INSTANTIATE_TEST_SUITE_P(Files, NewScene, ::testing::Range(0, static_cast<int>(sizeof Outcomes / sizeof Outcomes[0])),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // "scene-files/" is 12 characters long, so the pointer then stands on
                             // the scene's number.
                             std::string name = Outcomes[info.param].file + 12;  // after "scene-files/"
                             // Test names may hold letters, digits and underscores only, so
                             // "8-box-pyramid.json" becomes "8_box_pyramid_json". The cast is
                             // needed because isalnum is not defined for the negative values a
                             // plain char can have.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
