#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "physics/body_store.h"
#include "physics/solver.h"

namespace {

// Rows are reordered for the sweeps where the vectorised row updates exist
// (every x86-64 processor); elsewhere they run in the builder's order.
#if defined(__SSE2__)
constexpr bool ReorderedSweeps = true;
#else
constexpr bool ReorderedSweeps = false;
#endif

// The sum of the four block dot3 products, added in float in block order.
float rowDot(const JacobianRow& j, const JacobianRow& m) {
    return ((dot3(j.linA, m.linA) + dot3(j.angA, m.angA)) + dot3(j.linB, m.linB)) + dot3(j.angB, m.angB);
}

// terms A += (blocks 1, 2) * s, then terms B += (blocks 3, 4) * s.
void addScaled(BodyTerms& a, BodyTerms& b, const JacobianRow& blocks, float s) {
    a.linear += blocks.linA * s;
    a.angular += blocks.angA * s;
    b.linear += blocks.linB * s;
    b.angular += blocks.angB * s;
}

// ---- The exact fixed point -------------------------------------------------------
//
// A sweep is a function of the multipliers and the velocity changes alone.
// Call an update quiet when the change it passes on is +0 (bits 0). Then:
//  - the velocity changes keep their bits: with finite coefficients of
//    M^-1 J^T it adds coefficient * (+0) = +-0 to them, and no entry is ever
//    -0 (each starts at +0 and only has products added; a sum is -0 only
//    when both terms are), so every entry stays as it was;
//  - the multiplier m becomes c = clamp(m + q) with c - m = +0: c equals m,
//    or m is -0 and c is +0.
// After a sweep of quiet updates the velocity changes are as before, so the
// next sweep computes the same quotient q for every row (q depends on the
// right-hand side and the velocity changes only), and clamp(c + q) is c to
// the bit: for q != 0 because c and m are equal as numbers; for q = +-0
// because c + q is c except for c = -0 with q = +0, and a quiet update with
// q = +0 never leaves -0 (m + (+0) is never -0, and clamping to a bound of
// -0 would move a multiplier that is not zero: a change that is not +0).
// That sweep changes nothing at all: the state after a quiet sweep is a
// fixed point, and the solve may stop there with the bits of the full
// count. So the check is one OR of each change's bits.
inline uint32_t loudBits(float change) { return bitsOf(change); }

// ---- The row update, by definition ----------------------------------------------

// Coordinate c (0 x, 1 y, 2 z) of block k (0 linA, 1 angA, 2 linB, 3 angB)
// in a row's layout, and of part 0 (linear) or 1 (angular) of a body's
// velocity change.
float& coordinate(float (&m)[3][4], int k, int c) { return c == 2 ? m[2][k] : m[k / 2][2 * c + k % 2]; }
float coordinate(const float (&m)[3][4], int k, int c) { return c == 2 ? m[2][k] : m[k / 2][2 * c + k % 2]; }
float& coordinate(VelocityDelta& d, int part, int c) { return c == 2 ? d.z[part] : d.xy[2 * c + part]; }
float coordinate(const VelocityDelta& d, int part, int c) { return c == 2 ? d.z[part] : d.xy[2 * c + part]; }

// dot3 of block k of m with part 0 or 1 of a body's velocity change.
float blockDot(const float (&m)[3][4], int k, const VelocityDelta& d, int part) {
    return sumOfProducts(coordinate(m, k, 0) * coordinate(d, part, 0), coordinate(m, k, 1) * coordinate(d, part, 1),
                         coordinate(m, k, 2) * coordinate(d, part, 2));
}

// Part 0 or 1 of a body's velocity change += block k of m * s.
void addBlock(VelocityDelta& d, int part, const float (&m)[3][4], int k, float s) {
    for (int c = 0; c < 3; ++c) coordinate(d, part, c) += coordinate(m, k, c) * s;
}

// A += (blocks 1, 2) * s, then B += (blocks 3, 4) * s; A and B may be one body.
void addRow(VelocityDelta& a, VelocityDelta& b, const float (&m)[3][4], float s) {
    addBlock(a, 0, m, 0, s);
    addBlock(a, 1, m, 1, s);
    addBlock(b, 0, m, 2, s);
    addBlock(b, 1, m, 3, s);
}

// One projected Gauss-Seidel update of one row: the multiplier moves to the
// value that satisfies the row alone, given the freshest velocity changes of
// its two bodies, clamped to the row's bounds,
//   lambda += (rhs - J . M^-1 J^T lambda) / (J M^-1 J^T),
// and the change is passed on to the two bodies. Four dot3 products, four
// scaled additions. The residual is formed in double from the float dot3
// values, subtracted in block order; the quotient is rounded to float.
// Returns the update's loud bits: zero when it changed nothing (see
// loudBits).
//
// Coupled rows (the standard model) widen their bounds by coupling times
// the current multiplier of their contact's normal row: lo - k m_n and
// hi + k m_n, which is +-mu m_n for a friction row (bounds 0, 0; k = mu) and
// leaves a normal row (k = 0) as it is.
template <bool Coupled>
uint32_t updateRow(const SolverRow& row, float* multipliers, uint32_t place, VelocityDelta* velocityDelta) {
    float& multiplier = multipliers[place];
    VelocityDelta& dA = velocityDelta[row.slotA];
    VelocityDelta& dB = velocityDelta[row.slotB];
    const double r = (((row.rhs - static_cast<double>(blockDot(row.jacobian, 0, dA, 0))) -
                       static_cast<double>(blockDot(row.jacobian, 1, dA, 1))) -
                      static_cast<double>(blockDot(row.jacobian, 2, dB, 0))) -
                     static_cast<double>(blockDot(row.jacobian, 3, dB, 1));
    const float q = static_cast<float>(r / row.diagonal);
    float c = multiplier + q;
    float lo = row.lo, hi = row.hi;
    if (Coupled) {
        const float bound = row.coupling * multipliers[row.normalPlace];
        lo = lo - bound;
        hi = hi + bound;
    }
    if (c < lo) c = lo;
    if (c > hi) c = hi;
    const float delta = c - multiplier;
    const uint32_t loud = loudBits(delta);
    multiplier = c;
    addRow(dA, dB, row.invMassJt, delta);
    return loud;
}

// ---- The same, vectorised --------------------------------------------------------
#if defined(__SSE2__)
// A row's coordinate vectors and its bodies' velocity changes share one
// layout, so that one product gives the x and y terms of two blocks: lanes 0
// and 1 of the products are the x terms of two blocks, lanes 2 and 3 their y
// terms, and the z vector holds the z terms of all four. Products are float,
// each block's x + y + z is added in double and rounded to float, the
// residual subtracts the four in block order: lane by lane the IEEE
// operations of updateRow.

__m128 loadPair(const float* p) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
void storePair(float* p, __m128 v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v)); }

// Two dot3 values from the products xy (x terms in lanes 0, 1, y terms in
// lanes 2, 3) and z (lanes 0, 1), as doubles.
__m128d dot3Pair(__m128 xy, __m128 z) {
    const __m128d x = _mm_cvtps_pd(xy), y = _mm_cvtps_pd(_mm_movehl_ps(xy, xy));
    const __m128d sum = _mm_add_pd(_mm_add_pd(x, y), _mm_cvtps_pd(z));
    return _mm_cvtps_pd(_mm_cvtpd_ps(sum));
}

// The sweep loop calls the row updates below; they are inlined into it.
#define TUMBLER_INLINE inline __attribute__((always_inline))

// The new multiplier from the residual r; returns the change, in all lanes,
// and ORs its bits (loudBits) into lane 0 of loud; the other lanes stay 0.
template <bool Coupled>
TUMBLER_INLINE __m128 project(const SolverRow& row, __m128d r, float* multipliers, uint32_t place, __m128& loud) {
    float& multiplier = multipliers[place];
    const __m128 q = _mm_cvtsd_ss(_mm_setzero_ps(), _mm_div_sd(r, _mm_load_sd(&row.diagonal)));
    const __m128 m = _mm_load_ss(&multiplier);
    __m128 lo = _mm_load_ss(&row.lo), hi = _mm_load_ss(&row.hi);
    if (Coupled) {
        const __m128 bound = _mm_mul_ss(_mm_load_ss(&row.coupling), _mm_load_ss(&multipliers[row.normalPlace]));
        lo = _mm_sub_ss(lo, bound);
        hi = _mm_add_ss(hi, bound);
    }
    // max(lo, c) is c < lo ? lo : c and min(hi, c) is c > hi ? hi : c, also for NaN.
    const __m128 c = _mm_min_ss(hi, _mm_max_ss(lo, _mm_add_ss(m, q)));
    _mm_store_ss(&multiplier, c);
    const __m128 delta = _mm_sub_ss(c, m);
    loud = _mm_or_ps(loud, delta);
    return _mm_shuffle_ps(delta, delta, 0);
}

// A row between two different bodies A and B.
template <bool Coupled>
TUMBLER_INLINE void updatePairRow(const SolverRow& row, float* multipliers, uint32_t place, VelocityDelta* velocityDelta,
                                  __m128& loud) {
    VelocityDelta& dA = velocityDelta[row.slotA];
    VelocityDelta& dB = velocityDelta[row.slotB];
    const __m128 vA = _mm_load_ps(dA.xy);
    const __m128 vB = _mm_load_ps(dB.xy);
    const __m128 vz = _mm_loadh_pi(loadPair(dA.z), reinterpret_cast<const __m64*>(dB.z));
    const __m128 pA = _mm_mul_ps(_mm_load_ps(row.jacobian[0]), vA);
    const __m128 pB = _mm_mul_ps(_mm_load_ps(row.jacobian[1]), vB);
    const __m128 pz = _mm_mul_ps(_mm_load_ps(row.jacobian[2]), vz);
    const __m128d dotsA = dot3Pair(pA, pz);
    const __m128d dotsB = dot3Pair(pB, _mm_movehl_ps(pz, pz));
    __m128d r = _mm_sub_sd(_mm_load_sd(&row.rhs), dotsA);
    r = _mm_sub_sd(r, _mm_unpackhi_pd(dotsA, dotsA));
    r = _mm_sub_sd(r, dotsB);
    r = _mm_sub_sd(r, _mm_unpackhi_pd(dotsB, dotsB));
    const __m128 delta = project<Coupled>(row, r, multipliers, place, loud);
    const __m128 nz = _mm_add_ps(vz, _mm_mul_ps(_mm_load_ps(row.invMassJt[2]), delta));
    _mm_store_ps(dA.xy, _mm_add_ps(vA, _mm_mul_ps(_mm_load_ps(row.invMassJt[0]), delta)));
    _mm_store_ps(dB.xy, _mm_add_ps(vB, _mm_mul_ps(_mm_load_ps(row.invMassJt[1]), delta)));
    storePair(dA.z, nz);
    _mm_storeh_pi(reinterpret_cast<__m64*>(dB.z), nz);
}

// A row whose body A is the world body: its two A blocks are zero, so their
// dot3 values are +0 and rhs - 0 - 0 is rhs; only body B's two blocks count.
template <bool Coupled>
TUMBLER_INLINE void updateWorldRow(const SolverRow& row, float* multipliers, uint32_t place, VelocityDelta* velocityDelta,
                                   __m128& loud) {
    VelocityDelta& dB = velocityDelta[row.slotB];
    const __m128 vB = _mm_load_ps(dB.xy);
    const __m128 vz = loadPair(dB.z);
    const __m128 pB = _mm_mul_ps(_mm_load_ps(row.jacobian[1]), vB);
    const __m128 pz = _mm_mul_ps(loadPair(row.jacobian[2] + 2), vz);
    const __m128d dotsB = dot3Pair(pB, pz);
    __m128d r = _mm_sub_sd(_mm_load_sd(&row.rhs), dotsB);
    r = _mm_sub_sd(r, _mm_unpackhi_pd(dotsB, dotsB));
    const __m128 delta = project<Coupled>(row, r, multipliers, place, loud);
    _mm_store_ps(dB.xy, _mm_add_ps(vB, _mm_mul_ps(_mm_load_ps(row.invMassJt[1]), delta)));
    storePair(dB.z, _mm_add_ps(vz, _mm_mul_ps(loadPair(row.invMassJt[2] + 2), delta)));
}
#endif

bool isNumber(float x) { return x == x; }

// The standard model's gravity acceleration of body b: none for the bodies
// that never move.
Vec4 gravityOf(const BodyStore& store, uint32_t b) {
    return store.inverseMass[b] != 0.0f ? store.model.gravity : Vec4::Zero;
}

}  // namespace

// Gauss-Seidel is sequential: each row update reads what the earlier updates
// of its two bodies wrote. That, and nothing else, orders the work, so any
// order in which every body meets its rows in the same sequence, sweep after
// sweep, gives the same bits. A schedule that is not inOrder is such an order
// (see PgsSolver::scheduleRows): sweep s visits level l at time
// s * period + l, so several sweeps run at once at different levels, and all
// rows due at one time are independent, which lets the processor overlap
// their long chains of dependent arithmetic. The world body is the
// exception: its rows never touch its entry (its blocks of M^-1 J^T are zero,
// so the entry would not change while the multipliers are numbers).
//
// With stopAtFixedPoint the kernel stops after the first quiet sweep (see
// loudBits); it returns the sweeps it ran, the quiet one included.
template <uint32_t Sweeps, bool Coupled>
uint32_t pgsKernel(const SweepSchedule& schedule, uint32_t slotCount, float* multipliers,
                   VelocityDelta* velocityDelta) {
    const SolverRow* rows = schedule.rows;
    for (uint32_t s = 0; s < slotCount; ++s) velocityDelta[s] = VelocityDelta{};
    if (schedule.rowCount == 0) return 0;  // nothing to sweep (and no level for a sweep to end at)

    if (!ReorderedSweeps || schedule.inOrder) {
        // The warm start is used as found, unclamped.
        for (uint32_t p = 0; p < schedule.rowCount; ++p)
            addRow(velocityDelta[rows[p].slotA], velocityDelta[rows[p].slotB], rows[p].invMassJt, multipliers[p]);
        for (uint32_t sweep = 0; sweep < Sweeps; ++sweep) {
            uint32_t loud = 0;
            for (uint32_t p = 0; p < schedule.rowCount; ++p)
                loud |= updateRow<Coupled>(rows[p], multipliers, p, velocityDelta);
            if (loud == 0 && schedule.stopAtFixedPoint) return sweep + 1;
        }
        return Sweeps;
    }
#if defined(__SSE2__)
    const uint32_t* block = schedule.blockStart;
    const uint32_t levels = schedule.levelCount;
    const uint32_t period = schedule.period;

    // The warm start level by level, which is each body's order of rows.
    for (uint32_t k = 0; k < schedule.rowCount; ++k) {
        const SolverRow& row = rows[schedule.levelOrder[k]];
        const float m = multipliers[schedule.levelOrder[k]];
        if (row.slotA == 0) {  // against the world body
            addBlock(velocityDelta[row.slotB], 0, row.invMassJt, 2, m);
            addBlock(velocityDelta[row.slotB], 1, row.invMassJt, 3, m);
        } else {
            addRow(velocityDelta[row.slotA], velocityDelta[row.slotB], row.invMassJt, m);
        }
    }

    // At time t the rows of level l = t - s * period for every sweep s under
    // way, 0 <= s < Sweeps: of the block of phase t % period, those with
    // t - Sweeps * period < l <= t. From the time the last level has begun
    // until the first sweep beyond the last would begin, that is all of them.
    //
    // Sweep s runs at times s * period .. s * period + levels - 1. When no
    // update in that window was loud, sweep s was quiet (in each body's
    // sequence of rows, which is all that orders the work): the state is a
    // fixed point, and the updates of later sweeps already run changed
    // nothing either. quietFrom is the time after the last loud one.
    const uint32_t span = Sweeps * period;
    const uint32_t end = (Sweeps - 1) * period + levels;
    auto due = [&](uint32_t p, uint32_t t) { return rows[p].level <= t && t - rows[p].level < span; };
    uint32_t quietFrom = 0;
    uint32_t sweepEnd = levels - 1;  // the time at which the next sweep to finish ends
    for (uint32_t t = 0, phase = 0; t < end; ++t, phase = phase + 1 == period ? 0 : phase + 1) {
        const uint32_t world = block[2 * phase], pair = block[2 * phase + 1], next = block[2 * phase + 2];
        __m128 loud = _mm_setzero_ps();
        if (t + 1 >= levels && t < span) {
            for (uint32_t p = world; p < pair; ++p) updateWorldRow<Coupled>(rows[p], multipliers, p, velocityDelta, loud);
            for (uint32_t p = pair; p < next; ++p) updatePairRow<Coupled>(rows[p], multipliers, p, velocityDelta, loud);
        } else {
            for (uint32_t p = world; p < pair; ++p) {
                if (due(p, t)) updateWorldRow<Coupled>(rows[p], multipliers, p, velocityDelta, loud);
            }
            for (uint32_t p = pair; p < next; ++p) {
                if (due(p, t)) updatePairRow<Coupled>(rows[p], multipliers, p, velocityDelta, loud);
            }
        }
        if (_mm_cvtsi128_si32(_mm_castps_si128(loud)) != 0) quietFrom = t + 1;
        if (t == sweepEnd) {
            const uint32_t sweep = (t + 1 - levels) / period;
            if (schedule.stopAtFixedPoint && quietFrom <= sweep * period) return sweep + 1;
            sweepEnd += period;
        }
    }
#endif
    return Sweeps;
}

template uint32_t pgsKernel<8, false>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<8, true>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<16, false>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<16, true>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<32, false>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<32, true>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<64, false>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<64, true>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<128, false>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<128, true>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<256, false>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<256, true>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<512, false>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<512, true>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<768, false>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<768, true>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<1024, false>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);
template uint32_t pgsKernel<1024, true>(const SweepSchedule&, uint32_t, float*, VelocityDelta*);

namespace {

template <bool Coupled>
PgsKernel kernelFor(uint32_t quality) {
    return quality < 16     ? &pgsKernel<8, Coupled>
           : quality < 32   ? &pgsKernel<16, Coupled>
           : quality < 64   ? &pgsKernel<32, Coupled>
           : quality < 128  ? &pgsKernel<64, Coupled>
           : quality < 256  ? &pgsKernel<128, Coupled>
           : quality < 512  ? &pgsKernel<256, Coupled>
           : quality < 768  ? &pgsKernel<512, Coupled>
           : quality < 1024 ? &pgsKernel<768, Coupled>
                            : &pgsKernel<1024, Coupled>;
}

}  // namespace

void PgsSolver::Scratch::setup(uint32_t bodyCapacity, uint32_t rowCapacity) {
    maxBodies = bodyCapacity;
    maxRows = rowCapacity;
    bodyTerms = new BodyTerms[maxBodies];
    // Jobs take at most a world entry each, their bodies and a spare per row.
    velocityDelta = new VelocityDelta[maxBodies + 2 * maxRows];
    rows = new SolverRow[maxRows];
    solution = new float[maxRows];
    rowLevel = new uint32_t[maxRows];
    levelOrder = new uint32_t[maxRows];
    rowPlace = new uint32_t[maxRows];
    levelStart = new uint32_t[maxRows + 1];
    blockStart = new uint32_t[2 * std::max(maxRows, 1u) + 1];  // the period is at most max(rows, 1)
    bodyHeight = new uint32_t[maxBodies];
    bodyFirstLevel = new uint32_t[maxBodies];
    bodyIsland = new uint32_t[maxBodies];
    bodySlot = new uint32_t[maxBodies];
    islandRows = new uint32_t[maxBodies];
    rowJob = new uint32_t[maxRows];
    jobs = new SolveJob[std::max(maxRows, 1u)];
    jobOrder = new uint32_t[std::max(maxRows, 1u)];
}

void PgsSolver::Scratch::release() {
    delete[] bodyTerms;
    delete[] velocityDelta;
    delete[] rows;
    delete[] solution;
    delete[] rowLevel;
    delete[] levelOrder;
    delete[] rowPlace;
    delete[] levelStart;
    delete[] blockStart;
    delete[] bodyHeight;
    delete[] bodyFirstLevel;
    delete[] bodyIsland;
    delete[] bodySlot;
    delete[] islandRows;
    delete[] rowJob;
    delete[] jobs;
    delete[] jobOrder;
    bodyTerms = nullptr;
    velocityDelta = nullptr;
    rows = nullptr;
    solution = nullptr;
    jobs = nullptr;
    rowLevel = levelOrder = rowPlace = levelStart = blockStart = bodyHeight = bodyFirstLevel = nullptr;
    bodyIsland = bodySlot = islandRows = rowJob = jobOrder = nullptr;
    maxBodies = maxRows = 0;
}

void PgsSolver::setup(BodyStore* bodyStore, ConstraintBuilder* builder, uint32_t quality, uint32_t dynamicBodies,
                      uint32_t rowCapacity) {
    release();
    bodies = bodyStore;
    constraintBuilder = builder;
    settings.kernel = bodyStore->model.standard ? kernelFor<true>(quality) : kernelFor<false>(quality);
    settings.sweeps = sweepCount(quality);
    scratch.setup(dynamicBodies + 1, rowCapacity);
    stats.jobCount = stats.rowCount = 0;
    stats.inOrder = true;
    twoThreads.forgetCosts();
}

void PgsSolver::setQuality(uint32_t quality) {
    settings.kernel = bodies->model.standard ? kernelFor<true>(quality) : kernelFor<false>(quality);
    settings.sweeps = sweepCount(quality);
}

// The worker stays: it belongs to the solver, not to the scene.
void PgsSolver::release() {
    scratch.release();
    settings.sweeps = stats.jobCount = stats.rowCount = 0;
}

// The standard model's gravity is an acceleration g of every body that
// moves: v / dt + (M^-1 F + g), the same for every mass.
void PgsSolver::formBodyTerms(float dt) {
    const BodyStore& store = *bodies;
    BodyTerms* bodyTerms = scratch.bodyTerms;
    for (uint32_t b = 0; b < store.count; ++b) {
        const BodyVelocity& v = store.velocity[b];
        const BodyForce& f = store.force[b];
        if (store.model.standard)
            bodyTerms[b].linear = v.linear / dt + (f.linear * store.inverseMass[b] + gravityOf(store, b));
        else
            bodyTerms[b].linear = v.linear / dt + f.linear * store.inverseMass[b];
        bodyTerms[b].angular = v.angular / dt + store.worldInverseInertia[b] * f.angular;
    }
}

// The rows in the builder's order as one job, or gathered into jobs of
// islands with their levels (see formJobs); then every row's record in its
// place.
void PgsSolver::scheduleRows(float dt, bool builderOrder) {
    const BodyStore& store = *bodies;
    const ConstraintBuilder& built = *constraintBuilder;
    Scratch& s = scratch;
    const uint32_t bodyCount = store.count;
    const BodyPair* pairs = built.bodyPairs;
    const uint32_t rowCount = built.rowCount;
    stats.rowCount = rowCount;

    // The vectorised updates need two different bodies in a row.
    bool& inOrder = stats.inOrder;
    inOrder = builderOrder || !ReorderedSweeps;
    for (uint32_t i = 0; i < rowCount && !inOrder; ++i) inOrder = pairs[i].a == pairs[i].b;

    if (inOrder) {
        for (uint32_t i = 0; i < rowCount; ++i) s.rowPlace[i] = s.levelOrder[i] = i;
        const SweepSchedule schedule{s.rows, s.blockStart, s.levelOrder, rowCount, 0, 1, true, false};
        s.jobs[0] = SolveJob{schedule, 0, 0, bodyCount, 0};
        s.jobOrder[0] = 0;
        stats.jobCount = 1;
        twoThreads.measured = stats.ranOnTwoThreads = false;
    } else {
        formJobs();
    }

    // The rows in the builder's order, which reads the builder's arrays front
    // to back and scatters only the writes.
    const double step = static_cast<double>(dt);
    bool finiteCoefficients = true;
    for (uint32_t i = 0; i < rowCount; ++i) {
        const uint32_t a = pairs[i].a, b = pairs[i].b;
        const uint32_t p = s.rowPlace[i];
        const JacobianRow& j = built.jacobians[i];
        const JacobianRow m{j.linA * store.inverseMass[a], store.worldInverseInertia[a] * j.angA,
                            j.linB * store.inverseMass[b], store.worldInverseInertia[b] * j.angB};
        SolverRow& row = s.rows[p];
        const Vec4* jBlocks[4] = {&j.linA, &j.angA, &j.linB, &j.angB};
        const Vec4* mBlocks[4] = {&m.linA, &m.angA, &m.linB, &m.angB};
        for (int n = 0; n < 4; ++n) {
            for (int c = 0; c < 3; ++c) {
                coordinate(row.jacobian, n, c) = (&jBlocks[n]->x)[c];
                coordinate(row.invMassJt, n, c) = (&mBlocks[n]->x)[c];
                finiteCoefficients = finiteCoefficients && std::isfinite((&mBlocks[n]->x)[c]);
            }
        }
        // bias / dt - J (v / dt + M^-1 F), in double on the float dot3 values, in this order.
        const BodyTerms& tA = s.bodyTerms[a];
        const BodyTerms& tB = s.bodyTerms[b];
        const double r = ((((static_cast<double>(built.biases[i]) / step) -
                            static_cast<double>(dot3(j.linA, tA.linear))) -
                           static_cast<double>(dot3(j.angA, tA.angular))) -
                          static_cast<double>(dot3(j.linB, tB.linear))) -
                         static_cast<double>(dot3(j.angB, tB.angular));
        row.rhs = static_cast<float>(r);
        row.diagonal = rowDot(j, m);
        row.lo = built.bounds[i].lo;
        row.hi = built.bounds[i].hi;
        if (inOrder) {
            row.slotA = a;
            row.slotB = b;
            row.level = i;
        } else {
            const SolveJob& job = s.jobs[s.rowJob[i]];
            row.slotA = a != 0 ? s.bodySlot[a] : 0;
            row.slotB = b != 0 ? s.bodySlot[b] : job.slotCount - job.schedule.rowCount + (p - job.rowStart);
            row.level = s.rowLevel[i];
        }
        row.row = i;
        row.coupling = built.coupling[i];
        row.normalPlace = s.rowPlace[built.normalRow[i]];
        s.solution[p] = built.multipliers[i];
    }
    const bool stop = settings.stopAtFixedPoint && finiteCoefficients;
    for (uint32_t k = 0; k < stats.jobCount; ++k) s.jobs[k].schedule.stopAtFixedPoint = stop;
}

void PgsSolver::storeSolution() {
    for (uint32_t p = 0; p < stats.rowCount; ++p)
        constraintBuilder->multipliers[scratch.rows[p].row] = scratch.solution[p];
}

// The rows ask for J v' = bias with v' = v + dt M^-1 (F + J^T lambda), that is
//   (J M^-1 J^T) lambda = bias / dt - J (v / dt + M^-1 F),
// whose right-hand side is formed with the schedule; the kernel finds lambda,
// and the velocities are then updated with the external and the constraint
// forces.
//
// A multiplier that is not a number (only ever from a state that is not
// finite) would reach the world body's entry of velocityDelta and from there
// every later row against the world body; the reordered sweeps leave that
// entry out, so such a solve is run again in the builder's order.
void PgsSolver::solve(float dt) {
    const BodyStore& store = *bodies;
    ConstraintBuilder& built = *constraintBuilder;
    const uint32_t rowCount = built.rowCount;
    const uint32_t bodyCount = store.count;

    formBodyTerms(dt);
    scheduleRows(dt, false);
    runKernel();
    const float* solution = scratch.solution;
    stats.fellBack = !stats.inOrder && !std::all_of(solution, solution + rowCount, isNumber);
    if (stats.fellBack) {
        scheduleRows(dt, true);
        runKernel();
    }
    storeSolution();

    // J^T lambda: the constraint force and torque on every body.
    BodyTerms* bodyTerms = scratch.bodyTerms;
    for (uint32_t b = 0; b < bodyCount; ++b) bodyTerms[b] = BodyTerms{Vec4::Origin, Vec4::Origin};
    const BodyPair* pairs = built.bodyPairs;
    for (uint32_t i = 0; i < rowCount; ++i)
        addScaled(bodyTerms[pairs[i].a], bodyTerms[pairs[i].b], built.jacobians[i], built.multipliers[i]);

    for (uint32_t b = 0; b < bodyCount; ++b) {
        BodyVelocity& v = store.velocity[b];
        const BodyForce& f = store.force[b];
        if (store.model.standard)
            v.linear += ((bodyTerms[b].linear + f.linear) * store.inverseMass[b] + gravityOf(store, b)) * dt;
        else
            v.linear += ((bodyTerms[b].linear + f.linear) * store.inverseMass[b]) * dt;
        v.angular += (store.worldInverseInertia[b] * (bodyTerms[b].angular + f.angular)) * dt;
    }
}
