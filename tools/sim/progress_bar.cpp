#include "tools/sim/progress_bar.h"

#include <unistd.h>

#include <chrono>

namespace {

constexpr double FirstDraw = 1.0;   // s into the run
constexpr double DrawEvery = 0.1;   // s between redraws
constexpr int BarWidth = 24;        // characters between the brackets

// "m:ss", or "h:mm:ss" from an hour on.
void printDuration(FILE* out, double seconds) {
    const long s = seconds > 0.0 ? static_cast<long>(seconds + 0.5) : 0;
    if (s >= 3600)
        std::fprintf(out, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::fprintf(out, "%ld:%02ld", s / 60, s % 60);
}

}  // namespace

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ProgressBar ProgressBar::onTerminal(long total) {
    ProgressBar bar;
    bar.start(isatty(STDERR_FILENO) ? stderr : nullptr, total, secondsNow());
    return bar;
}

void ProgressBar::start(FILE* to, long frameTotal, double now) {
    out = to;
    total = frameTotal;
    done = 0;
    startTime = drawnTime = now;
    drawn = false;
}

void ProgressBar::updateAt(long framesDone, double now) {
    done = framesDone;
    const double elapsed = now - startTime;
    if (elapsed < FirstDraw || (drawn && now - drawnTime < DrawEvery)) return;
    draw(now, false);
}

void ProgressBar::finishAt(double now) {
    if (!out) return;
    if (drawn) {
        draw(now, true);
        std::fputc('\n', out);
        std::fflush(out);
    }
    out = nullptr;
}

// One line, written over the last: "\r", the bar, the figures, then "erase to
// the end of the line" for what a longer line before left.
void ProgressBar::draw(double now, bool last) {
    const double elapsed = now - startTime;
    const long filled = total > 0 ? BarWidth * done / total : BarWidth;
    char bar[BarWidth + 1];
    for (int i = 0; i < BarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[BarWidth] = '\0';
    const double rate = elapsed > 0.0 ? done / elapsed : 0.0;
    std::fprintf(out, "\r[%s] %ld/%ld frames  %.1f frames/s  ", bar, done, total, rate);
    if (last) {
        printDuration(out, elapsed);
        std::fputs(" in all", out);
    } else if (rate > 0.0) {
        printDuration(out, (total - done) / rate);
        std::fputs(" left", out);
    }
    std::fputs("\033[K", out);
    std::fflush(out);
    drawn = true;
    drawnTime = now;
}
