/*
 * Carries a choice of scene from the keys or panels into the session's input. requestScene only
 * parks the choice in the session's panels, where a later one replaces it; takeSceneRequest
 * empties that slot and turns the choice into a held key or an event.
 */
#include "sandbox/scene_request.h"

#include "sandbox/key_table.h"
#include "sandbox/recording_file.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "scenes/scenes.h"

void requestScene(Session& s, const SceneChoice& choice) {
    s.panels.sceneRequested = true;
    s.panels.requestedScene = choice;
}

void requestNeighbourScene(Session& s, int direction) {
    const SceneCatalog& catalog = s.panels.catalog;
    if (catalog.entries.empty()) {
        SceneChoice choice;
        // The remainder of a negative number is negative in C++, so the count is added before the
        // second one: with seven scenes, 0 and -1 give -1, then 6.
        choice.builtIn = ((s.scene.builtIn + direction) % BuiltInSceneCount + BuiltInSceneCount) % BuiltInSceneCount;
        if (s.scene.builtIn < 0) choice.builtIn = direction > 0 ? 0 : BuiltInSceneCount - 1;
        return requestScene(s, choice);
    }
    const int count = static_cast<int>(catalog.entries.size());
    int at = catalog.find(s.scene.builtIn, s.scene.file);
    // A scene the list does not hold (a file from the command line): End
    // goes to the first entry, Home to the last.
    if (at < 0) at = direction > 0 ? -1 : count;
    // Files that do not load are passed over (the built-ins always load).
    for (int step = 1; step <= count; ++step) {
        // With at -1 the first step forward lands on 0; with at equal to count the first step back
        // lands on count - 1. If no entry loads, nothing is requested.
        const int next = ((at + step * direction) % count + count) % count;
        if (catalog.entries[static_cast<size_t>(next)].loads)
            return requestScene(s, catalog.entries[static_cast<size_t>(next)].choice);
    }
}

void takeSceneRequest(Session& s) {
    if (!s.panels.sceneRequested) return;
    // Cleared before the replay test, so a request refused during a replay is dropped and does not
    // fire afterwards.
    s.panels.sceneRequested = false;
    const SceneChoice choice = s.panels.requestedScene;
    if (s.replayer) {
        s.messages.showNote("no scene changes during a replay: its scenes are the recording's");
        return;
    }
    if (choice.builtIn >= 0 && choice.builtIn < BuiltInSceneCount) {
        const KeyRow* row = findKeyRow(BuiltInScenes[choice.builtIn].keyName);
        // A built-in goes in as if its own key were held, so this must run before the tick reads
        // the input.
        if (row) s.input.keys[row->code] = KeyHeld;
        return;
    }
    s.events.push_back(SessionEvent{SceneFileEvent, choice.file});
}

void applyPanelActions(Session& s, const PanelActions& actions) {
    if (actions.chooseScene) requestScene(s, actions.scene);
    if (actions.openFolder) {
        if (openSceneFolder(s.panels.catalog, actions.folder))
            s.messages.showNote("scenes of " + actions.folder + " added to the list");
        else
            s.messages.showNote(s.panels.catalog.problem, ErrorNoteTicks);
    }
    Inspection& inspection = s.panels.inspection;
    if (actions.watch) inspection.watch.start(actions.watched);
    if (actions.closeInspector) inspection.body = 0;
}
