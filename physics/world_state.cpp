/*
 * Writes a world as one run of bytes and reads it back with readers that work in two modes:
 * without a world they only check, with one the same code also stores. The reading order must
 * follow the saving order field by field. Earlier sections limit later ones: the capacities bound
 * the counts, the body count bounds the body indices of colliders, contacts, rows and joints, and
 * the plane count bounds the contacts. Pointers are not saved; they are made again from body
 * indices.
 */
#include "physics/world_state.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "base/binary_stream.h"
#include "base/float_bits.h"
#include "physics/world.h"

// Arrays go out as they lie in memory: these types are floats and integers
// without padding, so their bytes are the documented layout.
static_assert(sizeof(Vec4) == 16 && sizeof(Quat) == 16 && sizeof(Mat3) == 48, "vector layout");
// A field added to one of these types stops the build here, instead of changing the saved bytes
// while WorldStateVersion stays the same. Whoever changes a size has to change the version with
// it.
static_assert(sizeof(BodyVelocity) == 32 && sizeof(BodyForce) == 32, "body layout");
static_assert(sizeof(Surface) == 12 && sizeof(Damping) == 8, "surface layout");
static_assert(sizeof(Contact) == 48 && sizeof(RowAnchor) == 32 && sizeof(BodyPair) == 8, "row layout");

namespace {

// ---- Saving ---------------------------------------------------------------------------

void saveBodies(BinaryWriter& w, const BodyStore& b) {
    // The count includes the world body, so it is one more than the number of dynamic bodies. The
    // arrays follow one another whole, all inverse inertias and then all inverse masses and so on,
    // and readBodies takes them in this same order.
    const uint32_t n = b.count;
    w.put(n);
    w.putArray(b.inverseInertia, n);
    w.putArray(b.inverseMass, n);
    w.putArray(b.worldInverseInertia, n);
    w.putArray(b.position, n);
    w.putArray(b.orientation, n);
    w.putArray(b.rotation, n);
    w.putArray(b.velocity, n);
    w.putArray(b.force, n);
    w.putArray(b.surface, n);
    w.putArray(b.damping, n);
    w.putArray(b.rollingRadius, n);
}

// Shapes go out field by field because they also hold pointers to their body's position and
// orientation, which mean nothing in another run. The body index stands for them, and
// readColliders turns it back into pointers. A field added to a sphere or box here must also be
// added to SphereBytes or BoxBytes, or the error positions computed from them will be off.
void saveColliders(BinaryWriter& w, const ColliderStore& c) {
    w.put(c.planeCount);
    for (uint32_t i = 0; i < c.planeCount; ++i) {
        const PlaneShape& p = c.planes[i];
        w.put(p.body);
        w.put(p.localNormal);
        w.put(p.localOffset);
        w.put(p.normal);
        w.put(p.point);
        w.put(p.offset);
        w.put(p.surface);
    }
    w.put(c.sphereCount);
    for (uint32_t i = 0; i < c.sphereCount; ++i) {
        const SphereShape& s = c.spheres[i];
        w.put(s.body);
        w.put(s.radius);
        w.put(s.radiusSquared);
        w.put(s.center);
        w.put(s.centerLengthSquared);
        w.put(s.bounds.lower);
        w.put(s.bounds.upper);
        w.put(s.margin);
    }
    w.put(c.boxCount);
    for (uint32_t i = 0; i < c.boxCount; ++i) {
        const BoxShape& x = c.boxes[i];
        w.put(x.body);
        w.putArray(x.halfExtent, 3);
        w.putArray(x.edgeLength, 12);
        w.put(x.axes);
        w.putArray(x.corners, 8);
        w.putArray(x.edgeStart, 12);
        w.putArray(x.edgeStartLengthSquared, 12);
        w.putArray(x.edgeDir, 12);
        w.putArray(x.faceNormal, 6);
        w.putArray(x.faceOffset, 6);
        w.put(x.bounds.lower);
        w.put(x.bounds.upper);
        w.put(x.margin);
    }
}

void saveJoints(BinaryWriter& w, const JointStore& js) {
    w.put(js.count);
    for (uint32_t i = 0; i < js.count; ++i) {
        const Joint& j = js.joints[i];
        // One byte holds the type, so the numeric values of JointType are part of the layout:
        // renumbering them would change the meaning of saved joints.
        w.put(static_cast<uint8_t>(j.type));
        w.put(j.bodyA);
        w.put(j.bodyB);
        w.putBool(j.collide);
        w.putBool(j.limited);
        w.put(j.anchorA);
        w.put(j.anchorB);
        w.put(j.axisA);
        w.put(j.axisB);
        w.put(j.referenceA);
        w.put(j.referenceB);
        w.put(j.relative);
        w.put(j.lower);
        w.put(j.upper);
        w.put(j.frequency);
        w.put(j.dampingRatio);
    }
}

// ---- Reading --------------------------------------------------------------------------

// Whether a type is made of Vec4s, whose fourth lanes are not state: the
// arithmetic carries them along (a classic body's position's fourth lane
// grows until it is not a number), nothing reads them, and they are saved
// and restored as they are, unchecked.
template <typename T>
constexpr bool madeOfVectors() {
    // Quat is left out on purpose: its fourth component is part of the rotation, so it must be
    // finite like the other three. A new type built of Vec4s has to be added here, or its unused
    // lanes would be checked too and could refuse a good state.
    return std::is_same<T, Vec4>::value || std::is_same<T, Mat3>::value || std::is_same<T, BodyVelocity>::value ||
           std::is_same<T, BodyForce>::value || std::is_same<T, RowAnchor>::value;
}

// Whether the floats of one T at bytes are finite (of vectors, x, y and z).
template <typename T>
bool finiteValue(const char* bytes) {
    // Bytes left over after the last whole float would go unchecked, so such types are not
    // accepted.
    static_assert(sizeof(T) % 4 == 0, "floats");
    for (size_t i = 0; i < sizeof(T) / 4; ++i) {
        // A Mat3 has 12 floats; lanes 3, 7 and 11 are skipped and nine are checked.
        if (madeOfVectors<T>() && i % 4 == 3) continue;
        float f;
        // Copied rather than read through a float pointer, because the bytes may start at an
        // address that is not aligned for a float: a joint's record begins with a single byte, for
        // instance.
        std::memcpy(&f, bytes + 4 * i, 4);
        if (!std::isfinite(f)) return false;
    }
    return true;
}

// What a reader of one kind of record needs besides the bytes: the limits
// so far (the body count for indices) and the world being restored, if any.
struct StateReader {
    // The reader is shared by reference, so each method moves the same position forward. The
    // counts start at 0 and are filled in as the sections are read; until readBodies has set
    // bodyCount, body refuses every index.
    BinaryReader& r;
    World* world;
    uint32_t bodyCount = 0;
    uint32_t planeCount = 0, sphereCount = 0, boxCount = 0;

    // n values of T, every float of which must be finite (checked in the
    // bytes, so the check pass needs no room for them), into out.
    template <typename T>
    bool finiteArray(T* out, size_t n, const char* what) {
        // The start is kept because getArray moves r.at past the values. It serves twice: to find
        // the bytes to check, and to report the position of the first bad entry. With entries of
        // 16 bytes, a bad entry 3 is reported at where + 48.
        const size_t where = r.at;
        if (!r.getArray<T>(nullptr, n, what)) return false;
        const char* bytes = r.data + where;
        for (size_t i = 0; i < n; ++i)
            if (!finiteValue<T>(bytes + i * sizeof(T)))
                return r.failAt(where + i * sizeof(T), std::string(what) + " of entry " + std::to_string(i) +
                                                           " is not a finite number");
        // Copied only after every entry has passed, so a refused array leaves out as it was.
        if (out && n != 0) std::memcpy(out, bytes, n * sizeof(T));
        return true;
    }
    // One value of which every float must be finite.
    template <typename T>
    bool finite(T& value, const char* what) {
        // Unlike finiteArray, this stores the value before testing it, so after a failure the
        // value must not be used.
        const size_t where = r.at;
        if (!r.get(value, what)) return false;
        if (!finiteValue<T>(reinterpret_cast<const char*>(&value)))
            return r.failAt(where, std::string(what) + " is not a finite number");
        return true;
    }
    // A count of at most max records.
    bool count(uint32_t& n, uint32_t max, const char* what) {
        // A count equal to max passes. The readers size their loops and array writes by the count,
        // so this test is what keeps them inside arrays set up at the capacities.
        const size_t where = r.at;
        if (!r.get(n, what)) return false;
        if (n > max)
            return r.failAt(where,
                            std::to_string(n) + " " + what + ", more than the capacity of " + std::to_string(max));
        return true;
    }
    // An index of a body that exists.
    bool body(uint32_t& b, const char* what) {
        // Index 0, the world body, passes as well; with 5 bodies the indices 0 to 4 are accepted.
        const size_t where = r.at;
        if (!r.get(b, what)) return false;
        if (b >= bodyCount)
            return r.failAt(where, std::string(what) + " " + std::to_string(b) + " is not one of the " +
                                       std::to_string(bodyCount) + " bodies");
        return true;
    }
};

// The given maximum counts dynamic bodies only, while the stored count includes the world body.
// With a capacity of 100, a count of 101 passes (101 - 1 is not above 100) and 102 is refused.
// Comparing n - 1 avoids adding 1 to the capacity, which could wrap in 32 bits; that is also why
// the message adds in 64 bits. Zero has its own test because n - 1 would wrap there.
bool readBodies(StateReader& s, uint32_t maxBodies) {
    BinaryReader& r = s.r;
    const size_t where = r.at;
    uint32_t n = 0;
    if (!r.get(n, "body count")) return false;
    if (n == 0 || n - 1 > maxBodies)
        return r.failAt(where, std::to_string(n) + " bodies, not 1 (the world body) to " +
                                   std::to_string(maxBodies + uint64_t{1}) + " (the capacity)");
    // Set before anything else is read, as the body indices of all later sections are tested
    // against it.
    s.bodyCount = n;
    BodyStore* b = s.world ? &s.world->bodies : nullptr;
    if (b) b->count = n;
    // The chain reads in the order of saveBodies and stops at the first array that fails. Without
    // a world each target is null, and the arrays are checked but not stored.
    return s.finiteArray(b ? b->inverseInertia : nullptr, n, "inverse inertia") &&
           s.finiteArray(b ? b->inverseMass : nullptr, n, "inverse mass") &&
           s.finiteArray(b ? b->worldInverseInertia : nullptr, n, "world inverse inertia") &&
           s.finiteArray(b ? b->position : nullptr, n, "position") &&
           s.finiteArray(b ? b->orientation : nullptr, n, "orientation") &&
           s.finiteArray(b ? b->rotation : nullptr, n, "rotation") &&
           s.finiteArray(b ? b->velocity : nullptr, n, "velocity") &&
           s.finiteArray(b ? b->force : nullptr, n, "force") &&
           s.finiteArray(b ? b->surface : nullptr, n, "surface") &&
           s.finiteArray(b ? b->damping : nullptr, n, "damping") &&
           s.finiteArray(b ? b->rollingRadius : nullptr, n, "rolling radius");
}

// Bytes of a sphere's and a box's record (saveColliders).
constexpr size_t SphereBytes = 4 + 4 + 4 + 16 + 4 + 32 + 4;
// A sphere's record adds up to 68 bytes and a box's to 828. The sums serve only to step back from
// the end of a record to the field that an error message is about.
constexpr size_t BoxBytes = 4 + 12 + 48 + 48 + 8 * 16 + 12 * 16 + 48 + 12 * 16 + 6 * 16 + 24 + 32 + 4;

// Fields read through finite or finiteArray must be finite numbers; those read with plain get or
// getArray are the shapes' caches, restored as they are. Each record is gathered in a local shape
// and stored only when it is complete. The bodies must have been read first, since the shapes'
// indices are tested against their count.
bool readColliders(StateReader& s, uint32_t maxPlanes, uint32_t maxSpheres, uint32_t maxBoxes) {
    BinaryReader& r = s.r;
    ColliderStore* c = s.world ? &s.world->colliders : nullptr;
    BodyStore* b = s.world ? &s.world->bodies : nullptr;
    uint32_t n = 0;
    if (!s.count(n, maxPlanes, "planes")) return false;
    if (c) c->planeCount = n;
    s.planeCount = n;
    for (uint32_t i = 0; i < n; ++i) {
        PlaneShape p{};
        if (!(s.body(p.body, "plane's body") && s.finite(p.localNormal, "plane normal") &&
              s.finite(p.localOffset, "plane offset") && r.get(p.normal, "plane") && r.get(p.point, "plane") &&
              r.get(p.offset, "plane") && s.finite(p.surface, "plane surface")))
            return false;
        if (!c) continue;
        // The pointers lead into the arrays of the world being restored, so those arrays must
        // already have been set up at their final size. They stay valid only as long as the body
        // store keeps the same arrays.
        p.position = &b->position[p.body];
        p.orientation = &b->orientation[p.body];
        p.index = i;
        c->planes[i] = p;
    }
    if (!s.count(n, maxSpheres, "spheres")) return false;
    if (c) c->sphereCount = n;
    s.sphereCount = n;
    for (uint32_t i = 0; i < n; ++i) {
        SphereShape x{};
        if (!(s.body(x.body, "sphere's body") && s.finite(x.radius, "sphere radius") &&
              r.get(x.radiusSquared, "sphere") && r.get(x.center, "sphere") && r.get(x.centerLengthSquared, "sphere") &&
              r.get(x.bounds.lower, "sphere") && r.get(x.bounds.upper, "sphere") && r.get(x.margin, "sphere")))
            return false;
        // Bounds of a shape of negative size would be turned inside out.
        if (!(x.radius > 0.0f))
            return r.failAt(r.at - SphereBytes + 4, "sphere " + std::to_string(i) + " has no positive radius");
        if (!c) continue;
        // Linked by index to the restored body, as for the planes.
        x.position = &b->position[x.body];
        x.orientation = &b->orientation[x.body];
        c->spheres[i] = x;
    }
    if (!s.count(n, maxBoxes, "boxes")) return false;
    if (c) c->boxCount = n;
    s.boxCount = n;
    for (uint32_t i = 0; i < n; ++i) {
        BoxShape x{};
        if (!(s.body(x.body, "box's body") && s.finiteArray(x.halfExtent, 3, "box half extent") &&
              s.finiteArray(x.edgeLength, 12, "box edge length") && r.get(x.axes, "box") &&
              r.getArray(x.corners, 8, "box") && r.getArray(x.edgeStart, 12, "box") &&
              r.getArray(x.edgeStartLengthSquared, 12, "box") && r.getArray(x.edgeDir, 12, "box") &&
              r.getArray(x.faceNormal, 6, "box") && r.getArray(x.faceOffset, 6, "box") &&
              r.get(x.bounds.lower, "box") && r.get(x.bounds.upper, "box") && r.get(x.margin, "box")))
            return false;
        // All three half extents must be above zero; a flat box with one of them 0 is refused.
        // They start right after the 4 bytes of the body index, so the error points 824 bytes back
        // from the record's end.
        if (!(x.halfExtent[0] > 0.0f && x.halfExtent[1] > 0.0f && x.halfExtent[2] > 0.0f))
            return r.failAt(r.at - BoxBytes + 4, "box " + std::to_string(i) + " has a size that is not positive");
        if (!c) continue;
        x.position = &b->position[x.body];
        x.orientation = &b->orientation[x.body];
        c->boxes[i] = x;
    }
    return true;
}

// Checks only the indices of a contact, not its floats: the next step generates the contacts anew
// before it reads them. The number of dropped contacts is a plain statistic here and has no limit.
bool readContacts(StateReader& s, uint32_t maxContacts) {
    BinaryReader& r = s.r;
    ContactGenerator* g = s.world ? &s.world->contactGenerator : nullptr;
    uint32_t n = 0, dropped = 0;
    if (!s.count(n, maxContacts, "contacts") || !r.get(dropped, "dropped contacts")) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t where = r.at;
        Contact contact;
        if (!r.get(contact, "contact")) return false;
        // The plane field may take one value more than an index could: with 3 planes, 0 to 3 pass.
        // The two bodies must be real indices below the body count.
        if (contact.bodyA >= s.bodyCount || contact.bodyB >= s.bodyCount || contact.plane > s.planeCount)
            return r.failAt(where, "contact " + std::to_string(i) + " names a body or plane that does not exist");
        if (g) g->contacts[i] = contact;
    }
    if (g) {
        // Set after the loop, so that the count covers only contacts already stored.
        g->contactCount = n;
        g->dropped = dropped;
    }
    return true;
}

// Reads the rows the next build warm-starts from. Body pairs and normal rows are indices into
// other arrays, so they are tested one by one in the stream's own bytes, which works the same
// whether or not there is a world to store into. The arrays may be filled before their entries are
// tested, which is why a state goes through the checking pass first.
bool readRows(StateReader& s, uint32_t maxRows) {
    BinaryReader& r = s.r;
    ConstraintBuilder* c = s.world ? &s.world->constraintBuilder : nullptr;
    uint32_t n = 0, jointRows = 0;
    if (!s.count(n, maxRows, "rows") || !r.get(jointRows, "joint row count")) return false;
    if (!s.finiteArray(c ? c->anchors : nullptr, n, "row anchor")) return false;
    // Kept because getArray moves on, while the loop below goes back over the same bytes.
    const size_t pairsAt = r.at;
    if (!r.getArray(c ? c->bodyPairs : nullptr, n, "row body pairs")) return false;
    for (uint32_t k = 0; k < n; ++k) {
        BodyPair p;
        std::memcpy(&p, r.data + pairsAt + k * sizeof p, sizeof p);
        if (p.a >= s.bodyCount || p.b >= s.bodyCount)
            return r.failAt(pairsAt + k * sizeof p, "row " + std::to_string(k) + " joins a body that does not exist");
    }
    if (!s.finiteArray(c ? c->multipliers : nullptr, n, "row multiplier")) return false;
    const size_t normalAt = r.at;
    if (!r.getArray(c ? c->normalRow : nullptr, n, "normal rows")) return false;
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t row;
        std::memcpy(&row, r.data + normalAt + 4 * k, 4);
        // Normal rows refer to rows of this same state, so n is the bound and not the capacity:
        // rows past n hold nothing from this state.
        if (row >= n)
            return r.failAt(normalAt + 4 * k, "row " + std::to_string(k) + "'s normal row " + std::to_string(row) +
                                                  " is not one of the " + std::to_string(n) + " rows");
    }
    if (!c) return true;
    // The next build takes these as its previous rows, and the joint row count tells it which of
    // them belonged to joints.
    c->rowCount = n;
    c->prevJointRows = jointRows;
    // The pair index of these rows, as the build that made them left it:
    // the contacts' rows in row order, after the joints' (which a build
    // makes only when they fit: otherwise it made none).
    const uint32_t firstContactRow = jointRows <= n ? jointRows : 0;
    // Emptied first, since a reused world still holds the pairs of its own last build.
    c->pairIndex.clear(n);
    // Rows must be added in rising order, as lookups depend on it. With 18 rows and 6 joint rows,
    // rows 6 to 17 are added. With a joint row count of 20 the joint rows did not fit, so none of
    // the 18 is a joint's and all are added from row 0.
    for (uint32_t k = firstContactRow; k < n; ++k) c->pairIndex.add(c->bodyPairs[k], k);
    return true;
}

// Writes into the store that readWorldState has set up at the joint capacity. When that capacity
// is 0 the store has been released, but then count accepts only 0 joints and nothing is written.
bool readJoints(StateReader& s, uint32_t maxJoints) {
    BinaryReader& r = s.r;
    JointStore* js = s.world ? &s.world->joints : nullptr;
    uint32_t n = 0;
    if (!s.count(n, maxJoints, "joints")) return false;
    for (uint32_t i = 0; i < n; ++i) {
        Joint j;
        const size_t typeAt = r.at;
        uint8_t type = 0;
        if (!r.get(type, "joint type")) return false;
        // Tested as a number before the cast, so that no Joint ever holds a type outside the
        // enumeration. Distance must stay the last enumerator for this bound to hold.
        if (type > static_cast<uint8_t>(JointType::Distance))
            return r.failAt(typeAt, "joint type " + std::to_string(type) + " is not one of 0 to 3");
        j.type = static_cast<JointType>(type);
        if (!(s.body(j.bodyA, "joint's body") && s.body(j.bodyB, "joint's body") && r.getBool(j.collide, "joint") &&
              r.getBool(j.limited, "joint") && s.finite(j.anchorA, "joint anchor") &&
              s.finite(j.anchorB, "joint anchor") && s.finite(j.axisA, "joint axis") &&
              s.finite(j.axisB, "joint axis") && s.finite(j.referenceA, "joint reference") &&
              s.finite(j.referenceB, "joint reference") && s.finite(j.relative, "joint orientation") &&
              s.finite(j.lower, "joint limit") && s.finite(j.upper, "joint limit") &&
              s.finite(j.frequency, "joint frequency") && s.finite(j.dampingRatio, "joint damping")))
            return false;
        if (js) js->joints[i] = j;
    }
    if (js) {
        js->count = n;
        js->prepared = false;  // the first step prepares the scratch, as after a scene build
    }
    return true;
}

// Scene files' largest quality (the sweeps stop growing at 1024).
constexpr uint32_t MaxQuality = 100000;

struct Capacities {
    uint32_t bodies, planes, spheres, boxes, contacts, rows, quality, joints;
};

// Reads eight values of 4 bytes each and refuses one above its limit before anything is allocated
// from it. Rows, quality and joints come last, so the row capacity lies 12 bytes before the end.
// The row test multiplies in 64 bits: 1,500,000,000 contacts need 4,500,000,000 rows, which would
// wrap in 32 bits to a small number and pass.
bool readCapacities(BinaryReader& r, const WorldStateLimits& limits, Capacities& c) {
    struct Field {
        uint32_t* value;
        uint32_t limit;
        const char* what;
    } fields[] = {{&c.bodies, limits.maxBodies, "body capacity"},
                  {&c.planes, limits.maxPlanes, "plane capacity"},
                  {&c.spheres, limits.maxSpheres, "sphere capacity"},
                  {&c.boxes, limits.maxBoxes, "box capacity"},
                  {&c.contacts, limits.maxContacts, "contact capacity"},
                  {&c.rows, limits.maxRows, "row capacity"},
                  {&c.quality, MaxQuality, "quality"},
                  {&c.joints, limits.maxJoints, "joint capacity"}};
    // The table's order is the order of the bytes, and must match the capacities array in
    // saveWorldState.
    for (const Field& f : fields) {
        const size_t where = r.at;
        if (!r.get(*f.value, f.what)) return false;
        if (*f.value > f.limit)
            return r.failAt(where, std::string(f.what) + " " + std::to_string(*f.value) + " is more than the " +
                                       std::to_string(f.limit) + " a scene may have");
    }
    // The classic build writes three rows for every contact unchecked
    // (World::setup asks for room for them; the standard build checks).
    if (uint64_t{c.rows} < uint64_t{ConstraintBuilder::ClassicRowsPerContact} * c.contacts)
        return r.failAt(r.at - 12, "row capacity " + std::to_string(c.rows) + ", fewer than 3 for each of the " +
                                       std::to_string(c.contacts) + " contacts");
    return true;
}

// Runs before the world is touched, so a bad model leaves it as it was. An older revision is
// accepted and kept, so the world goes on with the numbers it was saved under; only one newer than
// this program knows is refused.
bool readModel(StateReader& s, PhysicsModel& m) {
    BinaryReader& r = s.r;
    if (!(r.getBool(m.standard, "model") && s.finite(m.gravity, "gravity") &&
          s.finite(m.bounceThreshold, "bounce threshold") && s.finite(m.surface, "model surface") &&
          s.finite(m.damping, "model damping")))
        return false;
    const size_t revisionAt = r.at;
    if (!r.get(m.revision, "model revision")) return false;
    if (m.revision > StandardModelRevision)
        return r.failAt(revisionAt, "standard model revision " + std::to_string(m.revision) +
                                        ": this program runs revisions up to " +
                                        std::to_string(StandardModelRevision));
    return true;
}

// Whether world is set up as the state asks, so that its arrays can take
// the state as they are (a rewind to an earlier state of the same scene
// allocates nothing). What a setup initialises that the state does not
// overwrite is as a setup left it: the rows past the state's are written
// by the next build before anything reads them, but for the normal rows of
// the classic model, which its builds never write and which stay as setup
// made them (each row its own) in a world that has run that model since.
bool sameSetup(const World& w, const Capacities& c, const PhysicsModel& m) {
    // The joint capacity is not compared, because readWorldState sets up or releases the joint
    // store in either case. Revisions are compared through revisionOf, the same form in which a
    // standard model is saved. Floats are compared by their bits, so 0 and -0 differ; a mismatch
    // costs only a fresh setup.
    const PhysicsModel& have = w.bodies.model;
    return w.bodies.position != nullptr && w.bodies.capacity == c.bodies && w.colliders.maxPlanes == c.planes &&
           w.colliders.maxSpheres == c.spheres && w.colliders.maxBoxes == c.boxes &&
           w.contactGenerator.capacity == c.contacts && w.constraintBuilder.rowCapacity == c.rows &&
           w.quality == c.quality && have.standard == m.standard && revisionOf(have) == revisionOf(m) &&
           sameBits(&have.gravity, &m.gravity, sizeof m.gravity) &&
           sameBits(&have.bounceThreshold, &m.bounceThreshold, sizeof m.bounceThreshold) &&
           sameBits(&have.surface, &m.surface, sizeof m.surface) &&
           sameBits(&have.damping, &m.damping, sizeof m.damping);
}

}  // namespace

void saveWorldState(const World& world, std::string& out) {
    BinaryWriter w(out);
    // Comes first, so that a reader can refuse another layout before it interprets anything else.
    w.put(WorldStateVersion);
    const ColliderStore& c = world.colliders;
    const uint32_t capacities[] = {world.bodies.capacity,      c.maxPlanes,
                                   c.maxSpheres,               c.maxBoxes,
                                   world.contactGenerator.capacity, world.constraintBuilder.rowCapacity,
                                   world.quality,              world.joints.capacity};
    // Capacities go before the contents, since a restoring reader has to set up the arrays before
    // it can fill them.
    for (uint32_t v : capacities) w.put(v);
    // The revision the world runs, so that a later program with a newer
    // revision runs this one's numbers.
    const PhysicsModel& m = world.bodies.model;
    w.putBool(m.standard);
    w.put(m.gravity);
    w.put(m.bounceThreshold);
    w.put(m.surface);
    w.put(m.damping);
    w.put(m.standard ? revisionOf(m) : m.revision);

    saveBodies(w, world.bodies);
    saveColliders(w, c);
    const ContactGenerator& g = world.contactGenerator;
    w.put(g.contactCount);
    w.put(g.dropped);
    w.putArray(g.contacts, g.contactCount);
    const ConstraintBuilder& b = world.constraintBuilder;
    // Only the rows in use are saved, not the whole capacity. Both counts precede the arrays,
    // whose length the reader takes from the first.
    w.put(b.rowCount);
    w.put(b.prevJointRows);
    w.putArray(b.anchors, b.rowCount);
    w.putArray(b.bodyPairs, b.rowCount);
    w.putArray(b.multipliers, b.rowCount);
    w.putArray(b.normalRow, b.rowCount);
    saveJoints(w, world.joints);
}

// The checking pass and the restoring pass are this same function, so r has to be back at the
// start of the state for the second one. Every section is read in the order saveWorldState wrote
// it.
bool readWorldState(BinaryReader& r, const WorldStateLimits& limits, World* world, WorldStateCounts* counts) {
    const size_t versionAt = r.at;
    uint32_t version = 0;
    if (!r.get(version, "world state version")) return false;
    if (version != WorldStateVersion)
        return r.failAt(versionAt, "world state version " + std::to_string(version) + ", this program reads version " +
                                       std::to_string(WorldStateVersion));
    Capacities cap;
    if (!readCapacities(r, limits, cap)) return false;
    StateReader s{r, world};
    PhysicsModel model;
    if (!readModel(s, model)) return false;
    // Up to this point the world is unchanged. From here on it is overwritten piece by piece, and
    // a failure further down would leave it partly restored, hence the need for a checking pass
    // beforehand.
    if (world) {
        // With an equal setup the arrays are kept and only the model is assigned, since its stored
        // revision may differ even where revisionOf agrees.
        if (sameSetup(*world, cap, model))
            world->bodies.model = model;
        else
            world->setup(cap.bodies, cap.planes, cap.spheres, cap.boxes, cap.contacts, cap.rows, cap.quality, model);
        // Has to follow setup, which releases the joints. The release below matters when the setup
        // was kept: joints of the world's earlier state would otherwise remain.
        if (cap.joints != 0)
            world->joints.setup(cap.joints);  // its scratch as after a scene build
        else
            world->joints.release();
    }
    // Bodies must come first, because the other four test indices against their count, and
    // colliders before contacts, which need the plane count.
    if (!(readBodies(s, cap.bodies) && readColliders(s, cap.planes, cap.spheres, cap.boxes) &&
          readContacts(s, cap.contacts) && readRows(s, cap.rows) && readJoints(s, cap.joints)))
        return false;
    // Filled only on success. The body count includes the world body and the capacity does not, so
    // a full world reports one more body than its capacity.
    if (counts) {
        counts->bodies = s.bodyCount;
        counts->bodyCapacity = cap.bodies;
        counts->planes = s.planeCount;
        counts->spheres = s.sphereCount;
        counts->boxes = s.boxCount;
        counts->maxSpheres = cap.spheres;
        counts->maxBoxes = cap.boxes;
    }
    return true;
}
