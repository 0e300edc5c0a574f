// Pictures: the one way the project writes an image file. Screenshots,
// tumbler-sim's pictures and frame sequences all come through here.
#pragma once

#include <cstdint>
#include <string>

// Writes a compressed 8-bit RGB PNG from RGBA pixels as OpenGL reads them
// back: height rows of width pixels, the bottom row first (the file gets the
// top row first; alpha is dropped, the picture is opaque). On failure returns
// false and sets error to the reason (the path is the caller's to name).
bool writePngFile(const char* path, const uint8_t* rgbaRows, int width, int height, std::string& error);
