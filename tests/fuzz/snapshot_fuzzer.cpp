// libFuzzer target for the snapshot reader: each input is loaded as a
// snapshot into a new session and, if accepted, run for up to 50 ticks
// through the program's tick (no GL: ticks draw nothing), as tumbler-sim
// --state does; what it restored must save and load again to the same
// bytes.
//
// Beyond what the sanitizers catch, it checks what the reader promises: a
// refused input comes with one printable line naming it and leaves the
// session as it was; an accepted one runs without touching anything
// outside its arrays.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "sandbox/session.h"
#include "sandbox/snapshot.h"
#include "sandbox/tick.h"
#include "tests/fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<Session> s(new Session);
    std::string before, after, message;
    saveSnapshot(*s, before);
    const char* bytes = reinterpret_cast<const char*>(data);
    if (!loadSnapshot(*s, bytes, size, "fuzz.snap", message)) {
        checkMessage(message, "fuzz.snap");
        saveSnapshot(*s, after);
        if (after != before) broken("a refused snapshot changed the session");
        return 0;
    }
    // What an accepted snapshot restored is saved again as it is (an input
    // may differ from that in what the reader passes over or reads the
    // same way: a key row this program lacks, a model revision of 0).
    saveSnapshot(*s, after);
    std::unique_ptr<Session> again(new Session);
    std::string twice;
    if (!loadSnapshot(*again, after.data(), after.size(), "fuzz.snap", message))
        broken("a snapshot saved from an accepted one is refused");
    saveSnapshot(*again, twice);
    if (twice != after) broken("an accepted snapshot saves other bytes each time");
    for (int tick = 0; tick < 50; ++tick) advanceTick(*s, TickKeys{});
    return 0;
}
