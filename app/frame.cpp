/*
 * Runs one simulation tick and draws the scene, working on the global world, renderer and input
 * devices. Within a tick a replay fills in the input before the recorder takes it down, so both
 * the recording and the commands see the same keys. The state hash is offered to the recorder only
 * after the step and the blast field.
 */
#include "app/frame.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "app/controls.h"
#include "app/frame_loop.h"
#include "app/globals.h"
#include "app/overlay.h"
#include "app/recording.h"
#include "physics/state_hash.h"
#include "physics/world.h"
#include "render/renderer.h"
#include "scenes/tools.h"

namespace {

uint64_t worldHash() { return stateHash(world.bodies); }

}  // namespace

void advanceTick() {
    if (activeReplayer && !activeReplayer->finished())
        activeReplayer->nextTick(inputDevices.keys, inputDevices.mouseState);
    if (activeRecorder) activeRecorder->tickInput(inputDevices.keys, inputDevices.mouseState);
    applyKeyboardCommands();
    updateCamera();
    // Read after the keyboard commands, so R or S takes effect in the very tick that sees it.
    const bool steps = simulationRunning || singleStepRequested;
    if (steps) {
        world.step();
        applyBlastField(world, renderer);
    }
    singleStepRequested = false;
    overlayTick(steps);
    if (activeRecorder) activeRecorder->tickDone(worldHash);
    finishRecordingToggle();
}

void drawScene() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    renderer.draw();
    if (showContacts) world.drawContacts();
}

void setProjection(int width, int height) {
    const Viewport view = viewportFor(width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, view.width, view.height);
    gluPerspective(65.0, view.aspect, 1.0, 1000.0);
}
