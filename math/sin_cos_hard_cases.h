// Written by tools/check_sin_cos --write: every positive float argument from
// SmallAngle on where rounding the double value of sin or cos gives the wrong
// float, with the float nearest the exact value. Sorted by argument; the last
// row is above every argument and ends the search.
#pragma once

#include "math/hard_case.h"

constexpr HardCase SinHardCases[] = {
    {0xFFFFFFFFu, 0x00000000u},
};

constexpr HardCase CosHardCases[] = {
    {0x5F18B878u, 0x3F7F14BBu},  // cos(1.10046776e+19) = 0.996410072
    {0x6115CB11u, 0x3F78142Fu},  // cos(1.72699834e+20) = 0.969057977
    {0xFFFFFFFFu, 0x00000000u},
};
