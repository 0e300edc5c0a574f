// joint_bench: what a joint row costs in the sweeps beside a contact row,
// and what the joints' projections add to a step. Release builds only.
//
//   Kernel/joints:1   the sweep kernel on 16 hanging chains of 12 cubes on
//                     ball joints (576 rows), ns per row per sweep
//   Kernel/joints:0   the same on 16 columns of 3 cubes standing on the
//                     floor (576 contact rows)
//   Step/joints:N     World::step of those worlds, ms, and the share of it
//                     the projections take
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/kernel_timing.h"
#include "physics/world.h"

namespace {

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr uint32_t Quality = 128;
constexpr float Edge = 0.1f;

Vec4 point(float x, float y, float z) { return Vec4{x, y, z, 1.0f}; }

uint32_t cube(World& world, const Vec4& at) {
    const float i = Edge * Edge / 6.0f;
    const uint32_t b = world.bodies.addBody(1.0f, Mat3{{i, 0, 0, 0}, {0, i, 0, 0}, {0, 0, i, 0}}, at,
                                            Quat::Identity, Vec4::Zero, Vec4::Zero);
    world.colliders.addBox(Edge, Edge, Edge, b);
    return b;
}

// Chains of cubes joined face to face, hanging from fixed points; or the
// same number of rows in columns of cubes standing on the floor (four
// contacts of three rows under each cube), the same 16 islands of 36 rows
// whose rows wait on each other along the column as along the chain.
void build(World& world, bool joints) {
    PhysicsModel model;
    model.standard = true;
    world.setup(256, 1, 0, 256, 1024, 4096, Quality, model);
    world.joints.setup(256);
    world.colliders.addPlane(point(0, 0, 0), Vec4{0, 1, 0, 0}, 0);
    if (joints) {
        for (int c = 0; c < 16; ++c) {
            const Vec4 top = point(0.3f * static_cast<float>(c), 3.0f, 0);
            uint32_t previous = 0;
            for (int i = 0; i < 12; ++i) {
                const uint32_t link = cube(world, top + Vec4{0, -Edge * (static_cast<float>(i) + 0.5f), 0, 0});
                world.joints.addBall(world.bodies, previous, link, top + Vec4{0, -Edge * static_cast<float>(i), 0, 0});
                previous = link;
            }
        }
    } else {
        for (int c = 0; c < 16; ++c)
            for (int i = 0; i < 3; ++i)
                cube(world, point(0.3f * static_cast<float>(c), Edge * (static_cast<float>(i) + 0.5f), 0));
    }
    for (int s = 0; s < 100; ++s) world.step();
}

void kernelBenchmark(benchmark::State& state) {
    std::unique_ptr<World> world(new World);
    build(*world, state.range(0) != 0);
    world->colliders.update();
    world->contactGenerator.generate();
    world->constraintBuilder.build();
    PgsSolver& solver = world->solver;
    solver.settings.stopAtFixedPoint = false;  // every sweep: the cost of an update
    solver.formBodyTerms(World::TimeStep);
    solver.scheduleRows(World::TimeStep, false);
    state.counters["ns_per_row_sweep"] = kernelNs(state, solver, solver.settings.sweeps);
    state.counters["rows"] = solver.stats.rowCount;
}

void stepBenchmark(benchmark::State& state) {
    std::unique_ptr<World> world(new World);
    build(*world, state.range(0) != 0);
    double ms = 0.0, solver = 0.0, integration = 0.0;
    int64_t steps = 0;
    for (auto _ : state) {
        const double t0 = nowMs();
        world->step();
        ms += nowMs() - t0;
        solver += world->profile.solver;
        integration += world->profile.integration;
        ++steps;
    }
    state.counters["rows"] = world->constraintBuilder.rowCount;
    state.counters["ms_per_step"] = ms / static_cast<double>(steps);
    state.counters["solver_ms"] = solver / static_cast<double>(steps);
    state.counters["integration_ms"] = integration / static_cast<double>(steps);
}

}  // namespace

BENCHMARK(kernelBenchmark)->Name("Kernel")->ArgName("joints")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(stepBenchmark)->Name("Step")->ArgName("joints")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
