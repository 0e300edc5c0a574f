// Which scene the program shows, and building it: a built-in scene by number
// or a scene file by path. Scene keys choose built-ins; restart builds the
// current scene again, rereading a file from disk, and reload (L) rereads a
// file; a file that no longer loads leaves the running scene as it is and
// says why on the status line. Every read of a file is told to a recording
// under way, and during a replay the recording's text stands in for it.
#pragma once

#include <string>


// A scene file named on a command line: the path as given, or, for a bare
// file name that is not in the current folder, the file of that name in
// scene-files/ of the data folder (where the shipped scenes are installed).
std::string findSceneFile(const std::string& name);

// A scene file already read (path names it) built as current.
struct SceneDescription;
void startFileScene(const std::string& path, const SceneDescription& scene);

// A built-in scene by index (0-6), as its key builds it.
void startBuiltInScene(int index);

// The current scene built afresh (a file reread from disk); on failure the
// running scene stays and the status line shows the error.
void restartScene();
// The same where a recording begins, with the text of a file scene read;
// false with error set when the file no longer loads.
bool restartSceneForRecording(std::string& text, std::string& error);
// A scene file reread from disk; with a built-in scene, a note saying so.
void reloadSceneFile();

// "1 spinning stack", or a file scene's name and file.
std::string currentSceneTitle();
// The file of the current scene, empty for a built-in.
const std::string& currentSceneFile();
