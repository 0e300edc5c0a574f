// The joints of the world, drawn over the scene as thin lines.
#pragma once

struct World;

// Under the view matrix the renderer loaded, without lighting or depth test
// (a joint inside a body stays in sight): per joint a line from each body's
// centre to its anchor (the world's anchor alone for a fixed point), a line
// between the two anchors where they part (a distance joint's length; the
// error of the others), and a hinge's axis, 0.3 m each way from its anchor.
// Restores the state it changes but the colour.
void drawJoints(const World& world);
