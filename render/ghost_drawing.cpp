/*
 * Draws a second world's bodies with the meshes already built for the first. Scene instances know
 * their body only as a pointer into the live world, so that pointer is turned into an index and
 * the index looked up in the ghost; thrown bodies come from the ghost's own pools.
 */
#include "render/ghost_drawing.h"

#include <GL/gl.h>

#include "physics/world.h"
#include "render/scene_drawing.h"

namespace {

// Pale blue, a third opaque: apart from every scene colour, and the live
// bodies show through.
constexpr float GhostColor[4] = {0.55f, 0.8f, 1.0f, 0.35f};

void drawAt(const Mesh& mesh, const Mat3& rotation, const Vec4& position) {
    float g[16];
    toGlMatrix(modelMatrix(rotation, position), g);
    glPushMatrix();
    glMultMatrixf(g);
    glColor4fv(GhostColor);
    glCallList(mesh.displayList);
    glPopMatrix();
}

}  // namespace

void drawGhost(const SceneDrawing& drawing, const CameraPose& camera, const World& live, const World& ghost,
               const ThrowState& ghostThrows) {
    const Renderer& r = drawing.renderer;
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Depth is still tested but not written, so one translucent body does not hide another drawn
    // after it.
    glDepthMask(GL_FALSE);
    float view[16];
    toGlMatrix(viewMatrix(camera.rotation, camera.position), view);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view);
    const BodyStore& a = live.bodies;
    const BodyStore& b = ghost.bodies;
    // The scene's bodies (not its planes: both lines share them).
    for (uint32_t i = 0; i < r.instanceCount; ++i) {
        const MeshInstance& instance = r.instances[i];
        // An instance pointing at a.position + 7 gives 7, the body whose pose is then read from b.
        const ptrdiff_t body = instance.position - a.position;
        // Body 0 and pointers outside the live array are skipped, as are bodies the ghost does not
        // have.
        if (body < 1 || body >= static_cast<ptrdiff_t>(a.count) || body >= static_cast<ptrdiff_t>(b.count)) continue;
        drawAt(*instance.mesh, b.rotation[body], b.position[body]);
    }
    auto pool = [&](const ThrowPool& p, const Mesh* mesh) {
        if (mesh == nullptr) return;
        for (uint32_t slot = 0; slot < p.used; ++slot)
            if (p.bodies[slot] < b.count) drawAt(*mesh, b.rotation[p.bodies[slot]], b.position[p.bodies[slot]]);
    };
    pool(ghostThrows.balls, drawing.ballMesh);
    pool(ghostThrows.cubes, drawing.cubeMesh);
    glPopAttrib();
}
