// The solver's jobs: islands of rows gathered into jobs, each with its own
// schedule of levels, and the jobs run on one thread or two.
#include <algorithm>
#include <chrono>

#include "physics/body_store.h"
#include "physics/solver.h"

namespace {

constexpr uint32_t Unset = UINT32_MAX;

uint32_t findRoot(uint32_t* parent, uint32_t b) {
    while (parent[b] != b) {
        parent[b] = parent[parent[b]];  // path halving
        b = parent[b];
    }
    return b;
}

}  // namespace

// Islands: the bodies joined through rows, the world body left out (its
// entry never changes, so it carries nothing from one row to another).
// On one thread they make one job: a job of many islands has the most
// independent rows at each time of its schedule. For two threads they are
// taken in the order of their first rows and gathered into a job until it
// has max(MinJobRows, rows / JobsPerStep) rows.
//
// Levels, per job as for the whole step before: a row's level is as late as
// the rows after it in the sweep allow: counted back from the job's last
// level by its height, the longest chain of rows from it to the end of the
// sweep in which each row shares a body with the next. Along each body's rows
// the level rises by at least one, so the rows of one level share no body.
// The period is one more than the largest number of levels between a body's
// first and last row, so that a body's first row of a sweep comes after its
// last row of the sweep before. Late levels keep a body's rows close together
// and the period short.
//
// A job's rows take one stretch of places, block by block (see
// SweepSchedule); its bodies are numbered 1, 2, ... in its stretch of
// velocityDelta (0 stands for the world body as body A and is never used),
// followed by a spare entry per row for the world body as body B.
void PgsSolver::formJobs() {
    const uint32_t bodyCount = bodies->count;
    const BodyPair* pairs = constraintBuilder->bodyPairs;

    std::fill(bodyHeight, bodyHeight + bodyCount, 0u);
    for (uint32_t i = rowCount; i-- > 0;) {
        const uint32_t a = pairs[i].a, b = pairs[i].b;
        const uint32_t h = 1 + std::max(a != 0 ? bodyHeight[a] : 0u, b != 0 ? bodyHeight[b] : 0u);
        if (a != 0) bodyHeight[a] = h;
        if (b != 0) bodyHeight[b] = h;
        rowLevel[i] = h;
    }
    // Islands matter only where a worker could take some: otherwise every
    // row counts as one island's (root 0). The first solve that could give
    // the worker some starts it.
    std::fill(islandRows, islandRows + bodyCount, 0u);
    uint32_t largest = 0;
    if (mayUseTwoThreads()) {
        worker.start();
        for (uint32_t b = 0; b < bodyCount; ++b) bodyIsland[b] = b;
        for (uint32_t i = 0; i < rowCount; ++i) {
            if (pairs[i].a == 0 || pairs[i].b == 0) continue;
            const uint32_t ra = findRoot(bodyIsland, pairs[i].a), rb = findRoot(bodyIsland, pairs[i].b);
            if (ra != rb) bodyIsland[std::max(ra, rb)] = std::min(ra, rb);
        }
        for (uint32_t i = 0; i < rowCount; ++i) {
            const uint32_t root = findRoot(bodyIsland, pairs[i].a != 0 ? pairs[i].a : pairs[i].b);
            rowJob[i] = root;
            largest = std::max(largest, ++islandRows[root]);
        }
    } else {
        std::fill(rowJob, rowJob + rowCount, 0u);
        islandRows[0] = largest = rowCount;
    }
    planThreads(largest);

    // Jobs; from here on bodyIsland holds an island root's job.
    std::fill(bodyIsland, bodyIsland + bodyCount, Unset);
    std::fill(bodySlot, bodySlot + bodyCount, Unset);
    jobCount = 0;
    const uint32_t jobRows = ranOnTwoThreads ? std::max(MinJobRows, rowCount / JobsPerStep) : Unset;
    for (uint32_t i = 0; i < rowCount; ++i) {
        const uint32_t root = rowJob[i];
        if (bodyIsland[root] == Unset) {
            if (jobCount == 0 || jobs[jobCount - 1].schedule.rowCount >= jobRows) {
                jobs[jobCount++] = SolveJob{SweepSchedule{rows, nullptr, nullptr, 0, 0, 1, false, false}, 0, 0, 1, 0};
            }
            bodyIsland[root] = jobCount - 1;
            jobs[jobCount - 1].schedule.rowCount += islandRows[root];
        }
        const uint32_t j = bodyIsland[root];
        rowJob[i] = j;
        SolveJob& job = jobs[j];
        job.schedule.levelCount = std::max(job.schedule.levelCount, rowLevel[i]);
        for (const uint32_t body : {pairs[i].a, pairs[i].b}) {
            if (body != 0 && bodySlot[body] == Unset) bodySlot[body] = job.slotCount++;
        }
    }
    std::fill(bodyFirstLevel, bodyFirstLevel + bodyCount, Unset);
    for (uint32_t i = 0; i < rowCount; ++i) {
        SweepSchedule& schedule = jobs[rowJob[i]].schedule;
        const uint32_t level = schedule.levelCount - rowLevel[i];
        rowLevel[i] = level;
        for (const uint32_t body : {pairs[i].a, pairs[i].b}) {
            if (body == 0) continue;
            if (bodyFirstLevel[body] == Unset) bodyFirstLevel[body] = level;
            schedule.period = std::max(schedule.period, level - bodyFirstLevel[body] + 1);
        }
    }
    uint32_t place = 0, blocks = 0, slots = 0;
    for (uint32_t j = 0; j < jobCount; ++j) {
        SolveJob& job = jobs[j];
        job.rowStart = place;
        job.schedule.blockStart = blockStart + blocks;
        job.schedule.levelOrder = levelOrder + place;
        job.slotStart = slots;
        job.slotCount += job.schedule.rowCount;  // the spares
        place += job.schedule.rowCount;
        blocks += 2 * job.schedule.period;
        slots += job.slotCount;
    }

    // The rows by job and level (a counting sort: a job's levels are fewer
    // than its rows, so its keys fit in its stretch), then by job and block,
    // level by level; each row's place.
    std::fill(levelStart, levelStart + rowCount + 1, 0u);
    for (uint32_t i = 0; i < rowCount; ++i) ++levelStart[jobs[rowJob[i]].rowStart + rowLevel[i] + 1];
    for (uint32_t k = 0; k < rowCount; ++k) levelStart[k + 1] += levelStart[k];
    for (uint32_t i = 0; i < rowCount; ++i) levelOrder[levelStart[jobs[rowJob[i]].rowStart + rowLevel[i]]++] = i;
    auto blockOf = [&](uint32_t i) {
        const SweepSchedule& schedule = jobs[rowJob[i]].schedule;
        return static_cast<uint32_t>(schedule.blockStart - blockStart) + 2 * (rowLevel[i] % schedule.period) +
               (pairs[i].a != 0);
    };
    std::fill(blockStart, blockStart + blocks + 1, 0u);
    for (uint32_t i = 0; i < rowCount; ++i) ++blockStart[blockOf(i) + 1];
    for (uint32_t k = 0; k < blocks; ++k) blockStart[k + 1] += blockStart[k];
    for (uint32_t k = 0; k < rowCount; ++k) {
        const uint32_t i = levelOrder[k];
        const uint32_t p = blockStart[blockOf(i)]++;
        rowPlace[i] = p;
        levelOrder[k] = p;
    }
    for (uint32_t k = blocks; k > 0; --k) blockStart[k] = blockStart[k - 1];
    blockStart[0] = 0;

    for (uint32_t j = 0; j < jobCount; ++j) jobOrder[j] = j;
    std::sort(jobOrder, jobOrder + jobCount, [&](uint32_t x, uint32_t y) {
        return jobs[x].schedule.rowCount != jobs[y].schedule.rowCount
                   ? jobs[x].schedule.rowCount > jobs[y].schedule.rowCount
                   : x < y;
    });
}

// Two threads may pay when the work beside the largest island (which one
// thread must do alone) is worth a wake-up of the worker.
void PgsSolver::planThreads(uint32_t largestIsland) {
    measured = mayUseTwoThreads() &&
               static_cast<uint64_t>(rowCount - largestIsland) * sweeps >= MinParallelUpdates;
    ranOnTwoThreads = measured && chooseTwoThreads();
}

// Whether they do is measured: the cost of a row update on two threads
// includes the worker's wake-up, its share of the jobs and the wait for its
// last one, and so everything a busy second core does to it (a worker
// pre-empted in the middle of a job holds the caller up for a time slice of
// the system's scheduler). The cheaper way runs; the other is tried now and
// then, which finds out when the other core comes free again. A try that
// does not win waits twice as long for the next: on a machine whose second
// core stays busy, each try of two threads can cost milliseconds.
bool PgsSolver::chooseTwoThreads() {
    const bool cheaper = updateCost[0] == 0.0 ? false : updateCost[1] == 0.0 ? true : updateCost[1] < updateCost[0];
    exploring = ++sinceExplored >= exploreGap;
    if (exploring) sinceExplored = 0;
    return exploring ? !cheaper : cheaper;
}

uint32_t PgsSolver::runJobs() {
    uint32_t ran = 0;
    for (uint32_t k; (k = nextJob.fetch_add(1, std::memory_order_relaxed)) < jobCount; ++ran) {
        SolveJob& job = jobs[jobOrder[k]];
        job.sweepsRun = kernel(job.schedule, job.slotCount, solution, velocityDelta + job.slotStart);
    }
    return ran;
}

// As planned with the schedule: the caller alone, or the caller and the
// worker claiming jobs, largest first, until none is left;
// the caller then waits for the worker's last job. A worker that comes late
// (asleep longer than the solve, or the other core busy) finds nothing left:
// the caller has carried on alone.
void PgsSolver::runKernel() {
    using Clock = std::chrono::steady_clock;
    nextJob.store(0, std::memory_order_relaxed);
    const bool two = ranOnTwoThreads;
    workerLate = false;
    const Clock::time_point start = measured ? Clock::now() : Clock::time_point{};
    if (two) {
        workerJobs = 0;
        worker.post([](void* solver) {
            PgsSolver& s = *static_cast<PgsSolver*>(solver);
            s.workerJobs = s.runJobs();
        }, this);
        runJobs();
        worker.wait();
        workerLate = workerJobs == 0;
    } else {
        runJobs();
    }
    sweepsRun = 0;
    updatesRun = 0;
    for (uint32_t j = 0; j < jobCount; ++j) {
        sweepsRun = std::max(sweepsRun, jobs[j].sweepsRun);
        updatesRun += static_cast<uint64_t>(jobs[j].schedule.rowCount) * jobs[j].sweepsRun;
    }
    if (measured && updatesRun > 0) {
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(updatesRun);
        double& average = updateCost[two];
        average = average == 0.0 ? ns : average + (ns - average) / 8.0;  // the last 8 or so
        if (exploring) {
            const bool won = updateCost[two] < updateCost[!two];
            exploreGap = won ? MinExploreGap : std::min(2 * exploreGap, MaxExploreGap);
        }
    }
}
