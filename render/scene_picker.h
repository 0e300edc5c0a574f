// The scene picker: the session's scene list (sandbox/scene_catalog.h) by
// group, each scene with its description, filtered by what is typed into
// its search field, the current scene marked; a click asks for a scene, and
// a folder typed below the list adds its scene files. Shown in pointer mode
// at the window's top right.
#pragma once

struct PanelActions;
struct PanelRect;
struct Session;

// What the picker keeps between frames: the text typed into it.
struct ScenePicker {
    static constexpr float Width = 440.0f;
    char search[128] = {};
    char folder[1024] = {};
};

// Builds the picker's window in the current ImGui frame, height pixels
// tall at (left, top); records a click into actions and where it was drawn
// into rect.
void buildScenePicker(ScenePicker& picker, float left, float top, float height, const Session& s,
                      PanelActions& actions, PanelRect& rect);
