#include "sandbox/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "math/sin_cos.h"
#include "physics/world.h"
#include "sandbox/input.h"
#include "sandbox/inspection.h"
#include "sandbox/recording.h"
#include "sandbox/scene_request.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "scenes/grab_tool.h"
#include "scenes/throw_tool.h"
#include "scenes/tools.h"

namespace {

// A scene key rebuilds its scene in every tick it is held, so the scene
// stays at its start while the key is down; every scene starts paused.
void buildScene(Session& s, int index) {
    startBuiltInScene(s, index);
    s.simulationRunning = false;
}

// Space while paused does nothing.
void blast(Session& s) {
    if (s.simulationRunning) triggerBlast(s.tools.blast, s.camera);
}

// Along the camera's axes as the last turnCamera (or this tick's scene
// build) left them: c0 right, c1 up, c2 back.
void moveLeft(Session& s) { s.camera.position -= s.camera.rotation.c0 * CameraStep; }
void moveRight(Session& s) { s.camera.position += s.camera.rotation.c0 * CameraStep; }
void moveDown(Session& s) { s.camera.position -= s.camera.rotation.c1 * CameraStep; }
void moveUp(Session& s) { s.camera.position += s.camera.rotation.c1 * CameraStep; }
void moveBack(Session& s) { s.camera.position += s.camera.rotation.c2 * CameraStep; }
void moveForward(Session& s) { s.camera.position -= s.camera.rotation.c2 * CameraStep; }
void resetPosition(Session& s) { s.camera.position = Vec4{0.0f, 0.5f, 6.0f, 1.0f}; }

// F: the camera backs off along its view until every body's bounds are in
// sight. A body is bounded by a sphere about its centre (a box's of its
// half-diagonal). With x and y its centre's offsets across the view, z along
// it, and a the half-angle of the vertical field of view (taken for both
// axes: the narrower one in any window wider than tall, and independent of
// the window, as everything a tick does must be), a sphere of radius r lies
// inside the view when z tan a >= |x| + r / cos a, likewise for y, and
// beyond the near plane when z - r >= 1. Backing off by d adds d to every
// z, so d is the largest shortfall, or 0. Bodies beyond MaxBackOff (flown
// off) are left out of sight rather than followed.
void frameScene(Session& s) {
    constexpr double TanHalfAngle = 0.63707026088403802;  // tan 32.5 degrees
    constexpr double CosHalfAngle = 0.84339144581288572;  // cos 32.5 degrees
    constexpr double NearPlane = 1.0, MaxBackOff = 400.0;
    const Mat3& axes = s.camera.rotation;  // c0 right, c1 up, c2 back
    const Vec4 eye = s.camera.position;
    double back = 0.0;
    auto include = [&](const Vec4& centre, double radius) {
        const double d[3] = {static_cast<double>(centre.x) - eye.x, static_cast<double>(centre.y) - eye.y,
                             static_cast<double>(centre.z) - eye.z};
        auto along = [&](const Vec4& axis) { return d[0] * axis.x + d[1] * axis.y + d[2] * axis.z; };
        const double x = along(axes.c0), y = along(axes.c1), z = -along(axes.c2);
        const double across = std::max(std::fabs(x), std::fabs(y)) + radius / CosHalfAngle;
        const double needed = std::max(across / TanHalfAngle - z, NearPlane + radius - z);
        if (needed <= MaxBackOff) back = std::max(back, needed);  // false for NaN too
    };
    const ColliderStore& shapes = s.world.colliders;
    for (uint32_t i = 0; i < shapes.sphereCount; ++i)
        if (shapes.spheres[i].body != 0) include(*shapes.spheres[i].position, shapes.spheres[i].radius);
    for (uint32_t i = 0; i < shapes.boxCount; ++i) {
        const BoxShape& box = shapes.boxes[i];
        if (box.body == 0) continue;
        const double h[3] = {box.halfExtent[0], box.halfExtent[1], box.halfExtent[2]};
        include(*box.position, std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]));
    }
    s.camera.position += axes.c2 * static_cast<float>(back);
}

void run(Session& s) { s.simulationRunning = true; }
void pause(Session& s) { s.simulationRunning = false; }
void showContactPoints(Session& s) { s.showContacts = true; }
void hideContactPoints(Session& s) { s.showContacts = false; }
void toggleJoints(Session& s) { s.hideJoints = !s.hideJoints; }
void normalMouse(Session& s) { s.invertMouseY = false; }
void invertedMouse(Session& s) { s.invertMouseY = true; }
void quit(Session& s) { s.quitRequested = true; }

// Paused: one tick of simulation, then paused again. Running: pause.
void singleStep(Session& s) {
    if (s.simulationRunning)
        s.simulationRunning = false;
    else
        s.singleStepRequested = true;
}

// The current scene built afresh (a file reread), paused.
void restart(Session& s) { restartScene(s); }
void reload(Session& s) { reloadSceneFile(s); }

void toggleHelp(Session& s) { s.showHelp = !s.showHelp; }
void togglePointer(Session& s) { s.panels.pointerMode = !s.panels.pointerMode; }
void inspect(Session& s) { inspectAlong(s, s.camera.position, s.camera.viewDirection()); }
void toggleStatistics(Session& s) { s.showStatistics = !s.showStatistics; }
void screenshot(Session& s) { s.screenshotRequested = true; }
void record(Session& s) { toggleRecording(s); }

// A throw is motion: while paused there is none to show, and the body would
// wait in front of the camera, filling the view, until the simulation runs.
// (Recordings of format 1 threw while paused too.)
bool throwRefusedWhilePaused(Session& s) {
    if (s.simulationRunning || s.behaviourVersion() < 2) return false;
    s.messages.showNote("no throw while paused: R runs the simulation");
    return true;
}
void throwABall(Session& s) {
    if (throwRefusedWhilePaused(s)) return;
    if (!throwBall(s.world, s.tools.throws, s.tools.grab, s.camera))
        s.messages.showNote("no throw: the camera is outside the arena");
}
void throwACube(Session& s) {
    if (throwRefusedWhilePaused(s)) return;
    if (!throwCube(s.world, s.tools.throws, s.tools.grab, s.camera))
        s.messages.showNote("no throw: the camera is outside the arena");
}

void attract(Session& s) {
    if (s.simulationRunning) attractTool(s.world, s.camera);
}
void push(Session& s) {
    if (s.simulationRunning) pushTool(s.world, s.camera);
}
void holdGrab(Session& s) { s.tools.grab.hold(); }
void grabFurther(Session& s) { s.tools.grab.further(); }
void grabNearer(Session& s) { s.tools.grab.nearer(); }

// angle + counts * sensitivity: the count made a float, both widened to
// double, multiplied by the double nearest the float sensitivity, rounded once.
float turned(float angle, int32_t counts, float sign) {
    const double step = static_cast<double>(static_cast<float>(counts)) * static_cast<double>(MouseSensitivity);
    return static_cast<float>(static_cast<double>(angle) + static_cast<double>(sign) * step);
}

// Carries out a row's command.
void perform(Session& s, const KeyRow& row) {
    switch (row.command) {
        case Command::BuildScene: return buildScene(s, row.scene);
        case Command::Blast: return blast(s);
        case Command::MoveLeft: return moveLeft(s);
        case Command::MoveRight: return moveRight(s);
        case Command::MoveDown: return moveDown(s);
        case Command::MoveUp: return moveUp(s);
        case Command::MoveBack: return moveBack(s);
        case Command::MoveForward: return moveForward(s);
        case Command::ResetPosition: return resetPosition(s);
        case Command::Run: return run(s);
        case Command::Pause: return pause(s);
        case Command::ShowContacts: return showContactPoints(s);
        case Command::HideContacts: return hideContactPoints(s);
        case Command::NormalMouse: return normalMouse(s);
        case Command::InvertedMouse: return invertedMouse(s);
        case Command::Quit: return quit(s);
        case Command::SingleStep: return singleStep(s);
        case Command::Restart: return restart(s);
        case Command::Reload: return reload(s);
        case Command::ToggleHelp: return toggleHelp(s);
        case Command::ToggleStatistics: return toggleStatistics(s);
        case Command::ToggleJoints: return toggleJoints(s);
        case Command::Screenshot: return screenshot(s);
        case Command::Record: return record(s);
        case Command::FrameScene: return frameScene(s);
        case Command::Attract: return attract(s);
        case Command::Push: return push(s);
        case Command::HoldGrab: return holdGrab(s);
        case Command::GrabFurther: return grabFurther(s);
        case Command::GrabNearer: return grabNearer(s);
        case Command::ThrowBall: return throwABall(s);
        case Command::ThrowCube: return throwACube(s);
        case Command::TogglePointer: return togglePointer(s);
        case Command::PreviousScene: return requestNeighbourScene(s, -1);
        case Command::NextScene: return requestNeighbourScene(s, 1);
        case Command::Inspect: return inspect(s);
        case Command::SaveSnapshot: s.snapshotSaveRequested = true; return;
        case Command::LoadSnapshot: s.snapshotLoadRequested = true; return;
        // The timeline's (actsOnTheTimeline): they act between ticks
        // (sandbox/rewind.h).
        default: return;
    }
}

void runRows(Session& s, Stage stage) {
    uint8_t* wasDown = s.rowWasDown;
    for (int i = 0; i < KeyRowCount; ++i) {
        const KeyRow& row = KeyTable[i];
        if (row.stage != stage) continue;
        const bool down = rowDown(row, s.input.keys, s.input.mouse.rgbButtons);
        const bool acts = row.trigger == Trigger::Held ? down : down && !wasDown[i];
        if (down && !wasDown[i]) s.messages.userActed();
        wasDown[i] = down;
        if (acts) perform(s, row);
    }
}

}  // namespace


void runKeyRows(Session& s) { runRows(s, Stage::Keys); }

void performRow(Session& s, const KeyRow& row) { perform(s, row); }

void turnCamera(Session& s) {
    const MouseState& mouse = s.input.mouse;
    Camera& camera = s.camera;
    const bool reset = s.input.keys[DIK_RETURN] != 0;
    const float yaw = reset ? 0.0f : camera.yaw;
    const float pitch = reset ? 0.0f : camera.pitch;
    // Moving the mouse away (negative lY) raises the view unless inverted;
    // moving it right turns the view right.
    const float newPitch = turned(pitch, mouse.lY, s.invertMouseY ? 1.0f : -1.0f);
    const float newYaw = turned(yaw, mouse.lX, -1.0f);
    camera.yaw = newYaw;
    camera.pitch = newPitch;
    if (reset) camera.turnsFromBase = false;  // Enter: the fixed pose
    if (!camera.turnsFromBase) {
        rotationFromAngles(Vec4{newPitch, newYaw, 0.0f, 1.0f}, camera.rotation);
        return;
    }
    // The turn in the base's frame: rotation = base * R, each element the
    // double sum of three double products, rounded once.
    Mat3 turn = Mat3::Identity;
    rotationFromAngles(Vec4{newPitch, newYaw, 0.0f, 1.0f}, turn);
    const Mat3& b = camera.base;
    auto column = [&](const Vec4& t) {
        auto element = [&](float b0, float b1, float b2) {
            return static_cast<float>(static_cast<double>(b0) * t.x + static_cast<double>(b1) * t.y +
                                      static_cast<double>(b2) * t.z);
        };
        return Vec4{element(b.c0.x, b.c1.x, b.c2.x), element(b.c0.y, b.c1.y, b.c2.y), element(b.c0.z, b.c1.z, b.c2.z),
                    0.0f};
    };
    camera.rotation = Mat3{column(turn.c0), column(turn.c1), column(turn.c2)};
}

void useTools(Session& s) {
    const int32_t wheel = s.input.mouse.lZ;
    GrabState& grab = s.tools.grab;
    runRows(s, Stage::Tools);
    if (!grab.active && s.showHelp) s.messages.scrollHelp(wheel, helpLineCount());
    grab.turnWheel(wheel);
    grab.update(s.world, s.camera, s.simulationRunning || s.singleStepRequested);
}

void rotationFromAngles(const Vec4& angles, Mat3& out) {
    const double sa = roundedSin(angles.x), ca = roundedCos(angles.x);
    const double sb = roundedSin(angles.y), cb = roundedCos(angles.y);
    const double sc = roundedSin(angles.z), cc = roundedCos(angles.z);
    auto f = [](double value) { return static_cast<float>(value); };
    out.c0.x = f(cc * cb + sc * sb * sa);
    out.c0.y = f(sc * ca);
    out.c0.z = f(sc * sa * cb - cc * sb);
    out.c1.x = f(cc * sb * sa - sc * cb);
    out.c1.y = f(cc * ca);
    out.c1.z = f(cc * sa * cb + sc * sb);
    out.c2.x = f(sb * ca);
    out.c2.y = f(-sa);
    out.c2.z = f(cb * ca);
}

