// tumbler-sim's progress bar, driven with made-up times: nothing in a run's
// first second, at most ten drawings a second after, the right figures, and a
// newline at the end only when something was drawn.
#include "tools/sim/progress_bar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Update {
    long done;
    double time;  // s after the start
};

struct BarCase {
    const char* name;
    long total;
    std::vector<Update> updates;
    double finishTime;
    int fewestDrawings, mostDrawings;  // '\r's, the final one included
    const char* lastLine;              // what the last drawing shows, less the bar; "" when none
};

// Every 10 ms, one frame each: 100 frames a second.
std::vector<Update> steady(long frames) {
    std::vector<Update> updates;
    for (long f = 1; f <= frames; ++f) updates.push_back({f, 0.01 * static_cast<double>(f)});
    return updates;
}

const BarCase Cases[] = {
    {"a run under a second draws nothing", 90, steady(90), 0.95, 0, 0, ""},
    // 1.0 s, then every 0.1 s (0.11 where the sum of 0.01s falls short) to
    // 3.0 s, then the final state.
    {"a long run redraws ten times a second", 300, steady(300), 3.0, 19, 22, "300/300 frames  100.0 frames/s  0:03 in all"},
    {"a run that stops early shows where", 1000, steady(150), 1.5, 2, 7, "150/1000 frames  100.0 frames/s  0:02 in all"},
    {"time left from the rate so far", 400, {{100, 2.0}}, -1.0, 1, 1, "100/400 frames  50.0 frames/s  0:06 left"},
    {"hours", 1000000, {{100, 1.0}}, -1.0, 1, 1, "100/1000000 frames  100.0 frames/s  2:46:39 left"},
};

TEST(ProgressBar, DrawsOnlyLongRunsAtMostTenTimesASecond) {
    for (const BarCase& c : Cases) {
        SCOPED_TRACE(c.name);
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        ASSERT_NE(out, nullptr);
        ProgressBar bar;
        bar.start(out, c.total, 100.0);
        for (const Update& u : c.updates) bar.updateAt(u.done, 100.0 + u.time);
        if (c.finishTime >= 0.0) bar.finishAt(100.0 + c.finishTime);
        std::fclose(out);
        const std::string s(text, size);
        std::free(text);

        int drawings = 0;
        for (char ch : s) drawings += ch == '\r';
        EXPECT_GE(drawings, c.fewestDrawings);
        EXPECT_LE(drawings, c.mostDrawings);
        if (*c.lastLine == '\0') {
            EXPECT_EQ(s, "");
            continue;
        }
        // The last drawing: "\r[bar] figures" and the erase to the line's end.
        const std::string last = s.substr(s.rfind('\r') + 1);
        const std::string ending = c.finishTime >= 0.0 ? "\033[K\n" : "\033[K";
        ASSERT_GE(last.size(), ending.size());
        EXPECT_EQ(last.substr(last.size() - ending.size()), ending);
        const size_t figures = last.find("] ") + 2;
        EXPECT_EQ(last.substr(figures, last.size() - ending.size() - figures), c.lastLine);
        EXPECT_EQ(s.find('\n'), c.finishTime >= 0.0 ? s.size() - 1 : std::string::npos) << "one newline, at the end";
    }
}

// The bar is 24 characters, filled in proportion to the frames done.
TEST(ProgressBar, FillsInProportion) {
    const struct {
        long done, total;
        const char* bar;
    } cases[] = {
        {0, 100, "[........................]"},
        {25, 100, "[######..................]"},
        {99, 100, "[#######################.]"},
        {100, 100, "[########################]"},
    };
    for (const auto& c : cases) {
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        ASSERT_NE(out, nullptr);
        ProgressBar bar;
        bar.start(out, c.total, 0.0);
        bar.updateAt(c.done, 5.0);
        std::fclose(out);
        EXPECT_EQ(std::string(text, size).substr(1, 26), c.bar) << c.done << " of " << c.total;
        std::free(text);
    }
}

// Off a terminal the bar has nowhere to go and says nothing, finish included.
TEST(ProgressBar, WithoutATerminalShowsNothing) {
    ProgressBar bar;
    bar.start(nullptr, 100, 0.0);
    bar.update(50);
    bar.finish();
    EXPECT_FALSE(bar.drawn);
}

}  // namespace
