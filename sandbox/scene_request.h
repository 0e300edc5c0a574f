// Loading a scene chosen in the scene picker (or with Home and End): the
// one way a panel changes the scene. The request waits on the session and
// the next tick carries it out, as input that recordings keep:
//   - a built-in scene as a press of its key in that tick (a recorded key
//     row: replays build it as the key does);
//   - a scene file by reading it (the read's text is what a recording would
//     have to keep, with the path: recording format 4 has no record for a
//     load that no key asks for, so while a recording runs a file from the
//     picker is refused with a note, and a replay refuses every request:
//     its scenes are the recording's).
#pragma once

#include "sandbox/panel_state.h"
#include "sandbox/scene_catalog.h"

struct Session;

// Asks the next tick to load choice (the last request before it wins).
void requestScene(Session& s, const SceneChoice& choice);
// Home and End: the entry before or after the current scene in the
// session's catalog (the built-ins alone when it is empty), round the end,
// passing over files that do not load.
void requestNeighbourScene(Session& s, int direction);
// At the start of a tick, before its input is recorded: a request waiting
// is carried out (a built-in's key pressed in the tick's input, a file read
// and built paused).
void takeSceneRequest(Session& s);

// What a drawn frame of the panels asked for: the scene (requestScene), the
// folder opened into the list, the watch started, the inspector closed.
void applyPanelActions(Session& s, const PanelActions& actions);
