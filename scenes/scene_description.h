// A scene as data: everything a build puts into the world and what the
// renderer draws. The seven built-in scenes are descriptions written in C++
// (scenes.cpp), scene files are descriptions read from JSON (scene_file.h),
// and one routine builds either (buildWorld, scenes/scene_build.h; its
// drawing: render/scene_drawing.h), so a file can hold a built-in scene to
// the bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "math/vecmath.h"
#include "physics/joints.h"
#include "physics/physics_model.h"
#include "scenes/camera.h"

struct alignas(16) LightSettings {
    Vec4 position;  // in eye space, w = 1 (a positional light)
    Vec4 ambient;   // global ambient light, not light 0's own
    Vec4 diffuse;
    Vec4 specular;
};

struct alignas(16) MaterialSettings {
    Vec4 specular;  // front specular reflectance
    int32_t shininess;
};

// What a build does to the blast record (scenes/tools.h) before anything
// else: ends a blast under way, ends it and primes a new one at a centre and
// phase, or leaves it as it is.
enum class BlastSetup : uint8_t { Clear, Prime, Keep };

// A mesh as a scene uses it: one of the program's meshes ("sphere", "cube",
// "plane16") or a mesh file (path as given, resolved by the reader), scaled
// per axis (each vertex coordinate times its scale in double, rounded).
// Bodies and planes that use the same mesh at the same scale share it.
struct MeshUse {
    std::string name;  // "sphere", "cube", "plane16", or a file path
    float scale[3] = {1.0f, 1.0f, 1.0f};
};

// An immovable plane of the arena, on the world body; drawn with a mesh at
// its point when it has one (the floor).
struct PlaneDescription {
    Vec4 point = Vec4::Origin;
    Vec4 normal = Vec4::UnitY;
    int mesh = -1;  // into SceneDescription::meshes, -1: not drawn
    float color[3] = {0.5f, 0.5f, 0.5f};
    // Standard model: the scene's surface unless the plane has its own (a
    // reader sets it; a description made in code sets it with the scene's).
    Surface surface;
};

// One body with one shape: a sphere of a radius or a box of edge lengths.
// A static body is immovable (zero inverse mass and inertia): ramps,
// shelves and funnels.
struct BodyDescription {
    bool sphere = true;
    float radius = 0.5f;                       // sphere
    float size[3] = {1.0f, 1.0f, 1.0f};        // box edge lengths along the body's x, y, z
    bool isStatic = false;
    float mass = 1.0f;
    float inertia[3] = {0.0f, 0.0f, 0.0f};     // diagonal, body space
    Vec4 position = Vec4::Origin;
    // The orientation is the quaternion as given, or quatFromAxisAngle of the
    // axis and angle (radians) when fromAxisAngle is set.
    Quat orientation = Quat::Identity;
    bool fromAxisAngle = false;
    Vec4 axis = Vec4::UnitY;
    float angle = 0.0f;
    Vec4 linearVelocity = Vec4::Zero;
    Vec4 angularVelocity = Vec4::Zero;
    float color[3] = {0.7f, 0.3f, 0.1f};
    int mesh = -1;  // into SceneDescription::meshes, -1: not drawn
    // Standard model: the scene's surface and damping unless the body has
    // its own, as for planes (a static body's damping is never used).
    Surface surface;
    Damping damping;
    // The name joints use for it ("" for none); a scene file's repeated body
    // gives each copy its own, the entry's id and the copy's number in copy
    // order: "link[0]", "link[1]", ...
    std::string id;

    Quat startOrientation() const;
};

// A joint (standard model only) between two bodies, or a body and the
// world: bodies numbered as the world numbers them (0 the world body, the
// description's i-th body i + 1), anchors and axis in world coordinates at
// the bodies' start poses (physics/joints.h has the types).
struct JointDescription {
    JointType type = JointType::Ball;
    uint32_t bodyA = 0, bodyB = 0;
    Vec4 anchorA = Vec4::Origin;  // ball, hinge, fixed: the anchor; distance: body A's
    Vec4 anchorB = Vec4::Origin;  // distance: body B's
    Vec4 axis = Vec4::UnitY;      // hinge
    bool limited = false;         // hinge
    float lower = 0.0f, upper = 0.0f;             // hinge limits (rad); distance min and max (m)
    float frequency = 0.0f, dampingRatio = 0.0f;  // distance: a spring when frequency > 0
    bool collide = false;

    // The joint as the engine holds it, but for its bodies' frames: what
    // its row count follows from.
    Joint engineJoint() const;
};

struct SceneDescription {
    std::string name;
    // One line on what the scene shows and what to do with it: the status
    // line shows it for the scene's first seconds.
    std::string description;
    // Capacities of the world and the renderer; the contacts and rows bound
    // what a step keeps (contacts past the capacity are dropped).
    uint32_t maxBodies = 0, maxPlanes = 0, maxSpheres = 0, maxBoxes = 0, maxContacts = 0, maxRows = 0;
    uint32_t maxMeshes = 0, maxInstances = 0;
    uint32_t quality = 128;  // the solver's sweep count follows from it (sweepCount)
    // The mechanics: classic unless set (the built-in scenes are classic);
    // its surface and damping are what planes and bodies have by default.
    PhysicsModel physics;
    CameraPose camera{};
    LightSettings light{};
    MaterialSettings material{};
    BlastSetup blast = BlastSetup::Clear;
    Vec4 blastCenter = Vec4::Origin;  // when primed
    int32_t blastPhase = 0;
    std::vector<MeshUse> meshes;
    std::vector<PlaneDescription> planes;
    std::vector<BodyDescription> bodies;
    std::vector<JointDescription> joints;  // added after every body, in order

    // The constraint rows the joints make every step.
    uint32_t jointRows() const;

    // The index of mesh in meshes, added at the end if it is not there yet.
    int useMesh(const MeshUse& mesh);
};
