#include "sandbox/status_line.h"

#include <cstdio>

#include "sandbox/scene_source.h"
#include "sandbox/session.h"

namespace {

// Below this share of real time the status line says the simulation is slow,
// in steps of 5 % so that it does not flicker with every frame.
constexpr double SlowSpeed = 0.9;

}  // namespace

std::string statusText(const Session& s, const FrameRates& rates, const std::string& time) {
    const Messages& m = s.messages;
    std::string text = currentSceneTitle(s);
    if (m.hintStepsLeft > 0 && !m.hint.empty()) text += ": " + m.hint;
    text += s.simulationRunning ? "  |  RUNNING" : "  |  PAUSED (R: run, O: single step)";
    if (!time.empty()) text += "  |  " + time;
    if (s.timeScale < 1.0f) {
        char scale[48];
        std::snprintf(scale, sizeof scale, "  |  SLOW MOTION %.2fx", static_cast<double>(s.timeScale));
        text += scale;
    }
    // Paused, the ticks only move the camera: real time, slowed by the time
    // scale, matters while running.
    if (s.simulationRunning && rates.simulationSpeed < SlowSpeed * static_cast<double>(s.timeScale)) {
        char slow[64];
        std::snprintf(slow, sizeof slow, "  |  SLOW: %d%% of real time",
                      5 * static_cast<int>(20.0 * rates.simulationSpeed + 0.5));
        text += slow;
    }
    if (s.recorder) text += "  |  REC";
    if (s.replayer)
        text += "  |  REPLAY " + std::to_string(s.replayer->ticksDone) + "/" + std::to_string(s.replayer->totalTicks);
    text += s.panels.pointerMode ? "  |  POINTER (M: look around)" : "  |  LOOK (M: pointer)";
    text += "  |  H: help";
    if (m.noteShown()) text += "  |  " + m.note;
    return text;
}
