/*
 * Reads whole data files under a size limit, finds the folder that holds the program's data, and
 * quotes text for messages. readDataFile opens first and then checks type and size on the open
 * descriptor before reading in chunks; its failures name the file through quoted().
 * DataFolder::find builds the candidate list, takes the first entry with a meshes folder, and
 * turns it into a prefix for relative paths or a list of the places tried.
 */
#include "base/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// The installed data folder as seen from the installed programs' folder, set
// by the build: "../share/tumbler" for <prefix>/bin and <prefix>/share, so
// that an installation works under whatever prefix it was installed to.
#ifndef TUMBLER_DATA_FROM_PROGRAMS
#define TUMBLER_DATA_FROM_PROGRAMS "../share/tumbler"
#endif


namespace {

// The wording matters to readDataFile, which looks at the first letter: names starting with 'a'
// get ", not a regular file" appended, while the fallback already says it.
const char* fileTypeName(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// "mesh file "path"" as messages name it.
std::string named(const DataFileKind& kind, const char* path) {
    return std::string(kind.name) + " " + quoted(path, std::strlen(path), 200);
}

}  // namespace

// contents is empty after every failure: it is cleared at the start and again wherever reading had
// already begun.
bool readDataFile(const char* path, const DataFileKind& kind, std::string& contents, std::string& error) {
    contents.clear();
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for
    // one forever. Regular files ignore it.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + named(kind, path) + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    // Asks about the open descriptor rather than the path, so the file checked is the very one
    // read below, even if the path is renamed or replaced meanwhile.
    if (::fstat(fd, &status) != 0) {
        error = "cannot read " + named(kind, path) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        const char* type = fileTypeName(status.st_mode);
        error = named(kind, path) + " is " + type + (type[0] == 'a' ? ", not a regular file" : "");
        ::close(fd);
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    // Closes fd and returns false, so a caller can return its result directly and must not touch
    // fd afterwards.
    auto tooLarge = [&](uint64_t bytes, const char* atLeast) {
        error = named(kind, path) + " is " + atLeast + std::to_string(bytes) + " bytes, more than the " +
                std::to_string(kind.maxBytes) + " allowed";
        ::close(fd);
        return false;
    };
    if (size > kind.maxBytes) return tooLarge(size, "");

    // One buffer of the size the file had; a file that grows meanwhile is
    // read on only up to the limit.
    contents.reserve(static_cast<size_t>(size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any byte arrived; nothing is lost by trying
            // again.
            if (errno == EINTR) continue;
            error = "cannot read " + named(kind, path) + ": " + std::strerror(errno);
            contents.clear();
            ::close(fd);
            return false;
        }
        // Checked before appending, so contents never exceeds the limit. The full size is unknown
        // at this point, hence "at least": with a limit of 67108864 the message says at least
        // 67108865 bytes.
        if (contents.size() + static_cast<size_t>(n) > kind.maxBytes) {
            contents.clear();
            return tooLarge(kind.maxBytes + 1, "at least ");
        }
        contents.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

namespace {

// folder/relative with each leading "../" of relative taken off folder's end:
// "/opt/t/bin" and "../share/tumbler" give "/opt/t/share/tumbler".
std::string joined(std::string folder, const char* relative) {
    // Stops at the root, where nothing is left to take off. "/bin" with "../share/tumbler" becomes
    // "/" and "share/tumbler", and the return below adds no second slash: "/share/tumbler".
    while (std::strncmp(relative, "../", 3) == 0 && folder.size() > 1) {
        const size_t slash = folder.rfind('/');
        folder = slash == 0 ? "/" : folder.substr(0, slash);
        relative += 3;
    }
    return folder == "/" ? folder + relative : folder + "/" + relative;
}

}  // namespace

std::vector<std::string> dataFolderCandidates() {
    std::vector<std::string> folders = {"."};
    char exe[4096];
    // readlink writes no terminating zero, so the string is built from the returned length. If it
    // fails, the current folder is the only candidate.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        const std::string path(exe, static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            const std::string programs = slash == 0 ? "/" : path.substr(0, slash);
            folders.push_back(programs);
            folders.push_back(joined(programs, TUMBLER_DATA_FROM_PROGRAMS));
        }
    }
    return folders;
}

int firstDataFolder(const std::vector<std::string>& candidates) {
    for (size_t i = 0; i < candidates.size(); ++i) {
        struct stat status {};
        // stat follows symbolic links, so a link to a folder counts as well.
        if (::stat((candidates[i] + "/meshes").c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return static_cast<int>(i);
    }
    return -1;
}

DataFolder DataFolder::find() {
    DataFolder folder;
    const std::vector<std::string> candidates = dataFolderCandidates();
    const int found = firstDataFolder(candidates);
    // Index 0 is the current folder and keeps base empty; a later one, such as "/opt/t/bin",
    // becomes "/opt/t/bin/" so that path() can simply append.
    if (found > 0) folder.base = candidates[static_cast<size_t>(found)] + "/";
    if (found >= 0) return folder;
    folder.missing = true;
    for (const std::string& c : candidates)
        folder.tried += (folder.tried.empty() ? "" : ", ") + quoted(c == "." ? "meshes" : c + "/meshes", 200);
    return folder;
}

std::string quoted(const char* text, size_t size, size_t maxChars) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    // The limit counts bytes of the input, not of the output: 40 bytes that all need \xHH give 160
    // characters between the quotes.
    const size_t shown = size < maxChars ? size : maxChars;
    for (size_t i = 0; i < shown; ++i) {
        // Unsigned, because a negative char would index outside hex below. Byte 0xe9 splits into
        // 14 and 9 and comes out as \xe9.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += '"';
    if (shown < size) out += "...";
    return out;
}

std::string quoted(const std::string& text, size_t maxChars) { return quoted(text.data(), text.size(), maxChars); }
