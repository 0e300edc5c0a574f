#include "bench/scene_runs.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>

#include "app/globals.h"
#include "render/offscreen_context.h"
#include "render/renderer.h"
#include "scenes/scenes.h"
#include "scenes/tools.h"

TimeSummary summarize(const std::vector<double>& ms, size_t first, size_t last) {
    TimeSummary s;
    if (last > ms.size()) last = ms.size();
    if (first >= last) return s;
    std::vector<double> part(ms.begin() + first, ms.begin() + last);
    double sum = 0.0;
    for (double t : part) {
        sum += t;
        s.worst = std::max(s.worst, t);
    }
    s.mean = sum / part.size();
    std::nth_element(part.begin(), part.begin() + part.size() / 2, part.end());
    s.median = part[part.size() / 2];
    return s;
}

namespace {

OffscreenContext context;
bool ready = false;

}  // namespace

bool useGlContext(int width, int height) {
    if (ready && context.width == width && context.height == height) return true;
    if (ready) renderer.release();  // its display lists go with the old context
    ready = context.setup(width, height);
    if (ready) {
        // As the program's reshape callback: 65 degrees vertical, near 1, far 1000.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(65.0, static_cast<double>(width) / height, 1.0, 1000.0);
        glMatrixMode(GL_MODELVIEW);
    }
    return ready;
}

bool ensureGlContext() { return useGlContext(FrameWidth, FrameHeight); }

const uint8_t* readGlPixels() {
    context.readPixels();
    return context.pixels;
}

void buildScene(int scene, World& world, Renderer& renderer) {
    blastState = BlastState{};  // scene 7 would otherwise inherit a blast of an earlier run
    Scenes[scene - 1](world, renderer);
}

void stepFrame(World& world, Renderer& renderer) {
    world.step();
    applyBlastField(world, renderer);
}

std::vector<double> timeSteps(int scene, int frames, World& world, Renderer& renderer, uint32_t threads,
                              SolverRun* solverRun) {
    buildScene(scene, world, renderer);
    world.solver.settings.threads = threads;
    std::vector<double> ms(frames);
    if (solverRun) *solverRun = SolverRun{};
    for (int f = 0; f < frames; ++f) {
        const double t0 = nowMs();
        world.step();
        ms[f] = nowMs() - t0;
        const PgsSolver& solver = world.solver;
        if (solverRun && f >= SettledFirst) {
            solverRun->updatesRun += solver.stats.updatesRun;
            solverRun->updatesFull += static_cast<uint64_t>(solver.stats.rowCount) * solver.settings.sweeps;
            solverRun->twoThreadSteps += solver.stats.ranOnTwoThreads;
            solverRun->lateSteps += solver.stats.workerLate;
        }
        applyBlastField(world, renderer);
    }
    world.solver.settings.threads = 2;
    return ms;
}

uint32_t sceneQuality(int scene) {
    static const uint32_t quality[SceneCount] = {1024, 1024, 768, 256, 8, 128, 128};
    return quality[scene - 1];
}
