// Scene catalogue and force tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <thread>
#include <vector>

#include "physics/raycast.h"
#include "physics/world.h"
#include "render/offscreen_context.h"
#include "render/scene_drawing.h"
#include "sandbox/controls.h"
#include "scenes/camera.h"
#include "scenes/grab_tool.h"
#include "scenes/scene_build.h"
#include "scenes/scene_description.h"
#include "scenes/scene_file.h"
#include "scenes/scenes.h"
#include "scenes/throw_tool.h"
#include "scenes/tools.h"

// Every allocation through operator new (plain or over-aligned, single or
// array) is counted while countingAllocations is set.
namespace {
bool countingAllocations = false;
size_t allocations = 0;

void* allocate(size_t size, size_t alignment) {
    if (countingAllocations) ++allocations;
    const size_t rounded = (size + alignment - 1) / alignment * alignment;
    void* p = alignment <= alignof(std::max_align_t) ? std::malloc(size ? size : 1)
                                                      : std::aligned_alloc(alignment, rounded);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(size_t size) { return allocate(size, alignof(std::max_align_t)); }
void* operator new(size_t size, std::align_val_t alignment) { return allocate(size, static_cast<size_t>(alignment)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

// A world, the tools' state and a camera, as a scene build leaves them; the
// drawing of a build (display lists) in a GL context where a test asks.
class SceneBuild : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(context.setup(64, 64)); }
    static void TearDownTestSuite() { context.release(); }

    void build(const SceneDescription& scene) {
        description = scene;
        buildWorld(scene, world, tools);
        camera.setPose(scene.camera, true);
    }
    void build(int index) { build(BuiltInScenes[index].describe()); }
    // The drawing of the last build.
    const Renderer& drawn() {
        drawing.build(description, world);
        return drawing.renderer;
    }

    static OffscreenContext context;
    World world;
    ToolState tools;
    Camera camera;
    SceneDescription description;
    SceneDrawing drawing;
    BlastState& blastState = tools.blast;
    GrabState& grabState = tools.grab;
    ThrowState& throwState = tools.throws;
};
OffscreenContext SceneBuild::context;

void expectAt(const Vec4& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

void expectColor(const MeshInstance& instance, const float (&c)[3]) {
    EXPECT_EQ(instance.color[0], c[0]);
    EXPECT_EQ(instance.color[1], c[1]);
    EXPECT_EQ(instance.color[2], c[2]);
}

TEST_F(SceneBuild, ContentsAndBlastRecord) {
    const struct {
        uint32_t bodies, planes, spheres, boxes, meshes, instances;
        bool blastAfter;  // with a blast under way before the build
    } expected[] = {
        // meshes: the scene's own, then the thrown ball's and cube's where
        // the scene has no mesh of the same size (scene 4's striker is as
        // big as a thrown ball)
        {5, 5, 2, 2, 5, 5, false},       {17, 5, 8, 8, 5, 17, false},    {41, 5, 0, 40, 4, 41, false},
        {18, 5, 1, 16, 4, 18, false},    {344, 5, 343, 0, 4, 344, true}, {65, 5, 0, 64, 4, 65, false},
        {81, 5, 0, 80, 4, 81, true},
    };
    ASSERT_EQ(static_cast<int>(std::size(expected)), BuiltInSceneCount) << "a row for every built-in scene";
    for (int s = 0; s < BuiltInSceneCount; ++s) {
        SCOPED_TRACE(s + 1);
        blastState = {true, 42, 7, {1, 2, 3, 1}};
        build(s);
        const auto& e = expected[s];
        EXPECT_EQ(world.bodies.count, e.bodies);
        EXPECT_EQ(world.colliders.planeCount, e.planes);
        EXPECT_EQ(world.colliders.sphereCount, e.spheres);
        EXPECT_EQ(world.colliders.boxCount, e.boxes);
        const Renderer& renderer = drawn();
        // The coarser levels of a sphere (render/detail_levels.h) are meshes of the renderer, not of the scene.
        uint32_t levels = 0;
        for (uint32_t k = 0; k < renderer.meshCount; ++k) levels += renderer.meshes[k].coarser != nullptr;
        EXPECT_EQ(renderer.meshCount - levels, e.meshes);
        EXPECT_EQ(renderer.instanceCount, e.instances);
        EXPECT_EQ(blastState.active, e.blastAfter);
        EXPECT_EQ(world.contactGenerator.contactCount, 0u);
        // Every instance draws a real mesh at a pose that stays valid.
        for (uint32_t i = 0; i < renderer.instanceCount; ++i) {
            ASSERT_NE(renderer.instances[i].mesh, nullptr);
            EXPECT_NE(renderer.instances[i].mesh->displayList, 0u);
        }
    }
    // Scene 7 left the earlier blast running around its old centre.
    EXPECT_EQ(blastState.phase, 42);
    EXPECT_EQ(blastState.center.x, 1.0f);
}

TEST_F(SceneBuild, SpinningStackAndTwinColumns) {
    build(0);
    const BodyStore& b = world.bodies;
    expectAt(b.position[1], 0, 0, 0);
    expectAt(b.position[4], 0, 6, 0);
    EXPECT_EQ(b.velocity[1].angular.y, -10.0f);
    EXPECT_EQ(b.velocity[3].angular.y, 10.0f);
    EXPECT_EQ(world.colliders.spheres[1].body, 2u);
    EXPECT_EQ(world.colliders.boxes[0].body, 3u);
    // The floor instance sits on the floor plane's point with the world body's rotation.
    const Renderer& renderer = drawn();
    EXPECT_EQ(renderer.instances[0].position, &world.colliders.planes[0].point);
    EXPECT_EQ(renderer.instances[0].rotation, world.bodyRotation(0));
    expectColor(renderer.instances[1], {0.1f, 0.7f, 0.5f});
    expectColor(renderer.instances[3], {0.7f, 0.3f, 0.1f});
    expectAt(camera.position, 0, 0.5f, 6);

    build(1);
    expectAt(world.bodies.position[15], -1, 14, 0);
    expectAt(world.bodies.position[16], 1, 14, 0);
}

TEST_F(SceneBuild, StacksRestOnTheirFloors) {
    build(2);
    const BoxShape* slabs = world.colliders.boxes;
    EXPECT_FLOAT_EQ(slabs[0].corners[0].y, -1.0f);  // lowest slab on the floor at -1
    for (int i = 0; i + 1 < 40; ++i) EXPECT_FLOAT_EQ(slabs[i].corners[7].y, slabs[i + 1].corners[0].y);

    build(3);
    expectAt(world.bodies.position[1], 7, 1.2f, 7);
    EXPECT_EQ(world.bodies.velocity[1].linear.x, -4.6f);
    expectAt(world.bodies.position[2], -3.5f, -0.5f, -3.5f);
    expectAt(world.bodies.position[17], 4, -0.5f, 4);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_NEAR(world.colliders.boxes[i].corners[0].y, -1.0f, 1e-6f);

    build(6);
    const BodyStore& b = world.bodies;
    EXPECT_EQ(b.position[1].y, 0.125f);
    EXPECT_EQ(b.position[2].y, 0.125f);
    EXPECT_EQ(b.position[79].y, 0.125f + 0.25f * 39);
    EXPECT_NEAR(world.colliders.boxes[0].corners[0].y, 0.0f, 1e-7f);
    // Odd layers are turned a quarter turn: their long axis lies along x.
    EXPECT_NEAR(std::fabs(b.rotation[3].c2.x), 1.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(b.rotation[4].c2.x), 1.0f, 1e-6f);
    expectAt(camera.position, 0, 1, 6);
}

TEST_F(SceneBuild, SphereBlockAndTileFloor) {
    build(4);
    const BodyStore& b = world.bodies;
    expectAt(b.position[1], -1.8f, -0.3f, -1.8f);
    expectAt(b.position[343], 1.8f, 3.3f, 1.8f);
    EXPECT_EQ(b.inverseMass[1], 0.5f);
    const float c0[3] = {0.7f, 0.5f, 0.9f}, c1[3] = {0.8f, 0.7f, 0.3f}, c2[3] = {0.9f, 0.3f, 0.6f};
    expectColor(drawn().instances[1], c0);
    const Renderer& renderer = drawing.renderer;
    expectColor(renderer.instances[2], c1);
    expectColor(renderer.instances[3], c2);
    expectColor(renderer.instances[8], c1);  // i = 0, j = 1, k = 0
    EXPECT_TRUE(blastState.active);
    EXPECT_EQ(blastState.phase, -75);
    expectAt(blastState.center, 0, 1.5f, 0);

    build(5);
    expectAt(world.bodies.position[1], 0.9975f - 8.0f, -0.925f, 0.9975f - 8.0f);
    expectAt(world.bodies.position[64], static_cast<float>(2.005 * 7 + 0.9975 - 8), -0.925f,
             static_cast<float>(2.005 * 7 + 0.9975 - 8));
    expectColor(drawn().instances[1], {0.2f, 0.2f, 0.2f});
    expectColor(renderer.instances[2], {0.8f, 0.8f, 0.8f});
}

TEST_F(SceneBuild, BuildingTwiceGivesTheSameState) {
    for (int s = 0; s < BuiltInSceneCount; ++s) {
        build(s);
        for (int i = 0; i < 20; ++i) world.step();
        build(s);
        const uint32_t n = world.bodies.count;
        World fresh;
        ToolState freshTools;
        buildBuiltInScene(s, fresh, freshTools);
        EXPECT_EQ(std::memcmp(world.bodies.position, fresh.bodies.position, n * sizeof(Vec4)), 0) << s + 1;
        EXPECT_EQ(std::memcmp(world.bodies.orientation, fresh.bodies.orientation, n * sizeof(Quat)), 0) << s + 1;
        EXPECT_EQ(std::memcmp(world.bodies.velocity, fresh.bodies.velocity, n * sizeof(BodyVelocity)), 0) << s + 1;
    }
}

// ---- the engine's shortcuts, checked against their definitions on every scene ----

// Runs a scene as the frame loop does, with the attract and push tools used
// now and then so that stacks shift and contacts come and go, and calls check
// after the steps listed.
template <class Check>
void runScene(World& world, ToolState& tools, int scene, int steps, Check check, bool standard = false) {
    SceneDescription description = BuiltInScenes[scene].describe();
    description.physics.standard = standard;
    buildWorld(description, world, tools);
    Camera camera;
    camera.setPose(description.camera, true);
    BlastState& blastState = tools.blast;
    for (int frame = 0; frame < steps; ++frame) {
        if (frame >= 60 && frame < 90) attractTool(world, camera);
        if (frame >= 100 && frame < 110) pushTool(world, camera);
        world.step();
        applyBlastField(world, blastState);
        if (frame < 3 || frame % 25 == 0) check(frame);
    }
}

// Scene 5's blast implodes until frame 225 and explodes after it.
int stepsFor(int scene) { return scene == 4 ? 260 : 130; }

// Once a scene is built, its steps allocate nothing: every array has its
// room from the build. The one exception, the solver's worker thread, is
// created by the world's first solve that could use it, here before the
// counting, and kept through the builds that follow.
TEST_F(SceneBuild, StepsAllocateNothing) {
    build(0);
    world.step();
    ASSERT_EQ(world.solver.worker().started(), std::thread::hardware_concurrency() >= 2);
    for (int s = 0; s < BuiltInSceneCount; ++s) {
        SCOPED_TRACE(s + 1);
        build(s);
        allocations = 0;
        countingAllocations = true;
        for (int frame = 0; frame < 30; ++frame) {
            attractTool(world, camera);
            world.step();
            applyBlastField(world, blastState);
        }
        countingAllocations = false;
        EXPECT_EQ(allocations, 0u);
    }
}

// The index finds, for every row of the step just run, the same previous
// row as the scan over all previous rows.
void expectIndexFindsTheRowsOfTheScan(const ConstraintBuilder& b, uint32_t& found) {
    for (uint32_t k = 0; k < b.rowCount; ++k) {
        const uint32_t scan = b.scanWarmStartRow(b.bodyPairs[k], b.anchors[k].point, b.anchors[k].direction);
        ASSERT_EQ(b.findWarmStartRow(b.bodyPairs[k], b.anchors[k].point, b.anchors[k].direction), scan) << "row " << k;
        found += scan != ConstraintBuilder::NoRow;
    }
}

// The contact list of the culled pairs is that of all pairs, bit for bit.
void expectCullKeepsEveryContactInOrder(World& world) {
    world.colliders.update();
    world.contactGenerator.generate();
    ContactGenerator all;
    all.setup(&world.colliders, world.contactGenerator.capacity);
    all.generateAllPairs();
    const ContactGenerator& culled = world.contactGenerator;
    ASSERT_EQ(culled.contactCount, all.contactCount);
    for (uint32_t k = 0; k < all.contactCount; ++k) {
        const Contact &x = culled.contacts[k], &y = all.contacts[k];
        ASSERT_TRUE(std::memcmp(&x.point, &y.point, sizeof(Vec4)) == 0 &&
                    std::memcmp(&x.normal, &y.normal, sizeof(Vec4)) == 0 &&
                    std::memcmp(&x.depth, &y.depth, sizeof(float)) == 0 && x.bodyA == y.bodyA && x.bodyB == y.bodyB)
            << "contact " << k;
    }
}

// What the solves of a scene's steps did, for the checks at its end.
struct SolveTally {
    bool overlapped = false;     // a reordered job ran several sweeps at once
    uint32_t stoppedEarly = 0;   // reordered solves that stopped at a fixed point
    uint32_t twoThreads = 0;     // solves whose jobs ran on two threads
    uint32_t manyJobs = 0;       // reordered solves of more than one job
};

// The rows of the next step solved every way (the reordered sweeps in jobs,
// on one thread and on two, and the builder's order, each stopping at the
// exact fixed point or running the full count) end with the same
// multipliers, bit for bit, as the definition: the builder's order, full
// count, one thread.
void expectEveryWayOfSolvingGivesTheDefinition(World& world, SolveTally& tally) {
    world.colliders.update();
    world.contactGenerator.generate();
    world.constraintBuilder.build();
    PgsSolver& solver = world.solver;
    auto solveRows = [&](bool builderOrder, bool stopAtFixedPoint, uint32_t threads) {
        solver.settings.stopAtFixedPoint = stopAtFixedPoint;
        solver.settings.threads = threads;
        solver.formBodyTerms(World::TimeStep);
        solver.scheduleRows(World::TimeStep, builderOrder);
        solver.runKernel();
        solver.settings.stopAtFixedPoint = true;
        solver.settings.threads = 2;
        std::vector<float> byRow(world.constraintBuilder.rowCount);
        for (uint32_t p = 0; p < solver.stats.rowCount; ++p)
            byRow[solver.scratch.rows[p].row] = solver.scratch.solution[p];
        return byRow;
    };
    const std::vector<float> definition = solveRows(true, false, 1);
    const uint32_t fullCount = solver.stats.sweepsRun;
    const struct {
        bool builderOrder, stopAtFixedPoint;
        uint32_t threads;
    } ways[] = {{true, true, 1}, {false, false, 1}, {false, true, 1}, {false, false, 2}, {false, true, 2}};
    for (const auto& way : ways) {
        SCOPED_TRACE(::testing::Message() << "builder order " << way.builderOrder << ", exit " << way.stopAtFixedPoint
                                          << ", threads " << way.threads);
        const std::vector<float> solved = solveRows(way.builderOrder, way.stopAtFixedPoint, way.threads);
        EXPECT_EQ(solver.stats.inOrder, way.builderOrder);
        EXPECT_TRUE(way.threads == 2 || !solver.stats.ranOnTwoThreads);
        for (uint32_t j = 0; j < solver.stats.jobCount && !way.builderOrder; ++j) {
            const SweepSchedule& schedule = solver.scratch.jobs[j].schedule;
            tally.overlapped = tally.overlapped || schedule.period < schedule.levelCount;
        }
        if (!way.builderOrder && solver.stats.jobCount > 1) ++tally.manyJobs;
        if (way.stopAtFixedPoint && !way.builderOrder && solver.stats.sweepsRun < fullCount) ++tally.stoppedEarly;
        tally.twoThreads += solver.stats.ranOnTwoThreads;
        ASSERT_EQ(solved.size(), definition.size());
        if (!definition.empty()) {
            ASSERT_EQ(std::memcmp(solved.data(), definition.data(), definition.size() * sizeof(float)), 0);
        }
    }
}

// The engine's shortcuts (the warm-start index, the pair cull, the reordered
// sweeps in jobs, on one thread or two, and the exit at the fixed point),
// each against its definition, in every scene as the tools stir it up.
TEST_F(SceneBuild, ShortcutsMatchTheirDefinitions) {
    for (int s = 0; s < BuiltInSceneCount; ++s) {
        SCOPED_TRACE(s + 1);
        uint32_t warmStarts = 0;
        SolveTally tally;
        runScene(world, tools, s, stepsFor(s), [&](int frame) {
            SCOPED_TRACE(frame);
            expectIndexFindsTheRowsOfTheScan(world.constraintBuilder, warmStarts);
            expectCullKeepsEveryContactInOrder(world);
            expectEveryWayOfSolvingGivesTheDefinition(world, tally);  // builds the next rows
        });
        EXPECT_GT(warmStarts, 0u);
        // The towers run many sweeps at once; the spinning stack settles
        // into exact fixed points; the scattered stacks and the blast's
        // debris fall into islands, which run on both threads.
        if (s == 2 || s == 6) {
            EXPECT_TRUE(tally.overlapped);
        }
        if (s == 0) {
            EXPECT_GT(tally.stoppedEarly, 0u);
        }
        if (s == 5) {
            EXPECT_GT(tally.manyJobs, 0u);
            if (std::thread::hardware_concurrency() >= 2) {
                EXPECT_GT(tally.twoThreads, 0u);
            }
        }
    }
}

// The same under the standard model, whose friction and rolling rows take
// their bounds from the normal rows' multipliers as the sweeps go and whose
// contacts include speculative ones: the spinning stack (fixed points), the
// slab tower (sweeps at once), the sphere block (rolling rows) and the
// scattered stacks (islands on two threads).
TEST_F(SceneBuild, ShortcutsMatchTheirDefinitionsUnderTheStandardModel) {
    for (const int s : {0, 2, 4, 5}) {
        SCOPED_TRACE(s + 1);
        uint32_t warmStarts = 0;
        SolveTally tally;
        runScene(
            world, tools, s, stepsFor(s),
            [&](int frame) {
                SCOPED_TRACE(frame);
                expectIndexFindsTheRowsOfTheScan(world.constraintBuilder, warmStarts);
                expectCullKeepsEveryContactInOrder(world);
                expectEveryWayOfSolvingGivesTheDefinition(world, tally);
            },
            true);
        EXPECT_GT(warmStarts, 0u);
        if (s == 2) {
            EXPECT_TRUE(tally.overlapped);
        }
        if (s == 0) {
            EXPECT_GT(tally.stoppedEarly, 0u);
        }
        if (s == 5) {
            EXPECT_GT(tally.manyJobs, 0u);
        }
    }
}

// The pair cull against all pairs on steps of the scene files beyond the
// built-in scenes (which ShortcutsMatchTheirDefinitions covers), the piles
// of up to 4,000 pellets among them, and of heaps so dense that the
// overlapping pairs overflow the candidate lists and the generator tests
// every pair instead.
TEST_F(SceneBuild, PairCullMatchesAllPairsInLargeScenesAndOverflowingHeaps) {
    // 240 pellets and 10 cubes within a few centimetres of each other:
    // every pair overlaps, some 31,000 pairs against room for 32 a shape.
    const std::string heap =
        "{\"name\": \"heap\", \"bodies\": [\n"
        "{\"sphere\": 0.15, \"mass\": 2, \"position\": [0, 0, 0], \"repeat\": [{\"count\": 8, \"step\": [0.02, 0, 0]},"
        " {\"count\": 6, \"step\": [0, 0.02, 0]}, {\"count\": 5, \"step\": [0, 0, 0.02]}]},\n"
        "{\"box\": [0.3, 0.3, 0.3], \"mass\": 1, \"position\": [0.05, 0.05, 0.05], \"repeat\": [{\"count\": 10, \"step\": [0.01, 0.005, 0]}]}\n"
        "]}\n";
    const struct {
        const char* file;  // or nullptr for text
        int steps;         // checked every `every` steps from the build
        int every;
        bool overflows;
    } cases[] = {
        {"scene-files/8-box-pyramid.json", 101, 50, false},
        {"scene-files/9-box-wall.json", 101, 50, false},
        {"scene-files/11-pellet-pile.json", 121, 40, false},
        {"scene-files/14-pellet-pile-500.json", 121, 40, false},
        {"scene-files/15-pellet-pile-1000.json", 121, 40, false},
        {"scene-files/16-pellet-pile-4000.json", 121, 40, false},
        {nullptr, 3, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "heap");
        SceneDescription scene;
        std::string error;
        ASSERT_TRUE(c.file ? readSceneFile(c.file, scene, error)
                           : parseSceneText(heap.data(), heap.size(), "heap.json", "", scene, error))
            << error;
        build(scene);
        for (int frame = 0; frame < c.steps; ++frame) {
            if (frame % c.every == 0) {
                SCOPED_TRACE(frame);
                expectCullKeepsEveryContactInOrder(world);
                EXPECT_EQ(world.contactGenerator.candidates.overflowed, c.overflows);
            }
            world.step();
        }
    }
}

// ---- tools -------------------------------------------------------------------

// A world of bodies at given x positions on the camera's line of sight, with
// the camera at the origin looking down -z: the aim point is (0, 0, -6).
class Tools : public ::testing::Test {
protected:
    void SetUp() override {
        blastState = BlastState{};
        world.setup(8, 0, 0, 0, 0, 0, 8);
        camera.position = Vec4::Origin;
        camera.rotation = Mat3::Identity;
    }
    uint32_t bodyAt(float x, float y, float z) {
        const Mat3 inertia{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        return world.bodies.addBody(1.0f, inertia, Vec4{x, y, z, 1}, Quat::Identity, Vec4::Zero, Vec4::Zero);
    }
    Vec4 added(uint32_t i) const { return world.bodies.force[i].linear - BodyStore::Gravity; }

    World world;
    Camera camera;
    BlastState blastState;
};

TEST_F(Tools, AttractRadiiAreStrict) {
    const struct {
        float offset;  // along +x from the aim point
        float force;   // expected x force
    } cases[] = {{0.5f, -100.0f}, {1.0f, -100.0f}, {2.0f, -50.0f}, {3.999f, -100.0f / 3.999f}, {4.0f, 0.0f},
                 {0.0f, 0.0f}};
    for (const auto& c : cases) bodyAt(c.offset, 0, -6);
    attractTool(world, camera);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(added(i + 1).x, cases[i].force, 1e-4f) << cases[i].offset;
        EXPECT_TRUE(std::isfinite(world.bodies.force[i + 1].linear.y));
    }
}

TEST_F(Tools, PushAwayFromTheViewerWithinTwo) {
    const uint32_t inside = bodyAt(0, 0, -6);    // at the aim point itself: pushed along -z
    const uint32_t edge = bodyAt(2, 0, -6);      // exactly 2 away: nothing
    const uint32_t atNear = bodyAt(0, 0, -1);    // at the near point, far from the aim: nothing
    const uint32_t offAxis = bodyAt(1, 0, -6);
    pushTool(world, camera);
    EXPECT_FLOAT_EQ(added(inside).z, -1000.0f);
    EXPECT_EQ(added(edge).z, 0.0f);
    EXPECT_EQ(added(atNear).z, 0.0f);
    EXPECT_NEAR(added(offAxis).x, 1000.0f / std::sqrt(26.0f), 1e-2f);
    EXPECT_NEAR(added(offAxis).z, -5000.0f / std::sqrt(26.0f), 1e-2f);
}

TEST_F(Tools, SinglePressRunsTheWholeBlastAroundItsStart) {
    const uint32_t body = bodyAt(1, 0, -6);
    triggerBlast(blastState, camera);
    camera.position = Vec4{5, 5, 5, 1};  // moving the camera afterwards changes nothing
    int frames = 0;
    float firstPush = 0.0f;
    while (blastState.active) {
        const int phase = blastState.phase;
        world.bodies.force[body].linear = BodyStore::Gravity;
        applyBlastField(world, blastState);
        const float fx = added(body).x;
        if (phase < 150) {
            EXPECT_FLOAT_EQ(fx, -200.0f) << phase;
        } else if (phase == 150) {
            EXPECT_EQ(fx, 0.0f);
        } else if (phase == 151) {
            firstPush = fx;
        } else if (phase == 300) {
            EXPECT_NEAR(fx, 2000.0f / 150.0f, 1e-3f);
        }
        ++frames;
        ASSERT_LT(frames, 1000);
    }
    EXPECT_EQ(frames, 301);
    EXPECT_FLOAT_EQ(firstPush, 2000.0f);
    expectAt(blastState.center, 0, 0, -6);
}

TEST_F(Tools, HeldSpaceCyclesImplosionTurnExplosion) {
    std::vector<int> phases;
    for (int frame = 0; frame < 80; ++frame) {
        triggerBlast(blastState, camera);
        phases.push_back(blastState.phase);
        applyBlastField(world, blastState);
    }
    // Phases seen by the field: 0..15, the turn at 150, 151..165, then a new blast.
    std::vector<int> cycle;
    for (int p = 0; p <= 15; ++p) cycle.push_back(p);
    cycle.push_back(150);
    for (int p = 151; p <= 165; ++p) cycle.push_back(p);
    ASSERT_EQ(cycle.size(), 32u);
    for (size_t i = 0; i < phases.size(); ++i) EXPECT_EQ(phases[i], cycle[i % cycle.size()]) << i;
}

TEST_F(Tools, BlastAndAttractSkipABodyAtTheirPoint) {
    const uint32_t body = bodyAt(0, 0, -6);
    blastState = {true, 10, 0, {0, 0, -6, 1}};
    applyBlastField(world, blastState);
    blastState.phase = 160;
    applyBlastField(world, blastState);
    attractTool(world, camera);
    for (float lane : {added(body).x, added(body).y, added(body).z}) EXPECT_EQ(lane, 0.0f);
}

}  // namespace

// ---- what a user sees after ten seconds -----------------------------------------

namespace {

float tiltDegrees(const Quat& q) {  // angle between the body's y axis and the world's
    const double yy = 1.0 - 2.0 * (static_cast<double>(q.x) * q.x + static_cast<double>(q.z) * q.z);
    return static_cast<float>(std::acos(std::max(-1.0, std::min(1.0, yy))) * 180.0 / M_PI);
}

bool finite(const BodyStore& b) {
    for (uint32_t i = 0; i < b.count; ++i) {
        const float lanes[] = {b.position[i].x,        b.position[i].y,        b.position[i].z,
                               b.orientation[i].x,     b.orientation[i].w,     b.velocity[i].linear.x,
                               b.velocity[i].linear.y, b.velocity[i].angular.y, b.velocity[i].angular.z};
        for (float v : lanes)
            if (!std::isfinite(v)) return false;
    }
    return true;
}

// ---- grab and throw ----------------------------------------------------------

// A scene of one cube on the floor (y = -1), from a description, in a GL
// context; the camera is placed by hand.
class GrabAndThrow : public SceneBuild {
protected:
    void SetUp() override {
        SceneBuild::SetUp();
        grabState.release();
        grabState.wasHeld = false;
    }
    void buildCube() {
        SceneDescription s = describeSlabTower();
        s.bodies.resize(1);
        s.bodies[0].size[1] = 1.0f;
        s.bodies[0].position = {0, -0.5f, 0, 1};
        build(s);
    }
    // The camera at eye, looking at the point at (yaw, pitch turned as the
    // mouse turns it).
    void look(const Vec4& eye, float pitch, float yaw) {
        camera.position = eye;
        rotationFromAngles(Vec4{pitch, yaw, 0, 1}, camera.rotation);
    }
    // One tick of the grab held (or not) and a step.
    void tick(bool held) {
        if (held) grabState.hold();
        grabState.update(world, camera, true);
        world.step();
    }
    Vec4 grabbedPoint() const {
        const uint32_t b = grabState.body;
        return world.bodies.position[b] + world.bodies.rotation[b] * withZeroW(grabState.localPoint);
    }
    Vec4 target() const { return camera.position + camera.viewDirection() * grabState.distance; }
    static float distance(const Vec4& a, const Vec4& b) {
        const Vec4 d = withZeroW(a - b);
        return std::sqrt(dot3(d, d));
    }
};

TEST_F(GrabAndThrow, ACubeIsLiftedHeldWhileTheViewTurnsAndFallsWhenReleased) {
    buildCube();
    // From (0, 1.5, 3) the cube's centre is 2 down and 3 ahead.
    const float down = -std::atan2(2.0f, 3.0f);
    look({0, 1.5f, 3, 1}, down, 0);
    tick(true);
    ASSERT_TRUE(grabState.active);
    EXPECT_EQ(grabState.body, 1u);
    // Raise the view by 0.3 rad over half a second: the cube comes up.
    for (int i = 1; i <= 50; ++i) {
        look({0, 1.5f, 3, 1}, down + 0.006f * static_cast<float>(i), 0);
        tick(true);
    }
    for (int i = 0; i < 50; ++i) tick(true);
    EXPECT_GT(world.bodies.position[1].y, 0.0f) << "lifted off the floor";
    EXPECT_LT(distance(grabbedPoint(), target()), 0.03f);
    // Turn the view by 0.5 rad over two seconds: the cube follows closely.
    float worst = 0.0f;
    for (int i = 1; i <= 200; ++i) {
        look({0, 1.5f, 3, 1}, down + 0.3f, 0.0025f * static_cast<float>(i));
        tick(true);
        worst = std::max(worst, distance(grabbedPoint(), target()));
    }
    EXPECT_LT(worst, 0.05f);
    // Let go: it falls to the floor.
    const float held = world.bodies.position[1].y;
    for (int i = 0; i < 150; ++i) tick(false);
    EXPECT_FALSE(grabState.active);
    EXPECT_LT(world.bodies.position[1].y, held - 0.5f);
    EXPECT_NEAR(world.bodies.position[1].y, -0.5f, 0.05f);
}

// The standard model: gravity pulls a body of mass m with m g, and the grab
// cancels that weight and scales its cap with the mass, so that a 100 kg
// crate is lifted to the target and held there as a 1 kg one is.
TEST_F(GrabAndThrow, UnderTheStandardModelAHeavyCrateIsLiftedAsALightOne) {
    for (const char* mass : {"1", "100"}) {
        SCOPED_TRACE(mass);
        const std::string text = std::string("{\"name\": \"crate\", \"physics\": {}, \"bodies\": [{\"box\": [1, 1, 1], \"mass\": ") +
                                 mass + ", \"position\": [0, -0.5, 0]}]}";
        SceneDescription s;
        std::string error;
        ASSERT_TRUE(parseSceneText(text.data(), text.size(), "crate.json", "", s, error)) << error;
        build(s);
        ASSERT_TRUE(world.bodies.model.standard);
        const float down = -std::atan2(2.0f, 3.0f);
        look({0, 1.5f, 3, 1}, down, 0);
        tick(true);
        ASSERT_TRUE(grabState.active);
        float strongest = 0.0f;
        for (int i = 1; i <= 150; ++i) {  // the view raised by 0.3 rad over half a second, then held
            look({0, 1.5f, 3, 1}, down + 0.006f * static_cast<float>(std::min(i, 50)), 0);
            tick(true);
            strongest = std::max(strongest, std::sqrt(dot3(grabState.lastForce, grabState.lastForce)));
        }
        EXPECT_GT(world.bodies.position[1].y, 0.0f) << "lifted off the floor";
        EXPECT_LT(distance(grabbedPoint(), target()), 0.03f);
        const double m = 1.0 / static_cast<double>(world.bodies.inverseMass[1]);
        EXPECT_LE(strongest, m * (GrabSettings::MaxAcceleration + 9.81) * 1.0001);
        for (int i = 0; i < 150; ++i) tick(false);  // let go: it falls back to the floor
        EXPECT_NEAR(world.bodies.position[1].y, -0.5f, 0.05f);
        grabState.wasHeld = false;
    }
}

// A domino held by a corner and lifted: the corner closes on its target
// within a few tenths of a second and does not swing past it.
TEST_F(GrabAndThrow, ADominoGrippedAtACornerSettlesWithoutOscillating) {
    SceneDescription s = describeDominoes();
    s.bodies.resize(2);  // the striker and one domino
    s.bodies[0].position = {5, -0.74f, 5, 1};
    s.bodies[0].linearVelocity = Vec4::Zero;
    build(s);
    const uint32_t domino = 2;
    for (int i = 0; i < 20; ++i) world.step();  // let it stand
    // The top corner (0.25, 0.5, 0.025) in the domino's frame, pulled 0.4 up.
    grabState.active = true;
    grabState.wasHeld = true;
    grabState.body = domino;
    grabState.localPoint = {0.25f, 0.5f, 0.025f, 0};
    const Vec4 corner = grabbedPoint();
    look(corner + Vec4{0, 0.4f, 3, 0}, 0, 0);
    grabState.distance = 3.0f;
    float nearest = 1e9f, worstAfter = 0.0f;
    bool reached = false;
    for (int i = 0; i < 200; ++i) {
        tick(true);
        const float d = distance(grabbedPoint(), target());
        if (i == 30) {
            EXPECT_LT(d, 0.05f) << "after 0.3 s";
        }
        if (reached) worstAfter = std::max(worstAfter, d);
        reached = reached || d < 0.02f;
        nearest = std::min(nearest, d);
    }
    EXPECT_TRUE(reached);
    EXPECT_LT(worstAfter, 0.03f) << "swung back out";
    const Vec4& v = world.bodies.velocity[domino].linear;
    EXPECT_LT(std::sqrt(dot3(v, v)), 0.02f) << "still moving after 2 s";
}

// Yanked by fast turns of the view, and pressed into the floor: never more
// than the cap, never through the floor.
TEST_F(GrabAndThrow, AYankedBodyIsPulledWithAtMostTheCapAndStaysAboveTheFloor) {
    buildCube();
    const float down = -std::atan2(2.0f, 3.0f);
    look({0, 1.5f, 3, 1}, down, 0);
    tick(true);
    ASSERT_TRUE(grabState.active);
    float strongest = 0.0f, lowest = 1e9f;
    for (int i = 1; i <= 300; ++i) {
        // Half a turn per tick for a second, then straight down at the floor.
        look({0, 1.5f, 3, 1}, i <= 100 ? down : -1.5f, i <= 100 ? 0.5f * static_cast<float>(i) : 0.0f);
        if (i > 100) grabState.distance = 8.0f;
        tick(true);
        strongest = std::max(strongest, std::sqrt(dot3(grabState.lastForce, grabState.lastForce)));
        lowest = std::min(lowest, world.bodies.position[1].y);
    }
    EXPECT_LE(strongest, static_cast<float>(GrabSettings::MaxForce) * 1.0001f);
    EXPECT_GT(strongest, 150.0f) << "the yank did reach the cap";
    EXPECT_GT(lowest, -0.6f) << "pressed through the floor (its centre rests at -0.5)";
}

TEST_F(GrabAndThrow, PlanesAndStaticBodiesCannotBeGrabbed) {
    buildCube();
    look({0, 1.5f, 3, 1}, -1.5f, 0);  // straight down at the floor, beside the cube
    camera.position = {3, 1.5f, 3, 1};
    tick(true);
    EXPECT_FALSE(grabState.active);
}

// The striker-less domino run: a ball thrown from the camera topples the
// first domino, and the run starts going down.
TEST_F(GrabAndThrow, ABallThrownAtTheFirstDominoOfTheRunTopplesIt) {
    SceneDescription s;
    std::string error;
    ASSERT_TRUE(readSceneFile("scene-files/10-domino-run.json", s, error)) << error;
    build(s);
    look({0, -0.1f, 8, 1}, 0, 0);
    const uint32_t before = world.bodies.count;
    ASSERT_TRUE(throwBall(world, throwState, grabState, camera));
    EXPECT_EQ(world.bodies.count, before + 1);
    for (int i = 0; i < 1000; ++i) world.step();
    EXPECT_GT(tiltDegrees(world.bodies.orientation[1]), 80.0f) << "the first domino";
    // Each domino leans on the next through the constant friction of the
    // contacts, so the wave runs slowly: ten down in ten seconds.
    EXPECT_GT(tiltDegrees(world.bodies.orientation[10]), 45.0f) << "the tenth domino";
}

TEST_F(GrabAndThrow, TheSeventeenthBallTakesTheFirstBallsSlot) {
    buildCube();
    look({0, 0.5f, 6, 1}, 0.3f, 0);
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(throwBall(world, throwState, grabState, camera));
        world.step();
    }
    EXPECT_EQ(world.bodies.count, 18u);
    EXPECT_EQ(world.colliders.sphereCount, 16u);
    const uint32_t first = throwState.balls.bodies[0];
    EXPECT_EQ(first, 2u);
    ASSERT_TRUE(throwBall(world, throwState, grabState, camera));
    EXPECT_EQ(world.bodies.count, 18u) << "no seventeenth body";
    const Vec4 start = camera.position + camera.viewDirection() * ThrowSettings::StartDistance;
    EXPECT_NEAR(world.bodies.position[first].x, start.x, 1e-6f);
    EXPECT_NEAR(world.bodies.position[first].z, start.z, 1e-6f);
    const Vec4& v = world.bodies.velocity[first].linear;
    EXPECT_NEAR(std::sqrt(dot3(v, v)), ThrowSettings::Speed, 1e-4f);
    EXPECT_TRUE(throwCube(world, throwState, grabState, camera));
    EXPECT_EQ(world.colliders.boxCount, 2u);
}

TEST_F(GrabAndThrow, AThrowFromOutsideTheArenaIsRefused) {
    buildCube();
    look({20, 0.5f, 0, 1}, 0, 0);  // beyond the wall at x = 8
    EXPECT_FALSE(throwBall(world, throwState, grabState, camera));
    EXPECT_FALSE(throwCube(world, throwState, grabState, camera));
    look({7.9f, 0.5f, 0, 1}, 0, -1.5707964f);  // inside, but the start would be within the wall
    EXPECT_FALSE(throwBall(world, throwState, grabState, camera));
    EXPECT_EQ(world.bodies.count, 2u);
}

// Ten simulated seconds of each scene with nothing pressed but run.
class TenSecondsLater : public SceneBuild, public ::testing::WithParamInterface<int> {};

TEST_P(TenSecondsLater, EachSceneShowsWhatItIsFor) {
    const int s = GetParam();
    build(s);
    BodyStore& b = world.bodies;
    std::vector<Vec4> start(b.position, b.position + b.count);
    for (int frame = 0; frame < 1000; ++frame) {
        world.step();
        applyBlastField(world, blastState);
        ASSERT_TRUE(finite(b)) << "frame " << frame;
    }
    const float floorY = world.colliders.planes[0].point.y;
    for (uint32_t i = 1; i < b.count; ++i) {  // nobody leaves the arena
        EXPECT_LT(std::fabs(b.position[i].x), 8.0f);
        EXPECT_LT(std::fabs(b.position[i].z), 8.0f);
        EXPECT_GT(b.position[i].y, floorY);
    }
    auto moved = [&](uint32_t i) {
        const Vec4 d = b.position[i] - start[i];
        return std::sqrt(dot3(d, d));
    };
    switch (s + 1) {
        case 1:  // the column of ball, cube, ball, cube stands; the balls still spin
        case 2:  // both columns of eight stand, each body resting on the one below
            for (uint32_t i = 1; i < b.count; ++i) {
                EXPECT_NEAR(b.position[i].x, start[i].x, 0.01f) << i;
                EXPECT_NEAR(b.position[i].z, start[i].z, 0.01f) << i;
            }
            EXPECT_NEAR(b.position[b.count - 1].y, s == 0 ? 2.5f : 6.5f, 0.01f);
            if (s == 0) {
                EXPECT_EQ(b.velocity[1].angular.y, -10.0f);
            }
            break;
        case 3:  // the 40-slab tower stands
            EXPECT_NEAR(b.position[40].y, start[40].y, 0.01f);
            EXPECT_LT(moved(40), 0.1f);
            break;
        case 4:  // the striker topples all sixteen dominoes
            for (uint32_t i = 2; i < b.count; ++i) EXPECT_GT(tiltDegrees(b.orientation[i]), 60.0f) << i;
            break;
        case 6:  // the tiles stay put
            for (uint32_t i = 1; i < b.count; ++i) EXPECT_LT(moved(i), 0.05f) << i;
            break;
        case 7:  // the cross tower stands
            EXPECT_NEAR(b.position[80].y, start[80].y, 0.02f);
            EXPECT_LT(moved(80), 0.3f);
            break;
        default:  // 5: the blast scatters the pellets; they stay inside the walls
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, TenSecondsLater, ::testing::Range(0, BuiltInSceneCount),
                         [](const ::testing::TestParamInfo<int>& info) { return "scene" + std::to_string(info.param + 1); });

}  // namespace
