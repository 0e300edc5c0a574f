// Which scene the program shows, and building it: a built-in scene by number
// or a scene file by path. Scene keys choose built-ins; restart builds the
// current scene again, rereading a file from disk, and reload (L) rereads a
// file; a file that no longer loads leaves the running scene as it is and
// says why on the status line.
#pragma once

#include <string>

// A scene named on a command line: "1" to "7" are the built-ins (7: the
// cross tower of key J), anything else a scene file.
struct SceneChoice {
    int builtIn = 0;   // 1-7, or 0 for a file
    std::string file;
};
SceneChoice sceneChoice(const std::string& argument);

// A scene file named on a command line: the path as given, or, for a bare
// file name that is not in the current folder, the file of that name in
// scene-files/ of the data folder (where the shipped scenes are installed).
std::string findSceneFile(const std::string& name);

// Builds the chosen scene as current (the simulation state is left to the
// caller). False, with error set and nothing changed, when a file does not
// load.
bool startScene(const SceneChoice& choice, std::string& error);

// A scene file already read (path names it) built as current.
struct SceneDescription;
void startFileScene(const std::string& path, const SceneDescription& scene);

// A built-in scene by index (0-6), as its key builds it.
void startBuiltInScene(int index);

// The current scene built afresh (a file reread from disk); on failure the
// running scene stays and the status line shows the error.
void restartScene();
// A scene file reread from disk; with a built-in scene, a note saying so.
void reloadSceneFile();

// "1 spinning stack", or a file scene's name and file.
std::string currentSceneTitle();
// The file of the current scene, empty for a built-in.
const std::string& currentSceneFile();
