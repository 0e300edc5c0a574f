// What the renderer draws of a scene: its meshes (read from the data folder,
// or mesh files as given) and one instance per drawn plane and body, built
// from the description the world was built from (scenes/scene_build.h), and
// the bodies thrown since, drawn from the throw pools.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "base/data_file.h"
#include "render/renderer.h"
#include "scenes/camera.h"
#include "scenes/scene_description.h"
#include "scenes/throw_tool.h"

struct World;

struct SceneDrawing {
    Renderer renderer;
    Mesh* ballMesh = nullptr;  // thrown bodies
    Mesh* cubeMesh = nullptr;
    int failedMeshes = 0;      // meshes the last build could not read (their bodies are not drawn)
    uint64_t builds = ~0ull;   // the session's scene build drawn (render/frame_drawing.h)
    DataFolder data;           // where the program's meshes are
    // Messages already printed in this run: a scene key held down rebuilds
    // the scene every tick, and one line per fault is enough.
    std::set<std::string> reported;
    const char* programName = "tumbler";  // what those messages start with

    // Builds the meshes and instances of scene, as buildWorld built it into
    // world: plane k drawn at collider plane k's point, body i (from 0) at
    // body i + 1. Needs a current GL context.
    void build(const SceneDescription& scene, const World& world);
    // Draws the scene's instances, then the thrown bodies, from the camera.
    void draw(const CameraPose& camera, const World& world, const ThrowState& throws);
    // Deletes the display lists while the context is current. Safe to repeat.
    void release() { renderer.release(); }
};
