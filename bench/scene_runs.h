// What the benchmarks share: runs of a scene in a session of the
// benchmark's own, tick by tick as the program runs them without input, and
// per-step timing.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "physics/world.h"
#include "sandbox/session.h"

// Frames of one measured run, and the settled stretch the medians are taken over.
constexpr int RunFrames = 1000;
constexpr int SettledFirst = 100;
// Scene 5 builds its blast primed at phase -75: implosion for 225 frames, the
// turn, then 150 frames of explosion.
constexpr int BlastFrames = 376;

// The program's window size, for the frame cost.
constexpr int FrameWidth = 1024;
constexpr int FrameHeight = 768;

inline double nowMs() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// Median, mean and largest value of a series of times.
struct TimeSummary {
    double median = 0.0;
    double mean = 0.0;
    double worst = 0.0;
};
TimeSummary summarize(const std::vector<double>& ms, size_t first, size_t last);

// Builds built-in scene (from 1) afresh in s, with no blast left over from
// an earlier run.
void buildScene(int scene, Session& s);

// One tick's physics as the program runs it: the step, then the blast field.
void stepFrame(Session& s);

// What the solver did in the steps of a run.
struct SolverRun {
    uint64_t updatesRun = 0;     // row updates
    uint64_t updatesFull = 0;    // row updates of the full count of sweeps
    uint32_t twoThreadSteps = 0;  // steps solved on two threads
    uint32_t lateSteps = 0;       // ... whose worker took no job
};

// The time of World::step alone in each of frames 0 .. frames - 1 of a fresh
// build (the blast field runs between steps, untimed), with the solver on at
// most threads threads; with solverRun, also what the solver did in frames
// SettledFirst and later.
std::vector<double> timeSteps(int scene, int frames, Session& s, uint32_t threads = 2,
                              SolverRun* solverRun = nullptr);

// The solver quality of a scene (its sweep count: sweepCount in physics/solver.h).
uint32_t sceneQuality(int scene);
