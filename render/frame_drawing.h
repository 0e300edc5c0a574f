// A frame of the sandbox as the window and tumbler-sim draw it: the scene
// from the session's camera, and the projection it is drawn with.
#pragma once

struct SceneDrawing;
struct Session;

// The drawing of the scene the session last built, rebuilt if a scene was
// built since; needs a current GL context.
void syncDrawing(SceneDrawing& drawing, const Session& s);

// After each tick of a program that draws: the drawing synced and its
// levels of detail moved on for the tick's camera (Renderer::followLevels).
void followTick(SceneDrawing& drawing, const Session& s);

// Clears and draws the session's scene (the drawing rebuilt first if a
// scene was built since it was last drawn), with the contact points of the
// last step when they are shown.
void drawScene(SceneDrawing& drawing, const Session& s);

// Viewport and projection for a window of this size: 65 degrees vertical
// field of view, near plane 1, far plane 1000.
void setProjection(int width, int height);
