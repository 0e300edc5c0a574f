// Contact solver: every contact becomes three constraint rows (one along the
// normal, two friction rows along a tangent basis), which a projected
// Gauss-Seidel solver treats as a box-bounded LCP on the row multipliers.
//
// A multiplier is a force, not an impulse: the solver changes velocities by
// dt * M^-1 J^T lambda. Each row's J.v is the relative velocity of body B
// with respect to body A along the row direction at the contact point.
//
// Nothing here allocates during a step: every array is sized at setup. The
// one exception is the solver's worker thread, created once, by the first
// solve that could use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "math/vecmath.h"
#include "physics/solver_worker.h"

struct BodyStore;
struct ContactGenerator;
struct JointStore;

// The row's Jacobian blocks of body A and body B; only x, y, z count.
struct alignas(16) JacobianRow {
    Vec4 linA;
    Vec4 angA;
    Vec4 linB;
    Vec4 angB;
};

struct BodyPair {
    uint32_t a;
    uint32_t b;
};

struct RowBounds {
    float lo;
    float hi;
};

// Where a row acts and along what; kept only to recognise the same row in the
// next step.
struct alignas(16) RowAnchor {
    Vec4 point;
    Vec4 direction;
};

// Two unit tangents t1, t2 (fourth lanes 1) that make a right-handed basis
// (n, t1, t2) with the contact normal n. t1 comes from the coordinate axis of
// the smallest component of n, by Gram-Schmidt against n.
void tangentBasis(const Vec4& normal, Vec4& t1, Vec4& t2);

// A contact row along d at lever arms rA and rB: linA = -d,
// angA = -(rA x d), linB = d, angB = rB x d, so that J.v is the velocity of
// B's contact point relative to A's along d; worldA and worldB zero the
// blocks of a side that is the world body.
JacobianRow jacobianRow(const Vec4& d, const Vec4& rA, const Vec4& rB, bool worldA, bool worldB);
// A row of the relative spin about d, J.v = (wB - wA).d (rolling resistance,
// a joint's angular rows), with the world body's blocks zero as above.
JacobianRow spinRow(const Vec4& d, bool worldA, bool worldB);

// Whether body b has zero inverse mass and inertia: a contact between two
// such bodies can be resolved by no force and makes no rows.
bool isImmovable(const BodyStore& bodies, uint32_t b);

// Where the rows of each body pair start and how they continue, for one
// step's rows: an open-addressing table from pair to the pair's first row, and
// per row the next row of the same pair (NoRow at the end), both in row order.
// Entries whose stamp differs from the index's are empty, so nothing is
// cleared between steps.
struct PairIndex {
    struct Entry {
        BodyPair pair;
        uint32_t first;
        uint32_t last;
        uint32_t stamp;
    };
    Entry* entries = nullptr;
    uint32_t* next = nullptr;  // per row
    uint32_t tableMask = 0;    // entries allocated - 1, a power of two minus one
    uint32_t mask = 0;         // entries in use - 1: the step's rows keep the table small and in cache
    uint32_t stamp = 0;

    static constexpr uint32_t NoRow = UINT32_MAX;

    PairIndex() = default;
    PairIndex(const PairIndex&) = delete;
    PairIndex& operator=(const PairIndex&) = delete;
    ~PairIndex() { release(); }

    void setup(uint32_t maxRows);
    void release();
    // Trades contents with other (the builder's double buffer).
    void exchange(PairIndex& other);
    // Forgets every row; the next row added is row 0, and at most maxRows follow.
    void clear(uint32_t maxRows);
    // Appends row (rows are added in increasing order) to its pair's chain.
    void add(const BodyPair& pair, uint32_t row);
    // The first row of pair, or NoRow.
    uint32_t first(const BodyPair& pair) const;
};

// A bounce of the standard model: a contact whose approach speed u it turns
// into e u. The velocity is the solver's; the position, which a step of
// fixed length puts at the wrong distance (it bounces from where the step
// began, not from the moment of impact), is moved after the step by
// distance along normal, shared by the bodies' inverse masses (see
// ConstraintBuilder::buildStandard).
struct alignas(16) Bounce {
    Vec4 normal;
    float distance;
    uint32_t bodyA;
    uint32_t bodyB;
};

struct ConstraintBuilder {
    BodyStore* bodies = nullptr;
    ContactGenerator* contactGenerator = nullptr;
    RowAnchor* anchors = nullptr;
    float* prevMultipliers = nullptr;
    BodyPair* prevBodyPairs = nullptr;
    RowAnchor* prevAnchors = nullptr;
    uint32_t prevRowCount = 0;
    JacobianRow* jacobians = nullptr;
    BodyPair* bodyPairs = nullptr;
    float* multipliers = nullptr;  // warm start when built, the solution after the solver ran
    float* biases = nullptr;
    RowBounds* bounds = nullptr;
    // Per row: the solver widens its bounds by coupling times the multiplier
    // of row normalRow (standard model: friction and rolling rows of a
    // contact against its normal row). Setup makes them 0 and the row
    // itself, which the classic model, whose kernels read neither, keeps.
    float* coupling = nullptr;
    uint32_t* normalRow = nullptr;
    uint32_t* prevNormalRow = nullptr;
    Bounce* bounces = nullptr;  // standard model: one per contact at most
    uint32_t bounceCount = 0;
    JointStore* joints = nullptr;  // standard model: their rows come first
    uint32_t prevJointRows = 0;
    uint32_t rowCapacity = 0;
    uint32_t contactCapacity = 0;
    uint32_t rowCount = 0;
    // The rows of the current step by body pair, and of the previous step,
    // exchanged with the other double buffers.
    PairIndex pairIndex;
    PairIndex prevPairIndex;

    static constexpr uint32_t NoRow = PairIndex::NoRow;
    // The most rows a contact makes: normal and two friction rows, and in
    // the standard model a rolling-resistance row.
    static constexpr uint32_t ClassicRowsPerContact = 3;
    static constexpr uint32_t StandardRowsPerContact = 4;
    // Friction rows are clamped to this force whatever the normal force is.
    static constexpr float FrictionBound = 10.0f;
    // Penetration is driven out at this many depths per second.
    static constexpr double DepthRate = 10.0;
    // Standard model: penetration is driven out at PushOutRate depths per
    // second, at most MaxPushOut. No slop: a depth left uncorrected at some
    // corners of a box and not at others tilts it, and a stack of ten boxes
    // at 128 sweeps leaned 1.3 cm in 10 s with a slop of 0.5 mm, 0.1 cm
    // without.
    static constexpr float PushOutRate = 10.0f;  // 1/s
    static constexpr float MaxPushOut = 1.0f;    // m/s
    // Standard model: below this tangential speed (m/s) of the contact
    // points a contact's friction rows take the fixed basis (tangentBasis);
    // above it the first row points along the sliding.
    static constexpr float SlidingSpeed = 0.01f;
    // Standard model: a contact makes a rolling-resistance row where the
    // relative spin moves the surface faster than this (m/s).
    static constexpr float MinRollingSpeed = 1e-5f;
    // Standard model: speculative contacts at most this far apart always
    // make rows (resting contacts; see buildStandard).
    static constexpr float RestingGap = 0.0005f;  // m

    ConstraintBuilder() = default;
    ConstraintBuilder(const ConstraintBuilder&) = delete;
    ConstraintBuilder& operator=(const ConstraintBuilder&) = delete;
    ~ConstraintBuilder() { release(); }

    // maxRows is at least three times the contact capacity of the generator.
    void setup(BodyStore* bodies, ContactGenerator* contactGenerator, int32_t maxRows);
    void release();

    // Three consecutive rows (normal, first and second tangent) per contact,
    // in list order, each started from the matching row of the previous
    // build. A contact between two immovable bodies makes no rows. In the
    // standard model, buildStandard.
    void build();
    void buildClassic();
    // The standard model's rows: per contact the normal row (a bounce, a
    // speculative gap or the push-out as its target), two friction rows
    // bounded by +-mu times the normal row's multiplier, the first along the
    // sliding, and, where a sphere rolls, a rolling-resistance row along the
    // relative spin, bounded by +-rolling radius times it. Friction and
    // rolling start from the previous step's force and torque projected on
    // their new directions.
    void buildStandard(float dt);
    // The joints' rows, first in every step's rows (physics/joints.h); a
    // soft distance joint beyond its limits adds its spring's force to its
    // bodies instead.
    void buildJoints(float dt);
    // Moves the bodies of each bounce (after the step's integration).
    void correctBounces() const;

    // The previous step's multiplier of the first previous row with the same
    // body pair, a point within 0.01 and a direction not perpendicular to
    // direction; 0 when there is none.
    float findWarmStart(const BodyPair& pair, const Vec4& point, const Vec4& direction) const;

    // That previous row, or NoRow: walks the previous rows of the pair only,
    // in row order, through the previous step's pair index.
    uint32_t findWarmStartRow(const BodyPair& pair, const Vec4& point, const Vec4& direction) const;
    // The same row found by a scan over every previous row: the definition,
    // which the index must reproduce.
    uint32_t scanWarmStartRow(const BodyPair& pair, const Vec4& point, const Vec4& direction) const;
};

// Per-body pair of linear and angular terms.
struct alignas(16) BodyTerms {
    Vec4 linear;
    Vec4 angular;
};

// The sweeps' running value of M^-1 J^T lambda for one body, the linear and
// the angular part interleaved by coordinate: xy holds linear.x, angular.x,
// linear.y, angular.y and z holds linear.z, angular.z.
struct alignas(32) VelocityDelta {
    float xy[4];
    float z[2];
};

// One constraint row as the sweeps read it, in one contiguous record. The
// Jacobian and M^-1 J^T are stored by coordinate in the layout of the two
// bodies' VelocityDelta: jacobian[0] holds linA.x, angA.x, linA.y, angA.y,
// jacobian[1] the same of linB and angB, jacobian[2] linA.z, angA.z, linB.z,
// angB.z. slotA and slotB are the velocityDelta entries of the two bodies.
// rhs and diagonal are float values, held in double because the sweep
// computes with them in double.
struct alignas(16) SolverRow {
    float jacobian[3][4];
    float invMassJt[3][4];
    double rhs;
    double diagonal;
    float lo;
    float hi;
    uint32_t slotA;
    uint32_t slotB;
    uint32_t level;  // in the schedule
    uint32_t row;    // index of the row in the builder's arrays
    // Standard model: the bounds widen by coupling times the multiplier at
    // normalPlace (the row's contact's normal row; see updateRow).
    float coupling;
    uint32_t normalPlace;
};

// The order in which the sweeps visit the rows of a job (see pgsKernel).
//
// inOrder: the rows in the builder's order, one after the other, sweep after
// sweep, with the bodies' own entries of velocityDelta.
//
// Otherwise every row has a level, and rows of one level share no body.
// Sweep s visits the rows of level l at time s * period + l; a time's rows
// are then those whose level is the time modulo period (one level per sweep
// under way), and they are stored together as a block, sorted by level: for
// phase f = time % period, first the rows against the world body (body A is
// 0) in blockStart[2f] .. blockStart[2f + 1] - 1, then the others up to
// blockStart[2f + 2] - 1. Places (in blockStart and levelOrder) index the
// whole step's rows and multipliers; slots index the job's own stretch of
// velocityDelta.
//
// stopAtFixedPoint: the sweeps end once a whole sweep changed no bit of the
// state, which gives the bits of the full count (see pgsKernel); set only
// when every coefficient of M^-1 J^T is finite.
struct SweepSchedule {
    const SolverRow* rows;
    const uint32_t* blockStart;
    const uint32_t* levelOrder;  // the job's rows' places, level by level
    uint32_t rowCount;
    uint32_t levelCount;
    uint32_t period;
    bool inOrder;
    bool stopAtFixedPoint;
};

// The rows of whole islands (sets of bodies joined through rows), swept on
// their own. No body has rows in two jobs, so jobs never read each other's
// work: they may run in any order, on either thread, and each may stop at its
// own exact fixed point, all with the bits of one solve of every row.
struct SolveJob {
    SweepSchedule schedule;
    uint32_t rowStart;   // the job's first place in rows
    uint32_t slotStart;  // its stretch of velocityDelta
    uint32_t slotCount;
    uint32_t sweepsRun;  // by the last run
};

// A sweep routine: runs a fixed number of projected Gauss-Seidel sweeps over
// the scheduled rows, or fewer where they reach an exact fixed point; returns
// the sweeps run. multipliers (one per row, in schedule order) go in as the
// warm start and come out solved; the routine initialises the first
// slotCount entries of velocityDelta and works in them.
using PgsKernel = uint32_t (*)(const SweepSchedule& schedule, uint32_t slotCount, float* multipliers,
                               VelocityDelta* velocityDelta);

// Instantiated for 8, 16, 32, 64, 128, 256, 512, 768 and 1024 sweeps, with
// fixed bounds (the classic model) and with bounds coupled to the normal
// rows (Coupled: the standard model; see SolverRow).
template <uint32_t Sweeps, bool Coupled = false>
uint32_t pgsKernel(const SweepSchedule& schedule, uint32_t slotCount, float* multipliers,
                   VelocityDelta* velocityDelta);

// The sweeps a solve runs for a quality: 8 below 16, then the largest of 16,
// 32, ..., 512, 768, 1024 that quality reaches.
inline uint32_t sweepCount(uint32_t quality) {
    return quality < 16 ? 8 : quality < 32 ? 16 : quality < 64 ? 32 : quality < 128 ? 64 : quality < 256 ? 128
         : quality < 512 ? 256 : quality < 768 ? 512 : quality < 1024 ? 768 : 1024;
}

struct PgsSolver {
    // For two threads islands are gathered into jobs of at least MinJobRows
    // rows, or a JobsPerStep-th of the step's: fewer rows give a sweep too
    // little independent work to keep the processor busy, and a few jobs
    // are enough to share between two threads.
    static constexpr uint32_t MinJobRows = 64;
    static constexpr uint32_t JobsPerStep = 4;
    // A solve may go on two threads only when the rows beside its largest
    // island promise at least this many row updates (the worker's wake-up,
    // when it sleeps, costs about as much).
    static constexpr uint32_t MinParallelUpdates = 8192;
    // Such solves run the way whose measured cost of a row update is lower;
    // now and then one runs the other way, to keep its cost current: after
    // MinExploreGap solves, and twice as many after each try that did not
    // win, up to MaxExploreGap.
    static constexpr uint32_t MinExploreGap = 32;
    static constexpr uint32_t MaxExploreGap = 1024;

    // The sweep routine and count follow from the quality at setup; callers
    // may change the rest between solves.
    struct Settings {
        PgsKernel kernel = nullptr;
        uint32_t sweeps = 0;  // the full count
        // Stop the sweeps at an exact fixed point (the same bits as the full
        // count; off only to check that, and to time the full count).
        bool stopAtFixedPoint = true;
        // 2: solves that pay for it run their jobs on two threads (on a
        // machine with two cores or more); 1: never.
        uint32_t threads = 2;
    };

    // Arrays sized at setup for the scene's capacities, so that a step
    // allocates nothing.
    struct Scratch {
        BodyTerms* bodyTerms = nullptr;          // per body
        VelocityDelta* velocityDelta = nullptr;  // per job: the world body, its bodies, a spare per row
        SolverRow* rows = nullptr;               // per row, in schedule order
        float* solution = nullptr;               // per row, in schedule order
        uint32_t* rowLevel = nullptr;            // per row
        uint32_t* levelOrder = nullptr;          // per row: the rows by level (then their places in rows)
        uint32_t* rowPlace = nullptr;            // per row: its place in rows
        uint32_t* levelStart = nullptr;          // per level, and one more
        uint32_t* blockStart = nullptr;          // two per phase, and one more
        uint32_t* bodyHeight = nullptr;          // per body
        uint32_t* bodyFirstLevel = nullptr;      // per body
        uint32_t* bodyIsland = nullptr;          // per body: union-find parent, then the island's job
        uint32_t* bodySlot = nullptr;            // per body: its entry in its job's stretch of velocityDelta
        uint32_t* islandRows = nullptr;          // per body that is an island's root
        uint32_t* rowJob = nullptr;              // per row
        SolveJob* jobs = nullptr;                // at most one per row
        uint32_t* jobOrder = nullptr;            // the jobs, largest first
        uint32_t maxBodies = 0;                  // the world body included
        uint32_t maxRows = 0;

        void setup(uint32_t maxBodies, uint32_t maxRows);
        void release();
    };

    // The scheduled step and what its last solve did, as the statistics
    // panel, the benchmarks and the tests read them.
    struct Stats {
        uint32_t rowCount = 0;  // of the scheduled step
        uint32_t jobCount = 0;
        bool inOrder = true;    // the step's rows are scheduled in the builder's order
        // The last solve ran the rows in the builder's order after the
        // reordered sweeps produced a multiplier that is not a number.
        bool fellBack = false;
        uint32_t sweepsRun = 0;        // by the last kernel run: the most of any job
        uint64_t updatesRun = 0;       // row updates of the last kernel run
        bool ranOnTwoThreads = false;  // the scheduled step (planned with its jobs)
        bool workerLate = false;       // ... and its worker took no job
    };

    BodyStore* bodies = nullptr;
    ConstraintBuilder* constraintBuilder = nullptr;
    Settings settings;
    Scratch scratch;
    Stats stats;

    PgsSolver() = default;
    PgsSolver(const PgsSolver&) = delete;
    PgsSolver& operator=(const PgsSolver&) = delete;
    ~PgsSolver() { release(); }

    // Picks the sweep routine and count from quality (see sweepCount).
    // maxBodies counts the dynamic bodies, maxRows the builder's rows.
    void setup(BodyStore* bodies, ConstraintBuilder* constraintBuilder, uint32_t quality, uint32_t maxBodies,
               uint32_t maxRows);
    // Frees the arrays; the worker stays with the solver until it is destroyed.
    void release();
    // The sweep routine and count of another quality, from the next solve
    // (a setting changed while the scene runs); nothing is allocated.
    void setQuality(uint32_t quality);

    // Finds the multipliers of the built rows and sets every body's velocity
    // to v + dt * M^-1 (F + J^T lambda).
    void solve(float dt);

    // The parts of solve, for tests and benchmarks: the unconstrained body
    // terms (v / dt + M^-1 F); the rows with their warm starts in solution,
    // reordered, or in the builder's order when builderOrder is set or a row
    // has the same body on both sides, planned on one thread or two (then
    // gathered into jobs); the kernel, run on each job; and the solution
    // written back to the builder.
    void formBodyTerms(float dt);
    void scheduleRows(float dt, bool builderOrder);
    void runKernel();
    void storeSolution();

    // The second thread, for the tests: whether it runs and how often it was
    // started.
    const SolverWorker& worker() const { return twoThreads.worker; }

private:
    // The second thread and the measured choice of using it.
    struct TwoThreads {
        // Started by the first solve that could use it, and stopped only when
        // the solver is destroyed: a scene built again keeps it.
        SolverWorker worker;
        bool twoCores = std::thread::hardware_concurrency() >= 2;  // one core gets no worker
        std::atomic<uint32_t> nextJob{0};  // in jobOrder, claimed by both threads
        uint32_t workerJobs = 0;           // written by the worker, read after it finished
        bool measured = false;             // the scheduled step could use two threads: its cost is measured
        // ns per row update of the solves that could have run on two
        // threads, on one (0) and on two (1): moving averages, 0 before the
        // first.
        double updateCost[2] = {0.0, 0.0};
        uint32_t sinceExplored = 0;
        uint32_t exploreGap = MinExploreGap;
        bool exploring = false;  // the last measured solve ran the way that costs more

        // Whether a solve that could use two threads does.
        bool choose();
        // Takes the ns per row update of a measured solve, on two threads or
        // one, into the moving average of that way.
        void measure(bool two, double ns);
        void forgetCosts();
    };
    TwoThreads twoThreads;

    // Held to one thread or on one core, a solve neither starts the worker
    // nor searches for islands.
    bool mayUseTwoThreads() const { return settings.threads >= 2 && twoThreads.twoCores; }
    void formJobs();
    void planThreads(uint32_t largestIsland);
    // Runs jobs claimed from nextJob until none is left; returns how many.
    uint32_t runJobs();
};
