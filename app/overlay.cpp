#include "app/overlay.h"

#include <GL/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl2.h>

#include <algorithm>
#include <cstdio>

#include "app/controls.h"
#include "app/globals.h"
#include "app/recording.h"
#include "app/scene_source.h"
#include "physics/world.h"
#include "scenes/scenes.h"

namespace {

bool started = false;

std::string note;
int noteTicksLeft = 0;  // NoteUntilTheUserActs: until noteUserActed
std::string hint;       // the scene's description
int hintStepsLeft = 0;

// Step times of the last HistoryLength steps, oldest first from next.
constexpr int HistoryLength = 500;  // 5 s of simulation
float stepHistory[HistoryLength] = {};
int historyNext = 0;
int historyCount = 0;

// Below this share of real time the status line says the simulation is slow,
// in steps of 5 % so that it does not flicker with every frame.
constexpr double SlowSpeed = 0.9;

constexpr ImGuiWindowFlags PanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                        ImGuiWindowFlags_NoInputs;

// The panels keep this far from the window's edges and from each other.
constexpr float Margin = 8.0f;

// Where the panels lie, as the last pass found them: the help goes below
// the status line and above the statistics.
OverlayLayout layout;

PanelRect currentRect() {
    const ImVec2 p = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    return {true, p.x, p.y, p.x + size.x, p.y + size.y};
}

// The help's first row in view (the wheel scrolls it while nothing is
// grabbed). Counted in rows, not pixels, so that it follows the ticks alone
// and every picture of a state shows the same rows whenever it is drawn;
// the drawing stops where the last row is in view.
int helpFirstRow = 0;

// The status line, wrapped to the window's width.
void statusLine(int width, const FrameRates& rates) {
    ImGui::SetNextWindowPos(ImVec2(Margin, Margin));
    ImGui::SetNextWindowBgAlpha(0.6f);
    if (ImGui::Begin("status", nullptr, PanelFlags)) {
        const float padding = ImGui::GetStyle().WindowPadding.x;
        ImGui::PushTextWrapPos(static_cast<float>(width) - 2.0f * Margin - 2.0f * padding);
        ImGui::TextUnformatted(statusText(rates).c_str());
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
// statistics allows, scrolled by the wheel where it does not fit.
void helpPanel(int width, int height) {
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
    const float panelWidth = std::min(natural, static_cast<float>(width) - 2.0f * Margin);
    const float top = layout.status.bottom + Margin;
    const float bottom = showStatistics ? layout.statistics.top - Margin : static_cast<float>(height) - Margin;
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

void statisticsPanel(int height, const FrameRates& rates) {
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
        float peak = 0.0f;
        for (int i = 0; i < historyCount; ++i) peak = peak > stepHistory[i] ? peak : stepHistory[i];
        char caption[64];
        std::snprintf(caption, sizeof caption, "step ms, last %d steps (peak %.2f)", historyCount, peak);
        const int offset = historyCount < HistoryLength ? 0 : historyNext;
        ImGui::PlotLines("##steps", stepHistory, historyCount, offset, caption, 0.0f, peak > 0.0f ? peak * 1.2f : 1.0f,
                         ImVec2(420.0f, 80.0f));
    }
    ImGui::End();
}

}  // namespace

void overlayStartup() {
    if (started) return;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing written to disk
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplOpenGL2_Init();
    started = true;
}

void overlayShutdown() {
    if (!started) return;
    ImGui_ImplOpenGL2_Shutdown();
    ImGui::DestroyContext();
    started = false;
}

std::string statusText(const FrameRates& rates) {
    std::string text = currentSceneTitle();
    if (hintStepsLeft > 0 && !hint.empty()) text += ": " + hint;
    text += simulationRunning ? "  |  RUNNING" : "  |  PAUSED (R: run, O: single step)";
    // Paused, the ticks only move the camera: real time matters while running.
    if (simulationRunning && rates.simulationSpeed < SlowSpeed) {
        char slow[64];
        std::snprintf(slow, sizeof slow, "  |  SLOW: %d%% of real time",
                      5 * static_cast<int>(20.0 * rates.simulationSpeed + 0.5));
        text += slow;
    }
    if (activeRecorder) text += "  |  REC";
    if (activeReplayer)
        text += "  |  REPLAY " + std::to_string(activeReplayer->ticksDone) + "/" + std::to_string(activeReplayer->totalTicks);
    text += "  |  H: help";
    if (noteTicksLeft != 0) text += "  |  " + note;
    return text;
}

void drawOverlay(int width, int height, const FrameRates& rates) {
    if (!started) return;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    io.DeltaTime = 0.01f;  // nothing animates; a constant keeps frames alike
    ImGui_ImplOpenGL2_NewFrame();
    // Two passes: a panel that fits itself to its content learns its size in
    // the first frame it appears and is drawn from the second, so the first
    // pass only lays out. Every drawn frame then shows the state as it is.
    for (int pass = 0; pass < 2; ++pass) {
        layout.help.shown = layout.statistics.shown = false;
        ImGui::NewFrame();
        statusLine(width, rates);
        if (pass == 1) crosshair(width, height);
        if (showStatistics) statisticsPanel(height, rates);
        if (showHelp) helpPanel(width, height);
        if (pass == 0) ImGui::EndFrame();
    }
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
}

void showNote(const std::string& text, int ticks) {
    note = text;
    noteTicksLeft = ticks;
}

const OverlayLayout& overlayLayout() { return layout; }

void scrollHelp(int32_t wheelSteps) {
    if (!showHelp || wheelSteps == 0) return;
    // A step away from the user scrolls towards the top, three rows a step.
    HelpLine lines[MaxKeyRows];
    const int rows = helpLines(lines, MaxKeyRows);
    const int64_t row = static_cast<int64_t>(helpFirstRow) - 3 * static_cast<int64_t>(wheelSteps);
    helpFirstRow = static_cast<int>(std::clamp<int64_t>(row, 0, rows - 1));
}

void noteUserActed() {
    if (noteTicksLeft == NoteUntilTheUserActs) noteTicksLeft = 0;
}

void showSceneHint(const std::string& description) {
    hint = description;
    hintStepsLeft = HintTicks;
}

void overlayTick(bool stepped) {
    if (noteTicksLeft > 0) --noteTicksLeft;
    if (!stepped) return;
    if (hintStepsLeft > 0) --hintStepsLeft;
    stepHistory[historyNext] = static_cast<float>(world.profile.total());
    historyNext = (historyNext + 1) % HistoryLength;
    if (historyCount < HistoryLength) ++historyCount;
}
