/*
 * Draws the scene list window afresh each frame from the session's catalog. The session is only
 * read: a click on a scene or an opened folder is written into actions for the caller to carry
 * out. What is typed stays in picker between frames, and the search text filters the list in the
 * same frame it is edited. rect is filled only when ImGui reports the window as visible, so
 * otherwise it keeps what the caller put there.
 */
#include "render/scene_picker.h"

#include <imgui.h>

#include "render/panel_rect.h"
#include "sandbox/panel_state.h"
#include "sandbox/session.h"

void buildScenePicker(ScenePicker& picker, float left, float top, float height, const Session& s,
                      PanelActions& actions, PanelRect& rect) {
    const SceneCatalog& catalog = s.panels.catalog;
    ImGui::SetNextWindowPos(ImVec2(left, top));
    ImGui::SetNextWindowSize(ImVec2(ScenePicker::Width, height));
    ImGui::SetNextWindowBgAlpha(0.85f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoMove;
    if (ImGui::Begin("scenes", nullptr, flags)) {
        rect = PanelRect{true, left, top, left + ScenePicker::Width, top + height};
        ImGui::TextUnformatted("Scenes (click one to load it; Home, End: previous, next)");
        ImGui::SetNextItemWidth(-1.0f);
        ImGui::InputTextWithHint("##search", "type to search", picker.search, sizeof picker.search);
        // The list takes what the folder field and the problem line leave.
        const float footer = 2.0f * ImGui::GetFrameHeightWithSpacing() + (catalog.problem.empty() ? 0.0f : 40.0f);
        // A negative height makes the child end that far above the window's bottom. With a frame
        // height and spacing of 23 pixels, the list stops 46 pixels short, or 86 when there is a
        // problem to show.
        if (ImGui::BeginChild("list", ImVec2(0.0f, -footer))) {
            const int current = catalog.find(s.scene.builtIn, s.scene.file);
            // No group has been headed yet. A heading is drawn just before the first matching
            // entry of a group, so groups without a match get none; entries of a group must be
            // adjacent in the catalog or its heading would repeat.
            int shownGroup = -1;
            for (size_t i = 0; i < catalog.entries.size(); ++i) {
                const SceneEntry& e = catalog.entries[i];
                if (!entryMatches(catalog, e, picker.search)) continue;
                if (e.group != shownGroup) {
                    shownGroup = e.group;
                    const std::string& folder = catalog.folders[static_cast<size_t>(e.group)];
                    ImGui::TextColored(ImVec4(0.55f, 0.75f, 1.0f, 1.0f), "%s%s%s",
                                       catalog.groups[static_cast<size_t>(e.group)].c_str(), folder.empty() ? "" : ": ",
                                       folder.c_str());
                }
                // The index in the whole catalog keeps entries of equal name apart for ImGui, and
                // stays the same while the filter changes.
                ImGui::PushID(static_cast<int>(i));
                if (!e.loads) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.4f, 1.0f));
                // Selectable comes first in the condition so that an entry that does not load is
                // still drawn; clicking it asks for nothing.
                if (ImGui::Selectable(e.name.c_str(), static_cast<int>(i) == current) && e.loads) {
                    actions.chooseScene = true;
                    actions.scene = e.choice;
                }
                if (!e.loads) ImGui::PopStyleColor();
                ImGui::Indent();
                ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.7f, 0.7f, 0.7f, 1.0f));
                ImGui::TextWrapped("%s", e.description.c_str());
                ImGui::PopStyleColor();
                ImGui::Unindent();
                ImGui::PopID();
            }
        }
        ImGui::EndChild();
        const float button = ImGui::CalcTextSize("open folder").x + 2.0f * ImGui::GetStyle().FramePadding.x;
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - button - ImGui::GetStyle().ItemSpacing.x);
        const bool entered = ImGui::InputTextWithHint("##folder", "a folder of scene files", picker.folder,
                                                      sizeof picker.folder, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine();
        // Button stands first so that it is drawn even in the frame Enter is pressed.
        if ((ImGui::Button("open folder") || entered) && picker.folder[0] != '\0') {
            actions.openFolder = true;
            actions.folder = picker.folder;
        }
        if (!catalog.problem.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.4f, 1.0f));
            ImGui::TextWrapped("%s", catalog.problem.c_str());
            ImGui::PopStyleColor();
        }
    }
    // ImGui wants End after every Begin, whatever Begin returned, so this stays outside the if;
    // EndChild follows the same rule.
    ImGui::End();
}
