/*
 * Steps large scenes frame by frame, draws the settled frames with each set of draw options, and
 * prints the medians as a table. runLargeFrames starts a scene in a session of its own, runs 300
 * frames and files one LargeFrame per drawing in results under the key {scene, drawing}.
 * printLargeFrames reads that map back, so the positions in LargeScenes and Drawings are the keys
 * the two functions share. A GL context must be current before a run.
 */
#include "bench/large_frames.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/scene_runs.h"
#include "render/frame_drawing.h"
#include "render/scene_drawing.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "scenes/scene_file.h"
#include "scenes/tools.h"

// The position in this table is the scene number that runLargeFrames takes. A row with a null file
// names a built-in scene, counted from 1.
const LargeScene LargeScenes[] = {
    {"scene-files/14-pellet-pile-500.json", "pellet pile 500", 0},
    {"scene-files/15-pellet-pile-1000.json", "pellet pile 1000", 0},
    {"scene-files/11-pellet-pile.json", "pellet pile 2000", 0},
    {"scene-files/16-pellet-pile-4000.json", "pellet pile 4000", 0},
    {"scene-files/8-box-pyramid.json", "box pyramid", 0},
    {"scene-files/9-box-wall.json", "box wall", 0},
    {nullptr, "scene 1", 1}, {nullptr, "scene 2", 2}, {nullptr, "scene 3", 3}, {nullptr, "scene 4", 4},
    {nullptr, "scene 5", 5}, {nullptr, "scene 6", 6}, {nullptr, "scene 7", 7},
};
const int LargeSceneCount = sizeof LargeScenes / sizeof LargeScenes[0];

const DrawOptions Drawings[] = {
    {false, false, false},  // 0: as before
    {true, false, false},   // 1: culled
    {true, true, false},    // 2: culled, levels of detail
    {true, true, true},     // 3: culled, levels of detail, batched
    {true, false, true},    // 4: culled, batched
};
// Indexed by the same m as Drawings, so a drawing added or moved there needs its name at the same
// place here.
const char* const DrawingNames[] = {"before", "culled", "culled+detail", "culled+detail+batched", "culled+batched"};
const int DrawingCount = sizeof Drawings / sizeof Drawings[0];

namespace {

bool startLargeScene(benchmark::State& state, int index, Session& s) {
    const LargeScene& scene = LargeScenes[index];
    if (scene.file == nullptr) {
        buildScene(scene.builtIn, s);
        return true;
    }
    std::ifstream in(scene.file);
    std::stringstream text;
    text << in.rdbuf();
    SceneDescription description;
    std::string error;
    if (!readSceneFile(scene.file, description, error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    // The session is reused by each iteration, and buildScene clears the blast only on the
    // built-in path.
    s.tools.blast = BlastState{};
    startFileScene(s, scene.file, description, text.str());
    return true;
}

}  // namespace

void runLargeFrames(benchmark::State& state, int scene, void (*finish)(), LargeFrames& results) {
    constexpr int Frames = 300;
    std::unique_ptr<Session> session(new Session);
    Session& s = *session;
    SceneDrawing drawing;
    std::vector<TimeSummary> draw(DrawingCount);
    TimeSummary step;
    std::vector<uint32_t> drawn(DrawingCount);
    for (auto _ : state) {
        if (!startLargeScene(state, scene, s)) return;
        syncDrawing(drawing, s);
        // Slots of the first 100 frames stay zero; summarize leaves them out by starting at
        // SettledFirst.
        std::vector<std::vector<double>> drawMs(DrawingCount, std::vector<double>(Frames));
        std::vector<double> stepMs(Frames);
        for (int f = 0; f < Frames; ++f) {
            const double t0 = nowMs();
            stepFrame(s);
            stepMs[f] = nowMs() - t0;
            if (f < SettledFirst) continue;
            // Frame 100 draws in the order 0, 1, 2, 3, 4 and frame 101 in the order 1, 2, 3, 4, 0,
            // so over the 200 drawn frames each drawing comes first 40 times.
            for (int k = 0; k < DrawingCount; ++k) {
                const int m = (f + k) % DrawingCount;  // each first in turn
                drawing.renderer.options = Drawings[m];
                const double t1 = nowMs();
                drawScene(drawing, s);
                // Inside the timed span, so that what finish() waits for is charged to this
                // drawing and not to the next.
                finish();
                drawMs[m][f] = nowMs() - t1;
                drawn[m] = drawing.renderer.drawnLastFrame;
            }
        }
        step = summarize(stepMs, SettledFirst, Frames);
        for (int m = 0; m < DrawingCount; ++m) draw[m] = summarize(drawMs[m], SettledFirst, Frames);
        state.SetIterationTime(draw[DrawingCount - 1].mean / 1000.0);
    }
    state.SetLabel(LargeScenes[scene].title);
    state.counters["step_ms"] = step.median;
    for (int m = 0; m < DrawingCount; ++m) {
        LargeFrame& kept = results[{scene, m}];
        // Medians of 4 ms for the step and 6 ms for the drawing give 1000 / 10 = 100 frames a
        // second.
        kept.fps = 1000.0 / (step.median + draw[m].median);
        kept.drawMs = draw[m].median;
        kept.stepMs = step.median;
        kept.drawn = drawn[m];
        kept.instances = drawing.renderer.instanceCount;
        state.counters[std::string("draw_ms_") + std::to_string(m)] = draw[m].median;
        state.counters[std::string("mean_draw_ms_") + std::to_string(m)] = draw[m].mean;
    }
    drawing.release();
}

void printLargeFrames(const char* where, const LargeFrames& results) {
    if (results.empty()) return;
    std::printf("\nframes at 1280 x 720 in %s, medians of frames 100-299, every drawing in every frame:\n"
                "frames/s of step + drawing (drawing ms) per drawing; step ms; instances drawn of all\n",
                where);
    std::printf("%-22s", "scene");
    for (int m = 0; m < DrawingCount; ++m) std::printf(" %22s", DrawingNames[m]);
    std::printf(" %8s\n", "step");
    for (int scene = 0; scene < LargeSceneCount; ++scene) {
        if (results.count({scene, 0}) == 0 && results.count({scene, DrawingCount - 2}) == 0) continue;
        std::printf("%-22s", LargeScenes[scene].title);
        double stepMs = 0.0;
        for (int m = 0; m < DrawingCount; ++m) {
            const auto found = results.find({scene, m});
            if (found == results.end()) {
                std::printf(" %22s", "-");
                continue;
            }
            std::printf("      %6.1f (%7.2f ms)", found->second.fps, found->second.drawMs);
            stepMs = found->second.stepMs;
        }
        // DrawingCount - 2 is drawing 3, the one with all three options on, so the instances
        // printed are those left by culling with detail and batching. A row added to Drawings
        // shifts this choice.
        const auto last = results.find({scene, DrawingCount - 2});
        if (last != results.end())
            std::printf(" %8.2f  %u of %u\n", stepMs, last->second.drawn, last->second.instances);
        else
            std::printf(" %8.2f\n", stepMs);
    }
}
