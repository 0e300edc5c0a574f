// The seven built-in scenes. Each is a description (scenes/scene_description.h)
// written in code, built by the one scene build; the order of its bodies
// fixes body indices and contact order. The builders serve the program, the
// tests and the headless tools alike, and are the definition that the scene
// files of the built-ins reproduce to the bit.
#pragma once

#include <string>

#include "scenes/camera.h"
#include "scenes/scene_description.h"

struct World;
struct ToolState;

extern const CameraPose StartCamera;
extern const LightSettings SceneLight;
extern const MaterialSettings SceneMaterial;

// Each built-in scene as data.
SceneDescription describeSpinningStack();
SceneDescription describeTwinColumns();
SceneDescription describeSlabTower();
SceneDescription describeDominoes();
SceneDescription describeSphereBlock();  // primes a blast
SceneDescription describeTileFloor();
SceneDescription describeCrossTower();   // leaves a blast running

// The one registry of the built-in scenes: scene n (tumbler --scene n,
// tumbler-sim --scene n, a recording's scene n) at index n - 1. The key
// table, the help, tumbler-sim, recordings, the tests and the benchmarks
// read it; nothing else counts the scenes.
struct BuiltInScene {
    const char* name;     // as the status line shows it: "spinning stack"
    const char* keyName;  // the key-table row that builds it (sandbox/controls.h): "1" to "6", "j"
    SceneDescription (*describe)();
};
extern const BuiltInScene BuiltInScenes[];
extern const int BuiltInSceneCount;

// text with "{scenes}" replaced by the range of scene numbers ("1 to 7")
// and "{last}" by the last scene's number, name and key ("7, the cross tower
// of key J"), for help texts that must not count the scenes themselves.
std::string withSceneNumbers(std::string text);

// Builds built-in scene index (0-based) into world, as a scene key does
// (the camera aside), for tests, tools and benchmarks.
void buildBuiltInScene(int index, World& world, ToolState& tools);
