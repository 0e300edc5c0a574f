// The inspector: the values of the body chosen with Q or a click in pointer
// mode (sandbox/inspector.h), a watch button beside each value that can be
// plotted, the plot of the watched value over the last 10 s of simulation,
// and an outline of the body in the picture. Shown while a body is
// inspected, in both mouse modes (its buttons answer in pointer mode).
#pragma once

struct PanelActions;
struct PanelRect;
struct Session;

constexpr float InspectorWidth = 440.0f;

// Builds the inspector's window in the current ImGui frame with its bottom
// right corner at (right, bottom); records a button pressed into actions.
void buildInspector(float right, float bottom, const Session& s, PanelActions& actions, PanelRect& rect);

// The inspected body's outline over the scene: a box's edges, a sphere's
// silhouette, projected as the drawing projects (65 degrees vertical field
// of view) into a width x height view.
void outlineInspectedBody(int width, int height, const Session& s);
