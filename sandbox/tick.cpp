#include "sandbox/tick.h"

#include "sandbox/controls.h"
#include "sandbox/recording.h"
#include "sandbox/session.h"
#include "scenes/tools.h"

void advanceTick(Session& s, const TickKeys& input) {
    s.input = input;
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
    ++s.ticks;
    s.messages.tick(steps, s.world.profile.total());
    if (s.recorder) s.recorder->tickDone(s.world);
    finishRecordingToggle(s);
}
