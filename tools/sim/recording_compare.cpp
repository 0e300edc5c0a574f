#include "tools/sim/recording_compare.h"

#include <cstdio>
#include <memory>
#include <string>

#include "sandbox/divergence.h"
#include "sandbox/recording.h"
#include "sandbox/session.h"
#include "sandbox/tick.h"
#include "tools/sim/options.h"

namespace {

// One recording replayed: its session, and the first place where the replay
// departs from the recording's own checkpoints, if any.
struct ComparedReplay {
    Replayer replayer;
    std::unique_ptr<Session> session{new Session};
    std::string departure;

    bool tick() {
        if (replayer.finished()) return false;
        advanceTick(*session, TickKeys{});  // the recording's input replaces it
        std::string message;
        if (departure.empty() && !replayer.checkTick(session->world, message)) departure = message;
        return true;
    }
};

}  // namespace

// The recordings' checkpoint hashes are what their recorders saw, every 100
// ticks; they could say where the runs part only to within 100 ticks, and
// only were both replays to agree with their recordings. A recording holds
// no state to start from, so both are replayed from their first tick up to
// the difference in any case, and comparing the bodies after every tick
// costs far less than the ticks: the replays find the tick itself. The
// checkpoints still check each replay against its own recording; a replay
// that departs from it is said on standard error (the comparison is of the
// runs as replayed here).
int compareRecordings(const Options& o) {
    ComparedReplay a, b;
    std::string error;
    for (ComparedReplay* r : {&a, &b}) {
        const char* path = r == &a ? o.compareA : o.compareB;
        if (!r->replayer.load(path, error)) {
            std::fprintf(stderr, "tumbler-sim: %s\n", error.c_str());
            return 2;
        }
        r->session->world.solver.settings.threads = static_cast<uint32_t>(o.threads.front());
        startReplay(*r->session, r->replayer);
    }
    const uint64_t limit = o.stepsGiven ? static_cast<uint64_t>(o.steps) : UINT64_MAX;
    Divergence d = findDivergence({a.session.get(), [&] { return a.tick(); }},
                                  {b.session.get(), [&] { return b.tick(); }}, limit);
    // Runs of different lengths: the longer one's length is the recording's.
    if (d.ticksA != d.ticksB) {
        d.ticksA = a.replayer.totalTicks;
        d.ticksB = b.replayer.totalTicks;
    }
    for (const ComparedReplay* r : {&a, &b})
        if (!r->departure.empty()) std::fprintf(stderr, "tumbler-sim: note: %s\n", r->departure.c_str());
    std::printf("%s\n", divergenceText(d, o.compareA, o.compareB).c_str());
    return d.identical ? 0 : 1;
}
