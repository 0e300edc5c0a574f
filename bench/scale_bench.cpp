// scale_bench: the step against body count. The pellet piles of 500, 1,000,
// 2,000 and 4,000 balls, the box pyramid and the brick wall (scene files),
// each in tumbler and in Bullet in the same run, ending with three tables:
// ms per step of both and their ratio; ms per step against the pile's
// pellet count with the growth exponent; and the stages of the step against
// pellet count.
//
// Build in Release and run from the source folder (the scene files and
// meshes are read from scene-files/ and meshes/):
//   build/rel/bench/scale_bench
//   build/rel/bench/scale_bench --benchmark_filter=Pile4000
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/scene_runs.h"
#include "physics/world.h"
#include "scenes/scene_build.h"
#include "scenes/scene_description.h"
#include "scenes/scene_file.h"
#include "scenes/tools.h"
#ifdef TUMBLER_BENCH_BULLET
#include "bench/bullet_scene.h"
#endif

namespace {

struct FileScene {
    const char* name;  // of the benchmark
    const char* file;
    uint32_t pellets;  // of a pellet pile, 0 for the others
};

const FileScene FileScenes[] = {
    {"Pile500", "scene-files/14-pellet-pile-500.json", 500},
    {"Pile1000", "scene-files/15-pellet-pile-1000.json", 1000},
    {"Pile2000", "scene-files/11-pellet-pile.json", 2000},
    {"Pile4000", "scene-files/16-pellet-pile-4000.json", 4000},
    {"BoxPyramid", "scene-files/8-box-pyramid.json", 0},
    {"BoxWall", "scene-files/9-box-wall.json", 0},
};
constexpr int FileSceneCount = sizeof FileScenes / sizeof FileScenes[0];

// What one run of a scene measured.
struct ScaleRun {
    uint32_t bodies = 0;
    TimeSummary settled;  // steps 100-999; worst: of steps 0-999
    StepProfile stages;   // means over steps 100-999
    uint32_t contacts = 0, rows = 0;  // at the last step
    uint32_t allPairsSteps = 0;       // steps whose contacts came from the all-pairs loops
    size_t candidateBytes = 0;        // of the pair candidates, at setup
};

std::map<int, ScaleRun> tumblerRuns, bulletRuns;

// Reads the scene file and builds its world, with no blast left over from an
// earlier run.
bool buildFileScene(benchmark::State& state, int index, World& world, ToolState& tools) {
    SceneDescription description;
    std::string error;
    if (!readSceneFile(FileScenes[index].file, description, error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    tools = ToolState{};
    buildWorld(description, world, tools);
    return true;
}

void setCounters(benchmark::State& state, const ScaleRun& run) {
    state.counters["bodies"] = run.bodies;
    state.counters["median_ms"] = run.settled.median;
    state.counters["worst_ms"] = run.settled.worst;
    state.counters["contacts"] = run.contacts;
}

// World::step over frames 0-999 of a fresh build; the reported time is the
// mean of steps 100-999, the counters their median and the worst of all 1000.
void tumblerBenchmark(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    World world;
    ToolState tools;
    ScaleRun run;
    for (auto _ : state) {
        if (!buildFileScene(state, index, world, tools)) return;
        run = ScaleRun{};
        run.bodies = world.bodies.count - 1;
        run.candidateBytes = world.contactGenerator.candidates.bytes();
        std::vector<double> ms(RunFrames);
        double stages[5] = {};
        for (int f = 0; f < RunFrames; ++f) {
            const double t0 = nowMs();
            world.step();
            ms[f] = nowMs() - t0;
            run.allPairsSteps += world.contactGenerator.candidates.overflowed;
            if (f >= SettledFirst) {
                const StepProfile& p = world.profile;
                const double each[5] = {p.update, p.contacts, p.rows, p.solver, p.integration};
                for (int k = 0; k < 5; ++k) stages[k] += each[k];
            }
        }
        const double n = RunFrames - SettledFirst;
        run.stages = StepProfile{stages[0] / n, stages[1] / n, stages[2] / n, stages[3] / n, stages[4] / n};
        run.settled = summarize(ms, SettledFirst, RunFrames);
        run.settled.worst = summarize(ms, 0, RunFrames).worst;
        run.contacts = world.contactGenerator.contactCount;
        run.rows = world.constraintBuilder.rowCount;
        state.SetIterationTime(run.settled.mean / 1000.0);
    }
    setCounters(state, run);
    state.counters["rows"] = run.rows;
    state.counters["all_pairs_steps"] = run.allPairsSteps;
    state.counters["candidate_bytes"] = static_cast<double>(run.candidateBytes);
    tumblerRuns[index] = run;
}

#ifdef TUMBLER_BENCH_BULLET
void bulletBenchmark(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    World world;
    ToolState tools;
    ScaleRun run;
    for (auto _ : state) {
        if (!buildFileScene(state, index, world, tools)) return;
        run = ScaleRun{};
        run.bodies = world.bodies.count - 1;
        BulletScene bullet(world, tools.blast, static_cast<int>(sweepCount(world.quality)));
        std::vector<double> ms(RunFrames);
        for (int f = 0; f < RunFrames; ++f) {
            const double t0 = nowMs();
            bullet.step();
            ms[f] = nowMs() - t0;
        }
        run.settled = summarize(ms, SettledFirst, RunFrames);
        run.settled.worst = summarize(ms, 0, RunFrames).worst;
        run.contacts = static_cast<uint32_t>(bullet.contactCount());
        state.SetIterationTime(run.settled.mean / 1000.0);
    }
    setCounters(state, run);
    bulletRuns[index] = run;
}
#endif

void registerBenchmarks() {
    for (int i = 0; i < FileSceneCount; ++i) {
        const std::string name = FileScenes[i].name;
        benchmark::RegisterBenchmark(("Scale/" + name).c_str(), tumblerBenchmark)
            ->Arg(i)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
#ifdef TUMBLER_BENCH_BULLET
        benchmark::RegisterBenchmark(("ScaleBullet/" + name).c_str(), bulletBenchmark)
            ->Arg(i)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
#endif
    }
}

// The least-squares slope of log y against log x: y grows as x to this power.
double growthExponent(const std::vector<double>& x, const std::vector<double>& y) {
    const size_t n = x.size();
    double mx = 0.0, my = 0.0;
    for (size_t i = 0; i < n; ++i) {
        mx += std::log(x[i]) / n;
        my += std::log(y[i]) / n;
    }
    double sxy = 0.0, sxx = 0.0;
    for (size_t i = 0; i < n; ++i) {
        sxy += (std::log(x[i]) - mx) * (std::log(y[i]) - my);
        sxx += (std::log(x[i]) - mx) * (std::log(x[i]) - mx);
    }
    return sxx > 0.0 ? sxy / sxx : 0.0;
}

// The exponent over the four piles and the ratio of the largest pile's value
// to the smallest's, for a value of each pile's run.
template <typename Value>
void printGrowth(const char* what, const std::map<int, ScaleRun>& runs, Value value) {
    std::vector<double> n, t;
    for (const auto& [index, run] : runs) {
        if (FileScenes[index].pellets == 0 || !(value(run) > 0.0)) continue;
        n.push_back(FileScenes[index].pellets);
        t.push_back(value(run));
    }
    if (n.size() < 2) return;
    std::printf("  %-22s exponent %5.2f   %5.0f vs %4.0f pellets: %6.2f times (N^%.2f)\n", what, growthExponent(n, t),
                n.back(), n.front(), t.back() / t.front(), std::log(t.back() / t.front()) / std::log(n.back() / n.front()));
}

void printTables() {
    if (tumblerRuns.empty()) return;
    std::printf("\nms per step, steps 100-999 of a fresh build (worst: steps 0-999)\n");
    std::printf("%-11s %6s  %14s %7s  %13s %7s  %14s  %9s  %15s\n", "scene", "bodies", "tumbler median", "worst",
                "Bullet median", "worst", "tumbler/Bullet", "all-pairs", "candidate bytes");
    for (const auto& [index, t] : tumblerRuns) {
        std::printf("%-11s %6u  %14.3f %7.3f", FileScenes[index].name, t.bodies, t.settled.median, t.settled.worst);
        const auto b = bulletRuns.find(index);
        if (b != bulletRuns.end())
            std::printf("  %13.3f %7.3f  %14.2f", b->second.settled.median, b->second.settled.worst,
                        t.settled.median / b->second.settled.median);
        else
            std::printf("  %13s %7s  %14s", "-", "-", "-");
        std::printf("  %9u  %15zu\n", t.allPairsSteps, t.candidateBytes);
    }

    std::printf("\nms per step against pellets (medians of steps 100-999)\n");
    std::printf("%7s  %9s  %12s  %9s  %12s\n", "pellets", "tumbler", "us/pellet", "Bullet", "us/pellet");
    for (const auto& [index, t] : tumblerRuns) {
        const uint32_t n = FileScenes[index].pellets;
        if (n == 0) continue;
        std::printf("%7u  %9.3f  %12.3f", n, t.settled.median, 1000.0 * t.settled.median / n);
        const auto b = bulletRuns.find(index);
        if (b != bulletRuns.end())
            std::printf("  %9.3f  %12.3f", b->second.settled.median, 1000.0 * b->second.settled.median / n);
        std::printf("\n");
    }
    std::printf("growth (least-squares slope of log time against log pellets):\n");
    printGrowth("tumbler", tumblerRuns, [](const ScaleRun& r) { return r.settled.median; });
    printGrowth("Bullet", bulletRuns, [](const ScaleRun& r) { return r.settled.median; });
    // The work itself: the larger piles heap up deeper, with more contacts a pellet.
    printGrowth("tumbler rows, step 999", tumblerRuns, [](const ScaleRun& r) { return static_cast<double>(r.rows); });

    std::printf("\nstages of the step against pellets (ms, means of steps 100-999)\n");
    std::printf("%7s  %9s  %9s  %9s  %9s  %11s  %9s  %6s\n", "pellets", "update", "contacts", "rows", "solver",
                "integration", "contacts", "rows");
    for (const auto& [index, t] : tumblerRuns) {
        const uint32_t n = FileScenes[index].pellets;
        if (n == 0) continue;
        const StepProfile& s = t.stages;
        std::printf("%7u  %9.4f  %9.4f  %9.4f  %9.4f  %11.4f  %9u  %6u\n", n, s.update, s.contacts, s.rows, s.solver,
                    s.integration, t.contacts, t.rows);
    }
    std::printf("growth of each stage:\n");
    printGrowth("collider update", tumblerRuns, [](const ScaleRun& r) { return r.stages.update; });
    printGrowth("contact generation", tumblerRuns, [](const ScaleRun& r) { return r.stages.contacts; });
    printGrowth("row building", tumblerRuns, [](const ScaleRun& r) { return r.stages.rows; });
    printGrowth("solver", tumblerRuns, [](const ScaleRun& r) { return r.stages.solver; });
    printGrowth("integration", tumblerRuns, [](const ScaleRun& r) { return r.stages.integration; });
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(__OPTIMIZE__)
    std::printf("warning: scale_bench was built without optimisation; build it in Release\n");
#endif
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTables();
    return 0;
}
