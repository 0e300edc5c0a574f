#include "physics/colliders.h"

#include <cmath>

#include "physics/body_store.h"
#include "physics/time_step.h"

namespace {

// The margin by which each of two shapes' bounds grows, so that bounds that
// do not overlap mean shapes that no pair test can report as touching:
//   0.001 for the box-box test's acceptance of points up to 0.001 in front of
//     a face (and the depth 0 of touching boxes);
//   0.002 per unit of the largest coordinate of the shape: the rounding of
//     the tests, of which the worst is the sphere-edge test's squared
//     distance |e|^2 + |c|^2 - 2 e.c, whose float error reaches about
//     10 * 2^-24 * (|e| + |c|)^2, that is a distance of 1.35e-3 * (|e| + |c|)
//     when the sphere is small;
//   0.05 per unit of size (radius, or the sum of the half extents): the
//     box-box test leaves out the axes of nearly parallel edges
//     (|ai x bj|^2 <= 0.001, edges within 0.032 rad), along which it can
//     take boxes up to about 1.4 * 0.032 of their size apart for touching.
float boundsMargin(float reach, float size) { return 0.001f + 0.002f * reach + 0.05f * size; }

float largestMagnitude(const Vec4& lower, const Vec4& upper) {
    return std::fmax(std::fmax(std::fmax(std::fabs(lower.x), std::fabs(upper.x)),
                               std::fmax(std::fabs(lower.y), std::fabs(upper.y))),
                     std::fmax(std::fabs(lower.z), std::fabs(upper.z)));
}

// lower and upper grown by the margin, or, when a shape's points are not
// all finite, everything.
ShapeBounds grownBounds(const Vec4& lower, const Vec4& upper, float size, bool finite) {
    const float m = boundsMargin(largestMagnitude(lower, upper), size);
    const Vec4 grow{m, m, m, 0.0f};
    const ShapeBounds b{lower - grow, upper + grow};
    if (finite && isFinite(b.lower) && isFinite(b.upper)) return b;
    const float inf = INFINITY;
    return ShapeBounds{{-inf, -inf, -inf, 0.0f}, {inf, inf, inf, 0.0f}};
}

}  // namespace

void PlaneShape::init(const Vec4& p0, const Vec4& n, const Vec4* bodyPosition, const Quat* bodyOrientation,
                      uint32_t bodyIndex) {
    localNormal = normalize(n);
    localOffset = -dot3(p0, localNormal);
    position = bodyPosition;
    orientation = bodyOrientation;
    body = bodyIndex;
    index = 0;
    surface = Surface{};
    update();
}

void PlaneShape::update() {
    normal = rotate(*orientation, localNormal);
    offset = localOffset - dot3(normal, *position);
    point = (-normal) * offset;
}

void SphereShape::init(float r, const Vec4* bodyPosition, const Quat* bodyOrientation, uint32_t bodyIndex) {
    radius = r;
    radiusSquared = r * r;
    position = bodyPosition;
    orientation = bodyOrientation;
    body = bodyIndex;
    margin = 0.0f;
    update();
}

void SphereShape::update() {
    center = *position;
    centerLengthSquared = dot3(center, center);
    const Vec4 r{radius, radius, radius, 0.0f};
    bounds = grownBounds(center - r, center + r, radius, std::isfinite(radius));
}

void BoxShape::init(float sizeX, float sizeY, float sizeZ, const Vec4* bodyPosition, const Quat* bodyOrientation,
                    uint32_t bodyIndex) {
    halfExtent[0] = 0.5f * sizeX;
    halfExtent[1] = 0.5f * sizeY;
    halfExtent[2] = 0.5f * sizeZ;
    position = bodyPosition;
    orientation = bodyOrientation;
    body = bodyIndex;
    const float sizes[3] = {sizeX, sizeY, sizeZ};
    for (int e = 0; e < 12; ++e) edgeLength[e] = sizes[e / 4];
    margin = 0.0f;
    update();
}

void BoxShape::update() {
    const Vec4 c = *position;
    axes = toMat3(*orientation);
    const Vec4& X = axes.c0;
    const Vec4& Y = axes.c1;
    const Vec4& Z = axes.c2;

    faceNormal[0] = -X;
    faceNormal[1] = X;
    faceNormal[2] = -Y;
    faceNormal[3] = Y;
    faceNormal[4] = -Z;
    faceNormal[5] = Z;

    const float dX = dot3(X, c), dY = dot3(Y, c), dZ = dot3(Z, c);
    const float hx = halfExtent[0], hy = halfExtent[1], hz = halfExtent[2];
    faceOffset[0] = dX - hx;
    faceOffset[1] = -dX - hx;
    faceOffset[2] = dY - hy;
    faceOffset[3] = -dY - hy;
    faceOffset[4] = dZ - hz;
    faceOffset[5] = -dZ - hz;

    const Vec4 A = X * hx, B = Y * hy, C = Z * hz;
    for (int i = 0; i < 8; ++i) {
        const Vec4 a = (i & 1) ? c + A : c - A;
        const Vec4 b = (i & 2) ? a + B : a - B;
        corners[i] = (i & 4) ? b + C : b - C;
    }

    static const int startCorner[12] = {0, 2, 4, 6, 0, 1, 4, 5, 0, 1, 2, 3};
    for (int e = 0; e < 12; ++e) {
        edgeStart[e] = corners[startCorner[e]];
        edgeStartLengthSquared[e] = dot3(edgeStart[e], edgeStart[e]);
        edgeDir[e] = e < 4 ? X : (e < 8 ? Y : Z);
    }

    Vec4 lower = corners[0], upper = corners[0];
    bool finite = true;
    for (int i = 0; i < 8; ++i) {
        finite = finite && isFinite(corners[i]);
        lower = Vec4{std::fmin(lower.x, corners[i].x), std::fmin(lower.y, corners[i].y),
                     std::fmin(lower.z, corners[i].z), 0.0f};
        upper = Vec4{std::fmax(upper.x, corners[i].x), std::fmax(upper.y, corners[i].y),
                     std::fmax(upper.z, corners[i].z), 0.0f};
    }
    bounds = grownBounds(lower, upper, hx + hy + hz, finite);
}

void ColliderStore::setup(BodyStore* bodies, uint32_t planeCapacity, uint32_t sphereCapacity, uint32_t boxCapacity) {
    release();
    bodyStore = bodies;
    planes = new PlaneShape[planeCapacity];
    spheres = new SphereShape[sphereCapacity];
    boxes = new BoxShape[boxCapacity];
    maxPlanes = planeCapacity;
    maxSpheres = sphereCapacity;
    maxBoxes = boxCapacity;
    planeCount = sphereCount = boxCount = 0;
}

void ColliderStore::release() {
    delete[] planes;
    delete[] spheres;
    delete[] boxes;
    planes = nullptr;
    spheres = nullptr;
    boxes = nullptr;
    maxPlanes = maxSpheres = maxBoxes = 0;
}

PlaneShape* ColliderStore::addPlane(const Vec4& point, const Vec4& normal, uint32_t body) {
    if (planeCount >= maxPlanes) return nullptr;
    PlaneShape* plane = &planes[planeCount++];
    plane->init(point, normal, &bodyStore->position[body], &bodyStore->orientation[body], body);
    plane->index = planeCount - 1;
    plane->surface = bodyStore->model.surface;
    return plane;
}

SphereShape* ColliderStore::addSphere(float radius, uint32_t body) {
    if (sphereCount >= maxSpheres) return nullptr;
    SphereShape* sphere = &spheres[sphereCount++];
    sphere->init(radius, &bodyStore->position[body], &bodyStore->orientation[body], body);
    if (body != 0) bodyStore->rollingRadius[body] = radius;
    return sphere;
}

BoxShape* ColliderStore::addBox(float sizeX, float sizeY, float sizeZ, uint32_t body) {
    if (boxCount >= maxBoxes) return nullptr;
    BoxShape* box = &boxes[boxCount++];
    box->init(sizeX, sizeY, sizeZ, &bodyStore->position[body], &bodyStore->orientation[body], body);
    return box;
}

void ColliderStore::update() {
    for (uint32_t i = 0; i < planeCount; ++i) planes[i].update();
    for (uint32_t i = 0; i < sphereCount; ++i) spheres[i].update();
    for (uint32_t i = 0; i < boxCount; ++i) boxes[i].update();
    if (bodyStore && bodyStore->model.standard) addMargins(FixedTimeStep);
}

namespace {

void grow(ShapeBounds& bounds, float m) {
    const Vec4 g{m, m, m, 0.0f};
    bounds.lower = bounds.lower - g;
    bounds.upper = bounds.upper + g;
}

}  // namespace

void ColliderStore::addMargins(float dt) {
    const BodyStore& store = *bodyStore;
    for (uint32_t i = 0; i < sphereCount; ++i) {
        SphereShape& s = spheres[i];
        s.margin = SpeculativeDistance + length3(store.velocity[s.body].linear) * dt;
        grow(s.bounds, s.margin);
    }
    for (uint32_t i = 0; i < boxCount; ++i) {
        BoxShape& b = boxes[i];
        const float reach = length3(Vec4{b.halfExtent[0], b.halfExtent[1], b.halfExtent[2], 0.0f});
        const BodyVelocity& v = store.velocity[b.body];
        b.margin = SpeculativeDistance + (length3(v.linear) + length3(v.angular) * reach) * dt;
        grow(b.bounds, b.margin);
    }
}
