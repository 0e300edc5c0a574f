// A float as decimal text that reads back to the same bits: how scene files
// are written and how settings travel as text (session events).
#pragma once

#include <charconv>
#include <cmath>
#include <string>

// The shortest decimal that reads back to the same float; a negative zero
// as -0.0 (JSON's -0 reads as the integer 0).
inline std::string floatText(float f) {
    if (f == 0.0f) return std::signbit(f) ? "-0.0" : "0";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, f);
    return std::string(buffer, result.ptr);
}
