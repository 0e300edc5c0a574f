// The timeline in pointer mode (sandbox/rewind.h): the ticks held as a bar
// to drag through, where the lines of time part and where a comparison
// found them to differ marked on it, the lines to switch to, compare and
// the determinism check, and the memory the timeline holds against its
// budget, which can be set here.
#pragma once

struct PanelActions;
struct PanelRect;
struct Rewind;
struct Session;

// Whether the panel is shown in pointer mode: back in time, with other
// lines of time, while comparing or checking. At the present of a single
// line it would only show time passing (a still state keeps a still
// picture); the statistics (Tab) show the memory held then.
bool timelineWanted(const Session& s, const Rewind& r);

// Builds the panel in the current ImGui frame with its bottom left corner
// at (left, bottom) and the given width; records what was asked in actions.
void buildTimelinePanel(float left, float bottom, float width, const Session& s, const Rewind& r,
                        PanelActions& actions, PanelRect& rect);
