/*
 * Runs the countdowns of the status-line note and the scene hint, the ring of step times and the
 * scroll row of the help.
 */
#include "sandbox/messages.h"

#include <algorithm>

void Messages::showNote(const std::string& text, int ticks) {
    note = text;
    noteTicksLeft = ticks;
}

void Messages::showSceneHint(const std::string& description) {
    hint = description;
    hintStepsLeft = HintTicks;
}

void Messages::userActed() {
    if (noteTicksLeft == NoteUntilTheUserActs) noteTicksLeft = 0;
}

void Messages::scrollHelp(int32_t wheelSteps, int rows) {
    if (wheelSteps == 0) return;
    // Widened to 64 bits so that a huge wheel count cannot overflow before the clamp: from row 10,
    // two steps away give 10 - 6 = 4.
    const int64_t row = static_cast<int64_t>(helpFirstRow) - 3 * static_cast<int64_t>(wheelSteps);
    helpFirstRow = static_cast<int>(std::clamp<int64_t>(row, 0, rows - 1));
}

void Messages::tick(bool stepped, double stepMs) {
    if (noteTicksLeft > 0) --noteTicksLeft;
    if (!stepped) return;
    if (hintStepsLeft > 0) --hintStepsLeft;
    stepHistory[historyNext] = static_cast<float>(stepMs);
    historyNext = (historyNext + 1) % HistoryLength;
    if (historyCount < HistoryLength) ++historyCount;
}
