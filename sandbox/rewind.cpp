#include "sandbox/rewind.h"

#include <algorithm>

#include "sandbox/controls.h"
#include "sandbox/divergence.h"
#include "sandbox/key_table.h"
#include "sandbox/recording_file.h"
#include "sandbox/session.h"
#include "sandbox/snapshot.h"
#include "sandbox/snapshot_keys.h"

namespace {

// A second of ticks: what [ and ] move.
constexpr uint64_t SecondTicks = 100;

// What a row does back in time.
enum class BackInTime : uint8_t { Rewinds, Plays, Stops, Steps, Between, TakesOver };

BackInTime backInTimeOf(Command c) {
    if (actsOnTheTimeline(c)) return BackInTime::Rewinds;
    switch (c) {
        case Command::Run: return BackInTime::Plays;
        case Command::Pause: return BackInTime::Stops;
        case Command::SingleStep: return BackInTime::Steps;
        case Command::Quit:
        case Command::ToggleHelp:
        case Command::ToggleStatistics:
        case Command::Screenshot:
        case Command::TogglePointer:
        case Command::Inspect:
        case Command::SaveSnapshot: return BackInTime::Between;
        default: return BackInTime::TakesOver;
    }
}

bool down(const KeyRow& row, const TickKeys& in) { return rowDown(row, in.keys, in.mouse.rgbButtons); }

// What the user set that stays when the state moves, and the note on the
// status line (the ticks run again to reach a state would run its time
// down): they are the user's, not the past's.
struct Presentation {
    bool help, statistics, pointer;
    int helpRow;
    std::string note;
    int noteTicks;
    explicit Presentation(const Session& s)
        : help(s.showHelp), statistics(s.showStatistics), pointer(s.panels.pointerMode),
          helpRow(s.messages.helpFirstRow), note(s.messages.note), noteTicks(s.messages.noteTicksLeft) {}
    void restore(Session& s) const {
        s.showHelp = help;
        s.showStatistics = statistics;
        s.panels.pointerMode = pointer;
        s.messages.helpFirstRow = helpRow;
        s.messages.note = note;
        s.messages.noteTicksLeft = noteTicks;
    }
};

void refused(Session& s, const std::string& why) { s.messages.showNote(why); }

// Taking over back in time: the tick shown is the present from now on. A
// recording under way is cut back to it (or, shown before the recording
// began, starts again from the state shown), so that it holds the line the
// user goes on with; a replay ends there (its line is kept).
void takeOver(Session& s, Rewind& r) {
    const uint64_t undone = r.timeline.newestTick() - s.ticks;
    if (s.recorder) {
        Recorder& recorder = *s.recorder;
        std::string why, state;
        bool cut = false;
        if (undone <= recorder.ticks) {
            cut = recorder.cutAt(recorder.ticks - undone, why);
        } else {
            saveSnapshot(s, state);
            cut = recorder.openFromSnapshot(recorder.path.c_str(), state, why);
        }
        if (!cut) {
            // Going on would append the new line to the old one's end.
            s.recorder = nullptr;
            s.messages.showNote("recording stopped: " + why, ErrorNoteTicks);
        }
    }
    if (s.replayer) {
        s.replayer = nullptr;
        s.messages.showNote("took over from the replay at tick " + std::to_string(s.ticks) + " (line " +
                            std::to_string(r.timeline.line) + " goes on with the recording)");
    }
}

std::string tickText(uint64_t tick) { return "tick " + std::to_string(tick); }

size_t branchOfLine(const Timeline& t, uint32_t line) {
    for (size_t i = 0; i < t.branches.size(); ++i)
        if (t.branches[i].line == line) return i;
    return t.branches.size();
}

// Moves the state on the timeline (move(why) does, false with why set when
// it cannot), keeping what is the user's; a refusal stops playing and says
// why.
template <typename Move>
bool moveState(Session& s, Rewind& r, Move move) {
    std::string why;
    const Presentation kept(s);
    // A replay under way follows the state to its tick: the replay's tick
    // is as far from the session's as before.
    const uint64_t replayBehind = s.replayer ? s.ticks - s.replayer->ticksDone : 0;
    const bool moved = move(why);
    kept.restore(s);
    if (moved && s.replayer && !s.replayer->seekTo(s.ticks - replayBehind, why)) {
        s.replayer = nullptr;
        refused(s, "the replay ends here: " + why);
    }
    if (!moved) {
        r.playing = 0;
        refused(s, why);
    }
    return moved;
}

// Playing backwards, each tick back is a restore; beside it two ticks of
// the forward pass of the stretch before, so that it is ready (in half the
// stretch) when the ticks held run out.
constexpr int EarlierTicksPerTickBack = 2;

void stepBack(Session& s, Rewind& r) {
    if (moveState(s, r, [&](std::string& why) { return r.timeline.stepBack(s, why); }) && r.playing < 0)
        r.timeline.fillEarlier(*r.earlier, EarlierTicksPerTickBack);
}

void stepForward(Session& s, Rewind& r) {
    moveState(s, r, [&](std::string& why) { return r.timeline.stepForward(s, why); });
    if (!backInTime(s, r)) r.playing = 0;  // the present: the ticks run live from here
}

// Carries out a rewind command; true when it moved the state (the slot
// then runs no tick of its own).
bool rewindCommand(Session& s, Rewind& r, Command c) {
    const Timeline& t = r.timeline;
    const uint64_t now = s.ticks;
    switch (c) {
        case Command::TickBack: r.playing = 0; stepBack(s, r); return true;
        case Command::TickForward: r.playing = 0; stepForward(s, r); return true;
        case Command::SecondBack:
            r.playing = 0;
            seekTo(s, r, now > t.oldestTick() + SecondTicks ? now - SecondTicks : t.oldestTick());
            return true;
        case Command::SecondForward:
            r.playing = 0;
            seekTo(s, r, std::min(now + SecondTicks, t.newestTick()));
            return true;
        case Command::PlayBackwards: r.playing = r.playing < 0 ? 0 : -1; return false;
        case Command::SwitchLine:
            r.playing = 0;
            if (t.branches.empty()) {
                refused(s, "one line of time: take over in the past to make another");
                return false;
            }
            switchLine(s, r, t.branches.size() - 1);
            return true;
        case Command::CompareLines: toggleComparison(s, r); return false;
        case Command::CheckRun: startRunCheck(s, r); return false;
        default: return false;
    }
}

// A keyframe's bytes loaded into a session of the rewind's own.
bool loadInto(Session& scratch, const std::string& state, std::string& why) {
    return loadSnapshot(scratch, state.data(), state.size(), "keyframe", why);
}

}  // namespace

Rewind::Rewind() : ghost(new Session), scratch(new Session), earlier(new Session) {}
Rewind::~Rewind() = default;

bool backInTime(const Session& s, const Rewind& r) {
    return !r.timeline.empty() && s.ticks < r.timeline.newestTick() && s.ticks >= r.timeline.oldestTick();
}

bool runTick(Session& s, Rewind& r, const TickKeys& input) {
    TickKeys in = input;
    if (s.panels.pointerMode) in.mouse = MouseState{};  // the panels'
    const TickKeys before = r.last;
    r.last = in;
    bool takesOver = false, plays = false, stops = false, steps = false, moved = false;
    for (int i = 0; i < KeyRowCount; ++i) {
        const KeyRow& row = KeyTable[i];
        const bool isDown = down(row, in);
        const bool pressed = isDown && !down(row, before);
        const bool acts = row.trigger == Trigger::Held ? isDown : pressed;
        if (!acts) continue;
        switch (backInTimeOf(row.command)) {
            case BackInTime::Rewinds:
                if (pressed) {
                    s.messages.userActed();
                    moved = rewindCommand(s, r, row.command) || moved;
                }
                break;
            case BackInTime::Plays: plays = true; break;
            case BackInTime::Stops: stops = true; break;
            case BackInTime::Steps: steps = true; break;
            case BackInTime::Between:
                if (backInTime(s, r) && (pressed || row.trigger == Trigger::Held)) {
                    if (pressed) s.messages.userActed();
                    performRow(s, row);
                }
                break;
            case BackInTime::TakesOver: takesOver = true; break;
        }
    }
    const MouseState& m = in.mouse;
    takesOver = takesOver || m.lX != 0 || m.lY != 0 || m.lZ != 0;
    if (moved && !takesOver) return false;

    if (!backInTime(s, r) || takesOver) {
        // The present, or a take-over: a tick with this input (the
        // timeline keeps the old future as a line of its own).
        if (r.playing < 0 && !takesOver) {
            stepBack(s, r);
            return false;
        }
        r.playing = 0;
        if (backInTime(s, r)) takeOver(s, r);
        r.timeline.advance(s, input);
        return true;
    }
    // Back in time: the held future plays, or nothing runs. A note's time
    // runs down as in a tick (a note is the user's, not the past's).
    finishSnapshotRequests(s);  // F5 saves the state shown
    s.messages.tick(false, 0.0);
    if (stops) r.playing = 0;
    if (plays) r.playing = 1;
    if (steps) r.playing = 0;
    if (steps || r.playing > 0) stepForward(s, r);
    if (r.playing < 0) stepBack(s, r);
    return false;
}

void toPresent(Session& s, Rewind& r) {
    r.playing = 0;
    if (backInTime(s, r)) seekTo(s, r, r.timeline.newestTick());
}

void seekTo(Session& s, Rewind& r, uint64_t tick) {
    moveState(s, r, [&](std::string& why) { return r.timeline.seek(s, tick, why); });
}

void switchLine(Session& s, Rewind& r, size_t branch) {
    const uint32_t from = r.timeline.line;
    if (moveState(s, r, [&](std::string& why) { return r.timeline.switchTo(s, branch, why); }))
        s.messages.showNote("line " + std::to_string(r.timeline.line) + " (from line " + std::to_string(from) + "), " +
                            tickText(s.ticks));
    r.ghostShown = false;
    // Compared with the line just left: now with the one left before.
    if (r.comparison.active && r.comparison.otherLine == r.timeline.line) compareLines(s, r);
}

void compareLines(Session& s, Rewind& r) {
    Timeline& t = r.timeline;
    LineComparison& c = r.comparison;
    c = LineComparison{};
    r.ghostShown = false;
    if (t.branches.empty()) return refused(s, "one line of time: nothing to compare with");
    const size_t other = t.branches.size() - 1, current = t.branches.size();
    const Branch& b = t.branches[other];
    const uint64_t end = std::min(t.lineEnd(current), b.newestTick());
    // The first keyframe both lines hold at which their worlds differ:
    // they agree up to the one before it.
    Session& a = *r.scratch;
    Session& g = *r.ghost;
    std::string why;
    uint64_t agree = b.from;
    for (const Keyframe& k : b.keyframes) {
        if (k.tick > end) break;
        auto mine = std::lower_bound(t.keyframes.begin(), t.keyframes.end(), k.tick,
                                     [](const Keyframe& f, uint64_t tick) { return f.tick < tick; });
        if (mine == t.keyframes.end() || mine->tick != k.tick) continue;
        if (!loadInto(a, mine->state, why) || !loadInto(g, k.state, why)) return refused(s, why);
        if (!sameBodies(a.world, g.world)) break;
        agree = k.tick;
    }
    // Then tick by tick from there.
    if (!t.lineState(current, agree, a, why) || !t.lineState(other, agree, g, why)) return refused(s, why);
    uint64_t tick = agree;
    while (sameBodies(a.world, g.world) && tick < end) {
        runLoggedTick(a, *t.loggedInput(current, tick));
        runLoggedTick(g, *t.loggedInput(other, tick));
        ++tick;
    }
    c.active = true;
    c.otherLine = b.line;
    c.tick = tick;
    c.identical = sameBodies(a.world, g.world);
    if (c.identical) {
        c.text = "lines " + std::to_string(t.line) + " and " + std::to_string(b.line) + " identical to " + tickText(end);
    } else {
        c.bodies = differingBodies(a.world, g.world);
        c.text = "lines " + std::to_string(t.line) + " and " + std::to_string(b.line) + " part at " + tickText(tick) +
                 ": bodies " + bodyList(c.bodies);
    }
}

void toggleComparison(Session& s, Rewind& r) {
    if (!r.comparison.active) return compareLines(s, r);
    r.comparison = LineComparison{};
    r.ghostShown = false;
}

void startRunCheck(Session& s, Rewind& r) {
    RunCheck& c = r.check;
    const Timeline& t = r.timeline;
    if (t.empty() || t.keyframeCount() < 2) return refused(s, "determinism check: no keyframe after the first yet");
    c = RunCheck{};
    std::string why;
    if (!loadInto(*r.scratch, t.keyframes.front().state, why)) return refused(s, why);
    c.running = true;
    c.from = t.oldestTick();
    c.to = t.keyframes.back().tick;
    c.next = 1;
    s.messages.showNote("determinism check: running line " + std::to_string(t.line) + " again from " +
                        tickText(c.from));
}

void continueRunCheck(Session& s, Rewind& r, int ticks) {
    RunCheck& c = r.check;
    const Timeline& t = r.timeline;
    if (!c.running) return;
    Session& run = *r.scratch;
    std::string why;
    auto finish = [&](const std::string& text) {
        c.running = false;
        c.text = "determinism check: " + text;
        s.messages.showNote(c.text, NoteUntilTheUserActs);
    };
    // The timeline may have moved on (or lost its past) since the start.
    if (c.next >= t.keyframes.size() || t.empty() || run.ticks < t.oldestTick())
        return finish("stopped: the timeline changed under it");
    for (int i = 0; i < ticks && c.running; ++i) {
        const Keyframe& k = t.keyframes[c.next];
        if (run.ticks == k.tick) {
            std::string state;
            saveSnapshot(run, state);
            if (state != k.state) {
                if (!loadInto(*r.ghost, k.state, why)) return finish(why);
                r.ghostShown = false;
                const std::vector<uint32_t> bodies = differingBodies(run.world, r.ghost->world);
                return finish("differs at " + tickText(k.tick) + " (identical at " +
                              tickText(t.keyframes[c.next - 1].tick) + ")" +
                              (bodies.empty() ? "" : ": bodies " + bodyList(bodies)));
            }
            if (++c.next == t.keyframes.size() || k.tick >= c.to)
                return finish("identical, " + tickText(c.from) + " to " + tickText(k.tick) + " (" +
                              std::to_string(c.next) + " keyframes)");
            continue;
        }
        const LoggedTick* e = t.loggedInput(t.branches.size(), run.ticks);
        if (!e) return finish("stopped: the timeline changed under it");
        if (e->outside) {
            // Not run again (it reached outside): on from the keyframe after it.
            if (!loadInto(run, t.keyframes[c.next].state, why)) return finish(why);
            continue;
        }
        runLoggedTick(run, *e);
    }
}

void followGhost(const Session& s, Rewind& r) {
    if (!r.comparison.active) {
        r.ghostShown = false;
        return;
    }
    const Timeline& t = r.timeline;
    const size_t index = branchOfLine(t, r.comparison.otherLine);
    if (index == t.branches.size() || s.ticks > t.lineEnd(index) || s.ticks < t.oldestTick()) {
        r.ghostShown = false;
        return;
    }
    Session& g = *r.ghost;
    if (r.ghostShown && g.ticks == s.ticks) return;
    std::string why;
    if (r.ghostShown && g.ticks + 1 == s.ticks)
        runLoggedTick(g, *t.loggedInput(index, g.ticks));
    else
        r.ghostShown = t.lineState(index, s.ticks, g, why);
}

std::string timeStatus(const Session& s, const Rewind& r) {
    const Timeline& t = r.timeline;
    std::string text;
    const std::string where = tickText(s.ticks) + " of " + std::to_string(t.newestTick()) + ", line " +
                              std::to_string(t.line);
    if (r.playing < 0)
        text = "PLAYING BACKWARDS: " + where + " (P: stop)";
    else if (backInTime(s, r) && r.playing > 0)
        text = "PLAYING THE HELD FUTURE: " + where + " (S: stop, input takes over)";
    else if (backInTime(s, r))
        text = "BACK IN TIME: " + where + " (R: play on, P: backwards, input takes over)";
    else if (!t.branches.empty())
        text = "line " + std::to_string(t.line) + " (/: switch to line " + std::to_string(t.branches.back().line) + ")";
    if (r.comparison.active) text += (text.empty() ? "" : "  |  ") + r.comparison.text;
    if (r.check.running)
        text += (text.empty() ? "" : "  |  ") + std::string("checking ") + tickText(r.scratch->ticks) + " of " +
                std::to_string(r.check.to);
    return text;
}
