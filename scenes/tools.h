// The force tools. Each adds, for every body, a force that depends on the
// body's distance from a point in front of the camera; the next step turns it
// into a change of velocity. No tool moves a body or applies a torque.
//
// Being forces, they act in both models alike: a body of mass m is
// accelerated by F / m. On a 1 kg body, whose weight is about 10 N in either
// model, attract (up to 100 N), push (1000 N) and the blast (up to 200 N in,
// 2000 N out) do what they do in the built-in scenes. In the standard model
// a body's weight grows with its mass, so a heavy body resists them as
// much as it presses on the floor: attract lifts nothing heavier than about
// 10 kg. The grab (scenes/grab_tool.h) is the tool that scales with mass.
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
