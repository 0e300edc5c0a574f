#include "sandbox/tick.h"

#include "sandbox/controls.h"
#include "sandbox/inspection.h"
#include "sandbox/recording.h"
#include "sandbox/scene_request.h"
#include "sandbox/session.h"
#include "scenes/tools.h"

void advanceTick(Session& s, const TickKeys& input) {
    s.input = input;
    // Pointer mode: the mouse is the panels', and no tick sees it (nor does
    // a recording: a replay needs no knowledge of the mode).
    if (s.panels.pointerMode) s.input.mouse = MouseState{};
    takeSceneRequest(s);
    if (s.replayer && !s.replayer->finished()) s.replayer->nextTick(s.input.keys, s.input.mouse);
    if (s.recorder) s.recorder->tickInput(s.input.keys, s.input.mouse);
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
    s.messages.tick(steps, s.world.profile.total());
    if (s.recorder) s.recorder->tickDone(s.world);
    finishRecordingToggle(s);
}
