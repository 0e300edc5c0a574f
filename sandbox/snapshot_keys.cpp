#include "sandbox/snapshot_keys.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "sandbox/key_table.h"
#include "sandbox/messages.h"
#include "sandbox/new_file_name.h"
#include "sandbox/session.h"
#include "sandbox/snapshot.h"

std::string newestSnapshotFile(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return "";
    std::string newest;
    struct timespec newestTime = {0, 0};
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        const size_t length = std::strlen(name);
        if (length < 13 || std::strncmp(name, "tumbler-", 8) != 0 || std::strcmp(name + length - 5, ".snap") != 0)
            continue;
        const std::string path = folder + "/" + name;
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const struct timespec& t = info.st_mtim;
        const bool later = t.tv_sec != newestTime.tv_sec ? t.tv_sec > newestTime.tv_sec
                           : t.tv_nsec != newestTime.tv_nsec ? t.tv_nsec > newestTime.tv_nsec
                                                              : newest.empty() || path > newest;
        if (later) {
            newest = path;
            newestTime = t;
        }
    }
    ::closedir(dir);
    return newest;
}

namespace {

// Loads a snapshot keeping the rows that act on nothing but the program's
// own (F5, F8, help, screenshots...) as this session's keyboard holds them,
// so that an F8 still held does not load again in the next tick.
bool loadKeepingPresentation(Session& s, const char* bytes, size_t size, const char* name, std::string& error) {
    uint8_t presentation[MaxKeyRows] = {};
    for (int i = 0; i < KeyRowCount; ++i) presentation[i] = s.rowWasDown[i];
    if (!loadSnapshot(s, bytes, size, name, error)) return false;
    for (int i = 0; i < KeyRowCount; ++i)
        if (!KeyTable[i].replayed) s.rowWasDown[i] = presentation[i];
    return true;
}

}  // namespace

void finishSnapshotRequests(Session& s) {
    if (s.snapshotSaveRequested) {
        s.snapshotSaveRequested = false;
        const std::string path = newFileName("snap");
        std::string error;
        if (writeSnapshotFile(s, path.c_str(), error))
            s.messages.showNote("saved " + path + " (F8 loads the newest)");
        else
            s.messages.showNote(error, ErrorNoteTicks);
    }
    // A replay loads the snapshots its recording loaded, where it loaded
    // them; F8 is not replayed, and the user's own loads nothing.
    const char* recorded = nullptr;
    size_t recordedSize = 0;
    if (s.replayer && s.replayer->nextSnapshot(recorded, recordedSize)) {
        std::string error;
        const std::string name = s.replayer->name + "'s snapshot";
        if (loadKeepingPresentation(s, recorded, recordedSize, name.c_str(), error))
            s.messages.showNote("the replay loads the snapshot the recording loaded");
        else
            s.messages.showNote(error, ErrorNoteTicks);
    }
    if (!s.snapshotLoadRequested) return;
    s.snapshotLoadRequested = false;
    if (s.replayer) {
        s.messages.showNote("F8 loads no snapshot during a replay (it loads those the recording loaded)",
                            ErrorNoteTicks);
        return;
    }
    const std::string path = newestSnapshotFile(".");
    if (path.empty()) {
        s.messages.showNote("no snapshot (tumbler-*.snap) in the current folder: F5 saves one", ErrorNoteTicks);
        return;
    }
    std::string bytes, error;
    if (!readDataFile(path.c_str(), SnapshotKind, bytes, error)) {
        s.messages.showNote(error, ErrorNoteTicks);
        return;
    }
    // A recording keeps the snapshot's bytes, so that its replay loads them
    // here: within the size a recording may have.
    if (s.recorder && !s.recorder->canHold(bytes.size())) {
        s.messages.showNote("F8 loads no snapshot of " + std::to_string(bytes.size() >> 20) +
                                " MB while recording: the recording would pass its " +
                                std::to_string(RecordingKind.maxBytes >> 20) + " MB",
                            ErrorNoteTicks);
        return;
    }
    // Named as loadSnapshotFile names it: quoted for safety, without the quotes.
    const std::string quotedPath = quoted(path.substr(2), 200);
    const std::string shown = quotedPath.substr(1, quotedPath.rfind('"') - 1);
    if (!loadKeepingPresentation(s, bytes.data(), bytes.size(), shown.c_str(), error)) {
        s.messages.showNote(error, ErrorNoteTicks);
        return;
    }
    if (s.recorder) s.recorder->snapshotLoaded(bytes);
    s.messages.showNote("loaded " + shown);
}
