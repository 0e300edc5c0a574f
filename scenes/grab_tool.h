// Grab: take hold of the body under the crosshair and carry it.
//
// Pressing the grab (middle button, or E) casts a ray along the view and
// takes the body it meets first, at the point it meets it, which stays fixed
// on the body. While held, that point is pulled towards the spot at the grab
// distance ahead of the camera, so looking and flying carry the body; the
// wheel changes the distance. Releasing lets go. Planes, static bodies and
// the world body cannot be grabbed.
//
// The pull is a soft constraint on the grabbed point, an external force and
// torque added before the step like the other tools' (the engine does not
// change). With K the point's inverse effective mass (the 3x3 matrix
// 1/m I - [r]x I_w^-1 [r]x, r the lever arm from the centre of mass, I_w^-1
// the world inverse inertia), the force
//     F = K^-1 (w^2 (target - p) - 2 z w v_p) - G
// gives the point the acceleration of a unit mass on a spring of angular
// frequency w = 2 pi f and damping ratio z, whatever the body and wherever
// it is gripped, and cancels the body's weight G at the centre of mass so
// that the body hangs at the target, not below it: the classic model's
// gravity force (BodyStore::Gravity, the same for every body), or in the
// standard model m g. A torque damps the body's spin: -a I_w omega. The
// force is capped so a grabbed body cannot be rammed into the floor or
// through thin bodies by a fast turn: at 200 N in the classic model, at
// m (a_max + |g|) in the standard one, which leaves every body, light or
// heavy, a_max of acceleration beyond holding its weight.
#pragma once

#include <cstdint>

#include "math/vecmath.h"

#include "scenes/camera.h"

struct World;

// f = 5 Hz and z = 1: critically damped, the point closes on its target with
// a time constant of 1/w = 32 ms and settles within about 0.1 s; explicit
// integration at dt = 0.01 is stable for w dt < 2 (here 0.31), so it stays
// well clear of that. a = 10/s: spin decays by e within 0.1 s. The cap of
// 200 N is 20 times the weight of the heaviest built-in bodies: a body
// follows a quick turn of the view, yet a body held against the floor
// presses on it with at most 200 N. The standard model's a_max = 200 m/s^2
// gives a 1 kg body under earth's gravity a cap of 210 N, about the same.
struct GrabSettings {
    static constexpr double Frequency = 5.0;        // Hz
    static constexpr double DampingRatio = 1.0;
    static constexpr double AngularDamping = 10.0;  // 1/s
    static constexpr double MaxForce = 200.0;       // N, classic model
    static constexpr double MaxAcceleration = 200.0;  // m/s^2 beyond the weight, standard model
    static constexpr float WheelStep = 0.25f;       // m per wheel step
    static constexpr float KeyStep = 0.05f;         // m per tick with Page Up / Page Down held
    static constexpr float MinDistance = 1.5f;      // m: beyond the near plane
    static constexpr float MaxDistance = 40.0f;     // m: the arena's diagonal and more
    static constexpr float Reach = 100.0f;          // m: how far the grab ray looks
};

struct GrabState {
    bool active = false;
    bool held = false;        // a grab row is down this tick
    bool wasHeld = false;     // ... and was last tick: only a new press takes hold
    uint32_t body = 0;
    Vec4 localPoint = Vec4::Zero;  // the grabbed point in the body's frame
    float distance = 0.0f;    // from the camera to the target
    Vec4 lastForce = Vec4::Zero;   // the force the last pull added, for tests and the overlay

    // A grab row is down this tick (middle button or E).
    void hold() { held = true; }
    // Page Up / Page Down: the grab distance, per tick held.
    void further();
    void nearer();
    // Wheel steps this tick (positive: away from the viewer).
    void turnWheel(int32_t steps);
    // After the tick's rows: take hold, pull or let go. pulls is whether
    // this tick steps the world (forces added while paused would pile up).
    void update(World& world, const Camera& camera, bool pulls);
    // Drops any grab (a scene build), or the grab of one body (its slot reused).
    void release();
    void releaseBody(uint32_t b);

private:
    void clampDistance();
    void takeHold(World& world, const Camera& camera);
    void pull(World& world, const Camera& camera);
};


