// The recording format: writing it as a run goes (Recorder), reading it
// back whole and replaying it tick by tick (Replayer).
#include "sandbox/recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "physics/state_hash.h"
#include "physics/world.h"
#include "sandbox/key_table.h"
#include "sandbox/snapshot_reader.h"
#include "scenes/scene_file.h"
#include "scenes/scenes.h"

namespace {

const char Magic[8] = {'T', 'U', 'M', 'B', 'L', 'R', 'E', 'C'};

// Record types.
constexpr char KeysRecord = 'K';        // u8 n, n rows that changed before the next tick
constexpr char MotionRecord = 'M';      // zigzag varints dx, dy, wheel of the next tick
constexpr char TicksRecord = 'T';       // varint n: n ticks, the first with the changes before it
constexpr char SceneTextRecord = 'S';   // u8 read, u32 length, the text read (or the reason it was not)
constexpr char EventRecord = 'V';       // u8 length, name, u32 length, value: a session event of the next tick (format 5)
constexpr char SnapshotRecord = 'N';    // u32 length, a snapshot loaded at the end of the tick just run (format 6)
constexpr char CheckpointRecord = 'C';  // varint ticks so far, u64 state hash
constexpr char EndRecord = 'E';         // varint ticks in all, u64 state hash

// Bounds a reader holds a file to.
constexpr uint64_t MaxTicks = 1ull << 40;
// Keeps each motion value well inside int32_t, so the narrowing casts in readRecord and nextTick
// lose nothing.
constexpr int64_t MaxMotion = 1 << 24;

// ---- Writing ----------------------------------------------------------------------

void putU8(std::string& out, uint8_t v) { out += static_cast<char>(v); }
// Lowest byte first whatever the machine's own order, so files move between machines: 0x01020304
// becomes 04 03 02 01. ByteReader::u32 puts it together the same way.
void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) putU8(out, static_cast<uint8_t>(v >> (8 * i)));
}
void putU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) putU8(out, static_cast<uint8_t>(v >> (8 * i)));
}
// The bits are copied, not converted, so a replay starts from exactly the value recorded.
void putFloat(std::string& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    putU32(out, bits);
}
// Seven bits a byte, lowest first, the high bit set on each byte that another follows. 300 gives
// AC 02: its low seven bits are 2C, with the high bit AC, and 300 >> 7 is 2.
void putVarint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        putU8(out, static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    putU8(out, static_cast<uint8_t>(v));
}
// Folds the sign into the lowest bit so that small negative numbers stay short too: 0, -1, 1, -2
// become 0, 1, 2, 3. The right shift by 63 gives all ones for a negative value and zero otherwise.
void putSigned(std::string& out, int64_t v) {
    putVarint(out, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}
void putText(std::string& out, const std::string& text) {
    putU32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

// The rows down in a snapshot, by key-table row.
uint64_t rowBits(const uint8_t keys[256], const uint8_t buttons[4]) {
    // Bit i is row i of the present KeyTable, the order in which open writes the names; a table of
    // more than 64 rows would not fit.
    uint64_t bits = 0;
    for (int i = 0; i < KeyRowCount; ++i)
        if (rowDown(KeyTable[i], keys, buttons)) bits |= 1ull << i;
    return bits;
}

// ---- Reading ----------------------------------------------------------------------

// Reads the bytes of a recording in order; the first fault stops it with
// the byte where it was found.
struct ByteReader {
    const uint8_t* data;
    size_t size;
    // Never beyond size: it moves only after take has found the bytes there, which keeps the
    // subtraction in take from wrapping round.
    size_t at;
    std::string fault;  // empty while all is well

    // Keeps the first fault, since later ones only follow from it, and returns false so that a
    // check can be written as "condition || r.fail(...)".
    bool fail(const std::string& what) {
        if (fault.empty()) fault = what;
        return false;
    }
    // Only asks whether n bytes are left; the caller moves at itself. The message must begin with
    // "ends in": parse looks for these words to tell a truncated file from a damaged one.
    bool take(size_t n, const char* what) {
        if (size - at >= n) return true;
        return fail(std::string("ends in the middle of ") + what);
    }
    bool u8(uint8_t& v, const char* what) {
        if (!take(1, what)) return false;
        v = data[at++];
        return true;
    }
    bool u32(uint32_t& v, const char* what) {
        if (!take(4, what)) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data[at++]) << (8 * i);
        return true;
    }
    bool u64(uint64_t& v, const char* what) {
        if (!take(8, what)) return false;
        v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(data[at++]) << (8 * i);
        return true;
    }
    bool f32(float& f, const char* what) {
        uint32_t bits = 0;
        if (!u32(bits, what)) return false;
        std::memcpy(&f, &bits, sizeof f);
        return true;
    }
    // Undoes putVarint. The shifts 0, 7, ... 63 allow ten bytes; a tenth that still announces
    // another is a fault, so a run of bytes with the high bit set cannot shift out of range.
    bool varint(uint64_t& v, const char* what) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b = 0;
            if (!u8(b, what)) return false;
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return true;
        }
        return fail(std::string("has a number too long in ") + what);
    }
    bool signedVarint(int64_t& v, const char* what) {
        uint64_t u = 0;
        if (!varint(u, what)) return false;
        // Undoes putSigned: for u = 3, u >> 1 is 1 and the second term is -1, all ones, which
        // turns 1 into -2.
        v = static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
        return true;
    }
    bool text(std::string& out, uint32_t limit, const char* what) {
        uint32_t n = 0;
        if (!u32(n, what)) return false;
        // Tested before take, so that among the records an impossible length is reported as damage
        // and not as a file cut short.
        if (n > limit) return fail(std::string("has a ") + what + " longer than the file");
        if (!take(n, what)) return false;
        out.assign(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return true;
    }
};

// A session event's record after its type byte: a name of 1 to
// MaxEventName bytes, a value of at most MaxEventValue.
bool readEvent(ByteReader& r, SessionEvent& event) {
    uint8_t n = 0;
    if (!r.u8(n, "an event")) return false;
    // Both lengths are held to their bounds before the bytes are asked for, so a wrong length is
    // named as such even near the end of the file.
    if (n == 0 || n > MaxEventName) return r.fail("has an event name of " + std::to_string(n) + " bytes");
    if (!r.take(n, "an event")) return false;
    event.name.assign(reinterpret_cast<const char*>(r.data + r.at), n);
    r.at += n;
    uint32_t size = 0;
    if (!r.u32(size, "an event")) return false;
    if (size > MaxEventValue) return r.fail("has an event value of " + std::to_string(size) + " bytes");
    if (!r.take(size, "an event")) return false;
    event.value.assign(reinterpret_cast<const char*>(r.data + r.at), size);
    r.at += size;
    return true;
}

// One record of a recording already checked whole (Replayer::parse's, or a
// recorder's own bytes): what the walks over the records need of it.
struct Record {
    uint8_t type = 0;
    size_t start = 0;     // where its type byte is
    uint64_t count = 0;   // T: its ticks; C, E: the tick
    uint64_t flips = 0;   // K: the rows going down or up, by recorded row
    MouseState motion{};  // M
};

// Steps over one whole record and leaves r at the next. The messages are empty because the bytes
// were checked before; false means that they end early or that the type is unknown. Row numbers in
// flips are the recorded ones: a caller with a file's own key order must pass them through rowOf,
// as seekTo does.
bool readRecord(ByteReader& r, Record& record) {
    record = Record{};
    record.start = r.at;
    if (!r.u8(record.type, "")) return false;
    switch (record.type) {
        case KeysRecord: {
            uint8_t n = 0, row = 0;
            r.u8(n, "");
            // Flipping, not setting, because the record lists changes without a direction; a row
            // named twice cancels out. The mask keeps the shift below 64.
            for (uint32_t i = 0; i < n && r.u8(row, ""); ++i) record.flips ^= 1ull << (row & 63);
            break;
        }
        case MotionRecord: {
            int64_t v[3] = {};
            for (int64_t& x : v) r.signedVarint(x, "");
            record.motion.lX = static_cast<int32_t>(v[0]);
            record.motion.lY = static_cast<int32_t>(v[1]);
            record.motion.lZ = static_cast<int32_t>(v[2]);
            break;
        }
        case TicksRecord: r.varint(record.count, ""); break;
        case SceneTextRecord: {
            uint8_t read = 0;
            uint32_t n = 0;
            // Skips the text without copying it: take only checks that it is there, so at is moved
            // by hand.
            if (r.u8(read, "") && r.u32(n, "") && r.take(n, "")) r.at += n;
            break;
        }
        case EventRecord: {
            SessionEvent event;
            readEvent(r, event);
            break;
        }
        case SnapshotRecord: {
            uint32_t n = 0;
            if (r.u32(n, "") && r.take(n, "")) r.at += n;
            break;
        }
        case CheckpointRecord:
        case EndRecord: {
            uint64_t hash = 0;
            if (r.varint(record.count, "")) r.u64(hash, "");
            break;
        }
        default: return r.fail("unknown record");
    }
    return r.fault.empty();
}

std::string recordingName(const char* path) {
    // Takes the text between the opening quote and the last one, so that messages can begin with
    // the bare name.
    const std::string shown = quoted(path, std::strlen(path), 200);
    return shown.substr(1, shown.rfind('"') - 1);
}

}  // namespace

// ---- Recorder -----------------------------------------------------------------------

bool Recorder::open(const char* file, const RecordingStart& start, std::string& message) {
    // Gathers the whole header in memory and hands it to startFile in one piece. The checks of a
    // snapshot come before that, so a refused start touches no file, and the counters change only
    // once the file exists: a failed open leaves the recorder as it was.
    const bool fromSnapshot = start.builtInScene == SnapshotStart;
    if (fromSnapshot) {
        std::string problem;
        if (!checkSnapshot(start.snapshot.data(), start.snapshot.size(), "the snapshot", problem)) {
            message = "cannot record from " + problem;
            return false;
        }
        // At most half of what a recording may hold, so that room is left for the run that
        // follows; canHold watches the rest.
        if (start.snapshot.size() > RecordingKind.maxBytes / 2) {
            message = "cannot record from a snapshot of " + std::to_string(start.snapshot.size() >> 20) +
                      " MB: a recording holds at most " + std::to_string(RecordingKind.maxBytes >> 20) + " MB";
            return false;
        }
    }
    std::string header(Magic, sizeof Magic);
    putU32(header, RecordingVersion);
    putU8(header, static_cast<uint8_t>(KeyRowCount));
    // The names go into the file because row numbers shift when the key table changes; parse looks
    // each name up and maps the recorded number to the present one.
    for (int i = 0; i < KeyRowCount; ++i) {
        const size_t n = std::strlen(KeyTable[i].name);
        putU8(header, static_cast<uint8_t>(n));
        header.append(KeyTable[i].name, n);
    }
    // One bit a flag, as parse takes them apart again: a running scene with hidden joints is 1 +
    // 16 = 17.
    putU8(header, static_cast<uint8_t>((start.running ? 1 : 0) | (start.showContacts ? 2 : 0) |
                                       (start.invertMouseY ? 4 : 0) | (start.grabWasHeld ? 8 : 0) |
                                       (start.hideJoints ? 16 : 0)));
    putFloat(header, start.yaw);
    putFloat(header, start.pitch);
    putU8(header, start.blast.active ? 1 : 0);
    putU32(header, static_cast<uint32_t>(start.blast.phase));
    putU32(header, static_cast<uint32_t>(start.blast.stageTicks));
    for (float f : {start.blast.center.x, start.blast.center.y, start.blast.center.z, start.blast.center.w})
        putFloat(header, f);
    putU64(header, start.rowsDown);
    // This byte decides what follows: 0 is a file scene with its name and text, SnapshotStart a
    // snapshot, and for any other number nothing, as the built-in scene is known by it. The order
    // of the fields must be the one parse reads.
    putU8(header, static_cast<uint8_t>(start.builtInScene));
    if (start.builtInScene == 0) {
        putText(header, start.sceneFile);
        putText(header, start.sceneText);
    } else if (fromSnapshot) {
        putText(header, start.snapshot);
    }
    putText(header, start.lastSceneFile);
    putU32(header, start.modelRevision);
    putFloat(header, start.timeScale);
    if (!startFile(file, header, message)) return false;
    headerBytes = header.size();
    ticks = pendingTicks = 0;
    // Keys already down at the start are in the header and so make no change record in the first
    // tick. startRows keeps them for cutAt, which works the rows out afresh from there.
    lastRows = startRows = start.rowsDown;
    return true;
}

bool Recorder::openFromSnapshot(const char* file, const std::string& snapshotBytes, std::string& message) {
    RecordingStart start;
    start.builtInScene = SnapshotStart;
    start.snapshot = snapshotBytes;
    std::string problem;
    // The result is not looked at: this call is for the time scale, and open checks the same bytes
    // again and reports what is wrong with them.
    checkSnapshot(snapshotBytes.data(), snapshotBytes.size(), "the snapshot", problem, &start.timeScale);
    return open(file, start, message);
}

// The file anew, holding bytes: written beside it under a name of its own,
// flushed to the disk and renamed over it, so that a program killed at any
// moment leaves the old file or the new one whole. The recorder records on
// into the new one. False with message set and the recorder as it was.
bool Recorder::startFile(const std::string& file, const std::string& bytes, std::string& message) {
    // In the same folder as the file, because rename replaces a file in one step only within one
    // file system.
    std::string name = file + ".XXXXXX";
    const int newFd = ::mkostemp(&name[0], O_CLOEXEC);
    auto fail = [&](const char* what) {
        // Put together before the clean-up, whose own calls could overwrite errno.
        message = "cannot write recording " + quoted(file, 200) + ": " + what + ": " + std::strerror(errno);
        if (newFd >= 0) {
            ::close(newFd);
            ::unlink(name.c_str());
        }
        return false;
    };
    if (newFd < 0) return fail("a file beside it");
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, or be interrupted by a signal before it takes
        // any; the loop goes on from what is done.
        const ssize_t n = ::write(newFd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("writing");
        done += static_cast<size_t>(n);
    }
    // mkostemp makes the file readable by its owner alone, hence the new mode. The flush must come
    // before the rename, or a power cut could leave the final name on contents that never reached
    // the disk.
    if (::fchmod(newFd, 0644) != 0 || ::fsync(newFd) != 0) return fail("writing");
    if (::rename(name.c_str(), file.c_str()) != 0) return fail("renaming");
    // The rename itself on the disk: the folder's entry.
    const size_t slash = file.rfind('/');
    // "runs/a.rec" gives "runs", "/a.rec" gives "/" and a bare "a.rec" gives ".". A folder that
    // cannot be opened is passed over, as the new file is already in place.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    // The old descriptor is given up only here, after the last step that can fail, so an error
    // before this leaves the recorder writing where it was.
    if (fd >= 0) ::close(fd);
    fd = newFd;
    path = file;
    error.clear();
    buffer.clear();
    // Holds what the file holds, so cutAt can walk the records without reading the file back.
    written = bytes;
    return true;
}

// Takes the input of the tick about to run and stores only changes. Ticks without news are merely
// counted in pendingTicks: with three idle ticks, a key going down and two more ticks with it
// held, the records are T 3, K with the one row, and later T 3.
void Recorder::tickInput(const uint8_t keys[256], const MouseState& mouse, const std::vector<SessionEvent>* events) {
    const uint64_t rows = rowBits(keys, mouse.rgbButtons);
    const bool moved = mouse.lX != 0 || mouse.lY != 0 || mouse.lZ != 0;
    const bool hasEvents = events && !events->empty();
    if (rows == lastRows && !moved && !hasEvents) {
        ++pendingTicks;
        return;
    }
    // The ticks before this one must be closed first, since a change belongs to the first tick of
    // the T record after it.
    flushTicks();
    if (rows != lastRows) {
        buffer += KeysRecord;
        // The bits that differ, whether going down or up; a reader knows the direction from the
        // state before.
        const uint64_t changed = rows ^ lastRows;
        putU8(buffer, static_cast<uint8_t>(__builtin_popcountll(changed)));
        for (int i = 0; i < 64; ++i)
            if (changed & (1ull << i)) putU8(buffer, static_cast<uint8_t>(i));
        lastRows = rows;
    }
    if (moved) {
        buffer += MotionRecord;
        putSigned(buffer, mouse.lX);
        putSigned(buffer, mouse.lY);
        putSigned(buffer, mouse.lZ);
    }
    if (hasEvents)
        for (const SessionEvent& e : *events) {
            buffer += EventRecord;
            putU8(buffer, static_cast<uint8_t>(e.name.size()));
            buffer += e.name;
            putText(buffer, e.value);
        }
    // This tick opens a new run, which is written when something else ends it.
    pendingTicks = 1;
}

void Recorder::sceneText(bool read, const std::string& textOrReason) {
    // tickInput has already counted the tick that read the scene, so flushing places the text
    // right behind that tick, where nextSceneText expects it. The next tick then begins a run of
    // its own even if its input is unchanged.
    flushTicks();
    buffer += SceneTextRecord;
    putU8(buffer, read ? 1 : 0);
    putText(buffer, textOrReason);
}

bool Recorder::canHold(size_t snapshotBytes) const {
    // Counts the bytes already in the file and those still waiting, with 64 spare, against the
    // largest file the reader accepts. Ask before snapshotLoaded, which does not check.
    return written.size() + buffer.size() + snapshotBytes + 64 <= RecordingKind.maxBytes;
}

void Recorder::snapshotLoaded(const std::string& bytes) {
    // Closes the run, so that the load stands after the tick just done and before the input of the
    // next.
    flushTicks();
    buffer += SnapshotRecord;
    putText(buffer, bytes);
}

void Recorder::tickDone(const World& world) {
    ++ticks;
    // Between checkpoints the records stay in buffer; the disk is touched only here and in close.
    if (ticks % CheckpointTicks != 0) return;
    // The open run is written first because parse demands that a checkpoint's tick equal the sum
    // of the T records before it.
    flushTicks();
    buffer += CheckpointRecord;
    putVarint(buffer, ticks);
    putU64(buffer, stateHash(world.bodies));
    write();
}

// Shortens the recording to its first tick numbers and lets it go on from there. It walks the
// records in memory, finds the byte up to which they are kept, and has startFile write that much
// anew. A cut at the present tick is allowed and drops no tick.
bool Recorder::cutAt(uint64_t to, std::string& message) {
    if (fd < 0) {
        message = "no recording under way";
        return false;
    }
    if (to > ticks) {
        message = "cannot cut recording " + quoted(path, 200) + " at tick " + std::to_string(to) + ": it has " +
                  std::to_string(ticks) + " ticks";
        return false;
    }
    std::string all = written + buffer;
    // The run still open is added as a record of its own, so that the walk meets every tick done
    // so far.
    if (pendingTicks > 0) {
        all += TicksRecord;
        putVarint(all, pendingTicks);
    }
    // The records in order: those of a tick's input (K, M, V before its T)
    // belong to the tick, those after a run of ticks (S, N, C) to its last.
    ByteReader r{reinterpret_cast<const uint8_t*>(all.data()), all.size(), headerBytes, {}};
    uint64_t done = 0, rows = startRows, pending = 0;
    size_t keep = headerBytes;
    Record record;
    while (r.at < r.size && readRecord(r, record)) {
        const bool input = record.type == KeysRecord || record.type == MotionRecord ||
                           record.type == EventRecord || record.type == TicksRecord;
        // Once the wanted ticks are done, the next input record belongs to the first tick to be
        // dropped, so the walk ends before it; scene texts, snapshots and checkpoints are still
        // taken in.
        if (record.type == EndRecord || (input && done == to)) break;
        if (record.type == TicksRecord) {
            // Kept open, as the recorder leaves a run of ticks until
            // something new comes: idle ticks after the cut join it.
            pending = std::min(record.count, to - done);
            done += pending;
            keep = record.start;
            if (pending < record.count) break;  // cut inside the run: what follows it is of its last tick
            continue;
        }
        // Follows the keys to the cut, so that the next tickInput compares with what was down
        // then. The recorder's own rows are in the present order and need no mapping.
        if (record.type == KeysRecord) rows ^= record.flips;
        // Another record after a run closes it: its T stays in the file, so the count must not be
        // held open as well.
        pending = 0;
        keep = r.at;
    }
    // The fields below change only after the new file is in place; on failure the longer recording
    // goes on unharmed.
    if (!startFile(path, all.substr(0, keep), message)) return false;
    ticks = to;
    pendingTicks = pending;
    lastRows = rows;
    return true;
}

// Writes the open run and the end record with the hash of the final state. Errors of earlier
// writes were only remembered in error, so this is where the caller hears of them. Without an open
// file it returns true and leaves message alone.
bool Recorder::close(uint64_t hash, std::string& message) {
    if (fd < 0) return true;
    flushTicks();
    buffer += EndRecord;
    putVarint(buffer, ticks);
    putU64(buffer, hash);
    write();
    // An error while closing counts too, but does not displace an earlier one, which is nearer to
    // the cause.
    if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
    fd = -1;
    written.clear();
    message = error.empty() ? "" : "cannot write recording " + quoted(path, 200) + ": " + error;
    return error.empty();
}

// Drops the recording without an end record: what was buffered is lost, and the file keeps only
// what had been written.
void Recorder::abandon() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    buffer.clear();
    written.clear();
}

void Recorder::flushTicks() {
    // A run of no ticks must not be written, as parse refuses it.
    if (pendingTicks == 0) return;
    buffer += TicksRecord;
    putVarint(buffer, pendingTicks);
    pendingTicks = 0;
}

// Whole records at once: a program killed between two writes leaves a file
// that ends at a checkpoint.
void Recorder::write() {
    // Added even if the disk then fails, so that memory holds the whole run and cutAt can still
    // write a complete file from it.
    written += buffer;
    size_t done = 0;
    // After the first error nothing more is appended, so no later record can land behind a gap.
    while (done < buffer.size() && error.empty()) {
        const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::strerror(errno);
            break;
        }
        done += static_cast<size_t>(n);
    }
    buffer.clear();
}

// ---- Replayer -----------------------------------------------------------------------

bool Replayer::load(const char* path, std::string& message) {
    std::string text;
    if (!readDataFile(path, RecordingKind, text, message)) return false;
    return parse(text.data(), text.size(), recordingName(path).c_str(), message);
}

// Reads the header into start and then checks every record once without acting on it. The walks of
// the other methods rely on this and leave out most checks of their own, so a new record type must
// be known here as well as in readRecord, nextTick and checkTick.
bool Replayer::parse(const char* bytes, size_t size, const char* displayName, std::string& message) {
    // A copy of its own, since nextTick reads from it throughout the replay and nextSnapshot hands
    // out pointers into it.
    data.assign(bytes, size);
    name = displayName;
    ByteReader r{reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0, {}};
    auto refuse = [&](const std::string& what) {
        message = name + ": " + what;
        return false;
    };
    if (size < sizeof Magic || std::memcmp(bytes, Magic, sizeof Magic) != 0) return refuse("is not a tumbler recording");
    r.at = sizeof Magic;
    if (!r.u32(version, "the header")) return refuse("truncated: ends in the middle of the header");
    if (version < 1 || version > RecordingVersion)
        return refuse("is a recording of format version " + std::to_string(version) + "; this tumbler reads versions 1 to " +
                      std::to_string(RecordingVersion));

    // Header: the rows of the key table that recorded it, by name.
    uint8_t rowCount = 0;
    bool ok = r.u8(rowCount, "the header");
    // The rows down are kept as bits of a 64-bit word, which sets the limit.
    if (ok && rowCount > 64) return refuse("records " + std::to_string(rowCount) + " keys, more than 64");
    recordedRows = rowCount;
    for (uint32_t i = 0; ok && i < rowCount; ++i) {
        uint8_t n = 0;
        ok = r.u8(n, "the header") && r.take(n, "the header");
        if (!ok) break;
        const std::string key(reinterpret_cast<const char*>(r.data + r.at), n);
        r.at += n;
        const KeyRow* row = findKeyRow(key.c_str());
        if (!row) return refuse("records the key " + quoted(key) + ", which this tumbler does not know");
        // From the recorded number to the present one: if the recording's row 3 is now row 5 of
        // the table, rowOf[3] is 5.
        rowOf[i] = static_cast<uint8_t>(row - KeyTable);
    }
    uint8_t flags = 0, active = 0, scene = 0;
    uint32_t phase = 0, stageTicks = 0;
    uint64_t rowsDown = 0;
    // The chain stops at the first field that is cut off, and fault and at then tell what and
    // where; one test after it serves for all of them.
    ok = ok && r.u8(flags, "the header") && r.f32(start.yaw, "the header") && r.f32(start.pitch, "the header") &&
         r.u8(active, "the header") && r.u32(phase, "the header") && r.u32(stageTicks, "the header") &&
         r.f32(start.blast.center.x, "the header") && r.f32(start.blast.center.y, "the header") &&
         r.f32(start.blast.center.z, "the header") && r.f32(start.blast.center.w, "the header") &&
         r.u64(rowsDown, "the header") && r.u8(scene, "the header");
    if (!ok) return refuse("truncated: " + r.fault + " (byte " + std::to_string(r.at) + ")");
    start.running = flags & 1;
    start.showContacts = flags & 2;
    start.invertMouseY = flags & 4;
    start.grabWasHeld = flags & 8;
    start.hideJoints = flags & 16;
    start.blast.active = active != 0;
    start.blast.phase = static_cast<int32_t>(phase);
    start.blast.stageTicks = static_cast<int32_t>(stageTicks);
    start.rowsDown = 0;
    // The same mapping for the keys down at the start: with rowOf[3] = 5, recorded bit 3 becomes
    // bit 5.
    for (uint32_t i = 0; i < rowCount; ++i)
        if (rowsDown & (1ull << i)) start.rowsDown |= 1ull << rowOf[i];
    const bool fromSnapshot = version >= 6 && scene == SnapshotStart;
    if (scene > static_cast<uint32_t>(BuiltInSceneCount) && !fromSnapshot)
        return refuse("starts in scene " + std::to_string(scene) + ", which does not exist");
    start.builtInScene = scene;
    const uint32_t limit = static_cast<uint32_t>(size);
    if (scene == 0 && (!r.text(start.sceneFile, limit, "the header") || !r.text(start.sceneText, limit, "the header")))
        return refuse("truncated: " + r.fault + " (byte " + std::to_string(r.at) + ")");
    float snapshotScale = 1.0f;
    start.snapshot.clear();
    if (fromSnapshot) {
        const size_t at = r.at;
        if (!r.text(start.snapshot, limit, "the header"))
            return refuse("truncated: " + r.fault + " (byte " + std::to_string(r.at) + ")");
        std::string error;
        // The snapshot itself begins 4 bytes after at, behind its length.
        if (!checkSnapshot(start.snapshot.data(), start.snapshot.size(),
                           ("the snapshot at byte " + std::to_string(at + 4)).c_str(), error, &snapshotScale))
            return refuse(error);
    }
    start.lastSceneFile.clear();
    if (version >= 2 && !r.text(start.lastSceneFile, limit, "the header"))
        return refuse("truncated: " + r.fault + " (byte " + std::to_string(r.at) + ")");
    // Before format 4 no standard model existed: nothing of it to match.
    start.modelRevision = StandardModelRevision;
    if (version >= 4 && !r.u32(start.modelRevision, "the header"))
        return refuse("truncated: " + r.fault + " (byte " + std::to_string(r.at) + ")");
    // Stays at full speed for formats before 5, which have no such field.
    start.timeScale = 1.0f;
    if (version >= 5 && !r.f32(start.timeScale, "the header"))
        return refuse("truncated: " + r.fault + " (byte " + std::to_string(r.at) + ")");
    // Put as "not inside the range" so that a NaN is refused too: every comparison with it is
    // false.
    if (!(start.timeScale >= MinTimeScale && start.timeScale <= 1.0f))
        return refuse("has a time scale out of range (byte " + std::to_string(r.at - 4) + ")");
    // The smallest scale met anywhere in the recording; the loop below lowers it further for
    // events and snapshots that go slower.
    slowestTimeScale = std::min(start.timeScale, snapshotScale);
    const UnnamedPhysics unnamed = unnamedPhysicsIn(version);
    // The standard model's numbers change with its revision, the classic
    // model's never: a recording made with a later revision than this
    // program's (or none) replays only if none of its scenes runs the
    // standard model. One of an earlier revision replays with that
    // revision's numbers (startFileScene).
    const bool otherRevision = start.modelRevision > StandardModelRevision || start.modelRevision == 0;
    auto refuseRevision = [&] {
        return refuse("was made with standard model revision " + std::to_string(start.modelRevision) +
                      ", and this tumbler runs revision " + std::to_string(StandardModelRevision));
    };
    // Parsed here only to find out whether it loads and which model it runs; startReplay parses
    // the same text again to build from it.
    if (scene == 0) {
        SceneDescription check;
        std::string error;
        if (!parseSceneFileText(start.sceneFile.c_str(), start.sceneText, check, error, unnamed))
            return refuse("its scene does not load: " + error);
        if (check.physics.standard && otherRevision) return refuseRevision();
    }
    // Where rewind returns to: the first byte after the header.
    firstRecord = r.at;

    // Every record once, to find faults before anything is replayed.
    uint64_t ticks = 0, lastCheckpoint = 0;
    bool ended = false;
    while (r.at < r.size && !ended) {
        const size_t recordStart = r.at;
        uint8_t type = 0;
        r.u8(type, "a record");
        bool good = true;
        switch (type) {
            case KeysRecord: {
                uint8_t n = 0;
                good = r.u8(n, "a record of keys");
                for (uint32_t i = 0; good && i < n; ++i) {
                    uint8_t row = 0;
                    // Every row must be one the header named, since nextTick uses it as an index
                    // into rowOf.
                    good = r.u8(row, "a record of keys") && (row < rowCount || r.fail("names a key it does not record"));
                }
                break;
            }
            case MotionRecord: {
                int64_t v = 0;
                for (int i = 0; good && i < 3; ++i)
                    good = r.signedVarint(v, "a record of mouse motion") &&
                           ((v >= -MaxMotion && v <= MaxMotion) || r.fail("has mouse motion out of all measure"));
                break;
            }
            case TicksRecord: {
                uint64_t n = 0;
                // n is bounded by itself first, so that the sum cannot wrap round and pass. A run
                // of no ticks is refused, because nextTick takes groupLeft = 0 to mean that the
                // next records are due.
                good = r.varint(n, "a record of ticks") &&
                       ((n > 0 && n <= MaxTicks && ticks + n <= MaxTicks) || r.fail("has a tick count out of range"));
                ticks += n;
                break;
            }
            case SceneTextRecord: {
                uint8_t read = 0;
                std::string text;
                good = r.u8(read, "a scene text") && r.text(text, static_cast<uint32_t>(size), "a scene text");
                // A scene read again (L, Backspace) may run the standard model.
                SceneDescription check;
                std::string error;
                // Parsing is needed only when the revisions do not match. A text that does not
                // parse is no ground for refusing, as the recorded run may itself have read a
                // faulty file.
                if (good && read && otherRevision &&
                    parseSceneFileText(start.sceneFile.c_str(), text, check, error, unnamed) && check.physics.standard)
                    return refuseRevision();
                break;
            }
            case EventRecord: {
                // Formats before 5 had no such record, so the byte counts as an unknown type
                // there; snapshots are treated alike before format 6.
                if (version < 5) {
                    good = r.fail("has a record of unknown type " + std::to_string(type));
                    break;
                }
                SessionEvent event;
                std::string error;
                good = readEvent(r, event) && (checkSessionEvent(event, error) || r.fail("has a bad event: " + error));
                float scale = 1.0f;
                // Only the scale is taken from the event now; the event itself takes effect when
                // nextTick hands it out.
                if (good && event.name == TimeScaleEvent && parseTimeScale(event.value, scale, error))
                    slowestTimeScale = std::min(slowestTimeScale, scale);
                break;
            }
            case SnapshotRecord: {
                if (version < 6) {
                    good = r.fail("has a record of unknown type " + std::to_string(type));
                    break;
                }
                uint32_t n = 0;
                good = r.u32(n, "a snapshot") && r.take(n, "a snapshot");
                if (!good) break;
                std::string error;
                float scale = 1.0f;
                const std::string what = "a snapshot whose bytes start at " + std::to_string(r.at);
                good = checkSnapshot(reinterpret_cast<const char*>(r.data + r.at), n, what.c_str(), error, &scale) ||
                       r.fail("has " + error);
                r.at += n;
                slowestTimeScale = std::min(slowestTimeScale, scale);
                break;
            }
            case CheckpointRecord:
            case EndRecord: {
                uint64_t at = 0, hash = 0;
                good = r.varint(at, "a checkpoint") && r.u64(hash, "a checkpoint");
                // Compared with the sum of the T records so far, which exposes a lost or altered
                // run even though its bytes can be read.
                if (good && at != ticks)
                    good = r.fail("has a checkpoint at tick " + std::to_string(at) + " after " + std::to_string(ticks) +
                                  " ticks");
                if (good && type == CheckpointRecord) lastCheckpoint = ticks;
                if (good && type == EndRecord) {
                    // Ends the loop; bytes left behind the end record are then refused.
                    ended = true;
                    finalHash = hash;
                }
                break;
            }
            default:
                good = r.fail("has a record of unknown type " + std::to_string(type));
        }
        // Tells the two kinds of fault apart by the words take puts first.
        if (!good && r.fault.compare(0, 7, "ends in") == 0)
            return refuse("truncated: " + r.fault + " that starts at byte " + std::to_string(recordStart));
        if (!good) return refuse("damaged at byte " + std::to_string(recordStart) + ": " + r.fault);
    }
    if (ended && r.at != r.size) return refuse("has " + std::to_string(r.size - r.at) + " bytes after its end");
    complete = ended;
    // A recording that ends between records (a program killed between two
    // writes) replays to its last checkpoint.
    totalTicks = ended ? ticks : lastCheckpoint;
    // Without an end record the replay stops at the last checkpoint, so there must be one. A
    // recording with its end is accepted even if it has no ticks.
    if (!ended && lastCheckpoint == 0) return refuse("ends before its first checkpoint (byte " + std::to_string(r.at) + ")");
    rewind();
    return true;
}

// Back to the state before the first tick. With groupLeft at 0 the next nextTick reads records at
// once. The keys must be reset as well, since K records only flip them.
void Replayer::rewind() {
    at = firstRecord;
    ticksDone = groupLeft = 0;
    rows = start.rowsDown;
    firstOfGroup = false;
}

// Gives the next tick's input. When the current run is used up it reads on to the next T record,
// gathering key changes, motion and events on the way; within a run it only repeats the keys. The
// bytes must have passed parse, as faults are not looked at here.
void Replayer::nextTick(uint8_t keys[256], MouseState& mouse, std::vector<SessionEvent>* events) {
    ByteReader r{reinterpret_cast<const uint8_t*>(data.data()), data.size(), at, {}};
    if (groupLeft == 0) {
        // Cleared for every run, so that one without an M record does not move the mouse by the
        // last run's motion.
        motion = MouseState{};
        while (r.at < r.size) {
            uint8_t type = 0;
            r.u8(type, "");
            if (type == TicksRecord) {
                r.varint(groupLeft, "");
                firstOfGroup = true;
                break;
            }
            if (type == KeysRecord) {
                uint8_t n = 0, row = 0;
                r.u8(n, "");
                for (uint32_t i = 0; i < n; ++i) {
                    r.u8(row, "");
                    // rows is kept in the present table's order, so each recorded row is
                    // translated as it is read.
                    rows ^= 1ull << rowOf[row];
                }
            } else if (type == MotionRecord) {
                int64_t v[3] = {};
                for (int64_t& x : v) r.signedVarint(x, "");
                motion.lX = static_cast<int32_t>(v[0]);
                motion.lY = static_cast<int32_t>(v[1]);
                motion.lZ = static_cast<int32_t>(v[2]);
            } else if (type == EventRecord) {
                SessionEvent event;
                readEvent(r, event);
                // Appended behind what the caller's list already holds; with a null list the
                // events are read over and dropped.
                if (events) events->push_back(std::move(event));
            } else if (type == SceneTextRecord) {  // one the run did not ask for: it has gone another way
                uint8_t read = 0;
                std::string text;
                r.u8(read, "");
                r.text(text, static_cast<uint32_t>(r.size), "");
            } else if (type == SnapshotRecord) {  // of the tick before a seek: the caller's state has it
                uint32_t n = 0;
                if (r.u32(n, "") && r.take(n, "")) r.at += n;
            } else {  // checkpoints are checked by checkTick
                uint64_t tick = 0, hash = 0;
                r.varint(tick, "");
                r.u64(hash, "");
            }
        }
    }
    at = r.at;
    for (int i = 0; i < KeyRowCount; ++i) {
        const KeyRow& row = KeyTable[i];
        // Leaves the live state of these keys as it is, so that help or Escape still answer to the
        // user during a replay.
        if (!row.replayed) continue;
        const uint8_t down = (rows >> i) & 1 ? KeyHeld : 0;
        if (row.button >= 0)
            mouse.rgbButtons[row.button] = down;
        else
            keys[row.code] = down;
    }
    // Motion belongs to the first tick of a run alone: an M record with dx = 5 followed by T 3
    // gives 5, 0, 0. Live motion is overwritten in each case.
    mouse.lX = firstOfGroup ? motion.lX : 0;
    mouse.lY = firstOfGroup ? motion.lY : 0;
    mouse.lZ = firstOfGroup ? motion.lZ : 0;
    firstOfGroup = false;
    // groupLeft is still 0 when the records have run out, and must not wrap round then.
    if (groupLeft > 0) --groupLeft;
    ++ticksDone;
}

// Called while a tick reads a scene file. The recorder closed the run behind that tick, so the
// text is the very next record. True gives the text; false gives the reason recorded at the time,
// so that a failed read fails again in the replay. If another record stands there, at stays where
// it is and only the message changes.
bool Replayer::nextSceneText(std::string& text, std::string& message) {
    ByteReader r{reinterpret_cast<const uint8_t*>(data.data()), data.size(), at, {}};
    uint8_t type = 0, read = 0;
    if (r.u8(type, "") && type == SceneTextRecord && r.u8(read, "") && r.text(text, static_cast<uint32_t>(r.size), "")) {
        at = r.at;
        if (read) return true;
        message = text;
        return false;
    }
    message = name + ": the replay reads a scene file where the recording has none: it has gone another way";
    return false;
}

bool Replayer::nextSnapshot(const char*& bytes, size_t& size) {
    // A load follows the last tick of a run of ticks, after the scene texts
    // that tick read.
    if (groupLeft != 0 || ticksDone == 0) return false;
    ByteReader r{reinterpret_cast<const uint8_t*>(data.data()), data.size(), at, {}};
    Record record;
    while (r.at < r.size && readRecord(r, record)) {
        if (record.type == SceneTextRecord) continue;
        if (record.type != SnapshotRecord) return false;
        // The 5 bytes taken off are the type byte and the length before the snapshot.
        size = static_cast<size_t>(r.at - record.start - 5);
        // Points into the replayer's own data, so it holds only until another recording is parsed
        // into it.
        bytes = data.data() + record.start + 5;
        at = r.at;
        return true;
    }
    return false;
}

// Moves to just after the given tick, so that nextTick gives the one following. Nothing is
// simulated: the records are walked from the start to work out the keys, and the caller must
// supply the matching world.
bool Replayer::seekTo(uint64_t tick, std::string& message) {
    if (tick > totalTicks) {
        message = name + ": no tick " + std::to_string(tick) + " to go to: it replays " + std::to_string(totalTicks);
        return false;
    }
    rewind();
    ByteReader r{reinterpret_cast<const uint8_t*>(data.data()), data.size(), at, {}};
    Record record;
    while (r.at < r.size && readRecord(r, record)) {
        const bool input = record.type == KeysRecord || record.type == MotionRecord ||
                           record.type == EventRecord || record.type == TicksRecord;
        // At the tick: before its input, past what ended the tick before.
        if (ticksDone == tick && (input || record.type == EndRecord)) break;
        if (record.type == KeysRecord) {
            // flips counts rows as the recording does, so each bit goes through rowOf before it
            // touches rows.
            for (uint32_t row = 0; row < 64; ++row)
                if (record.flips & (1ull << row)) rows ^= 1ull << rowOf[row];
        } else if (record.type == TicksRecord) {
            if (ticksDone + record.count > tick) {  // inside the run: its first tick is past
                // For tick 14 with 10 ticks done and a run of 10, 10 - 4 = 6 are left.
                // firstOfGroup stays false from rewind, so the run's mouse motion is not given a
                // second time.
                groupLeft = record.count - (tick - ticksDone);
                ticksDone = tick;
                at = r.at;
                return true;
            }
            ticksDone += record.count;
        }
        at = r.at;
    }
    return true;
}

bool Replayer::checkTick(const World& world, std::string& message) {
    // Hashing every body is worth doing only where the recording may hold a hash: at each multiple
    // of CheckpointTicks and at the last tick.
    if (ticksDone % CheckpointTicks != 0 && ticksDone != totalTicks) return true;
    ByteReader r{reinterpret_cast<const uint8_t*>(data.data()), data.size(), at, {}};
    // Past scene texts no tick read and snapshots it did not load (the
    // state then differs), to the checkpoint or the end.
    while (r.at < r.size) {
        const size_t recordStart = r.at;
        uint8_t type = 0;
        r.u8(type, "");
        if (type == SceneTextRecord) {
            uint8_t read = 0;
            std::string text;
            r.u8(read, "");
            r.text(text, static_cast<uint32_t>(r.size), "");
            continue;
        }
        if (type == SnapshotRecord) {
            uint32_t n = 0;
            if (r.u32(n, "") && r.take(n, "")) r.at += n;
            continue;
        }
        // The input of a coming tick: no hash is left to compare here, and that counts as
        // agreement.
        if (type != CheckpointRecord && type != EndRecord) {
            r.at = recordStart;
            break;
        }
        uint64_t tick = 0, recorded = 0;
        r.varint(tick, "");
        r.u64(recorded, "");
        // Moved past the checkpoint before comparing, so that a replay that differs can still go
        // on with the next tick.
        at = r.at;
        const uint64_t got = stateHash(world.bodies);
        if (got == recorded) return true;
        char text[160];
        // snprintf cuts the line at 159 characters, so a very long name costs the end of the
        // message, not the memory behind text.
        std::snprintf(text, sizeof text, "%s: the replay differs from the recording at tick %llu: state %016llx, recorded %016llx",
                      name.c_str(), static_cast<unsigned long long>(tick), static_cast<unsigned long long>(got),
                      static_cast<unsigned long long>(recorded));
        message = text;
        return false;
    }
    return true;
}
