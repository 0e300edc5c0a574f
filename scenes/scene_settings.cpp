/*
 * Reads, prints and changes the settings of a running scene. A table ties each setting to its name
 * and says whether the classic model lacks it. currentSetting copies a value out of the world into
 * a SceneSetting, settingText turns that into text, and applySceneSetting writes one back into the
 * world. The scene's surface and damping values are also held per body, and the surface ones per
 * plane, so changing one means updating the copies that still match the old scene value.
 */
#include "scenes/scene_settings.h"

#include <cstring>

#include "base/float_text.h"
#include "physics/world.h"

// Rows stand in the order of the SettingField enumerators, because sceneSetting uses the
// enumerator as the index; a new field needs its row at the same position.
const SceneSettingInfo SceneSettings[SceneSettingCount] = {
    {SettingField::Quality, "quality", false},
    {SettingField::Gravity, "physics.gravity", true},
    {SettingField::Friction, "physics.friction", true},
    {SettingField::Restitution, "physics.restitution", true},
    {SettingField::Rolling, "physics.rolling", true},
    {SettingField::BounceThreshold, "physics.bounceThreshold", true},
    {SettingField::Damping, "physics.damping", true},
};

const SceneSettingInfo* findSceneSetting(const std::string& name) {
    for (const SceneSettingInfo& info : SceneSettings)
        if (name == info.name) return &info;
    return nullptr;
}

const SceneSettingInfo& sceneSetting(SettingField field) { return SceneSettings[static_cast<int>(field)]; }

namespace {

// Compares representations, not numbers: 0.0f and -0.0f differ here, and a NaN equals itself if
// its bits are the same.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The scene's value of one surface field becomes value, and so does that of
// every body and plane that had the scene's (the same bits).
void setSurfaceField(World& world, float Surface::*field, float value) {
    BodyStore& bodies = world.bodies;
    // Kept before the overwrite, since the loops below compare against it. With a scene friction
    // of 0.5 and bodies at 0.5 and 0.9, setting 0.2 gives 0.2 and 0.9.
    const float old = bodies.model.surface.*field;
    bodies.model.surface.*field = value;
    for (uint32_t i = 0; i < bodies.count; ++i)
        if (sameBits(bodies.surface[i].*field, old)) bodies.surface[i].*field = value;
    ColliderStore& colliders = world.colliders;
    for (uint32_t i = 0; i < colliders.planeCount; ++i)
        if (sameBits(colliders.planes[i].surface.*field, old)) colliders.planes[i].surface.*field = value;
}

}  // namespace

SceneSetting currentSetting(const World& world, SettingField field) {
    const PhysicsModel& m = world.bodies.model;
    SceneSetting s;
    s.field = field;
    switch (field) {
        case SettingField::Quality: s.quality = world.quality; break;
        case SettingField::Gravity: s.value = m.gravity; break;
        case SettingField::Friction: s.value.x = m.surface.friction; break;
        case SettingField::Restitution: s.value.x = m.surface.restitution; break;
        case SettingField::Rolling: s.value.x = m.surface.rolling; break;
        case SettingField::BounceThreshold: s.value.x = m.bounceThreshold; break;
        case SettingField::Damping: s.value = {m.damping.linear, m.damping.angular, 0.0f, 0.0f}; break;
    }
    return s;
}

std::string settingText(const SceneSetting& s) {
    const Vec4& v = s.value;
    switch (s.field) {
        case SettingField::Quality: return std::to_string(s.quality);
        case SettingField::Gravity: {
            std::string text = "[" + floatText(v.x) + ", " + floatText(v.y) + ", " + floatText(v.z);
            // A w of +0 is left out, giving three numbers; -0.0f has other bits and is written, so
            // its sign is kept.
            if (!sameBits(v.w, 0.0f)) text += ", " + floatText(v.w);
            return text + "]";
        }
        case SettingField::Damping: return "[" + floatText(v.x) + ", " + floatText(v.y) + "]";
        default: return floatText(v.x);
    }
}

bool applySceneSetting(World& world, const SceneSetting& s, std::string& error) {
    BodyStore& bodies = world.bodies;
    const SceneSettingInfo& info = sceneSetting(s.field);
    // Checked before anything is written, so a refused setting leaves the world as it was.
    if (info.standardOnly && !bodies.model.standard) {
        error = std::string(info.name) + ": only the standard model has it, and this scene's \"physics\" is \"classic\"";
        return false;
    }
    switch (s.field) {
        case SettingField::Quality: world.setQuality(s.quality); break;
        case SettingField::Gravity: bodies.model.gravity = s.value; break;
        case SettingField::Friction: setSurfaceField(world, &Surface::friction, s.value.x); break;
        case SettingField::Restitution: setSurfaceField(world, &Surface::restitution, s.value.x); break;
        case SettingField::Rolling: setSurfaceField(world, &Surface::rolling, s.value.x); break;
        case SettingField::BounceThreshold: bodies.model.bounceThreshold = s.value.x; break;
        case SettingField::Damping: {
            // Of the movable bodies whose damping was the scene's, both
            // rates (a static body has none).
            const Damping old = bodies.model.damping, now{s.value.x, s.value.y};
            bodies.model.damping = now;
            for (uint32_t i = 1; i < bodies.count; ++i) {
                Damping& d = bodies.damping[i];
                // Both rates must match for either to change: with a scene damping of {0.1, 0.2},
                // a body at {0.1, 0.3} keeps both of its rates.
                if (bodies.inverseMass[i] != 0.0f && sameBits(d.linear, old.linear) && sameBits(d.angular, old.angular))
                    d = now;
            }
            break;
        }
    }
    return true;
}
