/*
 * Keeps a list of scene folders in a small text file, one absolute path to a line with the latest
 * first. Reading goes through a strict parser that yields the whole list or none of it, and a file
 * that doesn't exist is an empty list, not an error. Writing fills a temporary file beside the
 * list and renames it into place, so a failed write leaves the previous list as it was. Failures
 * come back as false with a message in error.
 */
#include "sandbox/folder_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Returns an empty string when neither variable holds an absolute path; readFolderList takes that
// as an empty list, writeFolderList refuses it.
std::string folderListPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // The XDG rule: a relative value is to be ignored.
    if (state && state[0] == '/') return std::string(state) + "/tumbler/scene-folders";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/tumbler/scene-folders";
    return "";
}

bool parseFolderList(const char* text, size_t size, const char* name, std::vector<std::string>& folders,
                     std::string& error) {
    folders.clear();
    auto refuse = [&](size_t line, const std::string& problem) {
        folders.clear();
        error = std::string(name) + ":" + std::to_string(line) + ": " + problem;
        return false;
    };
    size_t line = 0;
    for (size_t at = 0; at < size;) {
        ++line;
        const char* end = static_cast<const char*>(std::memchr(text + at, '\n', size - at));
        // A last line without a newline runs to the end of the text. In "/a\n/b" (5 bytes) the
        // first line has length 2 and moves at to 3; the second finds no newline, has length 5 - 3
        // = 2 and moves at to 6, which ends the loop.
        const size_t length = (end ? static_cast<size_t>(end - text) : size) - at;
        const char* p = text + at;
        at += length + 1;
        // Skipped lines have already been counted, so the line numbers in errors match the file.
        if (length == 0 || p[0] == '#') continue;
        if (length > MaxFolderPath)
            return refuse(line, "a path of " + std::to_string(length) + " bytes, more than the " +
                                    std::to_string(MaxFolderPath) + " allowed");
        for (size_t i = 0; i < length; ++i) {
            // Unsigned, so that the bytes of UTF-8 names above 0x7f don't turn negative where char
            // is signed and pass for control characters. A carriage return is refused, and with it
            // a file with CRLF line ends.
            const unsigned char c = static_cast<unsigned char>(p[i]);
            if (c < 0x20 || c == 0x7f) return refuse(line, "a control character in " + quoted(p, length, 60));
        }
        if (p[0] != '/') return refuse(line, "not an absolute path: " + quoted(p, length, 60));
        // Checked before adding: exactly MaxListedFolders paths are accepted, and the next one
        // refuses the whole file.
        if (folders.size() == MaxListedFolders)
            return refuse(line, "more than " + std::to_string(MaxListedFolders) + " folders");
        folders.emplace_back(p, length);
    }
    return true;
}

bool readFolderList(const std::string& path, std::vector<std::string>& folders, std::string& error) {
    folders.clear();
    // Only ENOENT means there is no list yet; after any other access failure the read is still
    // tried.
    if (path.empty() || (::access(path.c_str(), F_OK) != 0 && errno == ENOENT)) return true;
    std::string text;
    if (!readDataFile(path.c_str(), FolderListKind, text, error)) return false;
    return parseFolderList(text.data(), text.size(), quoted(path, 200).c_str(), folders, error);
}

void rememberFolder(std::vector<std::string>& folders, const std::string& folder) {
    // Remembering c in {a, b, c} gives {c, a, b}; a new folder in a full list pushes out the last.
    // Building a separate list also lets folder refer to an element of folders.
    std::vector<std::string> kept{folder};
    for (const std::string& f : folders)
        if (f != folder && kept.size() < MaxListedFolders) kept.push_back(f);
    folders.swap(kept);
}

namespace {

// mkdir -p of path's folder.
bool makeParents(const std::string& path) {
    // Starts past the leading slash, since the root needs no making, and stops at the last slash,
    // so the file's own name never becomes a folder. EEXIST is the usual case for the upper
    // levels.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

bool writeFolderList(const std::string& path, const std::vector<std::string>& folders, std::string& error) {
    if (path.empty()) {
        error = "no folder list: neither XDG_STATE_HOME nor HOME is set";
        return false;
    }
    std::string text = "# Scene folders opened in tumbler's scene picker, the last first.\n";
    for (const std::string& f : folders) text += f + "\n";
    // In the same folder as the list, because rename can't cross file systems.
    const std::string temporary = path + ".new";
    auto failed = [&](const char* what) {
        error = std::string("cannot ") + what + " " + quoted(path, 200) + ": " + std::strerror(errno);
        return false;
    };
    if (!makeParents(path)) return failed("make the folder of");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return failed("write");
    size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than asked, so done advances by what it took; a signal before
        // any byte was written just repeats the call.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return failed("write");
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so the rename happens only once close
    // has succeeded.
    if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return failed("write");
    }
    return true;
}
