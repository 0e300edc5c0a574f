// The other line of time while two are compared (sandbox/rewind.h): the
// bodies as that line has them at the tick shown, drawn over the scene in
// one translucent colour, so that where the two futures part shows at a
// glance.
#pragma once

struct SceneDrawing;
struct CameraPose;
struct World;
struct ThrowState;

// Draws ghost's bodies with drawing's meshes (the scene's instances, moved
// to ghost's poses; its thrown bodies), blended and without writing depth.
// live is the world the drawing's instances point at.
void drawGhost(const SceneDrawing& drawing, const CameraPose& camera, const World& live, const World& ghost,
               const ThrowState& ghostThrows);
