// What the sandbox tells the person at the keyboard: a note on the status
// line ("screenshot written ..."), the scene's one-line hint, the step times
// the statistics plot, and how far the help is scrolled. Part of the
// session, changed only by ticks; the overlay draws it (render/overlay.h).
#pragma once

#include <cstdint>
#include <string>

// What the program measures of its frames, for the status line and the
// statistics.
struct FrameRates {
    double framesPerSecond = 0.0;    // drawn frames, over the last second
    double simulationSpeed = 1.0;    // simulated time / real time, 1 when keeping up
};

// A note is shown for a number of ticks: 4 s, or 10 s for an error worth
// reading; or, for news the user must not miss (how a replay ended), until
// the user acts.
constexpr int NoteTicks = 400;
constexpr int ErrorNoteTicks = 1000;
constexpr int NoteUntilTheUserActs = -1;
// A scene's description follows its title on the status line while it is at
// its start, and for its first HintTicks steps.
constexpr int HintTicks = 500;

struct Messages {
    static constexpr int HistoryLength = 500;  // 5 s of simulation

    std::string note;
    int noteTicksLeft = 0;  // NoteUntilTheUserActs: until userActed
    std::string hint;       // the scene's description
    int hintStepsLeft = 0;
    // Step times (ms) of the last HistoryLength steps, oldest first from
    // historyNext once full.
    float stepHistory[HistoryLength] = {};
    int historyNext = 0;
    int historyCount = 0;
    // The help's first row in view. Counted in rows, not pixels, so that it
    // follows the ticks alone and every picture of a state shows the same
    // rows whenever it is drawn.
    int helpFirstRow = 0;

    void showNote(const std::string& text, int ticks = NoteTicks);
    void showSceneHint(const std::string& description);
    // The user pressed a key or a button: a note shown until then goes.
    void userActed();
    bool noteShown() const { return noteTicksLeft != 0; }
    // Wheel steps (positive away from the user) over a help of rows rows:
    // three rows a step, towards the top for steps away.
    void scrollHelp(int32_t wheelSteps, int rows);
    // After each tick: the note's time runs down; in a tick that stepped,
    // the hint's too, and the history takes the step's time.
    void tick(bool stepped, double stepMs);
};
