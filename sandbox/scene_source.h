// Which scene the sandbox shows, and building it: a built-in scene by number
// or a scene file by path. Scene keys choose built-ins; restart builds the
// current scene again, rereading a file from disk, and reload (L) rereads a
// file; a file that no longer loads leaves the running scene as it is and
// says why on the status line. Every read of a file is told to a recording
// under way, and during a replay the recording's text stands in for it.
#pragma once

#include <string>

#include "scenes/scene_description.h"

struct DataFolder;
struct Session;


// A scene file named on a command line: the path as given, or, for a bare
// file name that is not in the current folder, the file of that name in
// scene-files/ of the data folder (where the shipped scenes are installed).
std::string findSceneFile(const std::string& name, const DataFolder& data);

// A scene file already read (path names it, text is what was read) built as
// current; it becomes "the file" that L returns to.
void startFileScene(Session& s, const std::string& path, const SceneDescription& scene, const std::string& text);

// A built-in scene by index (0-6), as its key builds it.
void startBuiltInScene(Session& s, int index);

// The current scene built afresh (a file reread from disk); a file that no
// longer loads builds the last version of it that did, and the status line
// shows the error.
void restartScene(Session& s);
// The same where a recording begins, with the text of a file scene read;
// false with error set when the file no longer loads.
bool restartSceneForRecording(Session& s, std::string& text, std::string& error);
// The file loaded last reread from disk and built, also while a built-in
// scene runs; if it no longer loads, the running scene stays and the status
// line shows the error. (A replay of a recording of format 1 keeps that
// format's meanings: L reloads only a file scene that is running, and a
// Backspace whose file no longer loads leaves the scene as it is.)
void reloadSceneFile(Session& s);

// A scene file chosen in the scene picker, read and built paused; if it
// does not load, the running scene stays and the status line shows why.
void loadSceneFile(Session& s, const std::string& path);

// "1 spinning stack", or a file scene's name and file.
std::string currentSceneTitle(const Session& s);
