#include "sandbox/tick.h"

#include <utility>
#include <vector>

#include "base/float_text.h"
#include "sandbox/controls.h"
#include "sandbox/inspection.h"
#include "sandbox/recording.h"
#include "sandbox/scene_request.h"
#include "sandbox/scene_source.h"
#include "sandbox/snapshot_keys.h"
#include "sandbox/session.h"
#include "scenes/scene_file.h"
#include "scenes/scene_settings.h"
#include "scenes/tools.h"

namespace {

// The session events this tick applies: those queued, checked (a bad one is
// dropped with its message, and never recorded). A replay puts in the
// recorded ones instead; of the user's own only the time scale, which
// changes no bit of the simulation, still acts.
std::vector<SessionEvent> tickEvents(Session& s, std::vector<SessionEvent>& replayed) {
    std::vector<SessionEvent> events;
    std::swap(events, s.events);
    std::vector<SessionEvent> taken;
    const bool replaying = s.replayer != nullptr;
    for (SessionEvent& e : events) {
        std::string error;
        if (!checkSessionEvent(e, error)) {
            s.messages.showNote(error, ErrorNoteTicks);
        } else if (replaying && e.name != TimeScaleEvent) {
            s.messages.showNote("no changes during a replay but the time scale");
        } else {
            taken.push_back(std::move(e));
        }
    }
    if (replaying) {
        for (SessionEvent& e : taken) replayed.push_back(std::move(e));
        return std::move(replayed);
    }
    return taken;
}

// Applies event to s now: a bad event, or a setting the scene does not have,
// leaves s as it was and says why on the status line.
void applySessionEvent(Session& s, const SessionEvent& event) {
    std::string error;
    if (!checkSessionEvent(event, error)) {
        s.messages.showNote(error, ErrorNoteTicks);
        return;
    }
    if (event.name == SceneFileEvent) {
        loadSceneFile(s, event.value);  // the text read is recorded, or in a replay the recorded one read
        return;
    }
    if (event.name == TimeScaleEvent) {
        parseTimeScale(event.value, s.timeScale, error);
        s.messages.showNote(std::string(TimeScaleEvent) + " " + floatText(s.timeScale) + ": " +
                            (s.timeScale < 1.0f ? "slow motion" : "real time"));
        return;
    }
    SceneSetting setting;
    parseSceneSetting(event.name, event.value, setting, error);
    if (!applySceneSetting(s.world, setting, error)) {
        s.messages.showNote(error, ErrorNoteTicks);
        return;
    }
    s.messages.showNote(event.name + " " + settingText(setting));
}

}  // namespace

void advanceTick(Session& s, const TickKeys& input) {
    s.input = input;
    // Pointer mode: the mouse is the panels', and no tick sees it (nor does
    // a recording: a replay needs no knowledge of the mode).
    if (s.panels.pointerMode) s.input.mouse = MouseState{};
    takeSceneRequest(s);
    std::vector<SessionEvent> replayed;
    if (s.replayer && !s.replayer->finished()) s.replayer->nextTick(s.input.keys, s.input.mouse, &replayed);
    std::vector<SessionEvent>& events = s.eventsApplied;
    if (s.events.empty() && replayed.empty())
        events.clear();
    else
        events = tickEvents(s, replayed);
    if (s.recorder) s.recorder->tickInput(s.input.keys, s.input.mouse, &events);
    for (const SessionEvent& e : events) applySessionEvent(s, e);
    runKeyRows(s);
    turnCamera(s);
    useTools(s);
    const bool steps = s.simulationRunning || s.singleStepRequested;
    if (steps) {
        s.world.step();
        applyBlastField(s.world, s.tools.blast);
    }
    s.singleStepRequested = false;
    followWatch(s, steps);
    ++s.ticks;
    s.messages.tick(steps, s.world.profile.total());
    // A snapshot loaded here is recorded before the tick's checkpoint, which
    // hashes the state loaded: the state the next tick reads.
    finishSnapshotRequests(s);
    if (s.recorder) s.recorder->tickDone(s.world);
    finishRecordingToggle(s);
}
