#include "render/overlay.h"

#include <GL/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl2.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "physics/world.h"
#include "render/inspector_panel.h"
#include "render/scene_picker.h"
#include "render/timeline_panel.h"
#include "sandbox/key_table.h"
#include "sandbox/rewind.h"
#include "sandbox/session.h"
#include "sandbox/status_line.h"

namespace {

constexpr ImGuiWindowFlags PanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                        ImGuiWindowFlags_NoInputs;

// The panels keep this far from the window's edges and from each other.
constexpr float Margin = 8.0f;

PanelRect currentRect() {
    const ImVec2 p = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    return {true, p.x, p.y, p.x + size.x, p.y + size.y};
}

// The status line, wrapped to the window's width (less the picker's, when
// it is shown).
void statusLine(OverlayLayout& layout, int width, const Session& s, const FrameRates& rates, const Rewind* rewind) {
    ImGui::SetNextWindowPos(ImVec2(Margin, Margin));
    ImGui::SetNextWindowBgAlpha(0.6f);
    if (ImGui::Begin("status", nullptr, PanelFlags)) {
        const float padding = ImGui::GetStyle().WindowPadding.x;
        const float picker = layout.picker.shown ? ScenePicker::Width + Margin : 0.0f;
        ImGui::PushTextWrapPos(std::max(static_cast<float>(width) - 2.0f * Margin - 2.0f * padding - picker, 100.0f));
        ImGui::TextUnformatted(statusText(s, rates, rewind ? timeStatus(s, *rewind) : std::string()).c_str());
        ImGui::PopTextWrapPos();
        layout.status = currentRect();
    }
    ImGui::End();
}

// A small cross at the centre of the view, where grabs and throws aim.
void crosshair(int width, int height) {
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    const float x = 0.5f * static_cast<float>(width), y = 0.5f * static_cast<float>(height), arm = 7.0f;
    for (int pass = 0; pass < 2; ++pass) {
        const ImU32 color = pass == 0 ? IM_COL32(0, 0, 0, 160) : IM_COL32(255, 255, 255, 220);
        const float thickness = pass == 0 ? 3.0f : 1.0f;
        draw->AddLine(ImVec2(x - arm, y), ImVec2(x + arm + 1.0f, y), color, thickness);
        draw->AddLine(ImVec2(x, y - arm), ImVec2(x, y + arm + 1.0f), color, thickness);
    }
}

// The key list below the status line, as wide as its text or the window
// allows (the descriptions wrap), as tall as it or the room above the
// statistics allows, scrolled by the wheel where it does not fit (from the
// session's first row; the drawing stops where the last row is in view).
void helpPanel(OverlayLayout& layout, int width, int height, const Session& s) {
    const int helpFirstRow = s.messages.helpFirstRow;
    HelpLine lines[MaxKeyRows];
    const int n = helpLines(lines, MaxKeyRows);
    const ImGuiStyle& style = ImGui::GetStyle();
    float keysWidth = 0.0f, textWidth = ImGui::CalcTextSize("Keys and buttons (H hides this)").x;
    for (int i = 0; i < n; ++i) {
        keysWidth = std::max(keysWidth, ImGui::CalcTextSize(lines[i].keys).x);
        textWidth = std::max(textWidth, ImGui::CalcTextSize(lines[i].text).x);
    }
    const float natural = keysWidth + textWidth + 2.0f * style.CellPadding.x * 2.0f + 2.0f * style.WindowPadding.x +
                          style.ScrollbarSize;
    const float picker = layout.picker.shown ? ScenePicker::Width + Margin : 0.0f;
    const float panelWidth = std::min(natural, std::max(static_cast<float>(width) - 2.0f * Margin - picker, 100.0f));
    const float top = layout.status.bottom + Margin;
    const float bottom = s.showStatistics ? layout.statistics.top - Margin : static_cast<float>(height) - Margin;
    ImGui::SetNextWindowPos(ImVec2(Margin, top));
    ImGui::SetNextWindowSize(ImVec2(panelWidth, 0.0f));  // the height fits the content...
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(panelWidth, std::max(bottom - top, 40.0f)));
    ImGui::SetNextWindowBgAlpha(0.75f);
    // ... up to the room there is; beyond it, a scroll bar.
    const ImGuiWindowFlags flags = (PanelFlags & ~ImGuiWindowFlags_NoScrollbar & ~ImGuiWindowFlags_AlwaysAutoResize);
    if (ImGui::Begin("help", nullptr, flags)) {
        ImGui::TextUnformatted("Keys and buttons (H hides this; the wheel scrolls it)");
        ImGui::Separator();
        float firstRowY = 0.0f;
        if (ImGui::BeginTable("keys", 2)) {
            ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthFixed, keysWidth);
            ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthStretch);
            for (int i = 0; i < n; ++i) {
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                if (i == helpFirstRow) firstRowY = ImGui::GetCursorPosY();
                ImGui::TextUnformatted(lines[i].keys);
                ImGui::TableSetColumnIndex(1);
                ImGui::TextWrapped("%s", lines[i].text);
            }
            ImGui::EndTable();
        }
        ImGui::TextUnformatted("mouse: look around");
        // Row 0 shows the panel from its top, its title included; ImGui
        // stops the scroll where the last row is in view.
        ImGui::SetScrollY(helpFirstRow == 0 ? 0.0f : firstRowY);
        layout.help = currentRect();
    }
    ImGui::End();
}

void statisticsPanel(OverlayLayout& layout, int height, const Session& s, const FrameRates& rates,
                     const Rewind* rewind) {
    const World& world = s.world;
    const Messages& m = s.messages;
    const StepProfile& p = world.profile;
    ImGui::SetNextWindowPos(ImVec2(Margin, static_cast<float>(height) - Margin), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.75f);
    if (ImGui::Begin("statistics", nullptr, PanelFlags)) {
        layout.statistics = currentRect();
        ImGui::Text("%.0f frames/s, simulation at %.0f%% of real time", rates.framesPerSecond,
                    100.0 * rates.simulationSpeed);
        ImGui::Text("step %.3f ms: update %.3f, contacts %.3f, rows %.3f, solver %.3f, integration %.3f", p.total(),
                    p.update, p.contacts, p.rows, p.solver, p.integration);
        // Sweeps run: the last solve's, up to its jobs' exact fixed points;
        // its jobs, and whether they ran on two threads.
        const PgsSolver::Stats& solver = world.solver.stats;
        ImGui::Text("%u bodies, %u contacts (room for %u, %u dropped), %u rows", world.bodies.count - 1,
                    world.contactGenerator.contactCount, world.contactGenerator.capacity,
                    world.contactGenerator.dropped, world.constraintBuilder.rowCount);
        ImGui::Text("solver: %u of %u sweeps, %u job%s on %d thread%s", solver.sweepsRun, sweepCount(world.quality),
                    solver.jobCount, solver.jobCount == 1 ? "" : "s", solver.ranOnTwoThreads ? 2 : 1,
                    solver.ranOnTwoThreads ? "s" : "");
        if (rewind) {
            const Timeline& t = rewind->timeline;
            ImGui::Text("rewind: %.1f of %zu MB held, %zu keyframes, ticks %llu to %llu, %zu other line%s",
                        static_cast<double>(t.memoryUsed()) / (1 << 20), t.budget >> 20, t.keyframeCount(),
                        static_cast<unsigned long long>(t.oldestTick()), static_cast<unsigned long long>(t.newestTick()),
                        t.branches.size(), t.branches.size() == 1 ? "" : "s");
        }
        float peak = 0.0f;
        for (int i = 0; i < m.historyCount; ++i) peak = peak > m.stepHistory[i] ? peak : m.stepHistory[i];
        char caption[64];
        std::snprintf(caption, sizeof caption, "step ms, last %d steps (peak %.2f)", m.historyCount, peak);
        const int offset = m.historyCount < Messages::HistoryLength ? 0 : m.historyNext;
        ImGui::PlotLines("##steps", m.stepHistory, m.historyCount, offset, caption, 0.0f, peak > 0.0f ? peak * 1.2f : 1.0f,
                         ImVec2(420.0f, 80.0f));
    }
    ImGui::End();
}

// The settings of the running scene at the bottom, its right edge at right
// (left of the scene list when it is shown), taking the pointer. Held to
// the bottom, it stays where it is when the status line wraps to more or
// fewer lines (a note comes or goes) under a pointer about to click.
void settingsWindow(OverlayLayout& layout, SettingsPanel& panel, float right, int height, const Session& s,
                    std::vector<SessionEvent>& changes) {
    ImGui::SetNextWindowPos(ImVec2(right, static_cast<float>(height) - Margin), ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.75f);
    const ImGuiWindowFlags flags = PanelFlags & ~ImGuiWindowFlags_NoInputs;
    if (ImGui::Begin("settings", nullptr, flags)) {
        drawSettingsPanel(panel, s, changes);
        layout.settings = currentRect();
    }
    ImGui::End();
}

}  // namespace

void Overlay::startup() {
    if (started) return;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing written to disk
    // A text field's cursor does not blink: a frame shows the state alone,
    // so that a picture stays still while nothing changes.
    io.ConfigInputTextCursorBlink = false;
    io.LogFilename = nullptr;
    // The editing keys arrive by their place in PanelInput::keys.
    const ImGuiKey_ editKeys[9] = {ImGuiKey_Backspace, ImGuiKey_Delete, ImGuiKey_LeftArrow,
                                   ImGuiKey_RightArrow, ImGuiKey_Home,   ImGuiKey_End,
                                   ImGuiKey_Enter,     ImGuiKey_Escape, ImGuiKey_Tab};
    for (int k = 0; k < 9; ++k) io.KeyMap[editKeys[k]] = k;
    ImGui::StyleColorsDark();
    ImGui_ImplOpenGL2_Init();
    started = true;
}

void Overlay::shutdown() {
    if (!started) return;
    ImGui_ImplOpenGL2_Shutdown();
    ImGui::DestroyContext();
    started = false;
}

namespace {

// ImGui's inputs for one pass: the pointer and keys as in, no text or wheel.
void feed(ImGuiIO& io, const PanelInput& in) {
    io.MousePos = in.active ? ImVec2(in.x, in.y) : ImVec2(-FLT_MAX, -FLT_MAX);
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = in.active && in.buttons[b];
    for (int k = 0; k < 9; ++k) io.KeysDown[k] = in.active && in.keys[k];
    io.MouseWheel = 0.0f;
}

}  // namespace

PanelActions Overlay::draw(int width, int height, const Session& s, const FrameRates& rates) {
    PanelActions actions;
    if (!started) return actions;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    io.DeltaTime = 0.01f;  // nothing animates; a constant keeps frames alike
    ImGui_ImplOpenGL2_NewFrame();
    const bool pointer = panels && s.panels.pointerMode;
    const bool inspecting = panels && s.panels.inspection.active(s.scene.builds);
    // Two passes: a panel that fits itself to its content learns its size in
    // the first frame it appears and is drawn from the second, so the first
    // pass only lays out. Every drawn frame then shows the state as it is.
    // The first pass gets the input of the last draw, the second the new:
    // a press is seen once, in the second pass, whose actions count.
    for (int pass = 0; pass < 2; ++pass) {
        PanelActions passActions;
        feed(io, pass == 0 ? lastInput : input);
        if (pass == 1 && input.active) {
            io.MouseWheel = input.wheel;
            if (!input.text.empty()) io.AddInputCharactersUTF8(input.text.c_str());
        }
        layout.help.shown = layout.statistics.shown = layout.inspector.shown = layout.settings.shown = false;
        layout.timeline.shown = false;
        layout.picker.shown = pointer;
        ImGui::NewFrame();
        statusLine(layout, width, s, rates, rewind);
        if (pass == 1) crosshair(width, height);
        if (inspecting && pass == 1) outlineInspectedBody(width, height, s);
        if (s.showStatistics) statisticsPanel(layout, height, s, rates, rewind);
        if (s.showHelp) helpPanel(layout, width, height, s);
        if (pointer || showSettings) {
            ++builds.settings;
            const float right = static_cast<float>(width) - Margin - (pointer ? ScenePicker::Width + Margin : 0.0f);
            // A field's edit is committed in the ImGui frame after its
            // deactivation, which may be either pass: the changes of both
            // count (each is reported in one frame only).
            settingsWindow(layout, settings, right, height, s, changes);
        }
        if (pointer && rewind && timelineWanted(s, *rewind)) {
            // At the bottom left (above the statistics), as wide as the room
            // left of the settings.
            ++builds.timeline;
            const float room = layout.settings.shown ? layout.settings.left - 2.0f * Margin : 440.0f;
            const float bottom = s.showStatistics ? layout.statistics.top - Margin : static_cast<float>(height) - Margin;
            buildTimelinePanel(Margin, bottom, std::max(std::min(room, 440.0f), 220.0f), s, *rewind, passActions,
                               layout.timeline);
        }
        if (pointer) {
            ++builds.picker;
            const float left = static_cast<float>(width) - Margin - ScenePicker::Width;
            const float bottom = inspecting ? 0.5f * static_cast<float>(height) : static_cast<float>(height) - Margin;
            buildScenePicker(picker, left, Margin, std::max(bottom - Margin, 120.0f), s, passActions, layout.picker);
        }
        if (inspecting) {
            ++builds.inspector;
            buildInspector(static_cast<float>(width) - Margin, static_cast<float>(height) - Margin, s, passActions,
                           layout.inspector);
        }
        if (pass == 0) ImGui::EndFrame();
        if (pass == 1) actions = passActions;
    }
    wantsText = pointer && io.WantTextInput;
    wantsPointer = pointer && io.WantCaptureMouse;
    lastInput = input;
    input.text.clear();
    input.wheel = 0.0f;
    ImGui::Render();

    // Everything the backend might leave changed, saved and restored here.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
    return actions;
}
