/*
 * Shows the ticks held in memory as a slider with marks on it, and below it the other lines, the
 * comparison, the determinism check and the memory budget. Session and rewind state are only read;
 * what the user asks for goes into actions for the caller to carry out. timelineWanted tells from
 * the same state whether there is something to show, and is separate from the drawing.
 */
#include "render/timeline_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "render/panel_rect.h"
#include "sandbox/panel_state.h"
#include "sandbox/rewind.h"
#include "sandbox/session.h"

namespace {

constexpr ImU32 ForkMark = IM_COL32(120, 200, 255, 255);
constexpr ImU32 PartMark = IM_COL32(255, 80, 60, 255);

// A megabyte is 1024 * 1024 bytes here, so 1572864 bytes read as 1.5 MB.
std::string megabytes(size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// A mark across the bar at tick, on the slider's frame [x0, x1].
void mark(ImDrawList* draw, float x0, float x1, float y0, float y1, uint64_t lo, uint64_t hi, uint64_t tick,
          ImU32 color) {
    // An empty range would divide by zero below, and a tick below lo would wrap in the unsigned
    // subtraction; both draw nothing.
    if (hi <= lo || tick < lo || tick > hi) return;
    // The mark's travel is inset by half a minimum grab width at either end, as the slider's grab
    // cannot centre on the frame's edge. On a frame from 0 to 210 with a grab of 10, tick 150 of
    // 100 to 300 has t = 0.25 and lands at 5 + 0.25 * 200 = 55.
    const float grab = ImGui::GetStyle().GrabMinSize;
    const float t = static_cast<float>(tick - lo) / static_cast<float>(hi - lo);
    const float x = x0 + 0.5f * grab + t * (x1 - x0 - grab);
    draw->AddLine(ImVec2(x, y0), ImVec2(x, y1), color, 2.0f);
}

}  // namespace

bool timelineWanted(const Session& s, const Rewind& r) {
    // A check that is not running still counts as long as its text is not empty.
    return backInTime(s, r) || r.playing != 0 || !r.timeline.branches.empty() || r.comparison.active ||
           r.check.running || !r.check.text.empty();
}

void buildTimelinePanel(float left, float bottom, float width, const Session& s, const Rewind& r,
                        PanelActions& actions, PanelRect& rect) {
    const Timeline& t = r.timeline;
    // The pivot (0, 1) puts the window's lower left corner at (left, bottom). Its height is fitted
    // to the content, so added rows make it grow upwards.
    ImGui::SetNextWindowPos(ImVec2(left, bottom), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
    ImGui::SetNextWindowBgAlpha(0.75f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("timeline", nullptr, flags)) {
        if (t.empty()) {
            ImGui::TextUnformatted(t.refusal.empty() ? "timeline: nothing held yet" : t.refusal.c_str());
        } else {
            const uint64_t lo = t.oldestTick(), hi = t.newestTick();
            ImGui::Text("tick %llu   held %llu to %llu   line %u", static_cast<unsigned long long>(s.ticks),
                        static_cast<unsigned long long>(lo), static_cast<unsigned long long>(hi), t.line);
            // The slider edits a clamped copy: with 100 to 300 held and the session at 320 it
            // stands at 300. The clamp alone causes no seek, because that also needs the slider to
            // report a change.
            uint64_t tick = std::min(std::max(s.ticks, lo), hi);
            ImGui::SetNextItemWidth(-1.0f);
            if (ImGui::SliderScalar("##tick", ImGuiDataType_U64, &tick, &lo, &hi, "%llu") && tick != s.ticks) {
                actions.seek = true;
                actions.seekTick = tick;
            }
            // Must directly follow the slider, as ImGui gives the rectangle of the last item. The
            // marks go to the window's draw list after it and so lie on top.
            const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
            ImDrawList* draw = ImGui::GetWindowDrawList();
            for (const Branch& branch : t.branches) mark(draw, a.x, b.x, a.y, b.y, lo, hi, branch.from, ForkMark);
            if (r.comparison.active && !r.comparison.identical)
                mark(draw, a.x, b.x, a.y, b.y, lo, hi, r.comparison.tick, PartMark);
            // The other lines, the one left last first: a click switches.
            for (size_t i = t.branches.size(); i-- > 0;) {
                const Branch& branch = t.branches[i];
                char label[96];
                std::snprintf(label, sizeof label, "line %u: from tick %llu to %llu", branch.line,
                              static_cast<unsigned long long>(branch.from),
                              static_cast<unsigned long long>(branch.newestTick()));
                // The request carries the index into t.branches, not the line number on the label.
                if (ImGui::SmallButton(label)) actions.switchLine = static_cast<int>(i);
            }
            if (ImGui::Button(r.comparison.active ? "stop comparing" : "compare")) actions.compare = true;
            ImGui::SameLine();
            if (ImGui::Button("check determinism")) actions.check = true;
            if (r.comparison.active) ImGui::TextWrapped("%s", r.comparison.text.c_str());
            if (r.check.running) {
                // From 100 to 300 with the scratch run at tick 150, this is 0.25. An empty range
                // counts as done, which avoids dividing by zero.
                const float done = r.check.to > r.check.from
                                       ? static_cast<float>(r.scratch->ticks - r.check.from) /
                                             static_cast<float>(r.check.to - r.check.from)
                                       : 1.0f;
                ImGui::ProgressBar(done, ImVec2(-1.0f, 0.0f), "checking");
            } else if (!r.check.text.empty()) {
                ImGui::TextWrapped("%s", r.check.text.c_str());
            }
        }
        ImGui::Text("memory %s of", megabytes(t.memoryUsed()).c_str());
        ImGui::SameLine();
        // Shifting by 20 bits turns bytes into whole megabytes and back. The way back widens to
        // size_t before the shift, since 2048 << 20 would overflow an int. Zero and negative
        // entries are ignored.
        int budget = static_cast<int>(t.budget >> 20);
        ImGui::SetNextItemWidth(110.0f);
        if (ImGui::InputInt("MB budget", &budget, 16, 128, ImGuiInputTextFlags_EnterReturnsTrue) && budget > 0)
            actions.budget = static_cast<size_t>(budget) << 20;
        ImGui::Text("%zu keyframes", t.keyframeCount());
        // The fitted height is known only to ImGui, so the rectangle is read from the window
        // rather than worked out from the arguments.
        rect = {true, ImGui::GetWindowPos().x, ImGui::GetWindowPos().y,
                ImGui::GetWindowPos().x + ImGui::GetWindowSize().x, ImGui::GetWindowPos().y + ImGui::GetWindowSize().y};
    }
    ImGui::End();
}
