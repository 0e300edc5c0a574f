/*
 * Builds joints between two bodies and answers small questions about them: row counts, anchors,
 * hinge angle and which pairs skip collision. The add methods share one path that claims the next
 * slot and turns world-space input into each body's frame, so the bodies must already be at the
 * poses the joint is meant to hold. Adding a joint clears prepared, since scratch sized for the
 * former joints no longer fits. The sorted pair list is separate state: keepApart answers from the
 * last indexApartPairs, not from the joints themselves.
 */
#include "physics/joints.h"

#include <algorithm>
#include <cmath>

#include "physics/body_store.h"
#include "physics/solver.h"

uint32_t Joint::rowCount() const {
    switch (type) {
        case JointType::Ball: return 3;
        case JointType::Hinge: return limited ? 6 : 5;
        case JointType::Fixed: return 6;
        // With no spring, limits 2 and 2 give one row, 0 and 2 give one, 1 and 2 give two; any
        // positive frequency gives none.
        case JointType::Distance: return frequency > 0.0f ? 0 : lower == upper || lower <= 0.0f ? 1 : 2;
    }
    return 0;
}

uint32_t Joint::equalityRows() const {
    switch (type) {
        case JointType::Ball: return 3;
        case JointType::Hinge: return 5;
        case JointType::Fixed: return 6;
        // Exact float equality decides this: limits 2 and 2 count as an equality row, while 0 and
        // 2 give a row in rowCount but none here.
        case JointType::Distance: return frequency <= 0.0f && lower == upper ? 1 : 0;
    }
    return 0;
}

void JointStore::setup(uint32_t maxJoints) {
    // Releasing first makes a repeated setup start empty; joint indices and pointers from before
    // it no longer hold.
    release();
    joints = new Joint[maxJoints];
    capacity = maxJoints;
}

void JointStore::release() {
    delete[] joints;
    joints = nullptr;
    apart.clear();
    rowsAt.clear();
    builderRow.clear();
    weighted.clear();
    rhs.clear();
    first.clear();
    offset.clear();
    moved.clear();
    slotOfBody.clear();
    firstRowOfBody.clear();
    firstOfLoad.clear();
    contactRow.clear();
    contactRate.clear();
    jointBodies = jointEntries = 0;
    bodyMove.clear();
    bodyTurn.clear();
    step.clear();
    impulse.clear();
    savedPosition.clear();
    savedOrientation.clear();
    factor.clear();
    projected = 0;
    prepared = false;
    count = capacity = 0;
}

namespace {

// Point p (world) in the frame of body b.
Vec4 toBody(const BodyStore& bodies, uint32_t b, const Vec4& p) {
    // The subtraction comes before the inverse rotation because the pose maps body to world by
    // rotating, then translating.
    const Vec4 d = withZeroW(p - bodies.position[b]);
    const Quat inv = conjugate(bodies.orientation[b]);
    return withZeroW(rotate(inv, d));
}

// Directions only rotate; the body's position must not enter.
Vec4 directionInBody(const BodyStore& bodies, uint32_t b, const Vec4& d) {
    return withZeroW(rotate(conjugate(bodies.orientation[b]), withZeroW(d)));
}

}  // namespace

Vec4 worldAnchorA(const BodyStore& bodies, const Joint& j) {
    return bodies.position[j.bodyA] + rotate(bodies.orientation[j.bodyA], j.anchorA);
}

Vec4 worldAnchorB(const BodyStore& bodies, const Joint& j) {
    return bodies.position[j.bodyB] + rotate(bodies.orientation[j.bodyB], j.anchorB);
}

float hingeAngle(const BodyStore& bodies, const Joint& j) {
    const Vec4 axis = rotate(bodies.orientation[j.bodyA], j.axisA);
    const Vec4 refA = rotate(bodies.orientation[j.bodyA], j.referenceA);
    const Vec4 refB = rotate(bodies.orientation[j.bodyB], j.referenceB);
    // B's reference turned by theta about the axis from A's: cos theta =
    // refA . refB, sin theta = (refA x refB) . axis.
    return std::atan2(dot3(cross(refA, refB), axis), dot3(refA, refB));
}

namespace {

uint32_t add(JointStore& store, const BodyStore& bodies, JointType type, uint32_t a, uint32_t b, const Vec4& anchorA,
             const Vec4& anchorB) {
    if (store.count >= store.capacity) return UINT32_MAX;
    Joint& j = store.joints[store.count];
    // Resets the whole slot, so a joint starts with collide and limited false and no spring.
    j = Joint{};
    j.type = type;
    j.bodyA = a;
    j.bodyB = b;
    j.anchorA = toBody(bodies, a, anchorA);
    j.anchorB = toBody(bodies, b, anchorB);
    j.relative = normalizeQuat(quatMul(conjugate(bodies.orientation[a]), bodies.orientation[b]));
    store.prepared = false;
    // The index returned is the old count, the slot just filled.
    return store.count++;
}

}  // namespace

uint32_t JointStore::addBall(const BodyStore& bodies, uint32_t a, uint32_t b, const Vec4& anchor) {
    return add(*this, bodies, JointType::Ball, a, b, anchor, anchor);
}

uint32_t JointStore::addHinge(const BodyStore& bodies, uint32_t a, uint32_t b, const Vec4& anchor, const Vec4& axis) {
    const uint32_t i = add(*this, bodies, JointType::Hinge, a, b, anchor, anchor);
    if (i == UINT32_MAX) return i;
    Joint& j = joints[i];
    const Vec4 unit = normalize(withZeroW(axis));
    Vec4 t1, t2;
    tangentBasis(unit, t1, t2);
    j.axisA = directionInBody(bodies, a, unit);
    j.axisB = directionInBody(bodies, b, unit);
    // Both references come from the same world vector t1, so hingeAngle reads 0 at the pose of
    // adding and limits count from there.
    j.referenceA = directionInBody(bodies, a, t1);
    j.referenceB = directionInBody(bodies, b, t1);
    return i;
}

uint32_t JointStore::addFixed(const BodyStore& bodies, uint32_t a, uint32_t b, const Vec4& anchor) {
    return add(*this, bodies, JointType::Fixed, a, b, anchor, anchor);
}

uint32_t JointStore::addDistance(const BodyStore& bodies, uint32_t a, uint32_t b, const Vec4& anchorA,
                                 const Vec4& anchorB, float minLength, float maxLength) {
    const uint32_t i = add(*this, bodies, JointType::Distance, a, b, anchorA, anchorB);
    if (i == UINT32_MAX) return i;
    joints[i].lower = minLength;
    joints[i].upper = maxLength;
    return i;
}

uint32_t JointStore::rowTotal() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) n += joints[i].rowCount();
    return n;
}

namespace {

uint64_t pairKey(uint32_t a, uint32_t b) {
    // The smaller index goes in the high half, so (7, 3) and (3, 7) both give 3 << 32 | 7.
    return a < b ? (uint64_t{a} << 32) | b : (uint64_t{b} << 32) | a;
}

}  // namespace

// Reads collide as it stands now, so a flag changed later has no effect on keepApart until this
// runs again. Two joints on one pair leave a duplicate key, which the search tolerates.
void JointStore::indexApartPairs() {
    apart.clear();
    for (uint32_t i = 0; i < count; ++i)
        if (!joints[i].collide) apart.push_back(pairKey(joints[i].bodyA, joints[i].bodyB));
    std::sort(apart.begin(), apart.end());
}

bool JointStore::keepApart(uint32_t a, uint32_t b) const {
    return std::binary_search(apart.begin(), apart.end(), pairKey(a, b));
}
