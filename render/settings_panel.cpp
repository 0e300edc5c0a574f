/*
 * Draws the settings controls from one table and turns committed edits into session events. For
 * each control the session's value is copied into the panel's Edit unless the user holds it or a
 * commit is still waiting; the widget then works on that copy. When the widget is let go after an
 * edit, the copy is written as text and compared with the session's text, and a difference is
 * appended to changes. The session is never written here.
 */
#include "render/settings_panel.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "base/float_text.h"
#include "physics/world.h"
#include "sandbox/session.h"
#include "scenes/scene_settings.h"

namespace {

// One row of the control table. lanes and speed together choose the widget, and name is what the
// event is sent under.
struct ControlInfo {
    const char* label;
    const char* name;  // the session event's
    SettingField field;  // for the scene's settings
    int lanes;           // floats edited (0: a whole number)
    float low, high, speed;  // speed 0: a slider
    const char* format;
};

// Indexed by SettingsPanel::Control, so the rows must keep the enum's order. The time scale's
// field is never read, as load and text branch off before it; the quality's limits are not read
// either, since its input takes no range.
const ControlInfo Controls[SettingsPanel::ControlCount] = {
    {"time scale", TimeScaleEvent, SettingField::Quality, 1, MinTimeScale, 1.0f, 0.0f, "%.2fx"},
    {"quality", "quality", SettingField::Quality, 0, 1.0f, 100000.0f, 0.0f, nullptr},
    {"gravity", "physics.gravity", SettingField::Gravity, 3, -100.0f, 100.0f, 0.05f, "%.2f"},
    {"friction", "physics.friction", SettingField::Friction, 1, 0.0f, 100.0f, 0.01f, "%.3f"},
    {"restitution", "physics.restitution", SettingField::Restitution, 1, 0.0f, 1.0f, 0.0f, "%.2f"},
    {"rolling", "physics.rolling", SettingField::Rolling, 1, 0.0f, 10.0f, 0.001f, "%.4f"},
    {"bounce threshold", "physics.bounceThreshold", SettingField::BounceThreshold, 1, 0.0f, 100.0f, 0.01f,
     "%.2f m/s"},
    {"damping", "physics.damping", SettingField::Damping, 2, 0.0f, 100.0f, 0.01f, "%.3f"},
};

// A control's value in the session, into edit; and as an event's text.
void load(const Session& s, int c, SettingsPanel::Edit& edit) {
    if (c == SettingsPanel::TimeScale) {
        edit.v[0] = s.timeScale;
        return;
    }
    // All lanes are copied, also those the control does not edit, so that text can write the whole
    // setting back from the copy.
    const SceneSetting setting = currentSetting(s.world, Controls[c].field);
    edit.whole = static_cast<int>(setting.quality);
    edit.v[0] = setting.value.x;
    edit.v[1] = setting.value.y;
    edit.v[2] = setting.value.z;
}

// Without an edit this gives the session's value, with one the edited value. Both go through the
// same formatting, which is what lets control compare them as strings.
std::string text(const Session& s, int c, const SettingsPanel::Edit* edit) {
    if (c == SettingsPanel::TimeScale) return floatText(edit ? edit->v[0] : s.timeScale);
    SceneSetting setting = currentSetting(s.world, Controls[c].field);
    if (edit) {
        // The whole-number input has no limits of its own, so the range is kept here: 0 gives 1
        // and 250000 gives 100000. Clamping before the cast also keeps a negative number from
        // wrapping to a huge unsigned one.
        setting.quality = static_cast<uint32_t>(std::min(std::max(edit->whole, 1), 100000));
        setting.value.x = edit->v[0];
        setting.value.y = edit->v[1];
        setting.value.z = edit->v[2];
    }
    return settingText(setting);
}

// One control: its widget, its rect, and its event when committed.
void control(SettingsPanel& panel, const Session& s, int c, std::vector<SessionEvent>& changes) {
    const ControlInfo& info = Controls[c];
    SettingsPanel::Edit& edit = panel.edits[c];
    const std::string now = text(s, c, nullptr);
    // active is still the previous frame's state here. In the frame of release it is therefore
    // true, and the final value survives to be committed below instead of being overwritten by the
    // session's.
    if (!edit.active) {
        if (edit.hold > 0 && now == edit.before)
            --edit.hold;
        else {
            edit.hold = 0;
            load(s, c, edit);
        }
    }
    ImGui::PushID(c);
    const ImGuiSliderFlags clamp = ImGuiSliderFlags_AlwaysClamp;
    // The order of tests matters: the quality has speed 0 as well, so it must be caught by its
    // lanes before the slider test.
    if (info.lanes == 0) {
        ImGui::InputInt(info.label, &edit.whole, 0, 0, ImGuiInputTextFlags_CharsDecimal);
    } else if (info.speed == 0.0f) {
        ImGui::SliderFloat(info.label, &edit.v[0], info.low, info.high, info.format, clamp);
    } else if (info.lanes == 1) {
        ImGui::DragFloat(info.label, &edit.v[0], info.speed, info.low, info.high, info.format, clamp);
    } else if (info.lanes == 2) {
        ImGui::DragFloat2(info.label, edit.v, info.speed, info.low, info.high, info.format, clamp);
    } else {
        ImGui::DragFloat3(info.label, edit.v, info.speed, info.low, info.high, info.format, clamp);
    }
    edit.active = ImGui::IsItemActive();
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    panel.rects[c] = {true, lo.x, lo.y, hi.x, hi.y};
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        const std::string value = text(s, c, &edit);
        // A value brought back to where it began gives equal text and sends no event.
        if (value != now) {
            changes.push_back({info.name, value});
            edit.before = now;
            edit.hold = SettingsPanel::HoldFrames;
        }
    }
    ImGui::PopID();
}

}  // namespace

void drawSettingsPanel(SettingsPanel& panel, const Session& s, std::vector<SessionEvent>& changes) {
    const bool standard = s.world.bodies.model.standard;
    // The classic model draws only two controls, so the others' rects from an earlier scene must
    // be marked as not shown.
    for (SettingsPanel::Rect& r : panel.rects) r.shown = false;
    ImGui::PushItemWidth(ImGui::GetFontSize() * 14.0f);
    ImGui::TextUnformatted("Simulation");
    control(panel, s, SettingsPanel::TimeScale, changes);
    control(panel, s, SettingsPanel::Quality, changes);
    ImGui::Separator();
    if (standard) {
        ImGui::TextUnformatted("Physics: the standard model");
        for (int c = SettingsPanel::Gravity; c < SettingsPanel::ControlCount; ++c) control(panel, s, c, changes);
    } else {
        ImGui::TextUnformatted("Physics: the classic model (fixed)");
    }
    ImGui::PopItemWidth();
    ImGui::TextDisabled("changes act from the next step; a rebuilt scene has its own");
}
