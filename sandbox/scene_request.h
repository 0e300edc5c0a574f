// Loading a scene chosen in the scene picker (or with Home and End): the
// one way a panel changes the scene. The request waits on the session and
// the next tick carries it out, as input that recordings keep:
//   - a built-in scene as a press of its key in that tick (a recorded key
//     row: replays build it as the key does);
//   - a scene file as a session event (sceneFile, sandbox/session_event.h)
//     that this tick takes: recorded with the text it reads, so that a
//     replay builds the same scene on a machine without the file.
// A replay refuses every request: its scenes are the recording's.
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
// is carried out (a built-in's key pressed in the tick's input, a file's
// event queued for the tick).
void takeSceneRequest(Session& s);

// What a drawn frame of the panels asked for: the scene (requestScene), the
// folder opened into the list, the watch started, the inspector closed.
void applyPanelActions(Session& s, const PanelActions& actions);
