/*
 * Both the per-tick and the per-frame path pass through syncDrawing first, which compares build
 * counters and rebuilds only when they differ, so levels and instances belong to the scene that
 * exists now.
 */
#include "render/frame_drawing.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "render/contact_points.h"
#include "render/joint_lines.h"
#include "render/scene_drawing.h"
#include "sandbox/session.h"

void syncDrawing(SceneDrawing& drawing, const Session& s) {
    if (drawing.builds == s.scene.builds) return;
    drawing.build(s.scene.built, s.world);
    drawing.builds = s.scene.builds;
}

void followTick(SceneDrawing& drawing, const Session& s) {
    syncDrawing(drawing, s);
    drawing.renderer.followLevels({s.camera.position, s.camera.rotation});
}

void drawScene(SceneDrawing& drawing, const Session& s) {
    syncDrawing(drawing, s);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawing.draw({s.camera.position, s.camera.rotation}, s.world, s.tools.throws);
    if (s.showContacts) drawContacts(s.world);
    // Comes after drawing.draw, whose view matrix the joint lines are drawn under.
    if (!s.hideJoints) drawJoints(s.world);
}

void setProjection(int width, int height) {
    // A height of 0 would divide by zero in the aspect ratio.
    const int h = height == 0 ? 1 : height;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, width, h);
    gluPerspective(65.0, static_cast<double>(width) / static_cast<double>(h), 1.0, 1000.0);
}
