// The inspector's view of one body: what the panel shows of it (render/
// inspector_panel.h), read from the world and never written to it, and the
// body chosen, by aiming and Q or by a click in pointer mode. A chosen
// body's values can be watched: one of them is kept for every step of the
// last 10 s for a plot.
//
// The choice is display state: a tick's simulation never reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "math/vecmath.h"

struct Camera;
struct World;
struct SceneDescription;

// What a body is and does now.
struct BodyReport {
    uint32_t body = 0;        // its index in the world (1 is the scene's first body)
    std::string id;           // its id in the scene file, "" for none
    std::string shape;        // "sphere, radius 0.5 m", "box 1 x 0.5 x 0.25 m"
    bool isStatic = false;
    double mass = 0.0;        // kg (0 for a static body)
    Vec4 inertia = Vec4::Zero;  // the body-space diagonal, kg m^2
    Vec4 position = Vec4::Zero;
    Vec4 angles = Vec4::Zero;   // degrees: about x, y, z as roll-pitch-yaw of its orientation
    Vec4 velocity = Vec4::Zero;
    Vec4 angularVelocity = Vec4::Zero;
    double kineticEnergy = 0.0;    // J: m v^2 / 2 + w.I w / 2
    double potentialEnergy = 0.0;  // J, against the height 0
    uint32_t contacts = 0;         // of the last step
    double largestNormalForce = 0.0;  // N, of those contacts' normal rows
    std::vector<std::string> joints;  // "hinge to link[3]", ...
};

// The report of body b (1 .. count - 1) of world, built from scene.
BodyReport reportBody(const World& world, const SceneDescription& scene, uint32_t b);

// The values a watch can plot ("Nothing", not "None": X11 defines None).
enum class WatchedValue : uint8_t { Nothing, Height, Speed, AngularSpeed, KineticEnergy, PotentialEnergy, NormalForce };
constexpr int WatchedValueCount = 7;
const char* watchedValueName(WatchedValue value);  // "height (m)", ...
// The names scripts use (tumbler-sim --watch): "height", "speed",
// "angular-speed", "kinetic-energy", "potential-energy", "normal-force";
// false for another name.
bool findWatchedValue(const std::string& name, WatchedValue& value);
const char* watchedValueKey(WatchedValue value);
double watchedValueOf(const BodyReport& report, WatchedValue value);

// The last WatchHistory::Length steps of one value (10 s of simulation).
struct WatchHistory {
    static constexpr int Length = 1000;
    WatchedValue value = WatchedValue::Nothing;
    float samples[Length] = {};
    int next = 0;   // where the next sample goes
    int count = 0;  // samples kept

    void start(WatchedValue v) {
        value = v;
        next = count = 0;
    }
    void add(float sample) {
        samples[next] = sample;
        next = (next + 1) % Length;
        if (count < Length) ++count;
    }
};

// The chosen body and its watch; a scene build forgets them (its bodies are
// others).
struct Inspection {
    uint32_t body = 0;   // 0: none
    uint64_t build = 0;  // the scene build it belongs to
    WatchHistory watch;

    bool active(uint64_t builds) const { return body != 0 && build == builds; }
};

// The ray from the eye through pixel (x, y) of a width x height view (65
// degrees vertical field of view, as the drawing's projection).
Vec4 pointerRay(const Camera& camera, int x, int y, int width, int height);
