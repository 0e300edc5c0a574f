// A World saved as bytes and restored exactly: the restored world's next
// steps give the same bits as the original's. In memory first (snapshots
// in files and, later, rewind keyframes stand on it); docs/snapshots.md
// gives the layout.
//
// What a step reads of the steps before it, found by going through
// physics/*.cpp, and so what the state holds:
//   - the bodies: every array of the BodyStore up to count, the force
//     accumulators included (the tools and the blast field add forces
//     between steps, which the next step consumes), the rotation and world
//     inverse inertia that integrate left (read before the next refresh);
//   - the colliders with their world-space caches: a step refreshes them
//     first, but between steps the throw tool reads the planes' and the
//     contact drawing the shapes' as the last step left them;
//   - the contacts of the last step (the step rebuilds them before reading
//     them; kept so that the contact points drawn are the same);
//   - the constraint builder's rows of the last step, which the next build
//     exchanges into its previous rows and warm-starts from: anchors, body
//     pairs, multipliers (the solution, with the joints' projected
//     impulses added), normal rows, the row count and the joint row count
//     (prevJointRows). The pair index over those rows is rebuilt from the
//     body pairs in row order, the joint rows left out as buildJoints leaves
//     them out: its lookups (a pair's first row, then each row's next of
//     the same pair) depend only on that order, not on the table's size or
//     stamps;
//   - the joints' definitions; their projections' scratch is rebuilt by
//     prepare() at the first step, as after a scene build, and every
//     projection fills what it reads;
//   - the physics model, the capacities and the quality of World::setup.
// Nothing else carries over: the contact generator's candidate grids are
// rebuilt from the shapes' bounds every step, the bounces live within a
// step, the solver's scratch is filled by every solve, and its measured
// choice between one thread and two changes the time a solve takes, never
// its bits (docs/performance.md). The step profile and the solver's
// statistics describe the last step for the statistics panel only.
#pragma once

#include <cstdint>
#include <string>

struct BinaryReader;
struct World;

// Version of the world state's layout; a reader refuses other versions.
constexpr uint32_t WorldStateVersion = 1;

// The largest capacities a restored world may ask for: what the caller
// lets a description of a world ask for (the scene files' limits), so that
// a state makes the program allocate no more than a scene could. Counts
// are limited by these capacities and by the bytes the state holds.
struct WorldStateLimits {
    uint32_t maxBodies;    // dynamic bodies, the world body not counted
    uint32_t maxPlanes;
    uint32_t maxSpheres;
    uint32_t maxBoxes;
    uint32_t maxContacts;
    uint32_t maxRows;
    uint32_t maxJoints;
};

// What a checked state holds, for checks that reach beyond the world (the
// tools' bodies, a scene's drawing).
struct WorldStateCounts {
    uint32_t bodies = 0;  // the world body included
    uint32_t bodyCapacity = 0;  // dynamic bodies
    uint32_t planes = 0, spheres = 0, boxes = 0;
    uint32_t maxSpheres = 0, maxBoxes = 0;
};

// Appends world's state to out. Allocates nothing but out's growth.
void saveWorldState(const World& world, std::string& out);

// Reads a world state from r. With world null only checks it: every count
// against its capacity, every capacity against limits (and rows for every
// contact, which the classic build assumes), every body index
// against the bodies, every float that is state (not a cache) finite, each
// before anything is allocated; false with r.error set at the first
// problem. With world set, sets world up at the state's capacities and
// restores it; do that only with a state that has passed the check (the
// second pass trusts it).
// counts, if given, takes what the state holds.
bool readWorldState(BinaryReader& r, const WorldStateLimits& limits, World* world,
                    WorldStateCounts* counts = nullptr);
