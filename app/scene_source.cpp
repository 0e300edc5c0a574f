#include "app/scene_source.h"

#include <unistd.h>

#include "app/globals.h"
#include "app/overlay.h"
#include "app/recording.h"
#include "physics/world.h"
#include "render/data_file.h"
#include "render/renderer.h"
#include "scenes/scene_file.h"
#include "scenes/scenes.h"

namespace {

std::string sceneFile;   // the current scene's file, empty for a built-in
std::string sceneName;   // a file scene's name

// The file's name without its folders, for the status line.
std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A scene file's text: from the disk, told to a recording under way; or,
// during a replay, the text the recording holds for this read.
bool readSceneText(const std::string& path, std::string& text, std::string& error) {
    if (activeReplayer) return activeReplayer->nextSceneText(text, error);
    const bool read = readDataFile(path.c_str(), SceneFileKind, text, error);
    if (activeRecorder) activeRecorder->sceneText(read, read ? text : error);
    return read;
}

bool buildFile(const std::string& path, std::string& error, std::string* textRead = nullptr) {
    std::string text;
    SceneDescription scene;
    if (!readSceneText(path, text, error) || !parseSceneFileText(path.c_str(), text, scene, error)) return false;
    startFileScene(path, scene);
    if (textRead) *textRead = text;
    return true;
}

}  // namespace

void startFileScene(const std::string& path, const SceneDescription& scene) {
    buildScene(scene, world, renderer);
    sceneFile = path;
    sceneName = scene.name;
    currentScene = -1;
}

std::string findSceneFile(const std::string& name) {
    if (name.find('/') != std::string::npos || ::access(name.c_str(), F_OK) == 0) return name;
    const std::string shipped = dataFilePath(("scene-files/" + name).c_str());
    return ::access(shipped.c_str(), F_OK) == 0 ? shipped : name;
}

bool restartSceneForRecording(std::string& text, std::string& error) {
    text.clear();
    if (sceneFile.empty()) {
        startBuiltInScene(currentScene);
    } else if (!buildFile(sceneFile, error, &text)) {
        return false;
    }
    simulationRunning = false;
    return true;
}

void startBuiltInScene(int index) {
    currentScene = index;
    sceneFile.clear();
    Scenes[index](world, renderer);
}

void restartScene() {
    if (sceneFile.empty()) {
        startBuiltInScene(currentScene);
        simulationRunning = false;
        return;
    }
    std::string error;
    if (buildFile(sceneFile, error))
        simulationRunning = false;
    else
        showNote(error, ErrorNoteTicks);
}

void reloadSceneFile() {
    if (sceneFile.empty()) {
        showNote("L reloads scene files; this is built-in scene " + std::to_string(currentScene + 1));
        return;
    }
    std::string error;
    if (buildFile(sceneFile, error)) {
        simulationRunning = false;
        showNote("reloaded " + baseName(sceneFile));
    } else {
        showNote(error, ErrorNoteTicks);
    }
}

std::string currentSceneTitle() {
    if (sceneFile.empty()) return std::to_string(currentScene + 1) + " " + SceneNames[currentScene];
    return sceneName + " (" + baseName(sceneFile) + ")";
}

const std::string& currentSceneFile() { return sceneFile; }
