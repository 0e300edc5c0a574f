/*
 * Gathers a run's extremes of contacts, depth, speed and body count, its crossings out of the
 * arena, and the process's memory. update takes one frame at a time, folding the world's state
 * into running maxima and keeping each body's speed and side for the next call. print adds the
 * bodies outside at that moment and writes two lines to standard output.
 */
#include "tools/sim/run_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "physics/world.h"

namespace {

// Outside the arena: the centre beyond a wall (the walls stand at x, z = +-8)
// or below the floor.
bool outsideArena(const World& w, uint32_t body) {
    // There is no upper limit, so a body high above the floor still counts as inside. planes[0]
    // has to be the floor.
    const Vec4& p = w.bodies.position[body];
    return std::fabs(p.x) > 8.0f || std::fabs(p.z) > 8.0f || p.y < w.colliders.planes[0].point.y;
}

// A "Name: value kB" field of /proc/self/status, or -1 where there is none.
long statusKilobytes(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    const size_t n = std::strlen(field);
    char line[256];
    long value = -1;
    while (std::fgets(line, sizeof line, f)) {
        // The colon check keeps a field from matching a longer name that starts with it.
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            value = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

}  // namespace

void RunStats::update(const World& w, long frame, long frames) {
    const ContactGenerator& contacts = w.contactGenerator;
    peakContacts = std::max(peakContacts, contacts.contactCount);
    // Body 0 is left out, as in the loops that start at 1.
    peakBodies = std::max(peakBodies, w.bodies.count - 1);
    droppedContacts = std::max(droppedContacts, contacts.dropped);
    lastDeepest = 0.0f;
    for (uint32_t k = 0; k < contacts.contactCount; ++k) lastDeepest = std::max(lastDeepest, contacts.contacts[k].depth);
    deepest = std::max(deepest, lastDeepest);
    // A rebuild keeps the body count and puts every body back inside.
    wasOutside.resize(w.bodies.count, 0);
    // Known bodies keep their entries, and new ones start as inside with speed 0, so a body first
    // seen outside counts as a crossing at speed 0.
    lastSpeed.resize(w.bodies.count, 0.0f);
    lastFastest = 0.0f;
    for (uint32_t i = 1; i < w.bodies.count; ++i) {
        const float speed = length3(w.bodies.velocity[i].linear);
        if (speed > fastest) {
            fastest = speed;
            fastestFrame = frame;
        }
        lastFastest = std::max(lastFastest, speed);
        const bool outside = outsideArena(w, i);
        // Only the change from inside to outside counts: a body out for three frames, back in,
        // then out again makes two crossings. The speed is the one from the previous call, so
        // lastSpeed must be overwritten only after this.
        if (outside && !wasOutside[i]) {
            ++crossings;
            fastestCrossing = std::max(fastestCrossing, lastSpeed[i]);
        }
        wasOutside[i] = outside;
        lastSpeed[i] = speed;
    }
    // A run of 1000 frames samples at 0, 500 and 999; a run of one frame takes all three at once.
    if (frame == 0) rssFirst = statusKilobytes("VmRSS");
    if (frame == frames / 2) rssHalf = statusKilobytes("VmRSS");
    if (frame + 1 == frames) rssEnd = statusKilobytes("VmRSS");
}

void RunStats::print(const std::string& scene, long frames, const World& w) const {
    uint32_t outside = 0;
    for (uint32_t i = 1; i < w.bodies.count; ++i) outside += outsideArena(w, i);
    std::printf("scene %s frames %ld peak-bodies %u peak-contacts %u dropped-contacts %u deepest %.4f fastest %.3f (frame %ld) "
                "crossings %u (fastest %.3f) outside %u last-frame deepest %.4f fastest %.3f\n",
                scene.c_str(), frames, peakBodies, peakContacts, droppedContacts, deepest,
                fastest, fastestFrame, crossings, fastestCrossing, outside, lastDeepest, lastFastest);
    // VmHWM is the kernel's own peak for the process, so it also catches memory use between the
    // samples.
    std::printf("memory kB rss first %ld half %ld end %ld peak %ld\n", rssFirst, rssHalf, rssEnd,
                statusKilobytes("VmHWM"));
}
