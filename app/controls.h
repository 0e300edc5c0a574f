// Keyboard commands and the mouse-look camera: each frame they turn the input
// snapshot into actions. Every key and button acts in every frame in which it
// is held; nothing remembers the previous frame's keys.
#pragma once

#include <cstdint>

#include "math/vecmath.h"

// World units the camera moves per frame per held movement key.
constexpr float CameraStep = 0.05f;
// Radians the camera turns per mouse count.
constexpr float MouseSensitivity = 0.003f;

// One row of the key table: the key and what holding it does in a frame.
struct KeyCommand {
    uint8_t code;
    void (*action)();
};
constexpr int KeyCommandCount = 22;
// Tested in this order every frame, so of two opposite keys held together the
// later row wins.
extern const KeyCommand KeyCommands[KeyCommandCount];

// Runs the row of every held key, in table order.
void applyKeyboardCommands();

// Turns the camera by the frame's mouse motion (Enter restarts the angles from
// zero) and, while the simulation runs, applies the mouse-button tools.
void updateCamera();

// Ry(angles.y) * Rx(angles.x) * Rz(angles.z): roll, then pitch, then yaw. The
// fourth lanes of out are left as they are.
void rotationFromAngles(const Vec4& angles, Mat3& out);
