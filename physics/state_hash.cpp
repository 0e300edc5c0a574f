/*
 * Folds the raw bytes of the bodies' state into one running 64-bit value, and separately scans
 * that state for an infinity or NaN, stopping at the first body found.
 */
#include "physics/state_hash.h"

#include <cmath>

#include "physics/body_store.h"

uint64_t stateHash(const BodyStore& bodies) {
    uint64_t h = 0xcbf29ce484222325ull;
    // h carries over between calls, so their order shapes the result; bytes are mixed, not values,
    // so 0.0 and -0.0 hash differently.
    auto mix = [&](const void* data, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    };
    for (uint32_t i = 0; i < bodies.count; ++i) {
        // The whole Vec4 goes in, so a stray difference in w changes the hash too.
        mix(&bodies.position[i], sizeof(Vec4));
        mix(&bodies.orientation[i], sizeof(Quat));
        mix(&bodies.velocity[i], sizeof(BodyVelocity));
    }
    return h;
}

bool finiteState(const BodyStore& bodies, uint32_t& bad) {
    for (uint32_t i = 0; i < bodies.count; ++i) {
        const float* lanes[] = {&bodies.position[i].x, &bodies.orientation[i].x, &bodies.velocity[i].linear.x,
                                &bodies.velocity[i].angular.x};
        for (const float* v : lanes)
            for (int k = 0; k < 3; ++k)
                if (!std::isfinite(v[k])) {
                    // Written only on failure: after a true result bad still holds whatever the
                    // caller put there.
                    bad = i;
                    return false;
                }
    }
    return true;
}
