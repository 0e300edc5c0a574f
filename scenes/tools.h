// The force tools. Each adds, for every body, a force that depends on the
// body's distance from a point in front of the camera; the next step turns it
// into a change of velocity. No tool moves a body or applies a torque.
#pragma once

#include <cstdint>

#include "math/vecmath.h"

#include "scenes/camera.h"

struct World;

// The blast tool's record: a timed implosion around center followed by an
// explosion. phase counts ticks that stepped: below 150 implosion, 150 the
// turn, above 150 explosion; the blast ends once phase passes 300. Scene
// builds clear it, prime it or leave it as it is.
struct BlastState {
    bool active = false;
    int32_t phase = 0;
    int32_t stageTicks = 0;  // ticks that stepped since the current stage began
    Vec4 center = Vec4::Zero;
};

// Left button: pulls bodies within 4 of the aim point (6 ahead) towards it.
void attractTool(World& world, const Camera& camera);
// Right button: shoves bodies within 2 of the aim point away from the viewer.
void pushTool(World& world, const Camera& camera);
// Space: starts a blast at the aim point, or hastens or restarts one.
void triggerBlast(BlastState& blast, const Camera& camera);
// Every tick that steps, after the step: the blast's implosion or explosion
// forces, which the next step consumes.
void applyBlastField(World& world, BlastState& blast);
