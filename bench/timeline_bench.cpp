// timeline_bench: what rewinding costs. The tick with and without the
// timeline's keyframes (a snapshot every 100 ticks) and log, in scene 7 and
// the 4,000-pellet pile: one session running the scene from its build
// without and with a timeline by turns, and the keyframe's own time; and
// seeking within the last five minutes (30,000 ticks) of every built-in
// scene and the pile, a tick back, and playing backwards. Run from the source folder (the scene file and
// meshes are read from scene-files/ and meshes/), in a Release build:
//   build/bench/timeline_bench
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/data_file.h"
#include "sandbox/input.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "sandbox/snapshot.h"
#include "sandbox/tick.h"
#include "sandbox/timeline.h"
#include "scenes/scene_file.h"

namespace {

double nowMs() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// The process's CPU time, both solver threads: on a machine shared with
// other work, less of their load than the wall clock's.
double cpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

constexpr const char* PelletPile = "scene-files/16-pellet-pile-4000.json";

// A built-in scene (0 to 6, 6 for J, scene 7) or, for 7, the pellet pile,
// running.
bool startSceneNumber(Session& s, int scene, std::string& error) {
    if (scene < 7) {
        startBuiltInScene(s, scene);
    } else {
        std::string text;
        SceneDescription description;
        if (!readDataFile(PelletPile, SceneFileKind, text, error)) return false;
        if (!parseSceneFileText(PelletPile, text, description, error)) return false;
        startFileScene(s, PelletPile, description, text);
    }
    s.simulationRunning = true;
    return true;
}

// Scene 7 (J), or the pellet pile, running.
bool startScene(Session& s, bool pellets, std::string& error) { return startSceneNumber(s, pellets ? 7 : 6, error); }

// Some input so that the tower does not stand still: a ball thrown every
// 300 ticks, a blast every 1,000.
TickKeys input(uint64_t t) {
    TickKeys in;
    if (t % 300 == 10) in.keys[DIK_B] = KeyHeld;
    if (t % 1000 == 500) in.keys[DIK_SPACE] = KeyHeld;
    return in;
}

// Arg 0: scene 7, 1: the pellet pile; arg 1: ticks. The same session
// runs the scene from its build for that many ticks, without a timeline
// and with one by turns, Pairs times (two sessions side by side differ by
// more than a timeline costs: their solver threads and memory are not
// alike); the least time of each is the one the machine's other load
// touched least, and the overhead is taken between those.
void keyframeCostBenchmark(benchmark::State& state) {
    constexpr int Pairs = 5;
    const bool pellets = state.range(0) != 0;
    const uint64_t ticks = static_cast<uint64_t>(state.range(1));
    double least[2] = {1e30, 1e30}, leastCpu[2] = {1e30, 1e30}, total[2] = {0.0, 0.0};
    size_t memory = 0, keyframes = 0;
    double keyframeMs = 0.0;
    std::unique_ptr<Session> s(new Session);
    for (auto _ : state) {
        for (int run = 0; run < 2 * Pairs; ++run) {
            const int with = run % 2;
            std::string error;
            if (!startScene(*s, pellets, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            s->ticks = 0;
            // One solver thread: the choice of two is made on measured
            // times, which the machine's other load moves from run to run.
            s->world.solver.settings.threads = 1;
            Timeline timeline;
            const double start = nowMs(), cpuStart = cpuMs();
            for (uint64_t i = 0; i < ticks; ++i) {
                if (with)
                    timeline.advance(*s, input(i));
                else
                    advanceTick(*s, input(i));
            }
            const double ms = nowMs() - start, cpu = cpuMs() - cpuStart;
            least[with] = std::min(least[with], ms);
            leastCpu[with] = std::min(leastCpu[with], cpu);
            total[with] += ms;
            if (with) {
                memory = timeline.memoryUsed();
                keyframes = timeline.keyframeCount();
            }
        }
        state.SetIterationTime((total[0] + total[1]) / 1000.0);
        // What a keyframe costs on its own: the snapshot and its copy at its
        // size, as Timeline::advance takes one.
        std::string scratch, kept;
        const double start = nowMs();
        for (int i = 0; i < 20; ++i) {
            saveSnapshot(*s, scratch);
            kept.assign(scratch.data(), scratch.size());
            benchmark::DoNotOptimize(kept.data());
            kept = std::string();
        }
        keyframeMs = (nowMs() - start) / 20;
    }
    const double n = static_cast<double>(ticks);
    state.counters["tick_ms_without"] = least[0] / n;
    state.counters["tick_ms_with"] = least[1] / n;
    state.counters["overhead_pct"] = 100.0 * (least[1] - least[0]) / least[0];
    state.counters["cpu_overhead_pct"] = 100.0 * (leastCpu[1] - leastCpu[0]) / leastCpu[0];
    // The keyframe's share of the tick time: one every 100 ticks.
    state.counters["keyframe_ms"] = keyframeMs;
    state.counters["keyframe_share_pct"] = 100.0 * keyframeMs / (least[0] / n * 100.0);
    state.counters["memory_MB"] = memory / 1048576.0;
    state.counters["keyframes"] = static_cast<double>(keyframes);
}

// A scene (arg: 0 to 6 the built-ins, 7 the pellet pile) recorded for
// 30,000 ticks (five minutes) with the default budget, then seeks to ticks
// spread over them (a keyframe's distance from each varies, 0 to 99 ticks),
// each from the present; stepping back, a tick at a time, across the last
// 1,000; and playing backwards across the 1,000 before, as the window does
// (each tick back a restore, and two ticks of the earlier stretch's forward
// pass beside it).
void seekBenchmark(benchmark::State& state) {
    constexpr uint64_t Ticks = 30000;
    std::unique_ptr<Session> s(new Session);
    std::string error;
    if (!startSceneNumber(*s, static_cast<int>(state.range(0)), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Timeline timeline;
    const double recordStart = nowMs();
    for (uint64_t t = 0; t < Ticks; ++t) timeline.advance(*s, input(t));
    const double recordMs = nowMs() - recordStart;
    uint64_t tick = 7;
    double seekMs = 0.0, worst = 0.0;
    int seeks = 0;
    for (auto _ : state) {
        const double start = nowMs();
        if (!timeline.seek(*s, tick, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const double ms = nowMs() - start;
        seekMs += ms;
        worst = ms > worst ? ms : worst;
        ++seeks;
        state.SetIterationTime(ms / 1000.0);
        tick = (tick + 7919) % (Ticks + 1);  // a prime stride: every offset from a keyframe
    }
    // Each tick back: a restore of a state held, or, at each keyframe
    // interval's end, the forward pass that fills them.
    timeline.seek(*s, Ticks, error);
    std::vector<double> back;
    for (int i = 0; i < 1000; ++i) {
        const double start = nowMs();
        timeline.stepBack(*s, error);
        back.push_back(nowMs() - start);
    }
    double backMs = 0.0;
    for (double ms : back) backMs += ms;
    std::sort(back.begin(), back.end());
    // Backwards play: real speed is a tick back every 10 ms.
    std::unique_ptr<Session> earlier(new Session);
    std::vector<double> play;
    for (int i = 0; i < 1000; ++i) {
        const double start = nowMs();
        timeline.stepBack(*s, error);
        timeline.fillEarlier(*earlier, 2);
        play.push_back(nowMs() - start);
    }
    std::sort(play.begin(), play.end());
    state.counters["play_back_ms_median"] = play[play.size() / 2];
    state.counters["play_back_ms_p99"] = play[play.size() * 99 / 100];
    state.counters["play_back_ms_worst"] = play.back();
    state.counters["step_back_ms_median"] = back[back.size() / 2];
    state.counters["step_back_ms_worst"] = back.back();
    state.counters["seek_ms_mean"] = seekMs / seeks;
    state.counters["seek_ms_worst"] = worst;
    state.counters["step_back_ms_mean"] = backMs / 1000.0;
    state.counters["record_tick_ms"] = recordMs / Ticks;
    state.counters["memory_MB"] = timeline.memoryUsed() / 1048576.0;
    state.counters["keyframes"] = static_cast<double>(timeline.keyframeCount());
}

}  // namespace

BENCHMARK(keyframeCostBenchmark)
    ->Name("KeyframeCost")
    ->ArgNames({"pellets", "ticks"})
    ->Args({0, 1000})
    ->Args({1, 200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(seekBenchmark)
    ->Name("Seek")
    ->ArgName("scene")
    ->DenseRange(0, 7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

BENCHMARK_MAIN();
