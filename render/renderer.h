// The fixed-function OpenGL renderer: one light fixed in eye space, the
// meshes of the current scene and the instances that draw them at the poses
// of bodies, seen from a camera (scenes/camera.h).
#pragma once

#include <cstdint>
#include <vector>

#include "math/vecmath.h"
#include "render/mesh.h"
#include "render/mesh_batch.h"
#include "scenes/camera.h"
#include "scenes/scene_description.h"

// One mesh in one colour at a pose read through pointers at every draw, so
// it follows the body it points at without any per-frame copying.
struct MeshInstance {
    Mesh* mesh;
    const Vec4* position;  // a body's position, or for the floor its plane's point
    const Mat3* rotation;  // a body's rotation
    float color[3];
    // The level of detail as of the last tick (Renderer::followLevels,
    // render/detail_levels.h); 0xff: none yet.
    uint8_t level = 0xff;

    void draw() { drawWith(*mesh); }
    // Draws mesh (this instance's or a coarser level of it) at the pose.
    void drawWith(const Mesh& shown) const;
};

// The ways the renderer draws less. All off draws every instance with its
// own mesh through its display list, in the order added: the drawing as it
// first was, which the benchmarks and picture tests compare with.
struct DrawOptions {
    bool cull = true;    // skip instances whose ball lies outside the view
    bool detail = true;  // coarser meshes for instances small on screen
    bool batch = true;   // a mesh's instances in one vertex-array draw
};

// Instances of a mesh drawn as one batch from this many on; fewer go
// through the display list, one call each.
constexpr uint32_t BatchFrom = 16;
// Meshes of at most this many corners are batched; larger ones cost more to
// move on the CPU than their display list's call.
constexpr uint32_t BatchCornersUpTo = 64;

struct Renderer {
    Mesh* meshes = nullptr;
    MeshInstance* instances = nullptr;
    uint32_t meshCount = 0;
    uint32_t instanceCount = 0;
    uint32_t meshCapacity = 0;      // adds beyond these are refused
    uint32_t instanceCapacity = 0;
    DrawOptions options;
    // Per mesh, the instances to draw this frame; reused from frame to frame.
    std::vector<std::vector<uint32_t>> queues;
    MeshBatch batch;
    uint32_t drawnLastFrame = 0;  // instances not culled in the last draw

    Renderer() = default;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    ~Renderer() { release(); }

    // Drops the previous scene's meshes and instances, allocates room for
    // the new scene and sets the whole lighting and material state. The
    // light position is given with the identity model-view, so the light
    // stays fixed relative to the eye. Needs a current GL context.
    void setup(const LightSettings& light, const MaterialSettings& material, uint32_t maxMeshes,
               uint32_t maxInstances);

    // Compiles the next mesh record and returns it; null (nothing compiled)
    // when maxMeshes records are in use. The caller keeps the arrays.
    Mesh* addMesh(const float* vertices, const float* normals, const uint32_t* triangles, uint32_t vertexCount,
                  uint32_t normalCount, uint32_t triangleCount);

    // Fills the next instance record (the colour is copied, the pointers kept)
    // and returns it; null when maxInstances records are in use or mesh is null.
    MeshInstance* addInstance(Mesh* mesh, const Vec4* position, const Mat3* rotation, const float* color);

    // Loads the camera's view matrix and draws the instances: with no
    // options every one in the order added; otherwise those that may show
    // (cull), each at its level of detail (detail), and by mesh, those of
    // small meshes with many instances in one batch each (batch). Reads the
    // projection and viewport from the GL.
    void draw(const CameraPose& camera);

    // Moves each instance's level of detail on for the camera of a tick,
    // with the GL's projection and viewport. Called after every tick, so
    // that the levels depend on the ticks run, not on which of them were
    // drawn: a picture after n ticks is the same in the window, in a video
    // and alone. A draw starts from these levels and changes none.
    void followLevels(const CameraPose& camera);

    // Deletes every display list and both arrays; the counts stay until the
    // next setup. Safe to repeat.
    void release();
};

// [R | p]: mesh space to world space, x -> R x + p.
Mat4 modelMatrix(const Mat3& rotation, const Vec4& position);
// [C^T | -C^T p]: world space to eye space for a camera with axes C at p.
Mat4 viewMatrix(const Mat3& rotation, const Vec4& position);
// Column-major copy for OpenGL: out[4c + r] = m(r, c).
void toGlMatrix(const Mat4& m, float out[16]);
