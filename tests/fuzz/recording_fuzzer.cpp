// libFuzzer target for the recording reader: each input is read as a
// recording and, if accepted, replayed (its scene built in an offscreen
// context, up to 200 of its ticks run through the program's tick), as
// tumbler-sim --replay does.
//
// Beyond what the sanitizers catch, it checks what the reader promises: a
// rejected input comes with one printable line naming it; an accepted one
// replays without touching anything outside its arrays.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/frame.h"
#include "app/globals.h"
#include "app/input_devices.h"
#include "app/recording.h"
#include "physics/state_hash.h"
#include "physics/world.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/fuzz/fuzz_context.h"

namespace {

uint64_t hash() { return stateHash(world.bodies); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startFuzzContext();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Replayer replayer;
    std::string message;
    if (!replayer.parse(reinterpret_cast<const char*>(data), size, "fuzz.rec", message)) {
        checkMessage(message, "fuzz.rec");
        return 0;
    }
    startReplay(replayer);
    activeReplayer = &replayer;
    for (int tick = 0; tick < 200 && !replayer.finished(); ++tick) {
        inputDevices.mouseState = MouseState{};
        advanceTick();
        std::string differs;
        replayer.checkTick(hash, differs);
    }
    activeReplayer = nullptr;
    return 0;
}
