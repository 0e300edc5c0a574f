#include "sandbox/timeline.h"

#include <algorithm>
#include <utility>

#include "sandbox/session.h"
#include "sandbox/snapshot.h"
#include "sandbox/tick.h"

namespace {

// Keys whose tick reaches outside the session: Escape quits, F5 writes a
// snapshot, F8 reads one, F9 starts or stops a recording, F12 a picture.
constexpr uint8_t OutsideKeys[] = {DIK_ESCAPE, DIK_F5, DIK_F8, DIK_F9, DIK_F12};

// A std::string's bytes beyond its own size: none while they fit in it
// (the short-string buffer), its capacity otherwise.
size_t heapBytes(const std::string& text) {
    return text.capacity() > sizeof(std::string) - 1 ? text.capacity() + 1 : 0;
}

// Ticks run again are neither recorded nor replayed: the recording and the
// replay under way are set aside while they run.
struct SetAside {
    Session& s;
    Recorder* recorder;
    Replayer* replayer;
    explicit SetAside(Session& session) : s(session), recorder(session.recorder), replayer(session.replayer) {
        s.recorder = nullptr;
        s.replayer = nullptr;
    }
    ~SetAside() {
        s.recorder = recorder;
        s.replayer = replayer;
    }
};

std::string megabytes(size_t bytes) {
    return std::to_string((bytes + (1u << 19)) >> 20) + " MB";
}

}  // namespace

void runLoggedTick(Session& s, const LoggedTick& tick) {
    const SetAside aside(s);
    s.events = tick.events;
    advanceTick(s, tick.input());
}

TickKeys LoggedTick::input() const {
    TickKeys in;
    for (size_t i = 0; i + 1 < keysDown.size(); i += 2)
        in.keys[static_cast<uint8_t>(keysDown[i])] = static_cast<uint8_t>(keysDown[i + 1]);
    in.mouse = mouse;
    return in;
}

size_t LoggedTick::bytes() const {
    size_t n = sizeof(LoggedTick) + heapBytes(keysDown) + events.capacity() * sizeof(SessionEvent);
    for (const SessionEvent& e : events) n += heapBytes(e.name) + heapBytes(e.value);
    return n;
}

void Timeline::clear() {
    keyframes.clear();
    log.clear();
    branches.clear();
    keyframeBytes = 0;
    logBytes = 0;
    branchBytes = 0;
    dropCache();
}

void Timeline::dropCache() {
    cache.clear();
    cache.shrink_to_fit();
    earlier.clear();
    earlier.shrink_to_fit();
    waypoints.clear();
    cacheBytes = 0;
}

void Timeline::addKeyframe(const Session& s, bool pinned) {
    Keyframe k;
    k.tick = s.ticks;
    k.pinned = pinned;
    saveSnapshot(s, scratch);
    k.state.assign(scratch.data(), scratch.size());  // exactly its size: what the budget counts
    if (k.state.capacity() > budget) {
        // Kept, it would be the budget exceeded; without it the log after it
        // could not be run. Nothing is held until a keyframe fits again.
        clear();
        refusal = "a keyframe of " + megabytes(k.state.capacity()) + " (tick " + std::to_string(k.tick) +
                  ") is larger than the budget of " + megabytes(budget) + ": nothing is held";
        return;
    }
    refusal.clear();
    keyframeBytes += k.state.capacity();
    keyframes.push_back(std::move(k));
}

void Timeline::advance(Session& s, const TickKeys& input) {
    const uint64_t before = s.ticks;
    // A session moved elsewhere than the timeline holds (another scene's
    // snapshot loaded, another session): its past is not this one's.
    if (!empty() && (before < oldestTick() || before > newestTick())) clear();
    if (!empty() && before < newestTick()) {
        // Taking over: the old future is kept, the new one is a new line.
        Branch left = takeFuture(before);
        branchBytes += left.bytes;
        branches.push_back(std::move(left));
        line = ++lines;
    }
    // The first keyframe at the start; after a refusal, at the ticks due.
    if (empty() && (refusal.empty() || before % keyframeTicks == 0)) addKeyframe(s, false);

    const uint64_t builds = s.scene.builds;
    advanceTick(s, input);
    if (empty()) return;
    if (s.ticks != before + 1) {
        // F8: the tick count is the snapshot's, the timeline starts there.
        clear();
        addKeyframe(s, true);
        return;
    }

    LoggedTick entry;
    for (int code = 0; code < 256; ++code) {
        if (s.input.keys[code] == 0) continue;
        entry.keysDown += static_cast<char>(code);
        entry.keysDown += static_cast<char>(s.input.keys[code]);
    }
    entry.mouse = s.input.mouse;
    entry.events = s.eventsApplied;
    entry.outside = s.scene.builds != builds;
    for (uint8_t code : OutsideKeys) entry.outside = entry.outside || s.input.keys[code] != 0;
    logBytes += entry.bytes();
    const bool outside = entry.outside;
    log.push_back(std::move(entry));

    if (outside)
        addKeyframe(s, true);
    else if (s.ticks % keyframeTicks == 0)
        addKeyframe(s, false);
    keepWithinBudget(s);
}

Branch Timeline::takeFuture(uint64_t tick) {
    Branch b;
    b.line = line;
    b.from = tick;
    while (!keyframes.empty() && keyframes.back().tick > tick) {
        keyframeBytes -= keyframes.back().state.capacity();
        b.bytes += keyframes.back().state.capacity();
        b.keyframes.push_front(std::move(keyframes.back()));
        keyframes.pop_back();
    }
    const size_t keep = static_cast<size_t>(tick - oldestTick());
    while (log.size() > keep) {
        logBytes -= log.back().bytes();
        b.bytes += log.back().bytes();
        b.log.push_front(std::move(log.back()));
        log.pop_back();
    }
    // A branch that left this line after tick shared the part of it that
    // is now b's: it gets its own copy, and leaves the line at tick.
    for (Branch& other : branches) {
        if (other.from <= tick) continue;
        size_t added = 0;
        for (uint64_t t = other.from; t-- > tick;) {
            other.log.push_front(b.log[static_cast<size_t>(t - tick)]);
            added += other.log.front().bytes();
        }
        for (auto k = b.keyframes.rbegin(); k != b.keyframes.rend(); ++k) {
            if (k->tick > other.from) continue;
            other.keyframes.push_front(*k);
            added += other.keyframes.front().state.capacity();
        }
        other.from = tick;
        other.bytes += added;
        branchBytes += added;
    }
    dropCache();
    return b;
}

void Timeline::dropBranch(size_t index) {
    branchBytes -= branches[index].bytes;
    branches.erase(branches.begin() + static_cast<std::ptrdiff_t>(index));
}

bool Timeline::switchTo(Session& s, size_t index, std::string& why) {
    if (index >= branches.size()) {
        why = "no other line of time to switch to";
        return false;
    }
    // A recording holds the line it is on, a replay the recording's.
    if (s.recorder || s.replayer) {
        why = s.recorder ? "no switching lines while recording (F9 stops the recording)"
                         : "no switching lines during a replay (take over first)";
        return false;
    }
    Branch to = std::move(branches[index]);
    dropBranch(index);
    Branch left = takeFuture(to.from);
    for (Keyframe& k : to.keyframes) {
        keyframeBytes += k.state.capacity();
        keyframes.push_back(std::move(k));
    }
    for (LoggedTick& e : to.log) {
        logBytes += e.bytes();
        log.push_back(std::move(e));
    }
    line = to.line;
    if (!left.log.empty()) {
        branchBytes += left.bytes;
        branches.push_back(std::move(left));
    }
    const bool done = seek(s, s.ticks < newestTick() ? s.ticks : newestTick(), why);
    keepWithinBudget(s);
    return done;
}

const LoggedTick* Timeline::loggedInput(size_t index, uint64_t tick) const {
    if (index < branches.size()) {
        const Branch& b = branches[index];
        if (tick >= b.from) return tick < b.newestTick() ? &b.log[static_cast<size_t>(tick - b.from)] : nullptr;
    }
    if (empty() || tick < oldestTick() || tick >= newestTick()) return nullptr;
    return &log[static_cast<size_t>(tick - oldestTick())];
}

// Drops one keyframe of the older half, never the oldest (the far past
// stays reachable) nor a pinned one: the one whose two neighbours are
// nearest each other, the oldest of equals. Keyframes N apart thin to 2N
// apart across the older half, then to 4N in its older part, and so on:
// the spacing grows with the age.
bool Timeline::thinOne() {
    const size_t n = keyframes.size();
    size_t best = 0;
    uint64_t bestGap = 0;
    for (size_t i = 1; i < n / 2; ++i) {
        if (keyframes[i].pinned) continue;
        const uint64_t gap = keyframes[i + 1].tick - keyframes[i - 1].tick;
        if (best == 0 || gap < bestGap) {
            best = i;
            bestGap = gap;
        }
    }
    if (best == 0) return false;
    keyframeBytes -= keyframes[best].state.capacity();
    keyframes.erase(keyframes.begin() + static_cast<std::ptrdiff_t>(best));
    return true;
}

// The oldest keyframe and the log up to the next one, and the branches
// that left the line before the new oldest (their start is no longer held).
void Timeline::dropOldest() {
    const uint64_t next = keyframes[1].tick;
    for (uint64_t t = keyframes[0].tick; t < next; ++t) {
        logBytes -= log.front().bytes();
        log.pop_front();
    }
    keyframeBytes -= keyframes[0].state.capacity();
    keyframes.pop_front();
    for (size_t i = branches.size(); i-- > 0;)
        if (branches[i].from < next) dropBranch(i);
}

// What goes first when over the budget: the step-back states (made again
// when wanted), then keyframes of the older half, then the branches, the
// one left first going first, then the oldest keyframe with its log. One keyframe whose log has grown past the budget gives way to one of
// the present (which fits: addKeyframe refuses the others).
void Timeline::keepWithinBudget(const Session& s) {
    while (memoryUsed() > budget) {
        if (!cache.empty()) {
            dropCache();
        } else if (thinOne()) {
        } else if (!branches.empty()) {
            dropBranch(0);
        } else if (keyframes.size() > 1) {
            dropOldest();
        } else {
            clear();
            addKeyframe(s, false);
        }
    }
}

void Timeline::runTo(Session& s, uint64_t tick, bool filling) {
    while (s.ticks < tick) {
        // Never an outside tick: a pinned keyframe follows each, and the
        // start is the nearest keyframe at or before tick.
        runLoggedTick(s, log[static_cast<size_t>(s.ticks - oldestTick())]);
        if (!filling) continue;
        saveSnapshot(s, scratch);
        cache.emplace_back(scratch.data(), scratch.size());
        cacheBytes += cache.back().capacity();
        trimCache();
    }
}

// Room left by the keyframes and the log: the states nearest the tick
// stay, those nearest the keyframe go.
void Timeline::trimCache() {
    // The step-back states may have a quarter of the budget, taken from
    // the older keyframes (thinned, as the budget thins them) where the
    // keyframes fill it: a long run's keyframes would otherwise leave no
    // room to step back through, and every tick back would run from the
    // keyframe.
    while (memoryUsed() > budget && cacheBytes <= budget / 4 && thinOne()) {
    }
    while (!cache.empty() && memoryUsed() > budget) {
        // Every waypointSpacing-th state of the interval stays as a
        // waypoint (its bytes still counted).
        const uint64_t tick = cacheFrom;
        if (waypointSpacing > 0 && tick > waypointsFrom && (tick - waypointsFrom) % waypointSpacing == 0 &&
            (waypoints.empty() || waypoints.back().tick < tick)) {
            Keyframe w;
            w.tick = tick;
            w.state = std::move(cache.front());
            waypoints.push_back(std::move(w));
        } else {
            cacheBytes -= cache.front().capacity();
        }
        cache.pop_front();
        ++cacheFrom;
    }
    while (!waypoints.empty() && memoryUsed() > budget) {
        cacheBytes -= waypoints.front().state.capacity();
        waypoints.pop_front();
    }
}

namespace {

bool restore(Session& s, const std::string& state, std::string& why) {
    return loadSnapshot(s, state.data(), state.size(), "keyframe", why);
}

}  // namespace

bool Timeline::seek(Session& s, uint64_t tick, std::string& why) {
    if (empty()) {
        why = refusal.empty() ? "nothing recorded yet" : refusal;
        return false;
    }
    if (tick < oldestTick()) {
        why = "tick " + std::to_string(tick) + " is before the oldest held, " + std::to_string(oldestTick()) +
              " (the budget of " + megabytes(budget) + " holds no more)";
        return false;
    }
    if (tick > newestTick()) {
        why = "tick " + std::to_string(tick) + " is after the last run, " + std::to_string(newestTick());
        return false;
    }
    const uint64_t cacheEnd = cacheFrom + cache.size();
    if (tick >= cacheFrom && tick < cacheEnd) return restore(s, cache[static_cast<size_t>(tick - cacheFrom)], why);
    // The nearest keyframe at or before tick, or the step-back states'
    // last when nearer.
    auto k = std::upper_bound(keyframes.begin(), keyframes.end(), tick,
                              [](uint64_t t, const Keyframe& f) { return t < f.tick; });
    --k;
    const bool fromCache = !cache.empty() && cacheEnd - 1 <= tick && cacheEnd - 1 > k->tick;
    if (!restore(s, fromCache ? cache.back() : k->state, why)) return false;
    runTo(s, tick, false);
    return true;
}

bool Timeline::stepBack(Session& s, std::string& why) {
    if (empty() || s.ticks <= oldestTick() || s.ticks > newestTick()) {
        why = empty() ? (refusal.empty() ? "nothing recorded yet" : refusal)
                      : "tick " + std::to_string(s.ticks) + " is the oldest held";
        return false;
    }
    const uint64_t tick = s.ticks - 1;
    // The earlier states complete and holding tick: they are the step-back
    // states now.
    if (!earlier.empty() && earlierFrom + earlier.size() == cacheFrom && tick >= earlierFrom && tick < cacheFrom) {
        size_t bytes = 0;
        for (const std::string& e : earlier) bytes += e.capacity();
        cache.clear();
        cache.swap(earlier);
        cacheFrom = earlierFrom;
        cacheBytes = bytes;
    }
    if (!(tick >= cacheFrom && tick < cacheFrom + cache.size())) {
        // One forward pass over the keyframe's interval up to tick (from
        // the last waypoint at or before it, when this interval has one):
        // the ticks back from here to where it started cost a restore each.
        auto k = std::upper_bound(keyframes.begin(), keyframes.end(), tick,
                                  [](uint64_t t, const Keyframe& f) { return t < f.tick; });
        --k;
        std::deque<Keyframe> kept;
        if (waypointsFrom == k->tick) kept.swap(waypoints);
        dropCache();
        for (const Keyframe& w : kept) cacheBytes += w.state.capacity();
        waypoints.swap(kept);
        waypointsFrom = k->tick;
        const Keyframe* start = &*k;
        for (const Keyframe& w : waypoints)
            if (w.tick <= tick) start = &w;
        if (!restore(s, start->state, why)) return false;
        // Waypoints every so many ticks, so that half the room the budget
        // leaves holds them: where the interval's states do not all fit,
        // a tick back then runs at most that many ticks.
        const size_t others = keyframeBytes + logBytes + branchBytes + cacheBytes;
        const size_t room = budget > others ? budget - others : 0;
        const uint64_t fit = room / std::max<size_t>(start->state.size(), 1);
        const uint64_t length = tick + 1 - k->tick;
        waypointSpacing = fit >= length ? 0 : (fit < 2 ? 0 : (2 * length + fit - 1) / fit);
        cacheFrom = start->tick;
        cache.push_back(start->state);
        cacheBytes += cache.back().capacity();
        trimCache();
        runTo(s, tick, true);
        return true;
    }
    return seek(s, tick, why);
}

bool Timeline::stepForward(Session& s, std::string& why) {
    if (empty() || s.ticks < oldestTick() || s.ticks >= newestTick()) {
        why = "tick " + std::to_string(s.ticks) + " is the last run";
        return false;
    }
    if (log[static_cast<size_t>(s.ticks - oldestTick())].outside) return seek(s, s.ticks + 1, why);
    runTo(s, s.ticks + 1, false);
    return true;
}

bool Timeline::lineState(size_t index, uint64_t tick, Session& other, std::string& why) const {
    const bool current = index >= branches.size();
    const uint64_t from = current ? newestTick() : branches[index].from;
    if (empty() || tick < oldestTick() || tick > lineEnd(index) || from > newestTick()) {
        why = "that line does not hold tick " + std::to_string(tick);
        return false;
    }
    // The nearest keyframe at or before tick: the branch's own, or the
    // shared past's up to where the branch leaves it.
    const Keyframe* start = nullptr;
    if (!current)
        for (const Keyframe& k : branches[index].keyframes)
            if (k.tick <= tick) start = &k;
    if (!start) {
        const uint64_t limit = tick < from ? tick : from;
        auto k = std::upper_bound(keyframes.begin(), keyframes.end(), limit,
                                  [](uint64_t t, const Keyframe& f) { return t < f.tick; });
        start = &*--k;
    }
    if (!restore(other, start->state, why)) return false;
    while (other.ticks < tick) runLoggedTick(other, *loggedInput(index, other.ticks));
    return true;
}

void Timeline::fillEarlier(Session& work, int ticks) {
    if (empty() || cache.empty() || cacheFrom <= oldestTick() || cacheFrom > newestTick()) return;
    // The keyframe at or before the tick before the step-back states.
    auto k = std::upper_bound(keyframes.begin(), keyframes.end(), cacheFrom - 1,
                              [](uint64_t t, const Keyframe& f) { return t < f.tick; });
    --k;
    if (earlier.empty() || earlierFrom != k->tick || work.ticks != earlierFrom + earlier.size() - 1) {
        for (const std::string& e : earlier) cacheBytes -= e.capacity();
        earlier.clear();
        earlierFrom = k->tick;
    }
    for (int i = 0; i < ticks && earlierFrom + earlier.size() < cacheFrom; ++i) {
        // Room for one more state, or the pass waits (and going back past
        // cacheFrom runs it whole).
        const size_t size = earlier.empty() ? k->state.size() : earlier.back().size();
        if (memoryUsed() + size > budget) return;
        std::string why;
        if (earlier.empty()) {
            if (!restore(work, k->state, why)) return;
        } else {
            runLoggedTick(work, log[static_cast<size_t>(work.ticks - oldestTick())]);
        }
        saveSnapshot(work, scratch);
        earlier.emplace_back(scratch.data(), scratch.size());
        cacheBytes += earlier.back().capacity();
    }
}
