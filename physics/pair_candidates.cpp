#include "physics/pair_candidates.h"

#include <algorithm>
#include <cmath>

#include "physics/colliders.h"

namespace {

// Level k of the hierarchy is stored as k - LowestLevel.
constexpr int32_t LowestLevel = -31;
constexpr int32_t HighestLevel = LowestLevel + static_cast<int32_t>(PairCandidates::LevelCount) - 1;
// Cell numbers are kept in int32_t: a shape whose cells would lie beyond
// 2^30 from the origin is tested against all others instead.
constexpr float CellLimit = 1073741824.0f;

bool isFinite(float x) { return x - x == 0.0f; }

// The longest edge of a shape's bounds; not finite for bounds covering everything.
float extentOf(const ShapeBounds& b) {
    return std::fmax(std::fmax(b.upper.x - b.lower.x, b.upper.y - b.lower.y), b.upper.z - b.lower.z);
}

// The size of the commonest shapes: the largest extent up to twice the
// median, so that shapes of one size whose margins differ a little (a
// pellet's grows with its distance from the origin) share level 0. 1 when
// no bounds are finite.
float commonExtent(const ShapeBounds* bounds, uint32_t count, float* extents) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const float e = extentOf(bounds[i]);
        if (isFinite(e) && e > 0.0f) extents[n++] = e;
    }
    if (n == 0) return 1.0f;
    std::nth_element(extents, extents + n / 2, extents + n);
    const float median = extents[n / 2];
    float common = median;
    for (uint32_t i = 0; i < n; ++i) {
        if (extents[i] > common && extents[i] <= 2.0f * median) common = extents[i];
    }
    return common;
}

// The cells along each axis that bounds b covers in a level whose cells have
// edges 1 / inverse: floor(coordinate * inverse) of its lower and upper
// corner. floor(x * inverse) never decreases as x grows, which is all the
// pair rules below rely on. False when a cell number would be out of range.
bool cellRange(const ShapeBounds& b, float inverse, int32_t lower[3], int32_t upper[3]) {
    const float* lo = &b.lower.x;
    const float* hi = &b.upper.x;
    for (int a = 0; a < 3; ++a) {
        const float l = std::floor(lo[a] * inverse), u = std::floor(hi[a] * inverse);
        if (!(l > -CellLimit && u < CellLimit)) return false;
        lower[a] = static_cast<int32_t>(l);
        upper[a] = static_cast<int32_t>(u);
    }
    return true;
}

// 1 / edge of level (stored index) level's cells; exact powers of two apart.
float levelInverse(float inverseBase, uint32_t level) {
    return std::ldexp(inverseBase, -(static_cast<int32_t>(level) + LowestLevel));
}

// Bucket of a cell: its level and numbers mixed, the top bits of the product.
uint32_t bucketOf(uint32_t level, const int32_t cell[3], uint32_t shift) {
    uint32_t h = static_cast<uint32_t>(cell[0]) * 0x8DA6B343u;
    h ^= static_cast<uint32_t>(cell[1]) * 0xD8163841u;
    h ^= static_cast<uint32_t>(cell[2]) * 0xCB1AB31Fu;
    h ^= level * 0x165667B1u;
    return (h * 0x9E3779B1u) >> shift;
}

// Calls visit(cell) for every cell from lower to upper.
template <typename Visit>
void forEachCell(const int32_t lower[3], const int32_t upper[3], Visit visit) {
    int32_t cell[3];
    for (cell[0] = lower[0]; cell[0] <= upper[0]; ++cell[0])
        for (cell[1] = lower[1]; cell[1] <= upper[1]; ++cell[1])
            for (cell[2] = lower[2]; cell[2] <= upper[2]; ++cell[2]) visit(cell);
}

// The axes along which cell is the lowest of a shape's cells, one bit each.
uint16_t lowerAxes(const int32_t cell[3], const int32_t lower[3]) {
    return static_cast<uint16_t>((cell[0] == lower[0]) | (cell[1] == lower[1]) << 1 | (cell[2] == lower[2]) << 2);
}

// Whether a cell that two shapes both cover is the one cell in which their
// pair is taken: along each axis, the larger of the two shapes' lowest
// cells, that is, the lowest of one of them (both cover it when their bounds
// overlap, as floor(x * inverse) keeps order).
bool takenHere(uint16_t lowerAxesA, uint16_t lowerAxesB) { return (lowerAxesA | lowerAxesB) == 7; }

}  // namespace

void PairCandidates::setup(uint32_t maxShapes) {
    release();
    const size_t n = maxShapes;
    pairCapacity = std::min(n * PairsPerShape, n * (n > 0 ? n - 1 : 0) / 2);
    bucketCapacity = 16;
    while (bucketCapacity < 2 * CellsPerShape * n) bucketCapacity *= 2;
    bounds = new ShapeBounds[n];
    cells = new ShapeCells[n];
    extents = new float[n];
    outside = new uint32_t[n];
    entries = new GridEntry[CellsPerShape * n];
    bucketStart = new uint32_t[bucketCapacity + 1];
    start = new uint32_t[n + 1];
    partners = new uint32_t[pairCapacity];
    pairs = new uint32_t[2 * pairCapacity];
    shapeCapacity = maxShapes;
    pairCount = 0;
    overflowed = false;
    start[0] = 0;
}

void PairCandidates::release() {
    delete[] bounds;
    delete[] cells;
    delete[] extents;
    delete[] outside;
    delete[] entries;
    delete[] bucketStart;
    delete[] start;
    delete[] partners;
    delete[] pairs;
    bounds = nullptr;
    cells = nullptr;
    extents = nullptr;
    entries = nullptr;
    outside = bucketStart = start = partners = pairs = nullptr;
    shapeCapacity = bucketCapacity = 0;
    pairCapacity = pairCount = 0;
    overflowed = false;
}

size_t PairCandidates::bytes() const {
    const size_t n = shapeCapacity;
    return n * (sizeof(ShapeBounds) + sizeof(ShapeCells) + sizeof(float) + sizeof(uint32_t)) +
           CellsPerShape * n * sizeof(GridEntry) + (bucketCapacity + 1 + (n > 0 ? n + 1 : 0)) * sizeof(uint32_t) +
           3 * pairCapacity * sizeof(uint32_t);
}

// Every pair is found exactly once: two shapes of one level whose bounds
// overlap both cover the cell of their larger lower corners, and are taken
// there only; a shape of a finer level looks up the cells its bounds cover
// in each coarser level, and takes a pair in the cell of the larger lower
// corners counted in that level; shapes outside the grids are tested
// against every other shape. The pairs are then sorted into each shape's
// list (a counting sort on the first shape of each pair, then each list by
// itself); the lists are the same whatever the order the pairs were found in.
void PairCandidates::find(uint32_t count) {
    overflowed = false;
    pairCount = 0;
    for (uint32_t i = 0; i <= count; ++i) start[i] = 0;
    auto record = [&](uint32_t a, uint32_t b) {
        if (pairCount == pairCapacity) {
            overflowed = true;
            return false;
        }
        const uint32_t first = std::min(a, b);
        pairs[2 * pairCount] = first;
        pairs[2 * pairCount + 1] = std::max(a, b);
        ++pairCount;
        ++start[first + 1];
        return true;
    };

    // Each shape's level: the finest whose cells are at least as large as
    // its bounds and in which it covers at most two cells along each axis.
    const float base = commonExtent(bounds, count, extents);  // level 0's cell edge
    const float inverseBase = 1.0f / base;
    uint32_t entryCount = 0, outsideCount = 0;
    uint64_t usedLevels = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ShapeCells& c = cells[i];
        c.level = NotInGrid;
        const float e = extentOf(bounds[i]);
        if (isFinite(e)) {
            int32_t k = 0;
            while (k < HighestLevel && std::ldexp(base, k) < e) ++k;
            while (k > LowestLevel && std::ldexp(base, k - 1) >= e) --k;
            for (; k <= HighestLevel; ++k) {
                const uint32_t level = static_cast<uint32_t>(k - LowestLevel);
                if (!cellRange(bounds[i], levelInverse(inverseBase, level), c.lower, c.upper)) break;
                if (c.upper[0] - c.lower[0] > 1 || c.upper[1] - c.lower[1] > 1 || c.upper[2] - c.lower[2] > 1) continue;
                c.level = level;
                entryCount += static_cast<uint32_t>((c.upper[0] - c.lower[0] + 1) * (c.upper[1] - c.lower[1] + 1) *
                                                    (c.upper[2] - c.lower[2] + 1));
                usedLevels |= uint64_t{1} << level;
                break;
            }
        }
        if (c.level == NotInGrid) outside[outsideCount++] = i;
    }

    // The entries by bucket (a counting sort), with about two buckets per entry.
    uint32_t buckets = 16, shift = 28;
    while (buckets < 2 * entryCount && buckets < bucketCapacity) {
        buckets *= 2;
        --shift;
    }
    auto forEachEntry = [&](auto visit) {
        for (uint32_t i = 0; i < count; ++i) {
            const ShapeCells& c = cells[i];
            if (c.level == NotInGrid) continue;
            forEachCell(c.lower, c.upper, [&](const int32_t cell[3]) { visit(i, c.level, cell); });
        }
    };
    std::fill(bucketStart, bucketStart + buckets + 1, 0u);
    forEachEntry([&](uint32_t, uint32_t level, const int32_t cell[3]) { ++bucketStart[bucketOf(level, cell, shift) + 1]; });
    for (uint32_t b = 0; b < buckets; ++b) bucketStart[b + 1] += bucketStart[b];
    forEachEntry([&](uint32_t shape, uint32_t level, const int32_t cell[3]) {
        entries[bucketStart[bucketOf(level, cell, shift)]++] = GridEntry{
            {cell[0], cell[1], cell[2]}, static_cast<uint16_t>(level), lowerAxes(cell, cells[shape].lower), shape};
    });
    for (uint32_t b = buckets; b > 0; --b) bucketStart[b] = bucketStart[b - 1];
    bucketStart[0] = 0;

    auto sameCell = [](const GridEntry& x, uint32_t level, const int32_t cell[3]) {
        return x.level == level && x.cell[0] == cell[0] && x.cell[1] == cell[1] && x.cell[2] == cell[2];
    };

    // Pairs within one level.
    for (uint32_t b = 0; b < buckets; ++b) {
        const uint32_t end = bucketStart[b + 1];
        for (uint32_t i = bucketStart[b]; i < end; ++i) {
            const GridEntry& x = entries[i];
            for (uint32_t j = i + 1; j < end; ++j) {
                const GridEntry& y = entries[j];
                if (!sameCell(y, x.level, x.cell)) continue;
                if (!takenHere(x.lowerAxes, y.lowerAxes)) continue;
                if (!overlap(bounds[x.shape], bounds[y.shape])) continue;
                if (!record(x.shape, y.shape)) return;
            }
        }
    }

    // Pairs across levels, from the finer shape.
    if ((usedLevels & (usedLevels - 1)) != 0) {
        for (uint32_t p = 0; p < count; ++p) {
            const uint32_t own = cells[p].level;
            if (own == NotInGrid) continue;
            for (uint32_t level = own + 1; level < LevelCount; ++level) {
                if (!(usedLevels >> level & 1)) continue;
                int32_t lower[3], upper[3];
                if (!cellRange(bounds[p], levelInverse(inverseBase, level), lower, upper)) {
                    overflowed = true;  // cannot happen: coarser cells have smaller numbers
                    return;
                }
                bool full = false;
                forEachCell(lower, upper, [&](const int32_t cell[3]) {
                    const uint32_t b = bucketOf(level, cell, shift);
                    for (uint32_t k = bucketStart[b]; k < bucketStart[b + 1] && !full; ++k) {
                        const GridEntry& y = entries[k];
                        if (!sameCell(y, level, cell)) continue;
                        if (!takenHere(lowerAxes(cell, lower), y.lowerAxes)) continue;
                        if (overlap(bounds[p], bounds[y.shape])) full = !record(p, y.shape);
                    }
                });
                if (full) return;
            }
        }
    }

    // Shapes outside the grids, against every other shape.
    for (uint32_t o = 0; o < outsideCount; ++o) {
        const uint32_t p = outside[o];
        for (uint32_t q = 0; q < count; ++q) {
            if (q == p || (cells[q].level == NotInGrid && q < p)) continue;
            if (overlap(bounds[p], bounds[q]) && !record(p, q)) return;
        }
    }

    for (uint32_t i = 0; i < count; ++i) start[i + 1] += start[i];
    for (size_t n = 0; n < pairCount; ++n) partners[start[pairs[2 * n]]++] = pairs[2 * n + 1];
    for (uint32_t i = count; i > 0; --i) start[i] = start[i - 1];
    start[0] = 0;

    // Each list ascending: insertion for the short lists of most shapes,
    // std::sort for the long one of a shape that spans many others.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t* list = partners + start[i];
        const uint32_t n = start[i + 1] - start[i];
        if (n > 16) {
            std::sort(list, list + n);
            continue;
        }
        for (uint32_t m = 1; m < n; ++m) {
            const uint32_t v = list[m];
            uint32_t k = m;
            for (; k > 0 && list[k - 1] > v; --k) list[k] = list[k - 1];
            list[k] = v;
        }
    }
}
