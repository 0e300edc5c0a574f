// Separating-axis test of two oriented boxes and their contact manifold.
#include "physics/colliders.h"
#include "physics/contacts.h"

// Not yet implemented: boxes pass through each other.
void BoxBoxTest::collide(const BoxShape&, const BoxShape&) {}
