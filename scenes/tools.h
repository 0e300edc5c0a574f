// The force tools. Each adds, for every body, a force that depends on the
// body's distance from a point in front of the camera; the next step turns it
// into a change of velocity. No tool moves a body or applies a torque.
#pragma once

#include <cstdint>

#include "math/vecmath.h"

struct World;
struct Renderer;

// The blast tool's record: a timed implosion around center followed by an
// explosion. phase counts frames: below 150 implosion, 150 the turn, above
// 150 explosion; the blast ends once phase passes 300. Scene builds clear it,
// prime it or leave it as it is.
struct BlastState {
    bool active = false;
    int32_t phase = 0;
    int32_t stageFrames = 0;  // frames since the current stage began
    Vec4 center = Vec4::Zero;
};

extern BlastState blastState;

// Left button: pulls bodies within 4 of the aim point (6 ahead) towards it.
void attractTool(World& world, Renderer& renderer);
// Right button: shoves bodies within 2 of the aim point away from the viewer.
void pushTool(World& world, Renderer& renderer);
// Space: starts a blast at the aim point, or hastens or restarts one.
void triggerBlast(World& world, Renderer& renderer);
// Every running frame, after the step: the blast's implosion or explosion forces.
void applyBlastField(World& world, Renderer& renderer);
