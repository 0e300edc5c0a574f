// The benchmarks' software GL context (OSMesa), one per process as GL's
// current context is.
#pragma once

#include <cstdint>

// Makes the 1024 x 768 software GL context current (once) with the program's
// projection; false when OSMesa does not answer.
bool ensureGlContext();
// The same at another size: the context is made again when the size changes
// (drawings of the old one must be gone). ensureGlContext goes back to
// 1024 x 768.
bool useGlContext(int width, int height);
// RGBA rows of the context's last frame, bottom row first (glFinish first).
const uint8_t* readGlPixels();
