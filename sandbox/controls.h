// Keyboard commands and the mouse-look camera: each tick they turn the
// tick's input into actions on the session, through the one key table
// (sandbox/key_table.h).
#pragma once

#include <cstdint>

#include "math/vecmath.h"
#include "sandbox/key_table.h"

struct Session;

// World units the camera moves per tick per held movement key.
constexpr float CameraStep = 0.05f;
// Radians the camera turns per mouse count.
constexpr float MouseSensitivity = 0.003f;

// Runs the key rows of the tick's input that act this tick, in table order.
void runKeyRows(Session& s);

// What a row does, now (rows that act between ticks, sandbox/rewind.h).
void performRow(Session& s, const KeyRow& row);

// Turns the camera by the tick's mouse motion (Enter restarts the angles from
// zero).
void turnCamera(Session& s);

// After the camera turned, so that they aim along this tick's view: runs the
// tool rows (attract and push act while the simulation runs), scrolls the
// help or turns the grab distance by the wheel, and takes hold of, pulls or
// lets go of a grabbed body.
void useTools(Session& s);


// Ry(angles.y) * Rx(angles.x) * Rz(angles.z): roll, then pitch, then yaw. The
// fourth lanes of out are left as they are.
void rotationFromAngles(const Vec4& angles, Mat3& out);
