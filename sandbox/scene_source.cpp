#include "sandbox/scene_source.h"

#include <unistd.h>

#include <utility>

#include "base/data_file.h"
#include "sandbox/session.h"
#include "scenes/scene_build.h"
#include "scenes/scene_file.h"
#include "scenes/scenes.h"

namespace {

// The file's name without its folders, for the status line.
std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A scene file's text: from the disk, told to a recording under way; or,
// during a replay, the text the recording holds for this read.
bool readSceneText(Session& s, const std::string& path, std::string& text, std::string& error) {
    if (s.replayer) return s.replayer->nextSceneText(text, error);
    const bool read = readDataFile(path.c_str(), SceneFileKind, text, error);
    if (s.recorder) s.recorder->sceneText(read, read ? text : error);
    return read;
}

bool buildFile(Session& s, const std::string& path, std::string& error, std::string* textRead = nullptr) {
    std::string text;
    SceneDescription scene;
    if (!readSceneText(s, path, text, error) || !parseSceneFileText(path.c_str(), text, scene, error, s.unnamedPhysics()))
        return false;
    startFileScene(s, path, scene, text);
    if (textRead) *textRead = text;
    return true;
}

// The world, the tools and the camera as the scene starts; the drawing
// follows from built.
// By value: a held scene key builds in every tick, and a built-in's
// description, made for the build, moves into the session uncopied.
void build(Session& s, SceneDescription scene) {
    buildWorld(scene, s.world, s.tools);
    s.camera.setPose(scene.camera, s.behaviourVersion() >= 3);
    s.messages.showSceneHint(scene.description);
    s.scene.built = std::move(scene);
    ++s.scene.builds;
}

// Recordings of format 1 were made when L did nothing in a built-in scene
// and a file that no longer loaded left the scene as it was on Backspace.
bool legacySceneKeys(const Session& s) { return s.behaviourVersion() < 2; }

}  // namespace

void startFileScene(Session& s, const std::string& path, const SceneDescription& scene, const std::string& text) {
    if (s.replayer && scene.physics.standard && scene.physics.revision == 0) {
        // A text that names no revision runs the recording's.
        SceneDescription recorded = scene;
        recorded.physics.revision = s.replayer->start.modelRevision;
        build(s, std::move(recorded));
    } else {
        build(s, scene);
    }
    SceneSource& source = s.scene;
    source.file = source.theFile = path;
    source.lastGoodText = text;
    source.name = scene.name;
    source.builtIn = -1;
}

std::string findSceneFile(const std::string& name, const DataFolder& data) {
    if (name.find('/') != std::string::npos || ::access(name.c_str(), F_OK) == 0) return name;
    const std::string shipped = data.path(("scene-files/" + name).c_str());
    return ::access(shipped.c_str(), F_OK) == 0 ? shipped : name;
}

bool restartSceneForRecording(Session& s, std::string& text, std::string& error) {
    text.clear();
    if (s.scene.file.empty()) {
        startBuiltInScene(s, s.scene.builtIn);
    } else if (!buildFile(s, s.scene.file, error, &text)) {
        return false;
    }
    s.simulationRunning = false;
    return true;
}

void startBuiltInScene(Session& s, int index) {
    s.scene.builtIn = index;
    s.scene.file.clear();
    build(s, BuiltInScenes[index].describe());
}

void restartScene(Session& s) {
    const std::string file = s.scene.file;
    if (file.empty()) {
        startBuiltInScene(s, s.scene.builtIn);
        s.simulationRunning = false;
        return;
    }
    std::string error;
    if (buildFile(s, file, error)) {
        s.simulationRunning = false;
    } else if (legacySceneKeys(s)) {
        s.messages.showNote(error, ErrorNoteTicks);
    } else {
        // The last version that loaded, afresh, with what is wrong now.
        SceneDescription scene;
        std::string unused;
        const std::string text = s.scene.lastGoodText;
        parseSceneFileText(file.c_str(), text, scene, unused, s.unnamedPhysics());
        startFileScene(s, file, scene, text);
        s.simulationRunning = false;
        s.messages.showNote(error + " (restarted the last version that loaded)", ErrorNoteTicks);
    }
}

void reloadSceneFile(Session& s) {
    const std::string file = legacySceneKeys(s) ? s.scene.file : s.scene.theFile;
    if (file.empty()) {
        s.messages.showNote(legacySceneKeys(s) ? "L reloads scene files; this is built-in scene " +
                                                     std::to_string(s.scene.builtIn + 1)
                                               : "L reloads a scene file; none has been loaded yet");
        return;
    }
    std::string error;
    if (buildFile(s, file, error)) {
        s.simulationRunning = false;
        s.messages.showNote("reloaded " + baseName(file));
    } else {
        s.messages.showNote(error, ErrorNoteTicks);
    }
}

void loadSceneFile(Session& s, const std::string& path) {
    std::string error;
    if (buildFile(s, path, error))
        s.simulationRunning = false;
    else
        s.messages.showNote(error, ErrorNoteTicks);
}

std::string currentSceneTitle(const Session& s) {
    if (s.scene.file.empty()) return std::to_string(s.scene.builtIn + 1) + " " + BuiltInScenes[s.scene.builtIn].name;
    return s.scene.name + " (" + baseName(s.scene.file) + ")";
}
