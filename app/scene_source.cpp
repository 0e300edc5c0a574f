#include "app/scene_source.h"

#include <unistd.h>

#include "app/globals.h"
#include "app/overlay.h"
#include "app/recording.h"
#include "physics/world.h"
#include "render/data_file.h"
#include "render/renderer.h"
#include "scenes/scene_description.h"
#include "scenes/scene_file.h"
#include "scenes/scenes.h"

namespace {

std::string sceneFile;   // the current scene's file, empty for a built-in
std::string sceneName;   // a file scene's name
// "The file": the scene file loaded last, kept while built-in scenes run so
// that L returns to it, and the text of it that loaded last, which
// Backspace rebuilds when the file no longer loads.
std::string theFile;
std::string lastGoodText;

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
    startFileScene(path, scene, text);
    if (textRead) *textRead = text;
    return true;
}

// Recordings of format 1 were made when L did nothing in a built-in scene
// and a file that no longer loaded left the scene as it was on Backspace.
bool legacySceneKeys() { return behaviourVersion() < 2; }

}  // namespace

void startFileScene(const std::string& path, const SceneDescription& scene, const std::string& text) {
    buildScene(scene, world, renderer);
    showSceneHint(scene.description);
    sceneFile = theFile = path;
    lastGoodText = text;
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
    const SceneDescription scene = SceneDescriptions[index]();
    buildScene(scene, world, renderer);
    showSceneHint(scene.description);
}

void restartScene() {
    if (sceneFile.empty()) {
        startBuiltInScene(currentScene);
        simulationRunning = false;
        return;
    }
    std::string error;
    if (buildFile(sceneFile, error)) {
        simulationRunning = false;
    } else if (legacySceneKeys()) {
        showNote(error, ErrorNoteTicks);
    } else {
        // The last version that loaded, afresh, with what is wrong now.
        SceneDescription scene;
        std::string unused;
        parseSceneFileText(sceneFile.c_str(), lastGoodText, scene, unused);
        startFileScene(sceneFile, scene, lastGoodText);
        simulationRunning = false;
        showNote(error + " (restarted the last version that loaded)", ErrorNoteTicks);
    }
}

void reloadSceneFile() {
    const std::string& file = legacySceneKeys() ? sceneFile : theFile;
    if (file.empty()) {
        showNote(legacySceneKeys() ? "L reloads scene files; this is built-in scene " + std::to_string(currentScene + 1)
                                   : "L reloads a scene file; none has been loaded yet");
        return;
    }
    std::string error;
    if (buildFile(file, error)) {
        simulationRunning = false;
        showNote("reloaded " + baseName(file));
    } else {
        showNote(error, ErrorNoteTicks);
    }
}

std::string currentSceneTitle() {
    if (sceneFile.empty()) return std::to_string(currentScene + 1) + " " + SceneNames[currentScene];
    return sceneName + " (" + baseName(sceneFile) + ")";
}

const std::string& currentSceneFile() { return sceneFile; }

const std::string& lastSceneFile() { return theFile; }

void setLastSceneFile(const std::string& path) {
    theFile = path;
    lastGoodText.clear();
}
