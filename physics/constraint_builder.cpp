#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "physics/body_store.h"
#include "physics/contacts.h"
#include "physics/solver.h"

namespace {

bool isImmovable(const BodyStore& bodies, uint32_t b) {
    if (bodies.inverseMass[b] != 0.0f) return false;
    const Mat3& m = bodies.worldInverseInertia[b];
    for (const Vec4* c : {&m.c0, &m.c1, &m.c2}) {
        if (c->x != 0.0f || c->y != 0.0f || c->z != 0.0f) return false;
    }
    return true;
}

// linA = -d, angA = -(rA x d), linB = d, angB = rB x d, so that J.v is the
// velocity of B's contact point relative to A's along d. The world body has
// zero blocks: it never moves, and its lever arm means nothing.
JacobianRow jacobianRow(const Vec4& d, const Vec4& rA, const Vec4& rB, bool worldA, bool worldB) {
    JacobianRow row;
    row.linA = worldA ? Vec4::Origin : -d;
    row.angA = worldA ? Vec4::Origin : -cross(rA, d);
    row.linB = worldB ? Vec4::Origin : d;
    row.angB = worldB ? Vec4::Origin : cross(rB, d);
    return row;
}

}  // namespace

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
    std::fill(multipliers, multipliers + n, 0.0f);
    std::fill(prevMultipliers, prevMultipliers + n, 0.0f);
    std::fill(bodyPairs, bodyPairs + n, BodyPair{0, 0});
    std::fill(prevBodyPairs, prevBodyPairs + n, BodyPair{0, 0});
    rowCount = 0;
    prevRowCount = 0;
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
    anchors = prevAnchors = nullptr;
    prevMultipliers = multipliers = biases = nullptr;
    prevBodyPairs = bodyPairs = nullptr;
    jacobians = nullptr;
    bounds = nullptr;
}

void ConstraintBuilder::build() {
    // Last step's rows become the previous rows by exchanging the buffers;
    // nothing is copied.
    std::swap(anchors, prevAnchors);
    std::swap(bodyPairs, prevBodyPairs);
    std::swap(multipliers, prevMultipliers);
    prevRowCount = rowCount;
    rowCount = 0;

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

// A linear scan over every previous row. The three rows of one contact share
// point and pair and have perpendicular directions, so the direction test
// tells them apart; among several close contacts of a pair the earliest wins.
// The value is returned unclamped.
float ConstraintBuilder::findWarmStart(const BodyPair& pair, const Vec4& point, const Vec4& direction) const {
    for (uint32_t i = 0; i < prevRowCount; ++i) {
        if (prevBodyPairs[i].a != pair.a || prevBodyPairs[i].b != pair.b) continue;
        const Vec4 q = prevAnchors[i].point - point;
        if (!(dot3(q, q) < 0.0001f)) continue;  // 0.01 apart or more
        if (std::fabs(dot3(prevAnchors[i].direction, direction)) > 0.001f) return prevMultipliers[i];
    }
    return 0.0f;
}
