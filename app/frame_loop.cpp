/*
 * Works out, from times in nanoseconds, how many ticks a frame runs, what input each tick sees and
 * when the next frame may start. measured feeds the tick cost that ticksFor uses to cap later
 * frames. TickInput gathers polls through add and hands them out through nextTick, keeping what is
 * left between calls. Only the last two functions touch the system clock.
 */
#include "app/frame_loop.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

Viewport viewportFor(int width, int height) {
    const int h = height == 0 ? 1 : height;
    return {width, h, static_cast<double>(width) / static_cast<double>(h)};
}

namespace {

// The window over which the simulation speed is measured.
constexpr int64_t SpeedWindow = 1000000000;  // ns

}  // namespace

int TickScheduler::ticksFor(int64_t now, float timeScale) {
    ++frames;
    if (lastFrame < 0) {
        lastFrame = windowStart = now;
        return 0;
    }
    const int64_t elapsed = now > lastFrame ? now - lastFrame : 0;
    lastFrame = now;
    owed += elapsed;
    // Rounded to the ns; exactly TickPeriod at time scale 1.
    const int64_t period =
        timeScale == 1.0f ? TickPeriod : std::llround(static_cast<double>(TickPeriod) / static_cast<double>(timeScale));
    // With 25 ms owed at time scale 1, n is 2 and 5 ms stay owed; at 0.5 the period is 20 ms, so n
    // is 1.
    int64_t n = owed / period;
    owed -= n * period;
    // At 16 ms a tick, five would take 80 ms, over the 40 ms budget, so the cap is 2; at 50 ms the
    // division gives 0 and is raised to 1.
    int64_t cap = MaxTicksPerFrame;
    if (tickCost * MaxTicksPerFrame > static_cast<double>(TickBudget))
        cap = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(TickBudget) / tickCost));
    if (n > cap) {
        // owed has already lost all n periods, so the excess is not caught up later: 120 ms gives
        // 12 ticks, of which 5 run and 70 ms are dropped.
        dropped += (n - cap) * period;
        n = cap;
    }
    ticks += n;
    windowTicks += n;
    if (now - windowStart >= SpeedWindow) {
        recentSpeed = static_cast<double>(windowTicks * TickPeriod) / static_cast<double>(now - windowStart);
        windowStart = now;
        windowTicks = 0;
    }
    return static_cast<int>(n);
}

void TickScheduler::measured(int ticksRun, int64_t elapsed) {
    // A frame without ticks says nothing about their cost and would divide by zero.
    if (ticksRun <= 0) return;
    const double cost = static_cast<double>(elapsed) / ticksRun;
    // A quarter of the way to each new measure: a slow scene is noticed
    // within a few frames, one slow frame does not count for much.
    tickCost = tickCost == 0.0 ? cost : tickCost + 0.25 * (cost - tickCost);
}

int64_t FramePacer::nextStart(int64_t now) {
    if (!decided) {
        ++observed;
        if (!vsyncClaimed) {
            decided = true;
        } else if (observed == SkipFrames) {
            sampleStart = now;
        } else if (observed == SkipFrames + SampleFrames) {
            decided = true;
            // SampleFrames intervals since frame SkipFrames ended.
            displayPaces = now - sampleStart >= MinDisplayPeriod * SampleFrames;
        }
        if (!decided) return now;
    }
    if (displayPaces) return now;
    // With nextSlot at 20 ms, a frame ending at 13 starts at 20 and the next slot is 30; one
    // ending at 27 starts at once and the next slot is 37.
    const int64_t start = now < nextSlot ? nextSlot : now;
    nextSlot = start + Period;
    return start;
}

void TickInput::add(const InputEvent* events, int count, const MouseState& polled) {
    for (int i = 0; i < count; ++i) {
        if (events[i].isKey() && events[i].code == 0) continue;
        // Full (no tick for a long time): the oldest change is applied now.
        if (pendingCount == MaxInputEvents) {
            const InputEvent& oldest = pending[0];
            (oldest.isKey() ? keys[oldest.code] : buttons[oldest.code & 3]) = oldest.down() ? KeyHeld : 0;
            std::memmove(pending, pending + 1, sizeof pending[0] * (MaxInputEvents - 1));
            --pendingCount;
        }
        pending[pendingCount++] = events[i];
    }
    // Added up, since several polls may come before a tick takes the motion.
    counts.lX += polled.lX;
    counts.lY += polled.lY;
    counts.lZ += polled.lZ;
}

TickKeys TickInput::nextTick() {
    bool changedKey[256] = {};
    bool changedButton[4] = {};
    int taken = 0;
    for (; taken < pendingCount; ++taken) {
        // For A down, A up, B down, the first tick takes only A down; B waits behind A up, so the
        // order of events holds.
        const InputEvent& e = pending[taken];
        uint8_t& state = e.isKey() ? keys[e.code] : buttons[e.code & 3];
        bool& changed = e.isKey() ? changedKey[e.code] : changedButton[e.code & 3];
        if ((state != 0) == e.down()) continue;  // no change (a key's repeat)
        if (changed) break;                      // a second change waits for the next tick
        state = e.down() ? KeyHeld : 0;
        changed = true;
    }
    pendingCount -= taken;
    std::memmove(pending, pending + taken, sizeof pending[0] * static_cast<size_t>(pendingCount));
    TickKeys out;
    std::memcpy(out.keys, keys, sizeof keys);
    out.mouse = counts;
    std::memcpy(out.mouse.rgbButtons, buttons, sizeof buttons);
    // Cleared so that a second tick in the same frame does not turn the camera again.
    counts = MouseState{};
    return out;
}

int64_t monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleepUntil(int64_t time) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(time / 1000000000);
    t.tv_nsec = static_cast<long>(time % 1000000000);
    // The target is an absolute time, so a sleep cut short by a signal resumes without running
    // longer.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}
