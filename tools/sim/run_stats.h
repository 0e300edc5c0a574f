// The figures of a run (--stats): contacts, penetration, speeds, bodies
// passing the arena's walls, and memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct World;

struct RunStats {
    uint32_t peakContacts = 0;
    uint32_t peakBodies = 0;  // thrown bodies come and go with scene builds
    uint32_t droppedContacts = 0;  // the most one step dropped at the contact capacity
    float deepest = 0.0f;
    float fastest = 0.0f;
    long fastestFrame = 0;
    // Times a body's centre passed a wall or the floor. The planes are half
    // spaces, so such a body is still in contact and gets pushed back.
    uint32_t crossings = 0;
    float fastestCrossing = 0.0f;  // the highest speed of such a body in the frame before
    // The last frame's deepest contact and fastest body.
    float lastDeepest = 0.0f;
    float lastFastest = 0.0f;
    // VmRSS in kB after the first frame, halfway and at the end.
    long rssFirst = -1, rssHalf = -1, rssEnd = -1;
    // Per body, in the previous frame: outside the arena, and its speed.
    std::vector<uint8_t> wasOutside;
    std::vector<float> lastSpeed;

    // After each of frames frames.
    void update(const World& w, long frame, long frames);
    void print(const std::string& scene, long frames, const World& w) const;
};
