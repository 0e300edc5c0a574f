// tumbler_bench: the cost of a step per scene, of its five stages, of the
// solver kernel alone, of a whole frame drawn at 1024 x 768 in software, of
// the overlay with and without the panels (Panels), of a
// frame drawn and read back for a video, of the drawing of large scenes at
// 1280 x 720 as before and drawing less, and the same scenes in Bullet,
// ending with tables of tumbler / Bullet and of the large scenes' frames.
//
// Build in Release and run from the source folder (the scene builders read
// meshes/):
//   build-perf/bench/tumbler_bench                                 everything
//   build-perf/bench/tumbler_bench --benchmark_filter='Step|Bullet'  the comparison
//   build-perf/bench/tumbler_bench --benchmark_filter=LargeFrame    the drawing, before and after
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "bench/kernel_timing.h"
#include "bench/large_frames.h"
#include "bench/offscreen_gl.h"
#include "bench/scene_runs.h"
#include "physics/world.h"
#include "base/data_file.h"
#include "render/frame_drawing.h"
#include "render/overlay.h"
#include "render/scene_drawing.h"
#include "sandbox/inspection.h"
#include "sandbox/inspector.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "scenes/scene_build.h"
#include "scenes/scene_file.h"
#include "scenes/scenes.h"
#include "scenes/tools.h"
#ifdef TUMBLER_BENCH_BULLET
#include "bench/bullet_scene.h"
#endif

namespace {

// Results kept for the closing table, by scene.
std::map<int, TimeSummary> tumblerSteps, oneThreadSteps, bulletSteps;
std::map<int, double> framesPerSecond;
LargeFrames largeFrames;
std::map<int, TimeSummary> modelSteps[2];  // classic, standard
std::map<int, double> modelRows[2];

bool haveContext(benchmark::State& state) {
    if (ensureGlContext()) return true;
    state.SkipWithError("no OSMesa context");
    return false;
}

void setTimeCounters(benchmark::State& state, const TimeSummary& s) {
    state.counters["median_ms"] = s.median;
    state.counters["mean_ms"] = s.mean;
    state.counters["worst_ms"] = s.worst;
}

// World::step over frames 0-999 of a fresh build, the solver on at most
// threads:N threads; the reported time is the mean of steps 100-999, the
// counters their median and the worst of all 1000, updates_run the share of
// the full count of row updates that the solves of steps 100-999 ran before
// their jobs' exact fixed points, two_threads the share of those steps solved
// on two threads and late the share whose worker took no job.
void stepBenchmark(benchmark::State& state) {
    if (!haveContext(state)) return;
    std::unique_ptr<Session> session(new Session);
    Session& s = *session;
    World& world = s.world;
    const int scene = static_cast<int>(state.range(0));
    const uint32_t threads = static_cast<uint32_t>(state.range(1));
    TimeSummary settled;
    double worst = 0.0;
    uint32_t contacts = 0, rows = 0;
    SolverRun run;
    for (auto _ : state) {
        const std::vector<double> ms = timeSteps(scene, RunFrames, s, threads, &run);
        settled = summarize(ms, SettledFirst, RunFrames);
        worst = summarize(ms, 0, RunFrames).worst;
        contacts = world.contactGenerator.contactCount;
        rows = world.constraintBuilder.rowCount;
        state.SetIterationTime(settled.mean / 1000.0);
    }
    setTimeCounters(state, settled);
    state.counters["worst_ms"] = worst;
    state.counters["contacts"] = contacts;
    state.counters["rows"] = rows;
    const double steps = RunFrames - SettledFirst;
    state.counters["updates_run"] = run.updatesFull ? double(run.updatesRun) / double(run.updatesFull) : 1.0;
    state.counters["two_threads"] = run.twoThreadSteps / steps;
    state.counters["late"] = run.lateSteps / steps;
    settled.worst = worst;
    (threads == 1 ? oneThreadSteps : tumblerSteps)[scene] = settled;
}

// The same with another thread spinning all the while, as another program
// would keep the second core busy: the solver's worker then comes late or not
// at all, and the caller must carry on alone. late counts the two-thread
// solves whose worker took no job.
// World::step of a built-in scene built under its own classic model or
// under the standard model (the same bodies and sweeps; gravity as an
// acceleration, friction mu N with mu 0.5, no restitution, rolling 0.01,
// speculative contacts), on one thread: the mean of steps 100-999, the
// rows a step as a counter.
void modelBenchmark(benchmark::State& state) {
    std::unique_ptr<Session> session(new Session);
    Session& s = *session;
    const int scene = static_cast<int>(state.range(0));
    const int standard = static_cast<int>(state.range(1));
    TimeSummary settled;
    double rows = 0.0;
    for (auto _ : state) {
        s.tools.blast = BlastState{};
        SceneDescription description = BuiltInScenes[scene - 1].describe();
        description.physics.standard = standard != 0;
        buildWorld(description, s.world, s.tools);
        s.world.solver.settings.threads = 1;
        std::vector<double> ms(RunFrames);
        uint64_t rowSum = 0;
        for (int f = 0; f < RunFrames; ++f) {
            const double t0 = nowMs();
            s.world.step();
            ms[f] = nowMs() - t0;
            if (f >= SettledFirst) rowSum += s.world.constraintBuilder.rowCount;
            applyBlastField(s.world, s.tools.blast);
        }
        settled = summarize(ms, SettledFirst, RunFrames);
        rows = static_cast<double>(rowSum) / (RunFrames - SettledFirst);
        state.SetIterationTime(settled.mean / 1000.0);
    }
    setTimeCounters(state, settled);
    state.counters["rows"] = rows;
    modelSteps[standard][scene] = settled;
    modelRows[standard][scene] = rows;
}

void stepBusyCoreBenchmark(benchmark::State& state) {
    if (!haveContext(state)) return;
    std::unique_ptr<Session> session(new Session);
    Session& s = *session;
    const int scene = static_cast<int>(state.range(0));
    const uint32_t threads = static_cast<uint32_t>(state.range(1));
    std::atomic<bool> stop{false};
    std::thread hog([&] {
        uint64_t n = 0;
        while (!stop.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(++n);
    });
    TimeSummary settled;
    SolverRun run;
    for (auto _ : state) {
        const std::vector<double> ms = timeSteps(scene, RunFrames, s, threads, &run);
        settled = summarize(ms, SettledFirst, RunFrames);
        state.SetIterationTime(settled.mean / 1000.0);
    }
    stop = true;
    hog.join();
    setTimeCounters(state, settled);
    const double steps = RunFrames - SettledFirst;
    state.counters["two_threads"] = run.twoThreadSteps / steps;
    state.counters["late"] = run.lateSteps / steps;
}

// Scene 5 from its build through the end of its blast.
void blastBenchmark(benchmark::State& state) {
    if (!haveContext(state)) return;
    std::unique_ptr<Session> session(new Session);
    Session& s = *session;
    TimeSummary summary;
    for (auto _ : state) {
        const std::vector<double> ms = timeSteps(5, BlastFrames, s);
        summary = summarize(ms, 0, BlastFrames);
        state.SetIterationTime(summary.mean / 1000.0);
    }
    setTimeCounters(state, summary);
}

// The five stages of World::step, run one by one as step runs them.
void stagesBenchmark(benchmark::State& state) {
    if (!haveContext(state)) return;
    std::unique_ptr<Session> session(new Session);
    Session& s = *session;
    World& world = s.world;
    const int scene = static_cast<int>(state.range(0));
    static const char* const names[5] = {"update_ms", "generate_ms", "build_ms", "solve_ms", "integrate_ms"};
    double sums[5] = {};
    int measured = 0;
    for (auto _ : state) {
        buildScene(scene, s);
        for (int f = 0; f < RunFrames; ++f) {
            double t[6];
            world.dt = World::TimeStep;
            t[0] = nowMs();
            world.colliders.update();
            t[1] = nowMs();
            world.contactGenerator.generate();
            t[2] = nowMs();
            world.constraintBuilder.build();
            t[3] = nowMs();
            world.solver.solve(world.dt);
            t[4] = nowMs();
            world.bodies.integrate(world.dt);
            t[5] = nowMs();
            applyBlastField(world, s.tools.blast);
            if (f >= SettledFirst) {
                for (int k = 0; k < 5; ++k) sums[k] += t[k + 1] - t[k];
                ++measured;
            }
        }
        double total = 0.0;
        for (double v : sums) total += v;
        state.SetIterationTime(total / measured / 1000.0);
    }
    for (int k = 0; k < 5; ++k) state.counters[names[k]] = sums[k] / measured;
}

// The sweep kernel alone on the rows of step 500, as ns per row per sweep;
// plain_ns: the same rows visited in the builder's order, one sweep after
// the other.
void kernelBenchmark(benchmark::State& state) {
    if (!haveContext(state)) return;
    std::unique_ptr<Session> session(new Session);
    Session& s = *session;
    World& world = s.world;
    const int scene = static_cast<int>(state.range(0));
    const bool plain = state.range(1) != 0;
    buildScene(scene, s);
    for (int f = 0; f < 500; ++f) stepFrame(s);
    world.colliders.update();
    world.contactGenerator.generate();
    world.constraintBuilder.build();
    PgsSolver& solver = world.solver;
    solver.settings.stopAtFixedPoint = false;  // the cost of an update, over every sweep
    solver.formBodyTerms(World::TimeStep);
    solver.scheduleRows(World::TimeStep, plain);
    const uint32_t sweeps = sweepCount(sceneQuality(scene));
    state.counters["ns_per_row_sweep"] = kernelNs(state, solver, sweeps);
    solver.settings.stopAtFixedPoint = true;
    state.counters["rows"] = world.constraintBuilder.rowCount;
    state.counters["sweeps"] = sweeps;
    uint32_t levels = 0, period = 0;
    for (uint32_t j = 0; j < solver.stats.jobCount; ++j) {
        levels = std::max(levels, solver.scratch.jobs[j].schedule.levelCount);
        period = std::max(period, solver.scratch.jobs[j].schedule.period);
    }
    state.counters["jobs"] = solver.stats.jobCount;
    state.counters["levels"] = levels;  // of the job with the most
    state.counters["period"] = period;
}

// A whole frame as the program runs it without input: step, blast field,
// clear, draw every instance and (status:1) the status line, finish; at
// 1024 x 768 in OSMesa. Frames 100-999.
void frameBenchmark(benchmark::State& state) {
    if (!haveContext(state)) return;
    std::unique_ptr<Session> session(new Session);
    Session& s = *session;
    const int scene = static_cast<int>(state.range(0));
    const bool status = state.range(1) != 0;
    TimeSummary frame, draw;
    SceneDrawing drawing;
    Overlay overlay;
    overlay.startup();  // in this context: its font texture is the context's
    for (auto _ : state) {
        buildScene(scene, s);
        syncDrawing(drawing, s);
        std::vector<double> frameMs(RunFrames), drawMs(RunFrames);
        for (int f = 0; f < RunFrames; ++f) {
            const double t0 = nowMs();
            stepFrame(s);
            const double t1 = nowMs();
            drawScene(drawing, s);
            if (status) overlay.draw(FrameWidth, FrameHeight, s, FrameRates{});  // as the program starts
            glFinish();
            const double t2 = nowMs();
            frameMs[f] = t2 - t0;
            drawMs[f] = t2 - t1;
        }
        frame = summarize(frameMs, SettledFirst, RunFrames);
        draw = summarize(drawMs, SettledFirst, RunFrames);
        state.SetIterationTime(frame.mean / 1000.0);
    }
    overlay.shutdown();
    drawing.release();
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    state.counters["fps"] = 1000.0 / frame.mean;
    state.counters["draw_ms"] = draw.mean;
    state.counters["worst_frame_ms"] = frame.worst;
    if (status) framesPerSecond[scene] = 1000.0 / frame.mean;
}

// The overlay's CPU time (building its ImGui frame and drawing it, through
// glFinish) per frame of a running scene at 1024 x 768, beside the frame's
// (Frame): panels 0 is the status line alone, as the look mode shows it;
// 1 adds the scene list in pointer mode (the built-ins and the scene files)
// and the inspector of a body with its watch plotted. Their difference is
// the panels' share; panel_frames counts the ImGui frames the panels were
// built in (none in panels 0: a hidden panel is not built).
void panelsBenchmark(benchmark::State& state) {
    if (!haveContext(state)) return;
    std::unique_ptr<Session> session(new Session);
    Session& s = *session;
    const int scene = static_cast<int>(state.range(0));
    const bool panels = state.range(1) != 0;
    s.panels.catalog.addBuiltIns();
    s.panels.catalog.addFolder(DataFolder::find().path("scene-files"), "data folder");
    TimeSummary overlayTime, issuedTime;
    SceneDrawing drawing;
    Overlay overlay;
    overlay.startup();
    overlay.panels = true;
    for (auto _ : state) {
        buildScene(scene, s);
        syncDrawing(drawing, s);
        s.panels.pointerMode = panels;
        if (panels) {
            s.panels.inspection.body = 1;
            s.panels.inspection.build = s.scene.builds;
            s.panels.inspection.watch.start(WatchedValue::Height);
        }
        std::vector<double> ms(RunFrames), issued(RunFrames);
        for (int f = 0; f < RunFrames; ++f) {
            stepFrame(s);
            followWatch(s, true);
            drawScene(drawing, s);
            glFinish();  // the scene's drawing is not the overlay's
            const double t0 = nowMs();
            overlay.draw(FrameWidth, FrameHeight, s, FrameRates{});
            issued[f] = nowMs() - t0;
            glFinish();
            ms[f] = nowMs() - t0;
        }
        overlayTime = summarize(ms, SettledFirst, RunFrames);
        issuedTime = summarize(issued, SettledFirst, RunFrames);
        state.SetIterationTime(overlayTime.mean / 1000.0);
    }
    state.counters["issued_ms"] = issuedTime.mean;  // building the frame and handing it to GL, before glFinish
    state.counters["panel_frames"] = static_cast<double>(overlay.builds.picker + overlay.builds.inspector);
    state.counters["median_ms"] = overlayTime.median;
    state.counters["worst_ms"] = overlayTime.worst;
    overlay.shutdown();
    drawing.release();
}

// Minor page faults of the process so far (all threads).
long minorFaults() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A frame kept for a video (tumbler-sim --video, --frames): step, blast
// field, clear, draw, then glFinish and read back, at 320 x 240 or 1280 x
// 720; frames per second and minor page faults per frame over frames
// 100-299. heap 0 runs at glibc's default trim threshold (128 KiB), heap 1
// keeps 256 MiB of freed heap as tumbler-sim does for kept frames:
// llvmpipe's memory for a frame's triangles is freed at each read-back and,
// at the default, given back to the system and faulted in again in the next
// frame. That happens when the memory lies at the top of the heap, as in a
// fresh process: run each case on its own (--benchmark_filter), after other
// benchmarks it may sit below memory still in use and cost nothing.
void keptFrameBenchmark(benchmark::State& state) {
    static const int sizes[2][2] = {{320, 240}, {1280, 720}};
    const int scene = static_cast<int>(state.range(0));
    const int* size = sizes[state.range(1)];
    if (!useGlContext(size[0], size[1])) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    mallopt(M_TRIM_THRESHOLD, state.range(2) != 0 ? 256 << 20 : 128 << 10);
    constexpr int Frames = 300;
    std::unique_ptr<Session> session(new Session);
    Session& s = *session;
    SceneDrawing drawing;
    TimeSummary frame;
    long faults = 0;
    for (auto _ : state) {
        buildScene(scene, s);
        syncDrawing(drawing, s);
        std::vector<double> frameMs(Frames);
        for (int f = 0; f < Frames; ++f) {
            if (f == SettledFirst) faults = -minorFaults();
            const double t0 = nowMs();
            stepFrame(s);
            drawScene(drawing, s);
            benchmark::DoNotOptimize(readGlPixels());
            frameMs[f] = nowMs() - t0;
        }
        faults += minorFaults();
        frame = summarize(frameMs, SettledFirst, Frames);
        state.SetIterationTime(frame.mean / 1000.0);
    }
    state.counters["fps"] = 1000.0 / frame.mean;
    state.counters["worst_frame_ms"] = frame.worst;
    state.counters["faults_per_frame"] = static_cast<double>(faults) / (Frames - SettledFirst);
    drawing.release();
}

// Frames of a scene without input at 1280 x 720 in OSMesa, every drawing in
// every frame (bench/large_frames.h).
void largeFrameBenchmark(benchmark::State& state) {
    if (!useGlContext(1280, 720)) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    runLargeFrames(state, static_cast<int>(state.range(0)), [] { glFinish(); }, largeFrames);
}

#ifdef TUMBLER_BENCH_BULLET
void bulletBenchmark(benchmark::State& state) {
    const int scene = static_cast<int>(state.range(0));
    std::unique_ptr<Session> session(new Session);
    Session& s = *session;
    TimeSummary settled;
    double worst = 0.0;
    int contacts = 0;
    for (auto _ : state) {
        buildScene(scene, s);
        BulletScene bullet(s.world, s.tools.blast, static_cast<int>(sweepCount(sceneQuality(scene))));
        std::vector<double> ms(RunFrames);
        for (int f = 0; f < RunFrames; ++f) {
            const double t0 = nowMs();
            bullet.step();
            ms[f] = nowMs() - t0;
            bullet.applyBlastField();
        }
        settled = summarize(ms, SettledFirst, RunFrames);
        worst = summarize(ms, 0, RunFrames).worst;
        contacts = bullet.contactCount();
        state.SetIterationTime(settled.mean / 1000.0);
    }
    setTimeCounters(state, settled);
    state.counters["worst_ms"] = worst;
    state.counters["contacts"] = contacts;
    settled.worst = worst;
    bulletSteps[scene] = settled;
}
#endif

void perScene(benchmark::internal::Benchmark* b) {
    for (int s = 1; s <= BuiltInSceneCount; ++s) b->Arg(s);
    b->ArgName("scene")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(stepBenchmark)
    ->Name("Step")
    ->ArgsProduct({benchmark::CreateDenseRange(1, BuiltInSceneCount, 1), {2, 1}})
    ->ArgNames({"scene", "threads"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
#ifdef TUMBLER_BENCH_BULLET
BENCHMARK(bulletBenchmark)->Name("Bullet")->Apply(perScene);
#endif
BENCHMARK(stepBusyCoreBenchmark)
    ->Name("StepBusyCore")
    ->ArgsProduct({{4, 6}, {2, 1}})
    ->ArgNames({"scene", "threads"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(modelBenchmark)
    ->Name("Model")
    ->ArgsProduct({benchmark::CreateDenseRange(1, BuiltInSceneCount, 1), {0, 1}})
    ->ArgNames({"scene", "standard"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(blastBenchmark)->Name("Scene5Blast")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(stagesBenchmark)->Name("Stages")->Apply(perScene);
BENCHMARK(kernelBenchmark)
    ->Name("Kernel")
    ->ArgsProduct({benchmark::CreateDenseRange(1, BuiltInSceneCount, 1), {0, 1}})
    ->ArgNames({"scene", "plain"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(frameBenchmark)
    ->Name("Frame")
    ->ArgsProduct({benchmark::CreateDenseRange(1, BuiltInSceneCount, 1), {0, 1}})
    ->ArgNames({"scene", "status"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(panelsBenchmark)
    ->Name("Panels")
    ->ArgsProduct({{1, 5}, {0, 1}})
    ->ArgNames({"scene", "panels"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(keptFrameBenchmark)
    ->Name("KeptFrame")
    ->ArgsProduct({{1, 5}, {0, 1}, {0, 1}})
    ->ArgNames({"scene", "large", "heap"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(largeFrameBenchmark)
    ->Name("LargeFrame")
    ->DenseRange(0, LargeSceneCount - 1, 1)
    ->ArgName("scene")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void printModelComparison() {
    if (modelSteps[0].empty() || modelSteps[1].empty()) return;
    std::printf("\nms per step on one thread, steps 100-999: each built-in scene under its classic model and the\n"
                "standard model at the same sweeps\n");
    std::printf("scene  classic mean  rows   standard mean  rows   standard/classic\n");
    for (const auto& [scene, classic] : modelSteps[0]) {
        const auto standard = modelSteps[1].find(scene);
        if (standard == modelSteps[1].end()) continue;
        std::printf("%5d  %12.3f %6.0f  %13.3f %6.0f  %16.2f\n", scene, classic.mean, modelRows[0][scene],
                    standard->second.mean, modelRows[1][scene], standard->second.mean / classic.mean);
    }
}

void printComparison() {
    if (tumblerSteps.empty()) return;
    std::printf("\nms per step, steps 100-999 of a fresh build (worst: steps 0-999)\n");
    std::printf("scene  tumbler median  worst  one thread  speed-up   Bullet median  worst   tumbler/Bullet   frames/s\n");
    for (const auto& [scene, t] : tumblerSteps) {
        std::printf("%5d  %14.3f %7.3f", scene, t.median, t.worst);
        const auto one = oneThreadSteps.find(scene);
        if (one != oneThreadSteps.end())
            std::printf("  %10.3f  %8.2f", one->second.median, one->second.median / t.median);
        else
            std::printf("  %10s  %8s", "-", "-");
        const auto b = bulletSteps.find(scene);
        if (b != bulletSteps.end())
            std::printf("  %13.3f %7.3f  %15.2f", b->second.median, b->second.worst, t.median / b->second.median);
        else
            std::printf("  %13s %7s  %15s", "-", "-", "-");
        const auto fps = framesPerSecond.find(scene);
        if (fps != framesPerSecond.end()) std::printf("  %9.1f", fps->second);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(__OPTIMIZE__)
    std::printf("warning: tumbler_bench was built without optimisation; build it in Release\n");
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printComparison();
    printModelComparison();
    printLargeFrames("OSMesa", largeFrames);
    return 0;
}
