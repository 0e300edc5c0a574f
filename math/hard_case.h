// A hard case of the rounded sine and cosine (math/sin_cos.h): the bits of a
// positive argument and of the float nearest the exact sin or cos of it,
// where rounding the double value gives the other float.
#pragma once

#include <cstdint>

struct HardCase {
    uint32_t argument;
    uint32_t result;
};
