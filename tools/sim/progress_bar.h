// A progress bar for long runs: frames done of the total, frames per second
// and the time left, on one line of standard error redrawn in place. Only on
// a terminal, and only once a run has taken a second, so short runs, logs and
// pipes get nothing from it.
#pragma once

#include <cstdio>

// Seconds on the monotonic clock.
double secondsNow();

struct ProgressBar {
    FILE* out = nullptr;  // where the bar goes; none when null
    long total = 0;
    long done = 0;
    double startTime = 0.0;
    double drawnTime = 0.0;  // when the bar was last drawn
    bool drawn = false;

    // A bar on standard error if it is a terminal, else one that shows nothing.
    static ProgressBar onTerminal(long total);

    // Frames done so far; redraws at most ten times a second, from the first
    // second of the run on.
    void update(long framesDone) {
        if (out) updateAt(framesDone, secondsNow());
    }
    // The last state and a newline, if the bar was ever drawn; before any other
    // message, so that it starts a line of its own. Safe to repeat.
    void finish() {
        if (out) finishAt(secondsNow());
    }

    // The same at a given time, for tests.
    void start(FILE* to, long frameTotal, double now);
    void updateAt(long framesDone, double now);
    void finishAt(double now);
    void draw(double now, bool last);
};
