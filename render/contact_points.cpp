/*
 * Hands each contact's point to OpenGL as three consecutive floats starting at x, straight from
 * the generator's list.
 */
#include "render/contact_points.h"

#include <GL/gl.h>

#include "physics/world.h"

void drawContacts(const World& world) {
    const ContactGenerator& contacts = world.contactGenerator;
    glPointSize(16.0f);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_POINTS);
    for (uint32_t k = 0; k < contacts.contactCount; ++k) glVertex3fv(&contacts.contacts[k].point.x);
    glEnd();
}
