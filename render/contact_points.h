// The contact points of the last step, drawn over the scene.
#pragma once

struct World;

// Red 16-pixel points at the contacts of the last step, under the view matrix
// the renderer loaded. Leaves the point size and colour set.
void drawContacts(const World& world);
