#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "physics/body_store.h"
#include "physics/contacts.h"
#include "physics/solver.h"
#include "physics/time_step.h"

bool isImmovable(const BodyStore& bodies, uint32_t b) {
    if (bodies.inverseMass[b] != 0.0f) return false;
    const Mat3& m = bodies.worldInverseInertia[b];
    for (const Vec4* c : {&m.c0, &m.c1, &m.c2}) {
        if (c->x != 0.0f || c->y != 0.0f || c->z != 0.0f) return false;
    }
    return true;
}

// The world body has zero blocks: it never moves, and its lever arm means
// nothing.
JacobianRow jacobianRow(const Vec4& d, const Vec4& rA, const Vec4& rB, bool worldA, bool worldB) {
    JacobianRow row;
    row.linA = worldA ? Vec4::Origin : -d;
    row.angA = worldA ? Vec4::Origin : -cross(rA, d);
    row.linB = worldB ? Vec4::Origin : d;
    row.angB = worldB ? Vec4::Origin : cross(rB, d);
    return row;
}

JacobianRow spinRow(const Vec4& d, bool worldA, bool worldB) {
    return JacobianRow{Vec4::Origin, worldA ? Vec4::Origin : -d, Vec4::Origin, worldB ? Vec4::Origin : d};
}

void tangentBasis(const Vec4& n, Vec4& t1, Vec4& t2) {
    // The axis of the smallest component of n is the one furthest from n.
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    const Vec4& e = ay > ax ? (ax > az ? Vec4::UnitZ : Vec4::UnitX) : (az > ay ? Vec4::UnitY : Vec4::UnitZ);
    const Vec4 m = normalize(n);
    const Vec4 u = normalize(e - m * dot3(e, m));
    const Vec4 v = cross(m, u);
    t1 = Vec4{u.x, u.y, u.z, 1.0f};
    t2 = Vec4{v.x, v.y, v.z, 1.0f};
}

void ConstraintBuilder::setup(BodyStore* bodyStore, ContactGenerator* generator, int32_t maxRows) {
    release();
    bodies = bodyStore;
    contactGenerator = generator;
    prevJointRows = 0;
    const size_t n = static_cast<size_t>(std::max<int32_t>(maxRows, 0));
    anchors = new RowAnchor[n];
    prevMultipliers = new float[n];
    prevBodyPairs = new BodyPair[n];
    prevAnchors = new RowAnchor[n];
    jacobians = new JacobianRow[n];
    bodyPairs = new BodyPair[n];
    multipliers = new float[n];
    biases = new float[n];
    bounds = new RowBounds[n];
    coupling = new float[n];
    normalRow = new uint32_t[n];
    prevNormalRow = new uint32_t[n];
    contactCapacity = generator ? generator->capacity : 0;
    bounces = new Bounce[std::max(contactCapacity, 1u)];
    bounceCount = 0;
    rowCapacity = static_cast<uint32_t>(n);
    std::fill(coupling, coupling + n, 0.0f);
    for (size_t i = 0; i < n; ++i) normalRow[i] = prevNormalRow[i] = static_cast<uint32_t>(i);
    std::fill(multipliers, multipliers + n, 0.0f);
    std::fill(prevMultipliers, prevMultipliers + n, 0.0f);
    std::fill(bodyPairs, bodyPairs + n, BodyPair{0, 0});
    std::fill(prevBodyPairs, prevBodyPairs + n, BodyPair{0, 0});
    rowCount = 0;
    prevRowCount = 0;
    pairIndex.setup(static_cast<uint32_t>(n));
    prevPairIndex.setup(static_cast<uint32_t>(n));
}

void ConstraintBuilder::release() {
    delete[] anchors;
    delete[] prevMultipliers;
    delete[] prevBodyPairs;
    delete[] prevAnchors;
    delete[] jacobians;
    delete[] bodyPairs;
    delete[] multipliers;
    delete[] biases;
    delete[] bounds;
    delete[] coupling;
    delete[] normalRow;
    delete[] prevNormalRow;
    delete[] bounces;
    coupling = nullptr;
    normalRow = prevNormalRow = nullptr;
    bounces = nullptr;
    bounceCount = rowCapacity = contactCapacity = 0;
    anchors = prevAnchors = nullptr;
    prevMultipliers = multipliers = biases = nullptr;
    prevBodyPairs = bodyPairs = nullptr;
    jacobians = nullptr;
    bounds = nullptr;
    pairIndex.release();
    prevPairIndex.release();
}

void ConstraintBuilder::build() {
    // Last step's rows become the previous rows by exchanging the buffers;
    // nothing is copied.
    std::swap(anchors, prevAnchors);
    std::swap(bodyPairs, prevBodyPairs);
    std::swap(multipliers, prevMultipliers);
    std::swap(normalRow, prevNormalRow);
    pairIndex.exchange(prevPairIndex);
    prevRowCount = rowCount;
    rowCount = 0;
    bounceCount = 0;
    if (bodies->model.standard)
        buildStandard(FixedTimeStep);
    else
        buildClassic();
}

void ConstraintBuilder::buildClassic() {
    pairIndex.clear(3 * contactGenerator->contactCount);

    const BodyStore& store = *bodies;
    const Contact* contacts = contactGenerator->contacts;
    for (uint32_t c = 0; c < contactGenerator->contactCount; ++c) {
        const Vec4& p = contacts[c].point;
        const Vec4& n = contacts[c].normal;
        const uint32_t a = contacts[c].bodyA;
        const uint32_t b = contacts[c].bodyB;

        // A contact between two immovable bodies (two shapes of the world
        // body) can be resolved by no force: its rows would have all-zero
        // blocks, a zero diagonal in the solver and a multiplier of 0/0 or
        // r/0. It makes no rows. Dropping it here keeps the solver's kernel
        // free of a per-row test in its innermost loop.
        if (isImmovable(store, a) && isImmovable(store, b)) continue;

        const uint32_t k = rowCount;
        const BodyPair pair{a, b};
        const Vec4 rA = p - store.position[a];
        const Vec4 rB = p - store.position[b];
        const bool worldA = a == 0, worldB = b == 0;
        bodyPairs[k] = bodyPairs[k + 1] = bodyPairs[k + 2] = pair;
        pairIndex.add(pair, k);
        pairIndex.add(pair, k + 1);
        pairIndex.add(pair, k + 2);

        jacobians[k] = jacobianRow(n, rA, rB, worldA, worldB);
        multipliers[k] = findWarmStart(pair, p, n);
        bounds[k] = RowBounds{0.0f, FLT_MAX};
        biases[k] = static_cast<float>(static_cast<double>(contacts[c].depth) * DepthRate);
        anchors[k] = RowAnchor{p, n};

        Vec4 t1, t2;
        tangentBasis(n, t1, t2);
        jacobians[k + 1] = jacobianRow(t1, rA, rB, worldA, worldB);
        jacobians[k + 2] = jacobianRow(t2, rA, rB, worldA, worldB);
        multipliers[k + 1] = findWarmStart(pair, p, t1);
        multipliers[k + 2] = findWarmStart(pair, p, t2);
        bounds[k + 1] = bounds[k + 2] = RowBounds{-FrictionBound, FrictionBound};
        biases[k + 1] = biases[k + 2] = 0.0f;
        anchors[k + 1] = RowAnchor{p, t1};
        anchors[k + 2] = RowAnchor{p, t2};

        rowCount = k + 3;
    }
}

float ConstraintBuilder::findWarmStart(const BodyPair& pair, const Vec4& point, const Vec4& direction) const {
    const uint32_t i = findWarmStartRow(pair, point, direction);
    return i == NoRow ? 0.0f : prevMultipliers[i];
}

namespace {

// The three rows of one contact share point and pair and have perpendicular
// directions, so the direction test tells them apart.
bool sameRow(const RowAnchor& previous, const Vec4& point, const Vec4& direction) {
    const Vec4 q = previous.point - point;
    if (!(dot3(q, q) < 0.0001f)) return false;  // 0.01 apart or more
    return std::fabs(dot3(previous.direction, direction)) > 0.001f;
}

}  // namespace

// The previous rows of a pair, in row order: among several close contacts of
// a pair the earliest wins, as in the scan.
uint32_t ConstraintBuilder::findWarmStartRow(const BodyPair& pair, const Vec4& point, const Vec4& direction) const {
    for (uint32_t i = prevPairIndex.first(pair); i != NoRow; i = prevPairIndex.next[i]) {
        if (sameRow(prevAnchors[i], point, direction)) return i;
    }
    return NoRow;
}

uint32_t ConstraintBuilder::scanWarmStartRow(const BodyPair& pair, const Vec4& point, const Vec4& direction) const {
    for (uint32_t i = 0; i < prevRowCount; ++i) {
        if (prevBodyPairs[i].a != pair.a || prevBodyPairs[i].b != pair.b) continue;
        if (sameRow(prevAnchors[i], point, direction)) return i;
    }
    return NoRow;
}

// ---- PairIndex ----------------------------------------------------------------

namespace {

uint32_t hashPair(const BodyPair& pair) {
    // Multiplicative mixing of both indices; only the spread matters.
    const uint64_t key = (static_cast<uint64_t>(pair.a) << 32) | pair.b;
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32);
}

bool samePair(const BodyPair& x, const BodyPair& y) { return x.a == y.a && x.b == y.b; }

}  // namespace

namespace {

// Rows come three to a pair at least, so a table of twice the row count keeps
// it at most a sixth full.
uint32_t tableSize(uint32_t maxRows) {
    uint32_t size = 16;
    while (size < 2 * maxRows) size *= 2;
    return size;
}

}  // namespace

void PairIndex::setup(uint32_t maxRows) {
    release();
    const uint32_t size = tableSize(maxRows);
    entries = new Entry[size];
    for (uint32_t e = 0; e < size; ++e) entries[e].stamp = 0;
    next = new uint32_t[std::max(maxRows, 1u)];
    tableMask = mask = size - 1;
    stamp = 1;
}

void PairIndex::release() {
    delete[] entries;
    delete[] next;
    entries = nullptr;
    next = nullptr;
    tableMask = mask = 0;
    stamp = 0;
}

void PairIndex::exchange(PairIndex& other) {
    std::swap(entries, other.entries);
    std::swap(next, other.next);
    std::swap(tableMask, other.tableMask);
    std::swap(mask, other.mask);
    std::swap(stamp, other.stamp);
}

// Only the first entries, as many as the step's rows need, are used; the
// stamps of earlier steps mark every entry stale, whatever part of the table
// those steps used.
void PairIndex::clear(uint32_t maxRows) {
    ++stamp;
    if (stamp == 0) {  // after 2^32 steps: the old stamps could look current again
        for (uint32_t e = 0; e <= tableMask; ++e) entries[e].stamp = 0;
        stamp = 1;
    }
    mask = std::min(tableSize(maxRows) - 1, tableMask);
}

void PairIndex::add(const BodyPair& pair, uint32_t row) {
    next[row] = NoRow;
    for (uint32_t e = hashPair(pair) & mask;; e = (e + 1) & mask) {
        Entry& entry = entries[e];
        if (entry.stamp != stamp) {
            entry = Entry{pair, row, row, stamp};
            return;
        }
        if (samePair(entry.pair, pair)) {
            next[entry.last] = row;
            entry.last = row;
            return;
        }
    }
}

uint32_t PairIndex::first(const BodyPair& pair) const {
    for (uint32_t e = hashPair(pair) & mask;; e = (e + 1) & mask) {
        const Entry& entry = entries[e];
        if (entry.stamp != stamp) return NoRow;
        if (samePair(entry.pair, pair)) return entry.first;
    }
}
