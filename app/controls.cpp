#include "app/controls.h"

#include "app/globals.h"
#include "app/input_devices.h"
#include "math/sin_cos.h"
#include "physics/world.h"
#include "render/renderer.h"
#include "scenes/scenes.h"
#include "scenes/tools.h"

namespace {

// A scene key rebuilds its scene in every frame it is held, so the scene
// stays at its start while the key is down; every scene starts paused.
template <int Scene>
void buildScene() {
    Scenes[Scene](world, renderer);
    simulationRunning = false;
}

// Space while paused does nothing.
void blast() {
    if (simulationRunning) triggerBlast(world, renderer);
}

// Along the camera's axes as the last updateCamera (or this frame's scene
// build) left them: c0 right, c1 up, c2 back.
void moveLeft() { renderer.cameraPosition -= renderer.cameraRotation.c0 * CameraStep; }
void moveRight() { renderer.cameraPosition += renderer.cameraRotation.c0 * CameraStep; }
void moveDown() { renderer.cameraPosition -= renderer.cameraRotation.c1 * CameraStep; }
void moveUp() { renderer.cameraPosition += renderer.cameraRotation.c1 * CameraStep; }
void moveBack() { renderer.cameraPosition += renderer.cameraRotation.c2 * CameraStep; }
void moveForward() { renderer.cameraPosition -= renderer.cameraRotation.c2 * CameraStep; }
void resetPosition() { renderer.cameraPosition = Vec4{0.0f, 0.5f, 6.0f, 1.0f}; }

void run() { simulationRunning = true; }
void pause() { simulationRunning = false; }
void showContactPoints() { showContacts = true; }
void hideContactPoints() { showContacts = false; }
void normalMouse() { invertMouseY = false; }
void invertedMouse() { invertMouseY = true; }
void quit() { quitRequested = true; }

// angle + counts * sensitivity: the count made a float, both widened to
// double, multiplied by the double nearest the float sensitivity, rounded once.
float turned(float angle, int32_t counts, float sign) {
    const double step = static_cast<double>(static_cast<float>(counts)) * static_cast<double>(MouseSensitivity);
    return static_cast<float>(static_cast<double>(angle) + static_cast<double>(sign) * step);
}

}  // namespace

const KeyCommand KeyCommands[KeyCommandCount] = {
    {DIK_1, buildScene<0>},
    {DIK_2, buildScene<1>},
    {DIK_3, buildScene<2>},
    {DIK_4, buildScene<3>},
    {DIK_5, buildScene<4>},
    {DIK_6, buildScene<5>},
    {DIK_J, buildScene<6>},
    {DIK_SPACE, blast},
    {DIK_LEFT, moveLeft},
    {DIK_RIGHT, moveRight},
    {DIK_RCONTROL, moveDown},
    {DIK_RSHIFT, moveUp},
    {DIK_DOWN, moveBack},
    {DIK_UP, moveForward},
    {DIK_RETURN, resetPosition},
    {DIK_R, run},
    {DIK_S, pause},
    {DIK_C, showContactPoints},
    {DIK_G, hideContactPoints},
    {DIK_N, normalMouse},
    {DIK_I, invertedMouse},
    {DIK_ESCAPE, quit},
};

void applyKeyboardCommands() {
    for (const KeyCommand& command : KeyCommands)
        if (inputDevices.keys[command.code]) command.action();
}

void updateCamera() {
    const MouseState& mouse = inputDevices.mouseState;
    const bool reset = inputDevices.keys[DIK_RETURN] != 0;
    const float yaw = reset ? 0.0f : renderer.cameraYaw;
    const float pitch = reset ? 0.0f : renderer.cameraPitch;
    // Moving the mouse away (negative lY) raises the view unless inverted;
    // moving it right turns the view right.
    const float newPitch = turned(pitch, mouse.lY, invertMouseY ? 1.0f : -1.0f);
    const float newYaw = turned(yaw, mouse.lX, -1.0f);
    renderer.cameraYaw = newYaw;
    renderer.cameraPitch = newPitch;
    rotationFromAngles(Vec4{newPitch, newYaw, 0.0f, 1.0f}, renderer.cameraRotation);
    if (simulationRunning && mouse.rgbButtons[0]) attractTool(world, renderer);
    if (simulationRunning && mouse.rgbButtons[1]) pushTool(world, renderer);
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
