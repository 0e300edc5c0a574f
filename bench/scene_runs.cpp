/*
 * Builds built-in scenes afresh, runs them tick by tick and reduces the times to a median, mean
 * and largest value. Scene numbers count from 1 here but from 0 in the built-in table, hence scene
 * - 1. timeSteps repeats the order of stepFrame in its own loop, because only the step belongs in
 * the timed span.
 */
#include "bench/scene_runs.h"

#include <algorithm>

#include "sandbox/scene_source.h"
#include "scenes/scenes.h"
#include "scenes/tools.h"

// Covers first up to but not including last; an empty range gives all zeros.
TimeSummary summarize(const std::vector<double>& ms, size_t first, size_t last) {
    TimeSummary s;
    if (last > ms.size()) last = ms.size();
    if (first >= last) return s;
    std::vector<double> part(ms.begin() + first, ms.begin() + last);
    double sum = 0.0;
    for (double t : part) {
        sum += t;
        s.worst = std::max(s.worst, t);
    }
    s.mean = sum / part.size();
    std::nth_element(part.begin(), part.begin() + part.size() / 2, part.end());
    // For an even count this is the upper middle value: of 200 times, the 101st smallest.
    s.median = part[part.size() / 2];
    return s;
}

void buildScene(int scene, Session& s) {
    s.tools.blast = BlastState{};  // scene 7 would otherwise inherit a blast of an earlier run
    startBuiltInScene(s, scene - 1);
}

void stepFrame(Session& s) {
    s.world.step();
    applyBlastField(s.world, s.tools.blast);
}

std::vector<double> timeSteps(int scene, int frames, Session& s, uint32_t threads, SolverRun* solverRun) {
    World& world = s.world;
    buildScene(scene, s);
    world.solver.settings.threads = threads;
    std::vector<double> ms(frames);
    if (solverRun) *solverRun = SolverRun{};
    for (int f = 0; f < frames; ++f) {
        const double t0 = nowMs();
        world.step();
        ms[f] = nowMs() - t0;
        const PgsSolver& solver = world.solver;
        if (solverRun && f >= SettledFirst) {
            solverRun->updatesRun += solver.stats.updatesRun;
            solverRun->updatesFull += static_cast<uint64_t>(solver.stats.rowCount) * solver.settings.sweeps;
            solverRun->twoThreadSteps += solver.stats.ranOnTwoThreads;
            solverRun->lateSteps += solver.stats.workerLate;
        }
        applyBlastField(world, s.tools.blast);
    }
    // The session outlives this run, so the setting goes to 2, the default of threads, whatever it
    // was before.
    world.solver.settings.threads = 2;
    return ms;
}

uint32_t sceneQuality(int scene) {
    return BuiltInScenes[scene - 1].describe().quality;
}
