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
    if (s.snapshotLoadRequested) {
        s.snapshotLoadRequested = false;
        if (s.recorder || s.replayer) {
            s.messages.showNote("F8 loads no snapshot while recording or replaying (a recording cannot keep one yet)",
                                ErrorNoteTicks);
            return;
        }
        const std::string path = newestSnapshotFile(".");
        if (path.empty()) {
            s.messages.showNote("no snapshot (tumbler-*.snap) in the current folder: F5 saves one", ErrorNoteTicks);
            return;
        }
        // The rows that act on nothing but the program's own (F5, F8, help,
        // screenshots...) keep what this session's keyboard holds, so that
        // an F8 still held does not load again in the next tick.
        uint8_t presentation[MaxKeyRows] = {};
        for (int i = 0; i < KeyRowCount; ++i) presentation[i] = s.rowWasDown[i];
        std::string error;
        if (!loadSnapshotFile(s, path.c_str(), error)) {
            s.messages.showNote(error, ErrorNoteTicks);
            return;
        }
        for (int i = 0; i < KeyRowCount; ++i)
            if (!KeyTable[i].replayed) s.rowWasDown[i] = presentation[i];
        s.messages.showNote("loaded " + path.substr(2));
    }
}
