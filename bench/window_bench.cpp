// window_bench: tumbler_bench's LargeFrame in a real window. A freeglut
// window of 1280 x 720 on the X server that DISPLAY names, each drawing
// ended by the buffer swap and glFinish as the program's frames are: under
// Xvfb, Mesa's llvmpipe draws as in OSMesa and the swap also copies the
// frame to the X server. Release builds only.
//
//   xvfb-run -s "-screen 0 1280x720x24" build-perf/bench/window_bench
//   scripts/window-bench.sh      the same, with a server of its own
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/large_frames.h"

namespace {

LargeFrames results;

void largeWindowFrameBenchmark(benchmark::State& state) {
    runLargeFrames(state, static_cast<int>(state.range(0)), [] {
        glutSwapBuffers();
        glFinish();
    }, results);
}

void nothingToDraw() {}

}  // namespace

BENCHMARK(largeWindowFrameBenchmark)
    ->Name("WindowFrame")
    ->DenseRange(0, LargeSceneCount - 1, 1)
    ->ArgName("scene")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "window_bench: no DISPLAY: run it on an X server (scripts/window-bench.sh starts Xvfb)\n");
        return 1;
    }
    glutInit(&argc, argv);
    glutInitWindowSize(1280, 720);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutCreateWindow("window_bench");
    glutDisplayFunc(nothingToDraw);
    glutMainLoopEvent();  // the window mapped before the first frame
    // As the program's reshape callback: 65 degrees vertical, near 1, far 1000.
    glViewport(0, 0, 1280, 720);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(65.0, 1280.0 / 720.0, 1.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    std::printf("GL: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    benchmark::RunSpecifiedBenchmarks();
    printLargeFrames("a window (swap and glFinish)", results);
    benchmark::Shutdown();
    return 0;
}
