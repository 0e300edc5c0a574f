#include <algorithm>

#include "physics/colliders.h"
#include "physics/contacts.h"

void ContactGenerator::setup(ColliderStore* store, uint32_t maxContacts) {
    release();
    colliders = store;
    contacts = new Contact[maxContacts];
    capacity = maxContacts;
    planeSphere.owner = this;
    planeBox.owner = this;
    sphereSphere.owner = this;
    sphereBox.owner = this;
    boxBox.owner = this;
    contactCount = 0;
    candidates.setup(store ? store->maxSpheres + store->maxBoxes : 0);
}

void ContactGenerator::release() {
    delete[] contacts;
    contacts = nullptr;
    capacity = 0;
    contactCount = 0;
    dropped = 0;
    candidates.release();
}

// Every plane against every sphere, then every box: planes are few, so the
// cull leaves them out.
void ContactGenerator::collidePlanes() {
    const ColliderStore& c = *colliders;
    for (uint32_t i = 0; i < c.planeCount; ++i) {
        for (uint32_t j = 0; j < c.sphereCount; ++j) planeSphere.collide(c.planes[i], c.spheres[j]);
        for (uint32_t k = 0; k < c.boxCount; ++k) planeBox.collide(c.planes[i], c.boxes[k]);
    }
}

// The pairs in the order of all pairs: per plane its spheres and boxes; per
// sphere the later spheres, then the boxes; per box the later boxes. Pairs
// of spheres and boxes come from the candidate lists, which hold every pair
// whose bounds overlap in that same order and leave out only pairs that no
// test would report.
void ContactGenerator::generate() {
    contactCount = 0;
    dropped = 0;
    const ColliderStore& c = *colliders;
    collidePlanes();

    const uint32_t spheres = c.sphereCount, shapes = c.sphereCount + c.boxCount;
    for (uint32_t i = 0; i < spheres; ++i) candidates.bounds[i] = c.spheres[i].bounds;
    for (uint32_t k = 0; k < c.boxCount; ++k) candidates.bounds[spheres + k] = c.boxes[k].bounds;
    candidates.find(shapes);

    const uint32_t* start = candidates.start;
    const uint32_t* partners = candidates.partners;
    for (uint32_t i = 0; i < spheres; ++i) {
        for (uint32_t n = start[i]; n < start[i + 1]; ++n) {
            const uint32_t j = partners[n];
            if (j < spheres)
                sphereSphere.collide(c.spheres[i], c.spheres[j]);
            else
                sphereBox.collide(c.spheres[i], c.boxes[j - spheres]);
        }
    }
    for (uint32_t i = spheres; i < shapes; ++i) {
        for (uint32_t n = start[i]; n < start[i + 1]; ++n)
            boxBox.collide(c.boxes[i - spheres], c.boxes[partners[n] - spheres]);
    }
}

// ---- PairCandidates -------------------------------------------------------------

void PairCandidates::setup(uint32_t maxShapes) {
    release();
    const size_t maxPairs = static_cast<size_t>(maxShapes) * (maxShapes > 0 ? maxShapes - 1 : 0) / 2;
    bounds = new ShapeBounds[maxShapes];
    order = new uint32_t[maxShapes];
    start = new uint32_t[maxShapes + 1];
    partners = new uint32_t[maxPairs];
    pairs = new uint32_t[2 * maxPairs];
    centres = new float[maxShapes];
    shapeCapacity = maxShapes;
    orderedCount = 0;
    axis = 0;
    start[0] = 0;
}

void PairCandidates::release() {
    delete[] bounds;
    delete[] order;
    delete[] start;
    delete[] partners;
    delete[] pairs;
    delete[] centres;
    centres = nullptr;
    bounds = nullptr;
    order = nullptr;
    start = partners = pairs = nullptr;
    shapeCapacity = orderedCount = 0;
}

namespace {

float lowerAlong(const ShapeBounds& b, int axis) { return (&b.lower.x)[axis]; }
float upperAlong(const ShapeBounds& b, int axis) { return (&b.upper.x)[axis]; }

// The axis along which the centres of the bounds spread most, measured by
// the distance between the lower and upper quartiles, which a few shapes far
// away (flung up by a blast) do not sway: sweeping along it tests the fewest
// pairs.
int widestAxis(const ShapeBounds* bounds, uint32_t count, float* centres) {
    int widest = 0;
    float widestSpread = -1.0f;
    for (int a = 0; a < 3; ++a) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const float c = 0.5f * lowerAlong(bounds[i], a) + 0.5f * upperAlong(bounds[i], a);
            if (c - c == 0.0f) centres[n++] = c;  // leaves out bounds covering everything
        }
        if (n == 0) continue;
        std::nth_element(centres, centres + n / 4, centres + n);
        const float lower = centres[n / 4];
        std::nth_element(centres, centres + 3 * n / 4, centres + n);
        const float spread = centres[3 * n / 4] - lower;
        if (spread > widestSpread) {
            widest = a;
            widestSpread = spread;
        }
    }
    return widest;
}

}  // namespace

// Sort and sweep: with the shapes ordered by their lower bound along the
// axis, the shapes whose range along it overlaps that of a shape follow it
// in the order until the first that starts beyond its upper bound. The order
// of the last step is nearly sorted, so an insertion sort keeps it up to date
// cheaply. The pairs found are then sorted into each shape's list (a
// counting sort on the first shape of each pair, then each list by itself).
// The lists hold every pair whose bounds overlap, whichever the axis.
void PairCandidates::find(uint32_t count) {
    const int widest = widestAxis(bounds, count, centres);
    if (orderedCount != count || widest != axis) {
        for (uint32_t i = 0; i < count; ++i) order[i] = i;
        orderedCount = count;
        axis = widest;
    }
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t shape = order[i];
        const float lower = lowerAlong(bounds[shape], axis);
        uint32_t k = i;
        for (; k > 0 && lowerAlong(bounds[order[k - 1]], axis) > lower; --k) order[k] = order[k - 1];
        order[k] = shape;
    }

    for (uint32_t i = 0; i <= count; ++i) start[i] = 0;
    size_t pairCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t a = order[i];
        const float upper = upperAlong(bounds[a], axis);
        for (uint32_t k = i + 1; k < count && !(upper < lowerAlong(bounds[order[k]], axis)); ++k) {
            const uint32_t b = order[k];
            if (!overlap(bounds[a], bounds[b])) continue;
            const uint32_t first = a < b ? a : b;
            pairs[2 * pairCount] = first;
            pairs[2 * pairCount + 1] = a < b ? b : a;
            ++pairCount;
            ++start[first + 1];
        }
    }
    for (uint32_t i = 0; i < count; ++i) start[i + 1] += start[i];
    for (size_t n = 0; n < pairCount; ++n) partners[start[pairs[2 * n]]++] = pairs[2 * n + 1];
    for (uint32_t i = count; i > 0; --i) start[i] = start[i - 1];
    start[0] = 0;

    for (uint32_t i = 0; i < count; ++i) {
        uint32_t* list = partners + start[i];
        const uint32_t n = start[i + 1] - start[i];
        for (uint32_t m = 1; m < n; ++m) {
            const uint32_t v = list[m];
            uint32_t k = m;
            for (; k > 0 && list[k - 1] > v; --k) list[k] = list[k - 1];
            list[k] = v;
        }
    }
}

void ContactGenerator::generateAllPairs() {
    contactCount = 0;
    dropped = 0;
    const ColliderStore& c = *colliders;
    collidePlanes();
    for (uint32_t i = 0; i < c.sphereCount; ++i) {
        for (uint32_t j = i + 1; j < c.sphereCount; ++j) sphereSphere.collide(c.spheres[i], c.spheres[j]);
        for (uint32_t k = 0; k < c.boxCount; ++k) sphereBox.collide(c.spheres[i], c.boxes[k]);
    }
    for (uint32_t i = 0; i < c.boxCount; ++i) {
        for (uint32_t j = i + 1; j < c.boxCount; ++j) boxBox.collide(c.boxes[i], c.boxes[j]);
    }
}
