// Random input in episodes of a few dozen frames, each one of the things a
// person does with the sandbox: Space held or tapped, a mouse tool with the
// camera turning, flying, pausing and running, rebuilding the scene, resetting
// the camera, the display keys; with tools, also grabbing, carrying and
// throwing. Deterministic for a seed: the golden hashes are runs of it
// without tools, so that sequence never changes.
#pragma once

#include <cstdint>

struct TickKeys;

struct RandomInput {
    uint64_t state;
    long episodeEnd = 0;
    int kind = 0;
    int dx = 0, dy = 0;
    int flyKey = 0;
    bool tools = false;  // grabs and throws among the episodes

    RandomInput(uint64_t seed, bool withTools);

    uint32_t next();  // xorshift64*
    int below(int n);

    // Adds this frame's input to the snapshot; sceneKey rebuilds the scene.
    void apply(long frame, int sceneKey, TickKeys& input);
};
