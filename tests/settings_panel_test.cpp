// The settings panel driven with the mouse and the keyboard through Dear
// ImGui's input, as a window's pointer would drive it: a drag or a typed
// value is one session event when it is committed, none while it goes on;
// the event sets what the panel showed. No GL: ImGui builds its frames
// without drawing them.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/float_bits.h"
#include "physics/world.h"
#include "render/settings_panel.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "sandbox/tick.h"
#include "scenes/scene_file.h"

namespace {

constexpr int EnterKey = 1, AKey = 2;

class Panel : public ::testing::Test {
protected:
    std::unique_ptr<Session> owned{new Session};
    Session& s = *owned;
    SettingsPanel panel;
    std::vector<SessionEvent> changes;

    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800.0f, 600.0f);
        io.DeltaTime = 0.01f;
        io.KeyMap[ImGuiKey_Enter] = EnterKey;
        io.KeyMap[ImGuiKey_A] = AKey;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);  // builds the font atlas
        const std::string text =
            "{\"name\": \"t\", \"physics\": {\"restitution\": 0.2},"
            " \"bodies\": [{\"sphere\": 0.5, \"mass\": 1, \"position\": [0, 3, 0]}]}";
        SceneDescription scene;
        std::string error;
        ASSERT_TRUE(parseSceneFileText("t.json", text, scene, error)) << error;
        startFileScene(s, "t.json", scene, text);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // One frame with the pointer at (x, y), the left button as given.
    void frame(float x, float y, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f));
        ImGui::Begin("settings", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
        drawSettingsPanel(panel, s, changes);
        ImGui::End();
        ImGui::Render();
        io.KeysDown[EnterKey] = io.KeysDown[AKey] = false;
        io.KeyCtrl = false;
    }
    const SettingsPanel::Rect& rect(SettingsPanel::Control c) { return panel.rects[c]; }
};

// A slider dragged across and a drag box pulled sideways: no event while
// the button is held, one at its release, with the value the panel shows;
// applied by the next tick, it is the world's value to the bit.
TEST_F(Panel, ADragIsOneEventAtItsRelease) {
    const struct {
        SettingsPanel::Control control;
        const char* name;
        float from, to;  // share of the control's width
        float low, high;  // where the value must land
    } cases[] = {
        {SettingsPanel::Restitution, "physics.restitution", 0.2f, 0.75f, 0.6f, 0.85f},
        {SettingsPanel::Friction, "physics.friction", 0.1f, 0.3f, 0.6f, 3.0f},  // 0.5 and some
        {SettingsPanel::TimeScale, "timeScale", 0.9f, 0.5f, 0.4f, 0.6f},
    };
    frame(0.0f, 0.0f, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsPanel::Rect r = rect(c.control);
        ASSERT_TRUE(r.shown);
        // The first lane's box of a control: its left part (its label is at the right).
        const float width = 0.6f * (r.right - r.left), y = 0.5f * (r.top + r.bottom);
        const float x0 = r.left + c.from * width, x1 = r.left + c.to * width;
        frame(x0, y, false);
        frame(x0, y, true);
        for (int i = 1; i <= 8; ++i) frame(x0 + (x1 - x0) * static_cast<float>(i) / 8.0f, y, true);
        EXPECT_TRUE(changes.empty()) << "an event while the button is held";
        frame(x1, y, false);
        ASSERT_EQ(changes.size(), 1u);
        const SessionEvent e = changes[0];
        changes.clear();
        EXPECT_EQ(e.name, c.name);
        const float value = std::stof(e.value);
        EXPECT_GE(value, c.low) << e.value;
        EXPECT_LE(value, c.high) << e.value;
        EXPECT_EQ(panel.edits[c.control].v[0], value) << "the panel shows what it committed";
        frame(x1, y, false);
        EXPECT_EQ(panel.edits[c.control].v[0], value) << "...until the session has it";
        EXPECT_TRUE(changes.empty());

        s.events.push_back(e);
        advanceTick(s, TickKeys{});
        const float now = c.control == SettingsPanel::TimeScale      ? s.timeScale
                          : c.control == SettingsPanel::Restitution ? s.world.bodies.model.surface.restitution
                                                                     : s.world.bodies.model.surface.friction;
        EXPECT_TRUE(sameBits(&now, &value, sizeof value)) << now;
        frame(0.0f, 0.0f, false);
        EXPECT_EQ(panel.edits[c.control].v[0], now);
    }
}

// The quality typed into its field: Ctrl+A, "64", Enter; one event at
// Enter, none while typing.
TEST_F(Panel, ATypedValueIsOneEventAtEnter) {
    frame(0.0f, 0.0f, false);
    const SettingsPanel::Rect r = rect(SettingsPanel::Quality);
    ASSERT_TRUE(r.shown);
    const float x = r.left + 10.0f, y = 0.5f * (r.top + r.bottom);
    frame(x, y, false);
    frame(x, y, true);
    frame(x, y, false);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    io.KeysDown[AKey] = true;
    frame(x, y, false);
    io.AddInputCharacter('6');
    frame(x, y, false);
    io.AddInputCharacter('4');
    frame(x, y, false);
    EXPECT_TRUE(changes.empty()) << "an event while typing";
    EXPECT_TRUE(panel.edits[SettingsPanel::Quality].active);
    EXPECT_EQ(panel.edits[SettingsPanel::Quality].whole, 64);
    io.KeysDown[EnterKey] = true;
    frame(x, y, false);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].name, "quality");
    EXPECT_EQ(changes[0].value, "64");
}

// A classic scene shows the quality and the time scale, and no physics.
TEST_F(Panel, AClassicSceneShowsWhatItHas) {
    startBuiltInScene(s, 0);
    frame(0.0f, 0.0f, false);
    for (int c = 0; c < SettingsPanel::ControlCount; ++c)
        EXPECT_EQ(panel.rects[c].shown, c == SettingsPanel::TimeScale || c == SettingsPanel::Quality) << c;
    EXPECT_EQ(panel.edits[SettingsPanel::Quality].whole, static_cast<int>(s.world.quality));
}

}  // namespace
