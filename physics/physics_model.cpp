#include "physics/physics_model.h"

#include <algorithm>
#include <cmath>

// Geometric means keep a surface of zero friction (ice) frictionless against
// anything; the larger restitution lets one bouncy surface make a bounce.
Surface combine(const Surface& a, const Surface& b) {
    const auto mean = [](float x, float y) {
        return static_cast<float>(std::sqrt(static_cast<double>(x) * static_cast<double>(y)));
    };
    return Surface{mean(a.friction, b.friction), std::max(a.restitution, b.restitution), mean(a.rolling, b.rolling)};
}
