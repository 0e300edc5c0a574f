#include "app/frame_loop.h"

#include <algorithm>
#include <cerrno>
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

int TickScheduler::ticksFor(int64_t now) {
    ++frames;
    if (lastFrame < 0) {
        lastFrame = windowStart = now;
        return 0;
    }
    const int64_t elapsed = now > lastFrame ? now - lastFrame : 0;
    lastFrame = now;
    owed += elapsed;
    int64_t n = owed / TickPeriod;
    owed -= n * TickPeriod;
    int64_t cap = MaxTicksPerFrame;
    if (tickCost * MaxTicksPerFrame > static_cast<double>(TickBudget))
        cap = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(TickBudget) / tickCost));
    if (n > cap) {
        dropped += (n - cap) * TickPeriod;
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
    const int64_t start = now < nextSlot ? nextSlot : now;
    nextSlot = start + Period;
    return start;
}

void TickInput::add(const uint8_t polledKeys[256], const MouseState& polledMouse) {
    for (int i = 0; i < 256; ++i) keys[i] |= polledKeys[i];
    for (int b = 0; b < 4; ++b) mouse.rgbButtons[b] |= polledMouse.rgbButtons[b];
    mouse.lX += polledMouse.lX;
    mouse.lY += polledMouse.lY;
    mouse.lZ += polledMouse.lZ;
    std::memcpy(lastKeys, polledKeys, sizeof lastKeys);
    lastMouse = polledMouse;
}

void TickInput::forTick(int tick, uint8_t outKeys[256], MouseState& outMouse) const {
    if (tick == 0) {
        std::memcpy(outKeys, keys, sizeof keys);
        outMouse = mouse;
        return;
    }
    std::memcpy(outKeys, lastKeys, sizeof lastKeys);
    outMouse = lastMouse;
    outMouse.lX = outMouse.lY = outMouse.lZ = 0;
}

void TickInput::consumed() {
    std::memset(keys, 0, sizeof keys);
    mouse = MouseState{};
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
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}
