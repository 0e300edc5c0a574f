/*
 * Gathers what the inspector shows of one body by reading the world's stores and the scene
 * description, without changing either. reportBody fills a BodyReport from shapes, mass, motion,
 * contact rows and joints; watchedValueOf then picks one number out of such a report for a plot.
 * The other functions give the names of those values and turn a pixel into a ray for choosing a
 * body. The contact and force figures come from whatever rows the world holds when the report is
 * made, so they describe its last step.
 */
#include "sandbox/inspector.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "physics/world.h"
#include "scenes/camera.h"
#include "scenes/scene_description.h"

namespace {

constexpr double Degrees = 57.29577951308232;

// A pattern may use fewer than three numbers, as snprintf ignores surplus arguments. Text beyond
// 95 characters is cut.
std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// The body's name for the joint list: its id, or its number.
std::string bodyName(const SceneDescription& scene, uint32_t b) {
    // Index 0 is the world itself, so the scene's list is shifted by one: body 3 is
    // scene.bodies[2]. A body past that list, or without an id, is called by its number.
    if (b == 0) return "the world";
    if (b <= scene.bodies.size() && !scene.bodies[b - 1].id.empty()) return scene.bodies[b - 1].id;
    return "body " + std::to_string(b);
}

const char* jointTypeName(JointType type) {
    switch (type) {
        case JointType::Ball: return "ball";
        case JointType::Hinge: return "hinge";
        case JointType::Fixed: return "fixed";
        case JointType::Distance: return "distance";
    }
    return "joint";
}

// Angles of the rotation R = Ry(yaw) Rx(pitch) Rz(roll) (the camera's
// convention, sandbox/controls.h): pitch = asin(-R[1][2]), yaw =
// atan2(R[0][2], R[2][2]), roll = atan2(R[1][0], R[1][1]); columns c0, c1,
// c2 hold R's columns.
Vec4 anglesOf(const Mat3& r) {
    // Rounding can leave the element just outside [-1, 1], where asin gives NaN; the clamp turns
    // 1.0000001 into 1, a pitch of 90 degrees.
    const double pitch = std::asin(std::fmax(-1.0, std::fmin(1.0, -static_cast<double>(r.c2.y))));
    const double yaw = std::atan2(r.c2.x, r.c2.z);
    const double roll = std::atan2(r.c0.y, r.c1.y);
    return Vec4{static_cast<float>(pitch * Degrees), static_cast<float>(yaw * Degrees),
                static_cast<float>(roll * Degrees), 0.0f};
}

double dot(const Vec4& a, const Vec4& b) {
    // Each product is widened to double before it is formed, and w takes no part.
    return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
}

}  // namespace

BodyReport reportBody(const World& world, const SceneDescription& scene, uint32_t b) {
    BodyReport r;
    const BodyStore& bodies = world.bodies;
    // For the world or an index past the store the report stays at its defaults, with body 0.
    if (b == 0 || b >= bodies.count) return r;
    r.body = b;
    // The store can hold more bodies than the scene lists; those keep an empty id.
    if (b <= scene.bodies.size()) r.id = scene.bodies[b - 1].id;
    const ColliderStore& shapes = world.colliders;
    for (uint32_t i = 0; i < shapes.sphereCount; ++i)
        if (shapes.spheres[i].body == b) r.shape = format("sphere, radius %.3g m", shapes.spheres[i].radius);
    for (uint32_t i = 0; i < shapes.boxCount; ++i)
        if (shapes.boxes[i].body == b) {
            const float* h = shapes.boxes[i].halfExtent;
            // Half extents 0.5, 0.25 and 0.125 print as "box 1 x 0.5 x 0.25 m".
            r.shape = format("box %.3g x %.3g x %.3g m", 2.0 * h[0], 2.0 * h[1], 2.0 * h[2]);
        }
    const float inverseMass = bodies.inverseMass[b];
    // An inverse mass of 0 stands for a body that cannot be moved; testing it first keeps the next
    // line from dividing by zero.
    r.isStatic = inverseMass == 0.0f;
    r.mass = r.isStatic ? 0.0 : 1.0 / inverseMass;
    // The inertia's diagonal from the inverse's (the bodies' inertia is
    // diagonal in body space).
    const Mat3& ii = bodies.inverseInertia[b];
    // A zero inverse, an axis that cannot be turned, reads as inertia 0 instead of infinity.
    auto invert = [](float v) { return v == 0.0f ? 0.0f : 1.0f / v; };
    r.inertia = Vec4{invert(ii.c0.x), invert(ii.c1.y), invert(ii.c2.z), 0.0f};
    r.position = bodies.position[b];
    r.angles = anglesOf(bodies.rotation[b]);
    r.velocity = bodies.velocity[b].linear;
    r.angularVelocity = bodies.velocity[b].angular;
    if (!r.isStatic) {
        // w.I w in body space: w_body = R^T w.
        const Mat3& rot = bodies.rotation[b];
        const Vec4& w = r.angularVelocity;
        // Dotting with the columns of R multiplies by its transpose. The inertia is a plain
        // diagonal only in these axes, so the world-space w cannot be used directly.
        const double wb[3] = {dot(rot.c0, w), dot(rot.c1, w), dot(rot.c2, w)};
        const double spin = r.inertia.x * wb[0] * wb[0] + r.inertia.y * wb[1] * wb[1] + r.inertia.z * wb[2] * wb[2];
        r.kineticEnergy = 0.5 * r.mass * dot(r.velocity, r.velocity) + 0.5 * spin;
        // The standard model's gravity is an acceleration g: E = -m g.p. The
        // classic model's is the same force F on every body: E = -F.p.
        const PhysicsModel& model = bodies.model;
        // With g = (0, -9.81, 0), 2 kg at height 3 gives -2 * (-29.43) = 58.86 J.
        r.potentialEnergy = model.standard ? -r.mass * dot(model.gravity, r.position)
                                           : -dot(BodyStore::Gravity, r.position);
    }
    const ContactGenerator& contacts = world.contactGenerator;
    for (uint32_t i = 0; i < contacts.contactCount; ++i)
        r.contacts += contacts.contacts[i].bodyA == b || contacts.contacts[i].bodyB == b;
    // A contact's normal row is its row bounded to [0, FLT_MAX); the joints'
    // rows come first and are not contacts'. Its multiplier is the force.
    const ConstraintBuilder& rows = world.constraintBuilder;
    // Starting after prevJointRows matters because a joint's row could have the same bounds as a
    // contact's normal row.
    for (uint32_t k = rows.prevJointRows; k < rows.rowCount; ++k) {
        const BodyPair& pair = rows.bodyPairs[k];
        if (pair.a != b && pair.b != b) continue;
        if (rows.bounds[k].lo != 0.0f || rows.bounds[k].hi != FLT_MAX) continue;
        r.largestNormalForce = std::fmax(r.largestNormalForce, rows.multipliers[k]);
    }
    const JointStore& joints = world.joints;
    for (uint32_t i = 0; i < joints.count; ++i) {
        const Joint& j = joints.joints[i];
        if (j.bodyA != b && j.bodyB != b) continue;
        // The joint is named by its other end: whichever of bodyA and bodyB is not b.
        r.joints.push_back(std::string(jointTypeName(j.type)) + " to " + bodyName(scene, j.bodyA == b ? j.bodyB : j.bodyA));
    }
    return r;
}

const char* watchedValueName(WatchedValue value) {
    switch (value) {
        case WatchedValue::Nothing: return "nothing";
        case WatchedValue::Height: return "height (m)";
        case WatchedValue::Speed: return "speed (m/s)";
        case WatchedValue::AngularSpeed: return "angular speed (rad/s)";
        case WatchedValue::KineticEnergy: return "kinetic energy (J)";
        case WatchedValue::PotentialEnergy: return "potential energy (J)";
        case WatchedValue::NormalForce: return "largest normal force (N)";
    }
    return "";
}

const char* watchedValueKey(WatchedValue value) {
    // The order must follow the WatchedValue enumerators, because the value itself is the index.
    static const char* const keys[WatchedValueCount] = {"nothing",        "height",           "speed",
                                                        "angular-speed",  "kinetic-energy",   "potential-energy",
                                                        "normal-force"};
    return keys[static_cast<int>(value)];
}

bool findWatchedValue(const std::string& name, WatchedValue& value) {
    // Starts at 1 so that "nothing" is not accepted as a name. On failure value keeps what it
    // held.
    for (int i = 1; i < WatchedValueCount; ++i)
        if (name == watchedValueKey(static_cast<WatchedValue>(i))) {
            value = static_cast<WatchedValue>(i);
            return true;
        }
    return false;
}

double watchedValueOf(const BodyReport& r, WatchedValue value) {
    switch (value) {
        case WatchedValue::Nothing: return 0.0;
        case WatchedValue::Height: return r.position.y;
        case WatchedValue::Speed: return std::sqrt(dot(r.velocity, r.velocity));
        case WatchedValue::AngularSpeed: return std::sqrt(dot(r.angularVelocity, r.angularVelocity));
        case WatchedValue::KineticEnergy: return r.kineticEnergy;
        case WatchedValue::PotentialEnergy: return r.potentialEnergy;
        case WatchedValue::NormalForce: return r.largestNormalForce;
    }
    return 0.0;
}

Vec4 pointerRay(const Camera& camera, int x, int y, int width, int height) {
    // The view's half-height at distance 1 is tan(32.5 degrees); the pixel's
    // centre, from the view's centre, in units of it.
    constexpr double TanHalfAngle = 0.63707026088403802;
    // A view without height would divide by zero.
    const double h = height > 0 ? height : 1;
    // Both axes are divided by the height, which keeps pixels square. In an 800 x 600 view, x =
    // 799 gives 799 / 600 * 0.637 = 0.848.
    const double u = (2.0 * (x + 0.5) - width) / h * TanHalfAngle;
    // Pixel rows count downwards and the camera's up axis upwards, hence the opposite sign.
    const double v = (h - 2.0 * (y + 0.5)) / h * TanHalfAngle;
    const Mat3& r = camera.rotation;  // right, up, back
    // The third column points back, so subtracting it looks forward.
    Vec4 d{static_cast<float>(u * r.c0.x + v * r.c1.x - r.c2.x), static_cast<float>(u * r.c0.y + v * r.c1.y - r.c2.y),
           static_cast<float>(u * r.c0.z + v * r.c1.z - r.c2.z), 0.0f};
    // The forward part alone has length 1 for a proper rotation, so the length is never near zero.
    const float length = std::sqrt(static_cast<float>(dot(d, d)));
    return Vec4{d.x / length, d.y / length, d.z / length, 0.0f};
}

