// The viewer: where the eye is, which way it looks, and the mouse-look
// angles that turn it. The renderer draws from it; the tools aim along it.
#pragma once

#include <cstring>

#include "math/vecmath.h"

// A pose: the eye and its axes.
struct alignas(16) CameraPose {
    Vec4 position;
    Mat3 rotation;  // columns: right, up, back; the camera looks along -back
};

// The mouse look turns the view by yaw and pitch from a base: the scene's
// start rotation where a scene file gives one other than the identity (and
// the session's meanings are those of recording format 3 on), otherwise
// none, the classic arithmetic: rotation = R(yaw, pitch) alone. Enter goes
// back to the classic fixed pose.
struct alignas(16) Camera {
    Vec4 position = Vec4::Zero;
    Mat3 rotation = Mat3::Zero;  // columns: right, up, back
    Mat3 base = Mat3::Identity;  // the rotation the look turns from, where turnsFromBase
    float yaw = 0.0f;            // radians, owned by the mouse look
    float pitch = 0.0f;
    bool turnsFromBase = false;

    // A scene's start pose; the angles stay as they are. keepRotation: the
    // look turns from the pose's rotation, where it is not the identity.
    void setPose(const CameraPose& pose, bool keepRotation) {
        position = pose.position;
        rotation = pose.rotation;
        base = pose.rotation;
        turnsFromBase = keepRotation && std::memcmp(&base, &Mat3::Identity, sizeof base) != 0;
    }
    // d ahead of the eye along the view.
    Vec4 pointAhead(float d) const { return position - rotation.c2 * d; }
    // The unit vector of the view, -back, with w = 0.
    Vec4 viewDirection() const {
        const Vec4& back = rotation.c2;
        return {0.0f - back.x, 0.0f - back.y, 0.0f - back.z, 0.0f};
    }
};
