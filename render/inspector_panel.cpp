/*
 * Shows the inspected body twice over: as a table of values with a plot, and as an outline in the
 * picture. The window reads a fresh report each frame and changes nothing in the session; presses
 * go into the actions for the caller to carry out. The outline repeats the camera's projection by
 * hand, since ImGui draws in pixels, and works from the shapes' current positions rather than from
 * the report.
 */
#include "render/inspector_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "physics/world.h"
#include "render/panel_rect.h"
#include "sandbox/panel_state.h"
#include "sandbox/session.h"

namespace {

// One row of the values' table, with its watch button where it has one.
void valueRow(const char* name, const char* value, WatchedValue watch, const Session& s, PanelActions& actions) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextUnformatted(name);
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value);
    ImGui::TableSetColumnIndex(2);
    if (watch == WatchedValue::Nothing) return;
    // The buttons share their labels, and ImGui tells widgets apart by label and ID stack, so the
    // watched value's number keeps the rows distinct. Rows with nothing to watch have returned
    // already, leaving the third column empty.
    ImGui::PushID(static_cast<int>(watch));
    const bool watched = s.panels.inspection.watch.value == watch;
    if (ImGui::SmallButton(watched ? "watched" : "watch")) {
        actions.watch = true;
        actions.watched = watch;
    }
    ImGui::PopID();
}

// A component as "%.3f" shows it, without the sign of what rounds to 0.
double shown(float v) { return std::fabs(v) < 0.0005f ? 0.0 : v; }

// Without shown, a component of -0.0003 would print as -0.000 and its sign could flicker on a body
// at rest.
std::string vector3(const Vec4& v, const char* unit) {
    char text[96];
    std::snprintf(text, sizeof text, "%.3f, %.3f, %.3f %s", shown(v.x), shown(v.y), shown(v.z), unit);
    return text;
}

std::string number(double v, const char* unit) {
    char text[64];
    // Adding 0.0 turns a negative zero into a positive one, so the text never reads "-0"; other
    // values are unchanged.
    std::snprintf(text, sizeof text, "%.4g %s", v + 0.0, unit);
    return text;
}

}  // namespace

void buildInspector(float right, float bottom, const Session& s, PanelActions& actions, PanelRect& rect) {
    const Inspection& inspection = s.panels.inspection;
    const BodyReport r = reportBody(s.world, s.scene.built, inspection.body);
    // The pivot (1, 1) makes the given point the window's bottom right corner, so the window grows
    // upward as rows or the plot are added.
    ImGui::SetNextWindowPos(ImVec2(right, bottom), ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    ImGui::SetNextWindowSize(ImVec2(InspectorWidth, 0.0f));
    ImGui::SetNextWindowBgAlpha(0.85f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("inspector", nullptr, flags)) {
        const ImVec2 p = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        // The window's height follows its contents, so the rectangle is asked of ImGui, not
        // computed. It is written only when Begin returns true; otherwise the caller's value
        // stays.
        rect = PanelRect{true, p.x, p.y, p.x + size.x, p.y + size.y};
        ImGui::Text("Body %u%s%s%s", r.body, r.id.empty() ? "" : " \"", r.id.c_str(), r.id.empty() ? "" : "\"");
        ImGui::SameLine(InspectorWidth - 60.0f);
        if (ImGui::SmallButton("close")) actions.closeInspector = true;
        if (ImGui::BeginTable("values", 3)) {
            ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed, 130.0f);
            ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("watch", ImGuiTableColumnFlags_WidthFixed, 56.0f);
            const WatchedValue none = WatchedValue::Nothing;
            valueRow("shape", r.shape.c_str(), none, s, actions);
            // The temporary string from number lives until the whole call ends, so the pointer
            // from c_str stays valid inside valueRow.
            valueRow("mass", r.isStatic ? "static" : number(r.mass, "kg").c_str(), none, s, actions);
            valueRow("inertia", vector3(r.inertia, "kg m2").c_str(), none, s, actions);
            // A plot holds one number per sample, so a vector's button watches a scalar drawn from
            // it: height here, speed for the velocities.
            valueRow("position", vector3(r.position, "m").c_str(), WatchedValue::Height, s, actions);
            valueRow("angles", vector3(r.angles, "deg").c_str(), none, s, actions);
            valueRow("velocity", vector3(r.velocity, "m/s").c_str(), WatchedValue::Speed, s, actions);
            valueRow("angular velocity", vector3(r.angularVelocity, "rad/s").c_str(), WatchedValue::AngularSpeed, s,
                     actions);
            valueRow("kinetic energy", number(r.kineticEnergy, "J").c_str(), WatchedValue::KineticEnergy, s, actions);
            valueRow("potential energy", number(r.potentialEnergy, "J").c_str(), WatchedValue::PotentialEnergy, s,
                     actions);
            char contacts[64];
            std::snprintf(contacts, sizeof contacts, "%u, largest normal force %.4g N", r.contacts,
                          r.largestNormalForce);
            valueRow("contacts", contacts, WatchedValue::NormalForce, s, actions);
            std::string joints;
            for (const std::string& j : r.joints) joints += (joints.empty() ? "" : ", ") + j;
            valueRow("joints", joints.empty() ? "none" : joints.c_str(), none, s, actions);
            ImGui::EndTable();
        }
        const WatchHistory& watch = inspection.watch;
        if (watch.value != WatchedValue::Nothing) {
            float lo = 0.0f, hi = 0.0f;
            // The first sample sets both ends, so the range does not stretch to 0: samples 5 and 7
            // give 5 to 7. The order in the ring does not matter here.
            for (int i = 0; i < watch.count; ++i) {
                lo = i == 0 ? watch.samples[i] : std::min(lo, watch.samples[i]);
                hi = i == 0 ? watch.samples[i] : std::max(hi, watch.samples[i]);
            }
            char caption[96];
            // Each sample counts as 0.01 s, so 250 samples are captioned 2.50 s.
            std::snprintf(caption, sizeof caption, "%s, last %.2f s: %.4g to %.4g", watchedValueName(watch.value),
                          0.01 * watch.count, lo, hi);
            // A range of 2 to 4 is plotted from 1.9 to 4.1. A constant value gets 1 on each side,
            // so that the plot's scale is not empty.
            const float margin = hi > lo ? 0.05f * (hi - lo) : 1.0f;
            // Until the ring is full its oldest sample is at index 0; after that the plot starts
            // at next and wraps round.
            const int offset = watch.count < WatchHistory::Length ? 0 : watch.next;
            ImGui::TextUnformatted(caption);
            ImGui::PlotLines("##watch", watch.samples, watch.count, offset, nullptr, lo - margin, hi + margin,
                             ImVec2(InspectorWidth - 2.0f * ImGui::GetStyle().WindowPadding.x, 90.0f));
        }
    }
    // ImGui requires End whatever Begin returned, unlike EndTable, which is called only when
    // BeginTable succeeded.
    ImGui::End();
}

void outlineInspectedBody(int width, int height, const Session& s) {
    const Inspection& inspection = s.panels.inspection;
    const uint32_t b = inspection.body;
    const Camera& camera = s.camera;
    const double tanHalfAngle = 0.63707026088403802;  // tan 32.5 degrees
    // For a height of 720 this is 360 / 0.63707, about 565: a point 1 unit right of the axis at
    // depth 10 lands about 56.5 pixels right of the centre.
    const double half = 0.5 * height / tanHalfAngle;  // pixels per unit at distance 1
    // Eye space: x right, y up, z ahead; on screen from the top left.
    auto eye = [&](const Vec4& p, double out[3]) {
        const double d[3] = {static_cast<double>(p.x) - camera.position.x, static_cast<double>(p.y) - camera.position.y,
                             static_cast<double>(p.z) - camera.position.z};
        const Mat3& r = camera.rotation;
        // The dot products with the camera's axes undo its rotation. The third is negated because
        // the camera looks along its own negative z, which makes depth positive ahead.
        out[0] = d[0] * r.c0.x + d[1] * r.c0.y + d[2] * r.c0.z;
        out[1] = d[0] * r.c1.x + d[1] * r.c1.y + d[2] * r.c1.z;
        out[2] = -(d[0] * r.c2.x + d[1] * r.c2.y + d[2] * r.c2.z);
    };
    // Divides by the depth, so callers first make sure it is at least Near. Height is subtracted
    // because pixel rows count downward.
    auto screen = [&](const double e[3]) {
        return ImVec2(static_cast<float>(0.5 * width + e[0] / e[2] * half),
                      static_cast<float>(0.5 * height - e[1] / e[2] * half));
    };
    // The same near distance as in setProjection.
    constexpr double Near = 1.0;
    // The background list lies behind the ImGui windows, so the outline does not cover the panels.
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    const ImU32 color = IM_COL32(255, 220, 40, 255);
    const ColliderStore& shapes = s.world.colliders;
    // The scan goes on after a match, so a body with several shapes has each of them outlined.
    for (uint32_t i = 0; i < shapes.sphereCount; ++i) {
        const SphereShape& sphere = shapes.spheres[i];
        if (sphere.body != b) continue;
        double c[3];
        eye(*sphere.position, c);
        // A sphere reaching nearer than the near plane is left out whole. Otherwise, at height
        // 720, radius 0.5 at depth 10 gives about 28 pixels, plus 2 to keep the ring clear of the
        // ball.
        if (c[2] - sphere.radius < Near) continue;
        // The silhouette of a sphere off the axis is an ellipse; a circle of
        // the radius seen at the centre's depth is near enough for a marker.
        draw->AddCircle(screen(c), static_cast<float>(sphere.radius / c[2] * half) + 2.0f, color, 48, 2.0f);
    }
    for (uint32_t i = 0; i < shapes.boxCount; ++i) {
        const BoxShape& box = shapes.boxes[i];
        if (box.body != b) continue;
        // The corners where the body is now (the shape's cache is of the
        // step's start): c +/- hx X +/- hy Y +/- hz Z, signs from bits 0-2.
        const Mat3& axes = s.world.bodies.rotation[b];
        const Vec4& c = *box.position;
        double corners[8][3];
        bool behind = false;
        // Corner 5 has bits 0 and 2 set, so it lies at +x, -y, +z along the box's axes.
        for (int k = 0; k < 8; ++k) {
            const float sx = k & 1 ? box.halfExtent[0] : -box.halfExtent[0];
            const float sy = k & 2 ? box.halfExtent[1] : -box.halfExtent[1];
            const float sz = k & 4 ? box.halfExtent[2] : -box.halfExtent[2];
            const Vec4 corner{c.x + sx * axes.c0.x + sy * axes.c1.x + sz * axes.c2.x,
                              c.y + sx * axes.c0.y + sy * axes.c1.y + sz * axes.c2.y,
                              c.z + sx * axes.c0.z + sy * axes.c1.z + sz * axes.c2.z, 1.0f};
            eye(corner, corners[k]);
            // One corner too near drops the whole box, since dividing by a depth near or below
            // zero would throw its edges across the screen.
            behind = behind || corners[k][2] < Near;
        }
        if (behind) continue;
        // Corners differing in one bit of their index share an edge.
        for (int k = 0; k < 8; ++k)
            for (int bit = 1; bit < 8; bit <<= 1)
                if (!(k & bit)) draw->AddLine(screen(corners[k]), screen(corners[k | bit]), color, 2.0f);
    }
}
