// The bits of a float and the float of some bits, for exact comparisons,
// hashes and tables of values; and whether two objects hold the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
inline float floatOf(uint32_t b) {
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}
// Equal bit for bit: -0 differs from +0, a NaN equals the same NaN.
inline bool sameBits(const void* a, const void* b, size_t bytes) { return std::memcmp(a, b, bytes) == 0; }
