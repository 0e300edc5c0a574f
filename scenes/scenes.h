// The seven built-in scenes. Each is a description (scenes/scene_description.h)
// written in code, built by the one scene build; the order of its bodies
// fixes body indices and contact order. The builders serve the program, the
// tests and the headless tools alike, and are the definition that the scene
// files of the built-ins reproduce to the bit.
#pragma once

#include "render/renderer.h"

struct World;

extern const CameraPose StartCamera;
extern const LightSettings SceneLight;
extern const MaterialSettings SceneMaterial;

struct SceneDescription;

// Each built-in scene as data, and built from it.
SceneDescription describeSpinningStack();
SceneDescription describeTwinColumns();
SceneDescription describeSlabTower();
SceneDescription describeDominoes();
SceneDescription describeSphereBlock();
SceneDescription describeTileFloor();
SceneDescription describeCrossTower();

void buildSpinningStack(World& world, Renderer& renderer);  // key 1
void buildTwinColumns(World& world, Renderer& renderer);    // key 2
void buildSlabTower(World& world, Renderer& renderer);      // key 3
void buildDominoes(World& world, Renderer& renderer);       // key 4
void buildSphereBlock(World& world, Renderer& renderer);    // key 5, primes a blast
void buildTileFloor(World& world, Renderer& renderer);      // key 6
void buildCrossTower(World& world, Renderer& renderer);     // key J, leaves a blast running

// Scenes by number 1 to 7 (7 is the one bound to J), for tools and tests.
using SceneBuilder = void (*)(World&, Renderer&);
constexpr int SceneCount = 7;
extern const SceneBuilder Scenes[SceneCount];
using SceneDescriber = SceneDescription (*)();
extern const SceneDescriber SceneDescriptions[SceneCount];
// Their names, as the status line shows them.
extern const char* const SceneNames[SceneCount];


