// Building a scene's world from its description. No drawing here: the
// renderer builds what it draws from the same description
// (render/scene_drawing.h), so the engine, the scene-file reader and its
// tests run without a GL context.
#pragma once

#include "scenes/grab_tool.h"
#include "scenes/scene_description.h"
#include "scenes/throw_tool.h"
#include "scenes/tools.h"

struct World;

// The tools' state, which a scene build resets.
struct ToolState {
    BlastState blast;
    GrabState grab;
    ThrowState throws;
};

// Throws the previous scene away and builds this one: the blast record as
// the description says, the grab let go, the throw pools emptied, the world
// set up with the description's physics at its capacities (and room for the
// throw pools; rows for five a contact in the standard model), then the
// planes and the bodies with their colliders (and, in the standard model,
// their surfaces and damping), in that order: the k-th plane is collider
// plane k, the i-th body is body i + 1 (body 0 is the world); then the
// joints, in order, with rows for them on top of the contacts'. The
// description must be valid (capacities hold its contents, joints join
// bodies it has, in the standard model).
void buildWorld(const SceneDescription& scene, World& world, ToolState& tools);
