// Which pairs of spheres and boxes can touch: the pairs whose bounds overlap,
// for each shape the later shapes in ascending order. Shapes are numbered
// spheres first, then boxes, so that the list of a shape is exactly the
// order in which the contact generator tests its pairs.
//
// The pairs come from a hierarchy of uniform grids, in time and memory
// linear in the number of shapes (pairs included: a pile of n pellets has at
// most a few times n). Level k has cells of edge h * 2^k, h the size of the
// commonest shapes; each shape sits in the finest level whose cells are at
// least as large as its bounds, so that it covers at most two cells along
// each axis, and is recorded once per cell in a table hashed by level and
// cell. Two shapes of one level that overlap share a cell; two of different
// levels are found by looking the finer one's cells up in the coarser level.
// A pair is taken only in the one cell holding the larger of the two lower
// corners, axis by axis, so it is found once. Shapes whose bounds are not
// finite, or too far out to number their cells, are tested against every
// other shape.
//
// Every array is sized at setup, for PairsPerShape pairs per shape of the
// capacity: about 690 bytes per shape (bounds 32, cells 28, scratch 8,
// grid entries 160, buckets 64-128, lists 132, found pairs 256), 2.7 MB at
// 4,000 shapes; bytes() tells the exact figure. A step that finds more overlapping pairs than that (only when
// shapes are heaped up many deep, far denser than a pile) gives up and sets
// overflowed: the contact generator then tests every pair, as the definition
// does, so the contacts are the same and only that step costs time
// quadratic in the number of shapes.
#pragma once

#include <cstddef>
#include <cstdint>

struct ShapeBounds;

struct PairCandidates {
    // Overlapping pairs a step may hold per shape of the capacity. The
    // pellet piles of scene-files/ reach 7.3 pairs a pellet as they
    // collapse.
    static constexpr uint32_t PairsPerShape = 32;
    // A shape covers at most this many cells of its level: two along each axis.
    static constexpr uint32_t CellsPerShape = 8;

    // One shape's record in one cell.
    struct GridEntry {
        int32_t cell[3];
        uint16_t level;      // 0 .. LevelCount - 1
        uint16_t lowerAxes;  // bit a: the cell is the shape's lowest along axis a
        uint32_t shape;
    };
    // Where a shape sits: its level and the lowest and highest cells it covers there.
    struct ShapeCells {
        int32_t lower[3];
        int32_t upper[3];
        uint32_t level;  // NotInGrid for a shape tested against all others
    };
    static constexpr uint32_t LevelCount = 64;  // levels -31 .. 32 around the commonest size
    static constexpr uint32_t NotInGrid = UINT32_MAX;

    ShapeBounds* bounds = nullptr;    // per shape, copied from the shapes each step
    ShapeCells* cells = nullptr;      // per shape
    float* extents = nullptr;         // per shape, scratch for choosing the cell size
    uint32_t* outside = nullptr;      // the shapes not in the grids, ascending
    GridEntry* entries = nullptr;     // CellsPerShape per shape, by bucket
    uint32_t* bucketStart = nullptr;  // per bucket, and one more: where its entries begin
    uint32_t* start = nullptr;        // per shape, and one more: where its list begins
    uint32_t* partners = nullptr;     // the lists
    uint32_t* pairs = nullptr;        // the overlapping pairs as found, two entries each
    uint32_t shapeCapacity = 0;
    size_t pairCapacity = 0;
    uint32_t bucketCapacity = 0;  // a power of two
    size_t pairCount = 0;         // found by the last find
    // The last find found more than pairCapacity pairs and stopped: its
    // lists are not to be used.
    bool overflowed = false;

    PairCandidates() = default;
    PairCandidates(const PairCandidates&) = delete;
    PairCandidates& operator=(const PairCandidates&) = delete;
    ~PairCandidates() { release(); }

    void setup(uint32_t maxShapes);
    void release();
    // The bytes setup allocated.
    size_t bytes() const;
    // Fills the lists from bounds[0 .. count - 1], or sets overflowed.
    void find(uint32_t count);
};
