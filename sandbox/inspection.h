// Choosing the body the inspector shows (Q along the view, a click in
// pointer mode along pointerRay) and sampling its watched value after each
// step: the session's side of sandbox/inspector.h. Neither changes what a
// tick simulates.
#pragma once

#include "math/vecmath.h"

struct Session;

// Chooses the first body along the ray (none when it meets a plane or
// nothing first); another body's watch starts afresh, of the same value.
void inspectAlong(Session& s, const Vec4& origin, const Vec4& direction);
// After a tick: the watched value's sample, when the tick stepped.
void followWatch(Session& s, bool stepped);
