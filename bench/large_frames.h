// The frame comparison of large scenes: each frame stepped once and drawn
// once with every way of drawing, each drawing timed, in whatever GL
// context is current (OSMesa in tumbler_bench, a window in window_bench).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <utility>

#include "render/renderer.h"

// The scenes compared: the large scene files, then the built-in scenes.
struct LargeScene {
    const char* file;  // null: the built-in scene of that number
    const char* title;
    int builtIn;
};
extern const LargeScene LargeScenes[];
extern const int LargeSceneCount;

// The drawings compared: today's (every instance, full mesh, one display
// list call each), then each way to draw less added in turn, and batching
// without the levels of detail.
extern const DrawOptions Drawings[];
extern const char* const DrawingNames[];
extern const int DrawingCount;

// One scene's result with one drawing: frames a second of the median step
// plus the median drawing.
struct LargeFrame {
    double fps = 0.0, drawMs = 0.0, stepMs = 0.0;
    uint32_t drawn = 0, instances = 0;
};
using LargeFrames = std::map<std::pair<int, int>, LargeFrame>;  // by scene and drawing

// Frames of large scene `scene` without input: step and blast field, then
// in frames 100-299 of a fresh start the frame drawn once with each of
// Drawings in turn (clear, draw, finish()), each timed. Drawing every way
// in the same frame puts them under the same load: the machine's other
// work shifts a run's times by tens of per cent, but alike for all. The
// medians go to results, the means to the benchmark's counters.
void runLargeFrames(benchmark::State& state, int scene, void (*finish)(), LargeFrames& results);

// The table of results, for the drawing context named where.
void printLargeFrames(const char* where, const LargeFrames& results);
