// The part of the world a frame can show: the six planes of the view
// frustum, taken from the projection and the view, and the size on screen of
// a ball at a distance. The renderer skips what lies wholly outside and
// picks a mesh's level of detail by its size on screen.
#pragma once

#include "math/vecmath.h"

struct ViewVolume {
    // Planes a x + b y + c z + d >= 0 inside, in world space, (a, b, c) of
    // unit length: left, right, bottom, top, near, far.
    double planes[6][4] = {};
    // Pixels per world unit at eye distance 1 along the view: half the
    // viewport height times the projection's y scale.
    double pixelsAtUnitDistance = 0.0;
    Vec4 eye = Vec4::Origin;       // the camera position
    Vec4 forward = Vec4::Zero;     // the view direction, unit length

    // From the column-major projection and view matrices as OpenGL holds
    // them, the camera (for the distances) and the viewport height in pixels.
    // The planes come from the rows of clip = P V: a point is inside where
    // -w <= x, y, z <= w, so row 4 plus or minus rows 1-3.
    void set(const float projection[16], const float view[16], int viewportHeight);

    // False only when the ball lies wholly outside one of the planes, so
    // that nothing of what it holds can reach a pixel.
    bool mayShow(const Vec4& center, float radius) const;

    // The radius on screen, in pixels, of a ball of this radius at center:
    // radius f / depth, the depth measured along the view. Infinite when the
    // ball reaches the eye's plane.
    double pixelRadius(const Vec4& center, float radius) const;
};
