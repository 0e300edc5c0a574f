// Ray casts against the world's shapes: the nearest point where a ray from
// an origin along a unit direction first meets a plane, sphere or box, up to
// a maximum distance. Shapes are taken at their bodies' current poses (not
// the step's caches), so a cast between steps sees what is drawn.
//
// A ray that starts inside a shape (behind a plane, within a sphere or box)
// hits it at distance 0, at the origin, with the normal pointing back along
// the ray. Otherwise the normal is the shape's outward surface normal at the
// hit. Rays parallel to a face or a plane, through corners and along edges
// give finite results: a direction component of exactly 0 is a ray parallel
// to those slabs, never a division.
//
// The arithmetic is double precision, rounded to float at the end: the same
// bits on every processor, like the rest of the engine.
#pragma once

#include <cstdint>

#include "math/vecmath.h"

struct ColliderStore;

enum class ShapeKind : uint8_t { Plane, Sphere, Box };

struct RayHit {
    uint32_t body;   // the shape's body (0: the world body, owner of the planes)
    ShapeKind kind;
    uint32_t shape;  // index in the collider store's array of that kind
    Vec4 point;      // world space, w = 1
    Vec4 normal;     // unit, w = 0
    float distance;  // along the ray, 0 to the maximum
};

// True with the nearest hit (the first in store order among equally near
// ones: planes, then spheres, then boxes), false when the ray meets nothing
// within maxDistance. direction must be of unit length.
bool castRay(const ColliderStore& colliders, const Vec4& origin, const Vec4& direction, float maxDistance, RayHit& hit);
