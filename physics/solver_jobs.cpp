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
    Scratch& s = scratch;
    const uint32_t bodyCount = bodies->count;
    const BodyPair* pairs = constraintBuilder->bodyPairs;
    const uint32_t rowCount = stats.rowCount;
    uint32_t& jobCount = stats.jobCount;

    std::fill(s.bodyHeight, s.bodyHeight + bodyCount, 0u);
    for (uint32_t i = rowCount; i-- > 0;) {
        const uint32_t a = pairs[i].a, b = pairs[i].b;
        const uint32_t h = 1 + std::max(a != 0 ? s.bodyHeight[a] : 0u, b != 0 ? s.bodyHeight[b] : 0u);
        if (a != 0) s.bodyHeight[a] = h;
        if (b != 0) s.bodyHeight[b] = h;
        s.rowLevel[i] = h;
    }
    // Islands matter only where a worker could take some: otherwise every
    // row counts as one island's (root 0). The first solve that could give
    // the worker some starts it.
    std::fill(s.islandRows, s.islandRows + bodyCount, 0u);
    uint32_t largest = 0;
    if (mayUseTwoThreads()) {
        twoThreads.worker.start();
        for (uint32_t b = 0; b < bodyCount; ++b) s.bodyIsland[b] = b;
        for (uint32_t i = 0; i < rowCount; ++i) {
            if (pairs[i].a == 0 || pairs[i].b == 0) continue;
            const uint32_t ra = findRoot(s.bodyIsland, pairs[i].a), rb = findRoot(s.bodyIsland, pairs[i].b);
            if (ra != rb) s.bodyIsland[std::max(ra, rb)] = std::min(ra, rb);
        }
        for (uint32_t i = 0; i < rowCount; ++i) {
            const uint32_t root = findRoot(s.bodyIsland, pairs[i].a != 0 ? pairs[i].a : pairs[i].b);
            s.rowJob[i] = root;
            largest = std::max(largest, ++s.islandRows[root]);
        }
    } else {
        std::fill(s.rowJob, s.rowJob + rowCount, 0u);
        s.islandRows[0] = largest = rowCount;
    }
    planThreads(largest);

    // Jobs; from here on bodyIsland holds an island root's job.
    std::fill(s.bodyIsland, s.bodyIsland + bodyCount, Unset);
    std::fill(s.bodySlot, s.bodySlot + bodyCount, Unset);
    jobCount = 0;
    const uint32_t jobRows = stats.ranOnTwoThreads ? std::max(MinJobRows, rowCount / JobsPerStep) : Unset;
    for (uint32_t i = 0; i < rowCount; ++i) {
        const uint32_t root = s.rowJob[i];
        if (s.bodyIsland[root] == Unset) {
            if (jobCount == 0 || s.jobs[jobCount - 1].schedule.rowCount >= jobRows) {
                s.jobs[jobCount++] =
                    SolveJob{SweepSchedule{s.rows, nullptr, nullptr, 0, 0, 1, false, false}, 0, 0, 1, 0};
            }
            s.bodyIsland[root] = jobCount - 1;
            s.jobs[jobCount - 1].schedule.rowCount += s.islandRows[root];
        }
        const uint32_t j = s.bodyIsland[root];
        s.rowJob[i] = j;
        SolveJob& job = s.jobs[j];
        job.schedule.levelCount = std::max(job.schedule.levelCount, s.rowLevel[i]);
        for (const uint32_t body : {pairs[i].a, pairs[i].b}) {
            if (body != 0 && s.bodySlot[body] == Unset) s.bodySlot[body] = job.slotCount++;
        }
    }
    std::fill(s.bodyFirstLevel, s.bodyFirstLevel + bodyCount, Unset);
    for (uint32_t i = 0; i < rowCount; ++i) {
        SweepSchedule& schedule = s.jobs[s.rowJob[i]].schedule;
        const uint32_t level = schedule.levelCount - s.rowLevel[i];
        s.rowLevel[i] = level;
        for (const uint32_t body : {pairs[i].a, pairs[i].b}) {
            if (body == 0) continue;
            if (s.bodyFirstLevel[body] == Unset) s.bodyFirstLevel[body] = level;
            schedule.period = std::max(schedule.period, level - s.bodyFirstLevel[body] + 1);
        }
    }
    uint32_t place = 0, blocks = 0, slots = 0;
    for (uint32_t j = 0; j < jobCount; ++j) {
        SolveJob& job = s.jobs[j];
        job.rowStart = place;
        job.schedule.blockStart = s.blockStart + blocks;
        job.schedule.levelOrder = s.levelOrder + place;
        job.slotStart = slots;
        job.slotCount += job.schedule.rowCount;  // the spares
        place += job.schedule.rowCount;
        blocks += 2 * job.schedule.period;
        slots += job.slotCount;
    }

    // The rows by job and level (a counting sort: a job's levels are fewer
    // than its rows, so its keys fit in its stretch), then by job and block,
    // level by level; each row's place.
    std::fill(s.levelStart, s.levelStart + rowCount + 1, 0u);
    for (uint32_t i = 0; i < rowCount; ++i) ++s.levelStart[s.jobs[s.rowJob[i]].rowStart + s.rowLevel[i] + 1];
    for (uint32_t k = 0; k < rowCount; ++k) s.levelStart[k + 1] += s.levelStart[k];
    for (uint32_t i = 0; i < rowCount; ++i)
        s.levelOrder[s.levelStart[s.jobs[s.rowJob[i]].rowStart + s.rowLevel[i]]++] = i;
    auto blockOf = [&](uint32_t i) {
        const SweepSchedule& schedule = s.jobs[s.rowJob[i]].schedule;
        return static_cast<uint32_t>(schedule.blockStart - s.blockStart) + 2 * (s.rowLevel[i] % schedule.period) +
               (pairs[i].a != 0);
    };
    std::fill(s.blockStart, s.blockStart + blocks + 1, 0u);
    for (uint32_t i = 0; i < rowCount; ++i) ++s.blockStart[blockOf(i) + 1];
    for (uint32_t k = 0; k < blocks; ++k) s.blockStart[k + 1] += s.blockStart[k];
    for (uint32_t k = 0; k < rowCount; ++k) {
        const uint32_t i = s.levelOrder[k];
        const uint32_t p = s.blockStart[blockOf(i)]++;
        s.rowPlace[i] = p;
        s.levelOrder[k] = p;
    }
    for (uint32_t k = blocks; k > 0; --k) s.blockStart[k] = s.blockStart[k - 1];
    s.blockStart[0] = 0;

    for (uint32_t j = 0; j < jobCount; ++j) s.jobOrder[j] = j;
    std::sort(s.jobOrder, s.jobOrder + jobCount, [&](uint32_t x, uint32_t y) {
        return s.jobs[x].schedule.rowCount != s.jobs[y].schedule.rowCount
                   ? s.jobs[x].schedule.rowCount > s.jobs[y].schedule.rowCount
                   : x < y;
    });
}

// Two threads may pay when the work beside the largest island (which one
// thread must do alone) is worth a wake-up of the worker.
void PgsSolver::planThreads(uint32_t largestIsland) {
    twoThreads.measured = mayUseTwoThreads() &&
                          static_cast<uint64_t>(stats.rowCount - largestIsland) * settings.sweeps >=
                              MinParallelUpdates;
    stats.ranOnTwoThreads = twoThreads.measured && twoThreads.choose();
}

// Whether they do is measured: the cost of a row update on two threads
// includes the worker's wake-up, its share of the jobs and the wait for its
// last one, and so everything a busy second core does to it (a worker
// pre-empted in the middle of a job holds the caller up for a time slice of
// the system's scheduler). The cheaper way runs; the other is tried now and
// then, which finds out when the other core comes free again. A try that
// does not win waits twice as long for the next: on a machine whose second
// core stays busy, each try of two threads can cost milliseconds.
bool PgsSolver::TwoThreads::choose() {
    const bool cheaper = updateCost[0] == 0.0 ? false : updateCost[1] == 0.0 ? true : updateCost[1] < updateCost[0];
    exploring = ++sinceExplored >= exploreGap;
    if (exploring) sinceExplored = 0;
    return exploring ? !cheaper : cheaper;
}

void PgsSolver::TwoThreads::measure(bool two, double ns) {
    double& average = updateCost[two];
    average = average == 0.0 ? ns : average + (ns - average) / 8.0;  // the last 8 or so
    if (exploring) {
        const bool won = updateCost[two] < updateCost[!two];
        exploreGap = won ? MinExploreGap : std::min(2 * exploreGap, MaxExploreGap);
    }
}

void PgsSolver::TwoThreads::forgetCosts() {
    updateCost[0] = updateCost[1] = 0.0;
    sinceExplored = 0;
    exploreGap = MinExploreGap;
    exploring = false;
}

uint32_t PgsSolver::runJobs() {
    const Scratch& s = scratch;
    uint32_t ran = 0;
    for (uint32_t k; (k = twoThreads.nextJob.fetch_add(1, std::memory_order_relaxed)) < stats.jobCount; ++ran) {
        SolveJob& job = s.jobs[s.jobOrder[k]];
        job.sweepsRun = settings.kernel(job.schedule, job.slotCount, s.solution, s.velocityDelta + job.slotStart);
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
    twoThreads.nextJob.store(0, std::memory_order_relaxed);
    const bool two = stats.ranOnTwoThreads;
    stats.workerLate = false;
    const Clock::time_point start = twoThreads.measured ? Clock::now() : Clock::time_point{};
    if (two) {
        twoThreads.workerJobs = 0;
        twoThreads.worker.post([](void* solver) {
            PgsSolver& s = *static_cast<PgsSolver*>(solver);
            s.twoThreads.workerJobs = s.runJobs();
        }, this);
        runJobs();
        twoThreads.worker.wait();
        stats.workerLate = twoThreads.workerJobs == 0;
    } else {
        runJobs();
    }
    stats.sweepsRun = 0;
    stats.updatesRun = 0;
    for (uint32_t j = 0; j < stats.jobCount; ++j) {
        const SolveJob& job = scratch.jobs[j];
        stats.sweepsRun = std::max(stats.sweepsRun, job.sweepsRun);
        stats.updatesRun += static_cast<uint64_t>(job.schedule.rowCount) * job.sweepsRun;
    }
    if (twoThreads.measured && stats.updatesRun > 0) {
        const double ns =
            std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(stats.updatesRun);
        twoThreads.measure(two, ns);
    }
}
