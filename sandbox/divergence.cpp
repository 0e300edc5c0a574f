/*
 * Finds where two simulation runs part by ticking both side by side and comparing the raw bytes of
 * their body arrays, then words the result as one line. The comparison made on each round is the
 * cheap whole-array one; the per-body list is built only once that one has failed. Both tests read
 * the same three arrays and must go on covering the same state, or a reported difference could
 * come with an empty body list, which the text takes to mean that only the lengths differ.
 */
#include "sandbox/divergence.h"

#include <algorithm>
#include <cstring>

#include "physics/world.h"
#include "sandbox/session.h"

namespace {

// Body i's state in a and b, compared as the state hash reads it: the bytes
// of its position, orientation and velocities.
bool sameBody(const BodyStore& a, const BodyStore& b, uint32_t i) {
    // Bytes rather than float values: 0.0 and -0.0 count as different, and a NaN equals a NaN of
    // the same bits.
    return std::memcmp(&a.position[i], &b.position[i], sizeof(Vec4)) == 0 &&
           std::memcmp(&a.orientation[i], &b.orientation[i], sizeof(Quat)) == 0 &&
           std::memcmp(&a.velocity[i], &b.velocity[i], sizeof(BodyVelocity)) == 0;
}

}  // namespace

std::vector<uint32_t> differingBodies(const World& a, const World& b) {
    const uint32_t common = std::min(a.bodies.count, b.bodies.count);
    const uint32_t most = std::max(a.bodies.count, b.bodies.count);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < common; ++i)
        if (!sameBody(a.bodies, b.bodies, i)) out.push_back(i);
    // With 45 and 30 bodies, indices 30 to 44 are added unread, since one world has nothing there
    // to compare.
    for (uint32_t i = common; i < most; ++i) out.push_back(i);
    return out;
}

bool sameBodies(const World& a, const World& b) {
    const BodyStore& x = a.bodies;
    const BodyStore& y = b.bodies;
    if (x.count != y.count) return false;
    // memcmp must not be given a null pointer even for zero bytes, so empty stores never reach it.
    if (x.count == 0) return true;
    // The arrays whole: one memcmp each instead of three per body.
    return std::memcmp(x.position, y.position, x.count * sizeof(Vec4)) == 0 &&
           std::memcmp(x.orientation, y.orientation, x.count * sizeof(Quat)) == 0 &&
           std::memcmp(x.velocity, y.velocity, x.count * sizeof(BodyVelocity)) == 0;
}

std::string bodyList(const std::vector<uint32_t>& bodies) {
    constexpr size_t Shown = 10;
    std::string text;
    for (size_t i = 0; i < bodies.size() && i < Shown; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(bodies[i]);
    }
    // For 44 bodies: ten numbers, then " and 34 more".
    if (bodies.size() > Shown) text += " and " + std::to_string(bodies.size() - Shown) + " more";
    return text;
}

std::string divergenceText(const Divergence& d, const std::string& nameA, const std::string& nameB) {
    std::string text;
    if (d.identical) {
        text = "identical for " + std::to_string(d.tick) + " ticks";
    } else if (!d.bodies.empty()) {
        text = d.tick == 0 ? std::string("different from the start: ")
                           : "first difference after tick " + std::to_string(d.tick) + ": ";
        text += (d.bodies.size() == 1 ? "body " : "bodies ") + bodyList(d.bodies);
        text += " (of " + std::to_string(d.bodiesA);
        if (d.bodiesB != d.bodiesA) text += " and " + std::to_string(d.bodiesB);
        text += ")";
    } else {
        // Only the lengths differ.
        const bool aShorter = d.ticksA < d.ticksB;
        const std::string& shorter = aShorter ? nameA : nameB;
        const std::string& longer = aShorter ? nameB : nameA;
        const uint64_t longerTicks = aShorter ? d.ticksB : d.ticksA;
        text = "identical for the " + std::to_string(d.tick) + " ticks of " + shorter + "; " + longer;
        // A search stops one tick past the shorter end, so 301 against 300 shows only that the
        // longer run goes on. A final tick is named only from two ticks beyond, as when a caller
        // has put 500 there.
        text += longerTicks > d.tick + 1 ? " runs on to tick " + std::to_string(longerTicks) : " runs on";
    }
    if (!d.note.empty()) text += "; " + d.note;
    return text;
}

Divergence findDivergence(const LockstepRun& a, const LockstepRun& b, uint64_t maxTicks) {
    Divergence d;
    // Bound once for the whole search, so each tick function must advance the very session it is
    // paired with.
    const World& wa = a.session->world;
    const World& wb = b.session->world;
    for (;;) {
        if (!sameBodies(wa, wb)) {
            d.identical = false;
            d.bodies = differingBodies(wa, wb);
            break;
        }
        // Tested after the comparison, so the state after the last allowed tick is compared too; a
        // maxTicks of 0 compares just the starting states.
        if (d.tick >= maxTicks) break;
        // Both run before either result is looked at, which is why the longer run ends one tick
        // ahead of the shorter.
        const bool ranA = a.tick();
        const bool ranB = b.tick();
        d.ticksA += ranA;
        d.ticksB += ranB;
        if (!ranA || !ranB) {
            // Both ended: identical. One ended: the states agreed to its
            // end, and the other has more.
            d.identical = ranA == ranB;
            break;
        }
        // Counts only ticks that both ran, so a mismatch found on the next round is reported as
        // being after this tick.
        ++d.tick;
    }
    d.bodiesA = wa.bodies.count;
    d.bodiesB = wb.bodies.count;
    return d;
}
