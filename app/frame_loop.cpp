#include "app/frame_loop.h"

#include <cerrno>
#include <ctime>

Viewport viewportFor(int width, int height) {
    const int h = height == 0 ? 1 : height;
    return {width, h, static_cast<double>(width) / static_cast<double>(h)};
}

int64_t FramePacer::nextStart(int64_t now) {
    const int64_t start = now < nextSlot ? nextSlot : now;
    nextSlot = start + Period;
    return start;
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
