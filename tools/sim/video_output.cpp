/*
 * Locates the encoder on the search path, runs it as a child process and streams flipped RGB
 * frames into its standard input. The order is start, addFrame for each frame, then finish, which
 * judges the result by both the exit status and any write error that addFrame kept. pid, pipe and
 * log carry the state between these calls: -1 or null means nothing is held, so stop can run after
 * any of them, and again from the destructor.
 */
#include "tools/sim/video_output.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

// Tries the folders in order and returns the first match, so an earlier folder wins. A PATH that
// is set but empty counts as one empty entry, the current folder; only an unset PATH takes the
// fallback.
std::string findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs;
    if (path) {
        dirs = path;
    } else {  // the system's default search path, as execvp uses
        char fallback[256];
        const size_t n = confstr(_CS_PATH, fallback, sizeof fallback);
        // confstr returns the length it needs including the closing null, so a count above the
        // buffer's size means the text was cut off.
        dirs = n > 0 && n <= sizeof fallback ? fallback : "/bin:/usr/bin";
    }
    size_t from = 0;
    // The test is <= so that a trailing colon still yields its empty entry: for "/bin:" the second
    // pass starts at 5, equal to the size, and gives ".".
    while (from <= dirs.size()) {
        size_t colon = dirs.find(':', from);
        if (colon == std::string::npos) colon = dirs.size();
        // An empty entry is the current folder.
        const std::string dir = colon == from ? "." : dirs.substr(from, colon - from);
        const std::string file = dir + "/" + name;
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return file;
        from = colon + 1;
    }
    return "";
}

std::string findFfmpeg() {
    const std::string ffmpeg = findProgram("ffmpeg");
    if (ffmpeg.empty())
        std::fprintf(stderr, "tumbler-sim: --video needs the ffmpeg program (Debian: apt-get install ffmpeg)\n");
    return ffmpeg;
}

bool VideoOutput::start(const char* file, int frameWidth, int frameHeight, int fps) {
    const std::string ffmpeg = findFfmpeg();
    if (ffmpeg.empty()) return false;
    path = file;
    width = frameWidth;
    height = frameHeight;
    rgb.assign(3 * static_cast<size_t>(width) * height, 0);
    writeError = 0;

    // Close-on-exec, so that ffmpeg does not hold the write end of its own
    // input open and sees the end of it when we close ours.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "tumbler-sim: cannot make a pipe to ffmpeg: %s\n", std::strerror(errno));
        return false;
    }
    // ffmpeg's messages would break into the progress bar; they are kept and
    // shown if it fails. Without a temporary file they go to our standard error.
    log = std::tmpfile();
    // The copies made by dup2 below do not inherit this flag, so ffmpeg holds the log as its
    // standard output and error and not under a third descriptor.
    if (log) fcntl(fileno(log), F_SETFD, FD_CLOEXEC);

    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string rate = std::to_string(fps);
    // "file:" keeps a name that starts with "-" or holds a ":" a file name.
    const std::string output = "file:" + path;
    // Options ahead of -i describe the raw input, those after it the output, so the two -pix_fmt
    // entries do not conflict.
    const char* const args[] = {"ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error", "-y",
                                "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size.c_str(),
                                "-framerate", rate.c_str(), "-i", "pipe:0", "-an",
                                "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                                "-f", "mp4", output.c_str(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    if (log) {
        posix_spawn_file_actions_adddup2(&actions, fileno(log), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fileno(log), STDERR_FILENO);
    }
    // ffmpeg gets the default SIGPIPE, whatever this process does with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaulted;
    sigemptyset(&defaulted);
    sigaddset(&defaulted, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaulted);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    signal(SIGPIPE, SIG_IGN);
    const int spawned =
        posix_spawn(&pid, ffmpeg.c_str(), &actions, &attributes, const_cast<char* const*>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // With our copy of the read end closed, ffmpeg holds the last one; once it exits, a write
    // fails with EPIPE and does not block on a full pipe.
    close(ends[0]);
    if (spawned != 0) {
        pid = -1;
        close(ends[1]);
        if (log) std::fclose(log);
        log = nullptr;
        std::fprintf(stderr, "tumbler-sim: cannot start %s: %s\n", ffmpeg.c_str(), std::strerror(spawned));
        return false;
    }
    pipe = ends[1];
    return true;
}

bool VideoOutput::addFrame(const uint8_t* rgbaRows) {
    if (pipe < 0 || writeError != 0) return false;
    // Top row first, alpha dropped.
    const size_t w = static_cast<size_t>(width);
    // Output row 0 comes from the last input row: at height 768, y = 0 reads row 767.
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = rgbaRows + 4 * w * static_cast<size_t>(height - 1 - y);
        uint8_t* row = rgb.data() + 3 * w * static_cast<size_t>(y);
        for (size_t x = 0; x < w; ++x) {
            row[3 * x] = in[4 * x];
            row[3 * x + 1] = in[4 * x + 1];
            row[3 * x + 2] = in[4 * x + 2];
        }
    }
    const uint8_t* p = rgb.data();
    size_t left = rgb.size();
    // write may take less than asked, and a 1024x768 frame is 2359296 bytes, so the rest is sent
    // until none is left.
    while (left > 0) {
        const ssize_t n = write(pipe, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            writeError = errno;  // EPIPE: ffmpeg has gone
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

void VideoOutput::stop() {
    // Closing comes before the wait: ffmpeg reads until its input ends, so waiting first would
    // hang.
    if (pipe >= 0) close(pipe);
    pipe = -1;
    if (pid > 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid = -1;
    if (log) std::fclose(log);
    log = nullptr;
}

bool VideoOutput::finish() {
    if (pid <= 0) return true;
    close(pipe);
    pipe = -1;
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // The process is reaped, so stop must not wait for this pid again.
    pid = -1;
    const bool exited = waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (exited && writeError == 0) {
        stop();
        return true;
    }

    if (waited < 0)
        std::fprintf(stderr, "tumbler-sim: lost track of ffmpeg making %s: %s\n", path.c_str(), std::strerror(errno));
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "tumbler-sim: ffmpeg failed to make %s (exit status %d)%s\n", path.c_str(),
                     WEXITSTATUS(status), log ? ":" : "");
    else if (WIFSIGNALED(status))
        std::fprintf(stderr, "tumbler-sim: ffmpeg making %s ended by signal %d%s\n", path.c_str(), WTERMSIG(status),
                     log ? ":" : "");
    else
        std::fprintf(stderr, "tumbler-sim: ffmpeg stopped reading the frames of %s: %s\n", path.c_str(),
                     std::strerror(writeError));
    // ffmpeg's own account, as it wrote it.
    if (log) {
        // ffmpeg wrote through the same open file, which leaves the shared position at the end of
        // its text.
        std::rewind(log);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, log)) > 0) std::fwrite(buffer, 1, n, stderr);
    }
    unlink(path.c_str());  // not a half-made video (and never a folder)
    stop();
    return false;
}
