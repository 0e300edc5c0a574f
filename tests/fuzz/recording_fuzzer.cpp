// libFuzzer target for the recording reader: each input is read as a
// recording and, if accepted, replayed in a new session (its scene built, up
// to 200 of its ticks run through the program's tick), as tumbler-sim
// --replay does, then put back to the middle of what ran (seekTo) and run
// on for up to 50 ticks. No GL: ticks draw nothing.
//
// Beyond what the sanitizers catch, it checks what the reader promises: a
// rejected input comes with one printable line naming it; an accepted one
// replays without touching anything outside its arrays.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <memory>

#include "sandbox/recording.h"
#include "sandbox/session.h"
#include "sandbox/tick.h"
#include "tests/fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Replayer replayer;
    std::string message;
    if (!replayer.parse(reinterpret_cast<const char*>(data), size, "fuzz.rec", message)) {
        checkMessage(message, "fuzz.rec");
        return 0;
    }
    std::unique_ptr<Session> s(new Session);
    startReplay(*s, replayer);
    for (int tick = 0; tick < 200 && !replayer.finished(); ++tick) {
        advanceTick(*s, TickKeys{});
        std::string differs;
        replayer.checkTick(s->world, differs);
    }
    // Back to the middle of what ran (the records read again from the
    // first; the snapshots of format 6 loaded again as they come), and on.
    if (!replayer.seekTo(replayer.ticksDone / 2, message)) std::abort();
    for (int tick = 0; tick < 50 && !replayer.finished(); ++tick) {
        advanceTick(*s, TickKeys{});
        std::string differs;
        replayer.checkTick(s->world, differs);
    }
    return 0;
}
