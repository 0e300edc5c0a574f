// The settings of a running scene: the fields of its scene file that may
// change while it runs, named by their paths in the file ("quality",
// "physics.gravity", ...), their values written as the file writes them
// ("0.2", "[0, -1.62, 0]") and checked by the file's own rules
// (parseSceneSetting, scenes/scene_file.h). A change acts from the next
// step; a scene built again has its file's values.
//
// The surface values and the damping of the physics are the scene's, which
// every body and plane without its own has. Whether one has its own is
// decided as the scene-file writer decides it: by its value, the same bits
// as the scene's or not. So a change of the scene's friction changes the
// friction of every body and plane whose friction was the scene's, and
// leaves those with one of their own.
#pragma once

#include <cstdint>
#include <string>

#include "math/vecmath.h"

struct World;

enum class SettingField : uint8_t { Quality, Gravity, Friction, Restitution, Rolling, BounceThreshold, Damping };

struct SceneSettingInfo {
    SettingField field;
    const char* name;   // the field's path in a scene file
    bool standardOnly;  // the classic model has no such field
};

constexpr int SceneSettingCount = 7;
extern const SceneSettingInfo SceneSettings[SceneSettingCount];

// The setting of this name, or null.
const SceneSettingInfo* findSceneSetting(const std::string& name);
const SceneSettingInfo& sceneSetting(SettingField field);

// A setting's value. Numbers in x; gravity in x, y, z, w; damping: x the
// linear rate, y the angular one.
struct SceneSetting {
    SettingField field = SettingField::Quality;
    Vec4 value{0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t quality = 0;
};

// The value world runs with now (the classic model's: its fixed gravity
// and surfaces are not settings, and read as the standard model's defaults).
SceneSetting currentSetting(const World& world, SettingField field);

// The value as a scene file writes it: it reads back to the same bits.
std::string settingText(const SceneSetting& setting);

// Puts the value into world from its next step. False with error set when
// world runs the classic model and the setting is the standard model's.
bool applySceneSetting(World& world, const SceneSetting& setting, std::string& error);
