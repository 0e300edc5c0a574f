// The sweep kernel timed alone, for the benchmarks that compare rows.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "physics/solver.h"

// ns per row per sweep of the sweep kernel alone, on the rows of the step
// the solver has just scheduled (warm starts restored before every call and
// after the last).
inline double kernelNs(benchmark::State& state, PgsSolver& solver, uint32_t sweeps) {
    using Clock = std::chrono::steady_clock;
    const uint32_t rowCount = solver.stats.rowCount;
    const std::vector<float> warmStart(solver.scratch.solution, solver.scratch.solution + rowCount);
    double totalMs = 0.0;
    int64_t calls = 0;
    for (auto _ : state) {
        std::memcpy(solver.scratch.solution, warmStart.data(), rowCount * sizeof(float));
        const Clock::time_point t0 = Clock::now();
        solver.runKernel();
        totalMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(solver.scratch.solution);
        ++calls;
    }
    std::memcpy(solver.scratch.solution, warmStart.data(), rowCount * sizeof(float));
    return totalMs * 1e6 / (static_cast<double>(calls) * rowCount * sweeps);
}
