// Writes an RGBA image as a PNG file with uncompressed deflate blocks: no
// library needed, and the files are only a few megabytes at screen sizes.
#pragma once

#include <cstdint>

// rows: height rows of width RGBA pixels, the bottom row first (as OpenGL
// reads them back); the file gets them top row first. False on a write error.
bool writePng(const char* path, const uint8_t* rows, int width, int height);
