// The viewer: where the eye is, which way it looks, and the mouse-look
// angles that turn it. The renderer draws from it; the tools aim along it.
#pragma once

#include "math/vecmath.h"

// A pose: the eye and its axes.
struct alignas(16) CameraPose {
    Vec4 position;
    Mat3 rotation;  // columns: right, up, back; the camera looks along -back
};

struct alignas(16) Camera {
    Vec4 position = Vec4::Zero;
    Mat3 rotation = Mat3::Zero;  // columns: right, up, back
    float yaw = 0.0f;            // radians, owned by the mouse look
    float pitch = 0.0f;

    // A scene's start pose; the angles stay as they are.
    void setPose(const CameraPose& pose) {
        position = pose.position;
        rotation = pose.rotation;
    }
    // d ahead of the eye along the view.
    Vec4 pointAhead(float d) const { return position - rotation.c2 * d; }
    // The unit vector of the view, -back, with w = 0.
    Vec4 viewDirection() const {
        const Vec4& back = rotation.c2;
        return {0.0f - back.x, 0.0f - back.y, 0.0f - back.z, 0.0f};
    }
};
