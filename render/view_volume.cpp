#include "render/view_volume.h"

#include <cmath>
#include <limits>

void ViewVolume::set(const float projection[16], const float view[16], int viewportHeight) {
    // clip = P V, both column-major: element (r, c) at [4 c + r].
    double clip[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += double(projection[4 * k + r]) * double(view[4 * c + k]);
            clip[r][c] = sum;
        }
    }
    for (int p = 0; p < 6; ++p) {
        const int axis = p / 2;
        const double sign = p % 2 == 0 ? 1.0 : -1.0;
        double* plane = planes[p];
        for (int c = 0; c < 4; ++c) plane[c] = clip[3][c] + sign * clip[axis][c];
        const double length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        if (length > 0.0) {
            for (int c = 0; c < 4; ++c) plane[c] /= length;
        }
    }
    pixelsAtUnitDistance = 0.5 * viewportHeight * double(projection[5]);
    // The view matrix's third row is the camera's back axis, and its
    // translation column is -C^T p, so the eye is -(C (C^T p)).
    forward = {-view[2], -view[6], -view[10], 0.0f};
    const double t[3] = {view[12], view[13], view[14]};
    eye = {float(-(view[0] * t[0] + view[1] * t[1] + view[2] * t[2])),
           float(-(view[4] * t[0] + view[5] * t[1] + view[6] * t[2])),
           float(-(view[8] * t[0] + view[9] * t[1] + view[10] * t[2])), 1.0f};
}

bool ViewVolume::mayShow(const Vec4& center, float radius) const {
    // A margin of a thousandth of the radius (and a micrometre) for the
    // rounding of the planes and of the vertices the GL transforms.
    const double reach = double(radius) * 1.001 + 1e-6;
    for (const auto& plane : planes) {
        const double distance = plane[0] * center.x + plane[1] * center.y + plane[2] * center.z + plane[3];
        if (distance < -reach) return false;
    }
    return true;
}

double ViewVolume::pixelRadius(const Vec4& center, float radius) const {
    const double depth = double(forward.x) * (double(center.x) - eye.x) + double(forward.y) * (double(center.y) - eye.y) +
                         double(forward.z) * (double(center.z) - eye.z);
    if (depth <= double(radius)) return std::numeric_limits<double>::infinity();
    return double(radius) * pixelsAtUnitDistance / depth;
}
