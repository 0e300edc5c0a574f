#include "physics/physics_model.h"

#include <algorithm>
#include <cmath>

// Geometric means keep a surface of zero friction (ice) frictionless against
// anything; the larger restitution lets one bouncy surface make a bounce.
Surface combine(const Surface& a, const Surface& b) {
    // Two equal surfaces (the common case: the scene's everywhere) combine
    // to themselves: sqrt(x * x) in double is x exactly.
    if (a.friction == b.friction && a.restitution == b.restitution && a.rolling == b.rolling) return a;
    const auto mean = [](float x, float y) {
        return static_cast<float>(std::sqrt(static_cast<double>(x) * static_cast<double>(y)));
    };
    return Surface{mean(a.friction, b.friction), std::max(a.restitution, b.restitution), mean(a.rolling, b.rolling)};
}
