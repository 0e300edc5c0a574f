// Scene files: a scene description as JSON (docs/scene-files.md has the
// format). The reader checks everything before anything is built or
// allocated for the scene: syntax (file:line:column), every value
// (file:line: path: what is wrong), unknown and duplicate keys, and that
// the contents fit the capacities and the limits below. The writer makes the
// files of the built-in scenes, with every float written so that it reads
// back to the same bits.
#pragma once

#include <cstdint>
#include <string>

#include "base/data_file.h"
#include "scenes/scene_description.h"
#include "scenes/scene_settings.h"

// A scene of thousands of bodies written out one by one is a few MB; a
// repeated body is a few lines.
constexpr DataFileKind SceneFileKind{"scene file", 16ull << 20};

// The most bodies a scene may hold, repeats expanded, and the most contacts
// a step may keep (each makes three constraint rows, five in the standard
// model). Together they bound
// what a scene file can make the program allocate.
constexpr uint32_t MaxSceneBodies = 5000;
constexpr uint32_t MaxSceneContacts = 100000;
constexpr uint32_t MaxScenePlanes = 64;
constexpr uint32_t MaxSceneMeshes = 64;
// Joints: enough for every body of the largest scene to be joined to two
// others (a chain, a bridge's planks, a net's two directions), at most six
// rows and some 1.5 kB of solver and projection scratch each (15 MB for
// all), besides the projection's factor, which the engine bounds itself.
constexpr uint32_t MaxSceneJoints = 2 * MaxSceneBodies;
// A body's id, as joints name it.
constexpr size_t MaxBodyId = 64;
// A description is one line for the status line (and the scene picker).
constexpr size_t MaxDescription = 300;

// The model a scene file runs when it has no "physics" field. Files of today
// run the standard one. Before the field existed every file ran the classic
// one, and the scene texts that recordings of those days hold are read with
// that meaning (sandbox/recording_file.h).
enum class UnnamedPhysics : uint8_t { Standard, Classic };

// Reads and checks the scene file at path into scene. Mesh files named in it
// are taken relative to the scene file's folder. On failure returns false
// with error set to one message that names the file ("scene.json:14:
// bodies[3].mass: must be a positive finite number").
bool readSceneFile(const char* path, SceneDescription& scene, std::string& error);

// The same for the text read from the file at path.
bool parseSceneFileText(const char* path, const std::string& text, SceneDescription& scene, std::string& error,
                        UnnamedPhysics unnamed = UnnamedPhysics::Standard);

// The same for a scene file's text; name is the file as messages name it,
// folder the one that mesh file paths are relative to ("" for the current).
bool parseSceneText(const char* text, size_t size, const char* name, const std::string& folder,
                    SceneDescription& scene, std::string& error, UnnamedPhysics unnamed = UnnamedPhysics::Standard);

// The scene as a scene file that reads back to the same description (its
// physics named, so that it does not depend on what an unnamed one means).
std::string sceneFileText(const SceneDescription& scene);

// A setting of a running scene (scenes/scene_settings.h) from its name, the
// field's path, and its value as JSON text, checked by the rules above. On
// failure returns false with error set to one message that names the
// setting ("physics.restitution: must be a number from 0 to 1").
bool parseSceneSetting(const std::string& name, const std::string& text, SceneSetting& out, std::string& error);
