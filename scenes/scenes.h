// The seven built-in scenes. Each builder throws the previous scene away and
// fills the world and the renderer with a fixed arrangement; the order in
// which bodies and colliders are added fixes body indices and contact order.
// The builders serve the program, the tests and the headless tools alike.
#pragma once

#include "render/renderer.h"

struct World;
struct SphereShape;
struct BoxShape;

extern const CameraPose StartCamera;
extern const LightSettings SceneLight;
extern const MaterialSettings SceneMaterial;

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
// Their names, as the status line shows them.
extern const char* const SceneNames[SceneCount];

// Meshes the last build could not read (missing or malformed files); their
// bodies are not drawn.
int failedMeshes();

// The sphere mesh scaled to the sphere's diameter, the cube mesh to the box's sizes.
Mesh* makeSphereMesh(const SphereShape& sphere, Renderer& renderer);
Mesh* makeBoxMesh(const BoxShape& box, Renderer& renderer);
