/*
 * Collects the lines of all joints in one GL_LINES batch, working out both anchors from the
 * bodies' current poses, so the picture follows the bodies without stored geometry.
 */
#include "render/joint_lines.h"

#include <GL/gl.h>

#include "physics/world.h"

void drawJoints(const World& world) {
    const JointStore& joints = world.joints;
    if (joints.count == 0) return;
    const BodyStore& bodies = world.bodies;
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(1.5f);
    // Line width and enables cannot change between glBegin and glEnd, so they are set before;
    // colours can.
    glBegin(GL_LINES);
    for (uint32_t i = 0; i < joints.count; ++i) {
        const Joint& j = joints.joints[i];
        const Vec4 a = worldAnchorA(bodies, j), b = worldAnchorB(bodies, j);
        glColor3f(0.95f, 0.95f, 0.95f);
        // Body 0 stands for the fixed world and gets no line from its centre.
        if (j.bodyA != 0) {
            glVertex3fv(&bodies.position[j.bodyA].x);
            glVertex3fv(&a.x);
        }
        if (j.bodyB != 0) {
            glVertex3fv(&bodies.position[j.bodyB].x);
            glVertex3fv(&b.x);
        }
        glColor3f(1.0f, 0.85f, 0.2f);
        glVertex3fv(&a.x);
        glVertex3fv(&b.x);
        if (j.type == JointType::Hinge) {
            // The axis is kept in body A's frame, so it turns with that body.
            const Vec4 axis = rotate(bodies.orientation[j.bodyA], j.axisA) * 0.3f;
            const Vec4 from = a - axis, to = a + axis;
            glColor3f(0.3f, 0.6f, 1.0f);
            glVertex3fv(&from.x);
            glVertex3fv(&to.x);
        }
    }
    glEnd();
    glPopAttrib();
}
