// The offscreen GL context the fuzz targets build scenes and meshes in: one
// for the whole run, current throughout and never released (destroying an
// OSMesa context leaks some of Mesa's own memory). Not static, so that it
// stays in the program and the leak check sees it reachable. Included by
// exactly one file of each fuzz target.
#pragma once

#include <cstdlib>

#include "render/offscreen_context.h"

// Mesa's OSMesa loses a few hundred bytes of its own in every context it
// creates; nothing else may leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa.so\n"; }

inline OffscreenContext* fuzzContext = nullptr;

// Makes the context current, or ends the run: without it nothing is tested.
inline void startFuzzContext() {
    fuzzContext = new OffscreenContext;
    if (!fuzzContext->setup(16, 16)) std::exit(1);
}
