/*
 * Turns a held grab input into a force and torque on one body, tick by tick. GrabState::update
 * drives it: on a new press takeHold casts the view ray and stores the grip in the body's own
 * frame, and on ticks that step the world pull works out the spring force from that grip, the
 * camera and the body's motion. The distance methods change only how far ahead the target lies, so
 * their effect shows at the next pull. Input calls for a tick have to come before its update,
 * which consumes the held flag. The matrix work is done in double and narrowed to float when the
 * result is stored.
 */
#include "scenes/grab_tool.h"

#include <cmath>

#include "physics/raycast.h"
#include "physics/world.h"


namespace {

// 3x3 in double, rows.
struct M3 {
    double m[3][3];
};

struct V3 {
    double x, y, z;
};

V3 v3(const Vec4& v) { return {v.x, v.y, v.z}; }
// w is 0, so adding the result to a body's force leaves the w already there unchanged.
Vec4 vec4(const V3& v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), 0.0f}; }
V3 operator+(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(const V3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
V3 cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(const V3& a) { return std::sqrt((a.x * a.x + a.y * a.y) + a.z * a.z); }

M3 fromMat3(const Mat3& a) {
    return {{{a.c0.x, a.c1.x, a.c2.x}, {a.c0.y, a.c1.y, a.c2.y}, {a.c0.z, a.c1.z, a.c2.z}}};
}

V3 operator*(const M3& a, const V3& v) {
    return {(a.m[0][0] * v.x + a.m[0][1] * v.y) + a.m[0][2] * v.z, (a.m[1][0] * v.x + a.m[1][1] * v.y) + a.m[1][2] * v.z,
            (a.m[2][0] * v.x + a.m[2][1] * v.y) + a.m[2][2] * v.z};
}

// The inverse by the adjugate; a matrix that is not invertible (a body with
// no inverse mass) gives false.
bool invert(const M3& a, M3& out) {
    const double(*m)[3] = a.m;
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = (m[0][0] * c00 + m[0][1] * c01) + m[0][2] * c02;
    // Written as a negated comparison so that a NaN determinant fails too; out is untouched on
    // failure.
    if (!(std::fabs(det) > 1e-30) || !std::isfinite(det)) return false;
    const double r = 1.0 / det;
    out.m[0][0] = c00 * r;
    out.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * r;
    out.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * r;
    out.m[1][0] = c01 * r;
    out.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * r;
    out.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * r;
    out.m[2][0] = c02 * r;
    out.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * r;
    out.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * r;
    return true;
}

// K = 1/m I - [r]x I^-1 [r]x: a force F at the point changes the point's
// velocity by K F per unit of time (v_p = v + omega x r).
M3 inverseEffectiveMass(float inverseMass, const M3& inverseInertia, const V3& r) {
    const M3 skew{{{0, -r.z, r.y}, {r.z, 0, -r.x}, {-r.y, r.x, 0}}};
    M3 k{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) s += skew.m[i][a] * inverseInertia.m[a][b] * skew.m[b][j];
            k.m[i][j] = (i == j ? static_cast<double>(inverseMass) : 0.0) - s;
        }
    return k;
}

V3 target(const Camera& camera, float distance) {
    return v3(camera.position) + v3(camera.viewDirection()) * static_cast<double>(distance);
}

}  // namespace

void GrabState::takeHold(World& world, const Camera& camera) {
    RayHit hit{};
    if (!castRay(world.colliders, camera.position, camera.viewDirection(), GrabSettings::Reach, hit)) return;
    if (hit.body == 0 || !(world.bodies.inverseMass[hit.body] > 0.0f)) return;  // planes and static bodies stay
    const uint32_t b = hit.body;
    // The point in the body's frame: R^T (p - x).
    const V3 offset = v3(hit.point) - v3(world.bodies.position[b]);
    const Mat3& r = world.bodies.rotation[b];
    // The dot products with the columns apply the transpose, which undoes a rotation; pull
    // multiplies by the rotation to get the lever arm back.
    const V3 local{(r.c0.x * offset.x + r.c0.y * offset.y) + r.c0.z * offset.z,
                   (r.c1.x * offset.x + r.c1.y * offset.y) + r.c1.z * offset.z,
                   (r.c2.x * offset.x + r.c2.y * offset.y) + r.c2.z * offset.z};
    active = true;
    body = b;
    localPoint = vec4(local);
    // Only the near limit is applied here: a hit at 0.5 m is held at 1.5 m, while one at 60 m
    // stays at 60 until the first distance change clamps it to 40.
    float d = hit.distance;
    if (d < GrabSettings::MinDistance) d = GrabSettings::MinDistance;
    distance = d;
}

void GrabState::pull(World& world, const Camera& camera) {
    BodyStore& bodies = world.bodies;
    const uint32_t b = body;
    const V3 x = v3(bodies.position[b]);
    const M3 rotation = fromMat3(bodies.rotation[b]);
    const V3 r = rotation * v3(localPoint);  // lever arm in world axes
    const V3 p = x + r;
    const V3 omega = v3(bodies.velocity[b].angular);
    const V3 pointVelocity = v3(bodies.velocity[b].linear) + cross(omega, r);
    const M3 inverseInertia = fromMat3(bodies.worldInverseInertia[b]);

    M3 effectiveMass{};
    if (!invert(inverseEffectiveMass(bodies.inverseMass[b], inverseInertia, r), effectiveMass)) return;
    const double w = 2.0 * M_PI * GrabSettings::Frequency;
    // w is about 31.4, so a point at rest 0.1 m from its target is asked for about 99 m/s^2, and
    // each m/s of its speed takes off about 63.
    const V3 acceleration = (target(camera, distance) - p) * (w * w) - pointVelocity * (2.0 * GrabSettings::DampingRatio * w);
    // The weight to cancel and the cap: in the classic model the gravity
    // force and 200 N whatever the mass; in the standard one the body's
    // weight m g and m (a_max + |g|), so that every body, a 100 kg crate as
    // a 1 kg ball, is carried with the same accelerations.
    V3 weight = v3(BodyStore::Gravity);
    double cap = GrabSettings::MaxForce;
    if (bodies.model.standard) {
        const double mass = 1.0 / static_cast<double>(bodies.inverseMass[b]);
        const V3 g = v3(bodies.model.gravity);
        weight = g * mass;
        cap = mass * (GrabSettings::MaxAcceleration + length(g));
    }
    V3 force = effectiveMass * acceleration - weight;
    const double magnitude = length(force);
    // Scaling the whole vector keeps its direction. The cap covers the weight term as well, and
    // the torque below is taken from the capped force.
    if (magnitude > cap) force = force * (cap / magnitude);
    // Must come before the additions below, or a NaN or infinity would enter the body's
    // accumulated force.
    if (!std::isfinite(magnitude)) return;

    M3 inertia{};
    V3 torque = cross(r, force);
    // A body whose inverse inertia cannot be inverted goes without the spin damping but still gets
    // the pull.
    if (invert(inverseInertia, inertia)) torque = torque - inertia * omega * GrabSettings::AngularDamping;
    bodies.force[b].linear += vec4(force);
    bodies.force[b].angular += vec4(torque);
    lastForce = vec4(force);
}

void GrabState::clampDistance() {
    if (distance < GrabSettings::MinDistance) distance = GrabSettings::MinDistance;
    if (distance > GrabSettings::MaxDistance) distance = GrabSettings::MaxDistance;
}

void GrabState::further() {
    if (!active) return;
    distance += GrabSettings::KeyStep;
    clampDistance();
}

void GrabState::nearer() {
    if (!active) return;
    distance -= GrabSettings::KeyStep;
    clampDistance();
}

void GrabState::turnWheel(int32_t steps) {
    if (!active || steps == 0) return;
    distance += GrabSettings::WheelStep * static_cast<float>(steps);
    clampDistance();
}

void GrabState::update(World& world, const Camera& camera, bool pulls) {
    const bool down = held, pressed = down && !wasHeld;
    wasHeld = down;
    // Cleared every tick, so hold() has to be called again before each update for the grab to
    // last.
    held = false;
    lastForce = Vec4::Zero;
    if (!down) {
        active = false;
        return;
    }
    // A press that meets nothing is spent: sweeping the view onto a body with the button still
    // down takes no hold.
    if (pressed) takeHold(world, camera);
    if (active && pulls) pull(world, camera);
}

void GrabState::release() {
    active = false;
    held = false;
}

// Leaves held and wasHeld alone, so a button kept down does not grab again until it is let go and
// pressed anew.
void GrabState::releaseBody(uint32_t b) {
    if (body == b) active = false;
}
