// The joints' equality rows solved exactly after the sweeps.
//
// Projected Gauss-Seidel passes a correction along a chain one link per
// sweep, so a chain of N links needs on the order of N^2 sweeps to settle
// (more with a heavy load at its end), and any residual is a velocity that
// pulls the links apart. Instead, after the solve (contacts, limits and
// joints together, which gets the forces about right), the velocities are
// projected onto the joints' constraints: the smallest change in the
// kinetic metric M that removes the error C left at the step's start,
//     dv = M^-1 J^T x,   (J M^-1 J^T) x = -C / dt - J v,
// then moved so that the integration lands on C = 0 (below). After the
// integration the positions go the rest of the way: Newton steps
// (J M^-1 J^T) x = -C, dp = M^-1 J^T x, moving the bodies the least for
// C = 0 to first order, and leaving the velocities alone.
//
// J M^-1 J^T is symmetric positive definite where the rows are independent;
// a dependent row (a loop closed twice, say) shows as a pivot that vanishes
// and is left out. The factor is in double, by rows in a fixed order: the
// same bits in every build.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "physics/body_store.h"
#include "physics/joints.h"
#include "physics/solver.h"

void JointStore::prepare() {
    prepared = true;
    indexApartPairs();
    uint32_t m = 0;
    for (uint32_t i = 0; i < count; ++i) m += joints[i].equalityRows();
    rowsAt.resize(m);
    builderRow.resize(m);
    weighted.resize(m);
    rhs.resize(m);
    first.resize(m);
    offset.resize(m);

    // The first equality row that touches each body (the world body, which
    // no row moves, joins nothing).
    uint32_t bodyCount = 0;
    for (uint32_t i = 0; i < count; ++i)
        bodyCount = std::max(bodyCount, std::max(joints[i].bodyA, joints[i].bodyB) + 1);
    std::vector<uint32_t>& firstOfBody = firstRowOfBody;
    firstOfBody.assign(bodyCount, UINT32_MAX);
    size_t entries = 0;
    uint32_t e = 0;
    projected = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Joint& j = joints[i];
        for (uint32_t r = 0; r < j.equalityRows(); ++r, ++e) {
            for (uint32_t body : {j.bodyA, j.bodyB})
                if (body != 0 && firstOfBody[body] == UINT32_MAX) firstOfBody[body] = e;
            uint32_t f = e;
            for (uint32_t body : {j.bodyA, j.bodyB})
                if (body != 0) f = std::min(f, firstOfBody[body]);
            first[e] = f;
            offset[e] = entries;
            entries += e - f + 1;
            if (entries <= MaxFactorEntries) projected = e + 1;
        }
    }
    jointEntries = std::min(entries, MaxFactorEntries);
    factor.resize(std::min(entries, MaxFactorEntries));
    moved.clear();
    for (uint32_t b = 1; b < bodyCount; ++b)
        if (firstOfBody[b] != UINT32_MAX) moved.push_back(b);
    jointBodies = moved.size();
    slotOfBody.assign(bodyCount, UINT32_MAX);
    for (size_t i = 0; i < moved.size(); ++i) slotOfBody[moved[i]] = static_cast<uint32_t>(i);
    savedPosition.resize(moved.size());
    savedOrientation.resize(moved.size());
    bodyMove.resize(moved.size());
    bodyTurn.resize(moved.size());
    step.resize(m);
    impulse.resize(m);
}

namespace {

double dot3d(const Vec4& a, const Vec4& b) {
    return (static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y) + static_cast<double>(a.z) * b.z;
}

// M^-1 J^T of a row: its blocks scaled by its bodies' inverse mass and
// world inverse inertia.
JacobianRow weigh(const BodyStore& store, const JointRow& row) {
    const JacobianRow& j = row.jacobian;
    return JacobianRow{j.linA * store.inverseMass[row.bodyA], store.worldInverseInertia[row.bodyA] * j.angA,
                       j.linB * store.inverseMass[row.bodyB], store.worldInverseInertia[row.bodyB] * j.angB};
}

// Row i of J times column j of M^-1 J^T: the terms of the bodies they share.
double entry(const JointRow& ri, const JacobianRow& wj, const JointRow& rj) {
    const JacobianRow& ji = ri.jacobian;
    double s = 0.0;
    if (ri.bodyA != 0 && ri.bodyA == rj.bodyA) s += dot3d(ji.linA, wj.linA) + dot3d(ji.angA, wj.angA);
    if (ri.bodyA != 0 && ri.bodyA == rj.bodyB) s += dot3d(ji.linA, wj.linB) + dot3d(ji.angA, wj.angB);
    if (ri.bodyB != 0 && ri.bodyB == rj.bodyA) s += dot3d(ji.linB, wj.linA) + dot3d(ji.angB, wj.angA);
    if (ri.bodyB != 0 && ri.bodyB == rj.bodyB) s += dot3d(ji.linB, wj.linB) + dot3d(ji.angB, wj.angB);
    return s;
}

// A pivot below this share of its row's diagonal marks a row that depends
// on earlier ones. The Jacobians are float, so such a row's pivot comes out
// near 1e-7 of its diagonal rather than 0, and solving with it would
// multiply the rows' rounding errors by 10^7: a bridge of planks hinged
// ledge to ledge (a closed loop, whose hinges repeat each other's axis
// rows) flew apart at 80 km/s with a threshold of 1e-9.
constexpr double DependentRow = 1e-5;

// Factors J M^-1 J^T = L L^T over the first n rows of rowsAt, with
// weighted filled, within the envelope.
void factorRows(JointStore& js, uint32_t n) {
    auto L = [&](uint32_t i, uint32_t j) -> double& { return js.factor[js.offset[i] + (j - js.first[i])]; };
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = js.first[i]; j <= i; ++j) {
            const double a = entry(js.rowsAt[i], js.weighted[j], js.rowsAt[j]);
            double s = a;
            for (uint32_t k = std::max(js.first[i], js.first[j]); k < j; ++k) s -= L(i, k) * L(j, k);
            if (j < i) {
                const double d = L(j, j);
                L(i, j) = d > 0.0 ? s / d : 0.0;
            } else {
                L(i, i) = s > DependentRow * a && a > 0.0 ? std::sqrt(s) : 0.0;  // a dependent row: left out
            }
        }
    }
}

// rhs := (L L^T)^-1 rhs over the first n rows; a row left out gets 0.
void solveRows(JointStore& js, uint32_t n) {
    auto L = [&](uint32_t i, uint32_t j) { return js.factor[js.offset[i] + (j - js.first[i])]; };
    double* x = js.rhs.data();
    for (uint32_t i = 0; i < n; ++i) {
        double s = x[i];
        for (uint32_t k = js.first[i]; k < i; ++k) s -= L(i, k) * x[k];
        x[i] = L(i, i) > 0.0 ? s / L(i, i) : 0.0;
    }
    for (uint32_t i = n; i-- > 0;) {
        x[i] = L(i, i) > 0.0 ? x[i] / L(i, i) : 0.0;
        for (uint32_t k = js.first[i]; k < i; ++k) x[k] -= L(i, k) * x[i];
    }
}

float rowRate(const BodyStore& store, const JointRow& row) {
    const JacobianRow& j = row.jacobian;
    const BodyVelocity& a = store.velocity[row.bodyA];
    const BodyVelocity& b = store.velocity[row.bodyB];
    return ((dot3(j.linA, a.linear) + dot3(j.angA, a.angular)) + dot3(j.linB, b.linear)) + dot3(j.angB, b.angular);
}

}  // namespace

namespace {

// Per moved body: the sum of its rows' M^-1 J^T x, linear and angular
// (js.bodyMove, js.bodyTurn), in row order.
void sumPerBody(JointStore& js, uint32_t m) {
    for (size_t i = 0; i < js.moved.size(); ++i) js.bodyMove[i] = js.bodyTurn[i] = Vec4::Zero;
    for (uint32_t i = 0; i < m; ++i) {
        const float x = static_cast<float>(js.rhs[i]);
        const JointRow& row = js.rowsAt[i];
        const JacobianRow& w = js.weighted[i];
        if (row.bodyA != 0) {
            const uint32_t s = js.slotOfBody[row.bodyA];
            js.bodyMove[s] += withZeroW(w.linA * x);
            js.bodyTurn[s] += withZeroW(w.angA * x);
        }
        if (row.bodyB != 0) {
            const uint32_t s = js.slotOfBody[row.bodyB];
            js.bodyMove[s] += withZeroW(w.linB * x);
            js.bodyTurn[s] += withZeroW(w.angB * x);
        }
    }
}

// The largest turn of any body in a step of the moved bodies' velocities,
// or of the per-body sums (rad).
float largestTurn(const JointStore& js) {
    float turn = 0.0f;
    for (size_t i = 0; i < js.moved.size(); ++i) turn = std::fmax(turn, length3(js.bodyTurn[i]));
    return turn;
}

// The equality rows' values C at the bodies' current poses, into rhs as
// -C * scale, and with keepRows the rows into rowsAt and weighted; returns
// the largest |C|.
float equalityErrors(JointStore& js, const BodyStore& store, uint32_t m, double scale, bool keepRows) {
    JointRow rows[Joint::MaxRows];
    float worst = 0.0f;
    uint32_t e = 0;
    for (uint32_t i = 0; i < js.count && e < m; ++i) {
        const uint32_t n = jointRows(store, js.joints[i], rows);
        for (uint32_t r = 0; r < n && e < m; ++r) {
            if (rows[r].limit) continue;
            if (keepRows) {
                js.rowsAt[e] = rows[r];
                js.weighted[e] = weigh(store, rows[r]);
            }
            js.rhs[e++] = -static_cast<double>(rows[r].value) * scale;
            worst = std::fmax(worst, std::fabs(rows[r].value));
        }
    }
    return worst;
}

// The same at the poses the bodies would reach moving a step dt with their
// velocities (the integration's formulas), into rhs as -C / dt: the
// velocity change that cancels them, to first order.
float predictedErrors(JointStore& js, BodyStore& store, float dt, uint32_t m) {
    for (size_t i = 0; i < js.moved.size(); ++i) {
        const uint32_t b = js.moved[i];
        js.savedPosition[i] = store.position[b];
        js.savedOrientation[i] = store.orientation[b];
        store.position[b] = store.position[b] + store.velocity[b].linear * dt;
        store.orientation[b] = turnedBy(store.orientation[b], store.velocity[b].angular, dt);
    }
    const float worst = equalityErrors(js, store, m, 1.0 / static_cast<double>(dt), false);
    for (size_t i = 0; i < js.moved.size(); ++i) {
        store.position[js.moved[i]] = js.savedPosition[i];
        store.orientation[js.moved[i]] = js.savedOrientation[i];
    }
    return worst;
}

constexpr uint32_t NoRow = UINT32_MAX;

// A body as the contacts' rows of the projection see it: one that cannot
// move (the world, a static body) is the world body, which joins no rows.
uint32_t movable(const BodyStore& store, uint32_t b) { return store.inverseMass[b] != 0.0f ? b : 0; }

// The first of the m joint rows that touches b, or NoRow.
uint32_t firstJointRow(const JointStore& js, uint32_t b, uint32_t m) {
    return b != 0 && b < js.firstRowOfBody.size() && js.firstRowOfBody[b] < m ? js.firstRowOfBody[b] : NoRow;
}

// The envelope of the contact rows m to m + c, after the joint rows: each
// from the first row that touches one of its bodies (a joint body's first
// joint row, a load's first contact row). After the joint rows, a contact
// that closes a loop (a load resting on three planks of a bridge) is the
// row left out as dependent, never a joint row; the cost is width: a
// contact on a long chain's first link spans the chain's rows. Returns the
// contacts that fit JointStore::MaxContactEntries (the first ones).
uint32_t layOutContacts(JointStore& js, uint32_t m, uint32_t c) {
    const uint32_t n = m + c;
    js.first.resize(std::max<size_t>(js.first.size(), n));
    js.offset.resize(std::max<size_t>(js.offset.size(), n));
    for (size_t i = js.jointBodies; i < js.moved.size(); ++i) js.firstOfLoad[i - js.jointBodies] = NoRow;
    size_t entries = js.jointEntries, contactEntries = 0;
    uint32_t i = m;
    for (; i < n; ++i) {
        const JointRow& row = js.rowsAt[i];
        uint32_t f = i;
        for (const uint32_t body : {row.bodyA, row.bodyB}) {
            if (body == 0) continue;
            const uint32_t joint = firstJointRow(js, body, m);
            f = std::min(f, joint != NoRow ? joint : js.firstOfLoad[js.slotOfBody[body] - js.jointBodies]);
        }
        const size_t width = i - f + 1;
        if (contactEntries + width > JointStore::MaxContactEntries) break;
        for (const uint32_t body : {row.bodyA, row.bodyB}) {
            if (body == 0 || firstJointRow(js, body, m) != NoRow) continue;
            uint32_t& load = js.firstOfLoad[js.slotOfBody[body] - js.jointBodies];
            if (load == NoRow) load = i;
        }
        js.first[i] = f;
        js.offset[i] = entries;
        entries += width;
        contactEntries += width;
    }
    if (js.factor.size() < entries) js.factor.resize(entries);
    return i - m;
}

// The contacts the projection takes along: those pressing (a positive
// normal force after the sweeps) on a body the joints join. Without them
// the projection moves jointed bodies without what rests on them: the
// planks of a bridge, pressed down in the sweeps by a load 20 times
// heavier, were lifted back while the load kept its velocity and sank
// through them. Each becomes a row that holds its contact's normal rate at
// what the sweeps asked of it, max(J v, target), so that the load is
// carried with the planks; friction is left to the sweeps (held as
// equalities too, the friction rows stuck sliding crates to plank edges).
// Rows m on of rowsAt, with their loads (bodies the joints do not join)
// given a place in moved; returns their count.
uint32_t gatherContacts(JointStore& js, const BodyStore& store, const ConstraintBuilder& built, uint32_t m) {
    js.contactRow.clear();
    js.contactRate.clear();
    if (revisionOf(store.model) < 2) return 0;
    if (js.slotOfBody.size() < store.count) js.slotOfBody.resize(store.count, NoRow);
    for (uint32_t k = built.prevJointRows; k < built.rowCount; ++k) {
        if (built.normalRow[k] != k || !(built.multipliers[k] > 0.0f)) continue;
        const uint32_t a = movable(store, built.bodyPairs[k].a), b = movable(store, built.bodyPairs[k].b);
        if (firstJointRow(js, a, m) == NoRow && firstJointRow(js, b, m) == NoRow) continue;
        JointRow row{};
        row.jacobian = built.jacobians[k];
        row.bodyA = a;
        row.bodyB = b;
        const uint32_t i = m + static_cast<uint32_t>(js.contactRow.size());
        js.contactRow.push_back(k);
        js.contactRate.push_back(std::fmax(rowRate(store, row), built.biases[k]));
        if (js.rowsAt.size() <= i) {
            js.rowsAt.resize(i + 1);
            js.weighted.resize(i + 1);
        }
        js.rowsAt[i] = row;
        js.weighted[i] = weigh(store, row);
        for (const uint32_t body : {a, b}) {
            if (body == 0 || js.slotOfBody[body] != NoRow) continue;
            js.slotOfBody[body] = static_cast<uint32_t>(js.moved.size());
            js.moved.push_back(body);
        }
    }
    const uint32_t c = static_cast<uint32_t>(js.contactRow.size());
    const size_t n = m + c, k = js.moved.size();
    js.firstOfLoad.resize(k - js.jointBodies);
    js.rhs.resize(std::max(js.rhs.size(), n));
    js.step.resize(std::max(js.step.size(), n));
    js.impulse.resize(std::max(js.impulse.size(), n));
    js.savedPosition.resize(k);
    js.savedOrientation.resize(k);
    js.bodyMove.resize(k);
    js.bodyTurn.resize(k);
    return c;
}

// Back to the joints' own bodies.
void dropLoads(JointStore& js) {
    for (size_t i = js.jointBodies; i < js.moved.size(); ++i) js.slotOfBody[js.moved[i]] = NoRow;
    js.moved.resize(js.jointBodies);
}

// The contact rows' right-hand sides: the change that brings each back to
// its rate after the sweeps.
void contactErrors(JointStore& js, const BodyStore& store, uint32_t m, uint32_t c) {
    for (uint32_t i = 0; i < c; ++i)
        js.rhs[m + i] = static_cast<double>(js.contactRate[i]) - static_cast<double>(rowRate(store, js.rowsAt[m + i]));
}

}  // namespace

// First the projection onto J v = -C / dt at the step's start (C is what
// the last step's position steps left, usually below a micrometre), with
// the pressing contacts of jointed bodies held at their rates (see
// gatherContacts). Then the velocities are moved so that the step's
// integration lands the joints on C = 0, not merely J v = 0: a body
// turning about a joint moves along the chord of its arc, which the
// tangent (J v = 0) shortens by cos of the step's turn, every step, a loss
// of energy that brought a 1 m pendulum from 30 degrees down to 28 in 10 s.
// That is SHAKE's condition for a leapfrog step, whose energy stays within
// an oscillation of order dt: Newton steps (J M^-1 J^T) x = -C(p + dt v) /
// dt with J at the step's start, each kept only if it makes the predicted
// error smaller (with bodies that turn far within a step the linear model
// can be poor).
void projectJointVelocities(JointStore& js, BodyStore& store, ConstraintBuilder& built, float dt) {
    if (!js.prepared) js.prepare();
    const uint32_t m = js.projected;
    if (m == 0 || built.prevJointRows > built.rowCount) return;
    // The equality rows as the sweeps solved them, at the step's start: the
    // unbounded ones among the joints' rows, which come first.
    uint32_t e = 0;
    for (uint32_t k = 0; k < built.prevJointRows && e < m; ++k)
        if (built.bounds[k].lo == -FLT_MAX) js.builderRow[e++] = k;
    if (e < m) return;  // rows the builder had no room for
    equalityErrors(js, store, m, 1.0, true);
    for (uint32_t i = 0; i < m; ++i) js.step[i] = js.rhs[i];  // -C, kept for a second try
    uint32_t c = gatherContacts(js, store, built, m);
    c = layOutContacts(js, m, c);
    uint32_t n = m + c;

    auto apply = [&](float sign) {
        for (size_t i = 0; i < js.moved.size(); ++i) {
            BodyVelocity& v = store.velocity[js.moved[i]];
            v.linear += js.bodyMove[i] * sign;
            v.angular += js.bodyTurn[i] * sign;
        }
        for (uint32_t i = 0; i < n; ++i) js.impulse[i] += sign * js.rhs[i];
    };
    // A contact the projection would pull on (its normal force turning
    // negative) is let go and the projection made again without it; after
    // MaxContactTries, without any contact.
    for (int attempt = 0;; ++attempt) {
        factorRows(js, n);
        for (uint32_t i = 0; i < m; ++i) {
            js.rhs[i] = js.step[i] / dt - static_cast<double>(rowRate(store, js.rowsAt[i]));
            js.impulse[i] = 0.0;
        }
        contactErrors(js, store, m, c);
        for (uint32_t i = m; i < n; ++i) js.impulse[i] = 0.0;
        solveRows(js, n);
        uint32_t kept = 0;
        for (uint32_t i = 0; i < c; ++i) {
            if (!(static_cast<double>(built.multipliers[js.contactRow[i]]) + js.rhs[m + i] / dt < 0.0)) {
                js.contactRow[kept] = js.contactRow[i];
                js.contactRate[kept] = js.contactRate[i];
                js.rowsAt[m + kept] = js.rowsAt[m + i];
                js.weighted[m + kept] = js.weighted[m + i];
                ++kept;
            }
        }
        if (kept == c) break;
        c = layOutContacts(js, m, attempt + 1 < JointStore::MaxContactTries ? kept : 0);
        n = m + c;
    }
    sumPerBody(js, n);
    apply(1.0f);

    float error = predictedErrors(js, store, dt, m);
    contactErrors(js, store, m, c);
    for (int newton = 0; newton < JointStore::MaxVelocitySteps && error > JointStore::NewtonTolerance; ++newton) {
        solveRows(js, n);
        sumPerBody(js, n);
        apply(1.0f);
        std::swap(js.rhs, js.step);  // the step's x kept for an undo
        const float next = predictedErrors(js, store, dt, m);
        if (!(next < error)) {
            std::swap(js.rhs, js.step);
            apply(-1.0f);
            break;
        }
        contactErrors(js, store, m, c);
        error = next;
    }
    for (uint32_t i = 0; i < m; ++i)  // an impulse x is a force x / dt over the step
        built.multipliers[js.builderRow[i]] += static_cast<float>(js.impulse[i] / dt);
    for (uint32_t i = 0; i < c; ++i) built.multipliers[js.contactRow[i]] += static_cast<float>(js.impulse[m + i] / dt);
    dropLoads(js);
}

// Newton steps of the positions onto C = 0 at the new poses, each kept only
// if it makes the error smaller, none turning a body by more than MaxTurn.
void projectJointPositions(JointStore& js, BodyStore& store) {
    if (!js.prepared) js.prepare();
    const uint32_t m = js.projected;
    if (m == 0) return;
    float error = equalityErrors(js, store, m, 1.0, true);
    for (int newton = 0; newton < JointStore::MaxPositionSteps && error > JointStore::NewtonTolerance; ++newton) {
        factorRows(js, m);
        solveRows(js, m);
        sumPerBody(js, m);
        const float turn = largestTurn(js);
        const float scale = turn > JointStore::MaxTurn ? JointStore::MaxTurn / turn : 1.0f;
        for (size_t i = 0; i < js.moved.size(); ++i) {
            const uint32_t b = js.moved[i];
            js.savedPosition[i] = store.position[b];
            js.savedOrientation[i] = store.orientation[b];
            store.nudge(b, js.bodyMove[i] * scale, js.bodyTurn[i] * scale);
        }
        const float next = equalityErrors(js, store, m, 1.0, true);
        if (!(next < error)) {
            for (size_t i = 0; i < js.moved.size(); ++i)
                store.place(js.moved[i], js.savedPosition[i], js.savedOrientation[i]);
            break;
        }
        error = next;
    }
}
