// The force tools. Each adds, for every body, a force that depends on the
// body's distance from a point in front of the camera; the next step turns it
// into a change of velocity. No tool moves a body or applies a torque.
#pragma once

struct World;
struct Renderer;

// Left button: pulls bodies within 4 of the aim point (6 ahead) towards it.
void attractTool(World& world, Renderer& renderer);
// Right button: shoves bodies within 2 of the aim point away from the viewer.
void pushTool(World& world, Renderer& renderer);
// Space: starts a blast at the aim point, or hastens or restarts one.
void triggerBlast(World& world, Renderer& renderer);
// Every running frame, after the step: the blast's implosion or explosion forces.
void applyBlastField(World& world, Renderer& renderer);
