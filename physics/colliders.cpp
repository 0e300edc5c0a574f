#include "physics/colliders.h"

#include "physics/body_store.h"

void PlaneShape::init(const Vec4& p0, const Vec4& n, const Vec4* bodyPosition, const Quat* bodyOrientation,
                      uint32_t bodyIndex) {
    localNormal = normalize(n);
    localOffset = -dot3(p0, localNormal);
    position = bodyPosition;
    orientation = bodyOrientation;
    body = bodyIndex;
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
    update();
}

void SphereShape::update() {
    center = *position;
    centerLengthSquared = dot3(center, center);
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
    return plane;
}

SphereShape* ColliderStore::addSphere(float radius, uint32_t body) {
    if (sphereCount >= maxSpheres) return nullptr;
    SphereShape* sphere = &spheres[sphereCount++];
    sphere->init(radius, &bodyStore->position[body], &bodyStore->orientation[body], body);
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
}
