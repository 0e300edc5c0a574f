// The contact-point display of the World lives with the drawing code, so that
// the engine library needs no OpenGL.
#include <GL/gl.h>

#include "physics/world.h"

// Red 16-pixel points at the contacts of the last step, under the view matrix
// the renderer loaded. Leaves the point size and colour set.
void World::drawContacts() const {
    glPointSize(16.0f);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_POINTS);
    for (uint32_t k = 0; k < contactGenerator.contactCount; ++k) glVertex3fv(&contactGenerator.contacts[k].point.x);
    glEnd();
}
