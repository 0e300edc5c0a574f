// Where a panel of the overlay was drawn, in pixels from the window's top
// left (render/overlay.h keeps one per panel).
#pragma once

struct PanelRect {
    bool shown = false;
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};
