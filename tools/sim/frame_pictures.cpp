/*
 * Turns simulation frames into evenly timed pictures, saved as numbered PNG files, sent to a
 * video, or both. After start, picturesOfFrame is asked once per simulated frame how many pictures
 * are due, add stores one picture, and finish closes the video. A keepEvery of 0 means that no
 * sequence is running, which is how a failed start leaves it.
 */
#include "tools/sim/frame_pictures.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/png_file.h"

namespace {

constexpr long FramesPerSecond = 100;  // of simulation: one 0.01 s step each

// mkdir -p: each missing folder along the path, then the last.
bool makeFolders(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "no folder named";
        return false;
    }
    // The search starts at 1 so that a leading slash makes no empty part: "/a/b" gives "/a", then
    // "/a/b". EEXIST also comes back for a plain file, hence the stat after the loop.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = path + ": not a folder";
        return false;
    }
    return true;
}

// The name of a picture of some earlier sequence: frame-<digits>.png.
bool isFramePicture(const char* name) {
    const size_t n = std::strlen(name);
    // 11 is "frame-", one digit and ".png", so a name without digits is refused.
    if (n < 11 || std::strncmp(name, "frame-", 6) != 0 || std::strcmp(name + n - 4, ".png") != 0) return false;
    for (size_t i = 6; i < n - 4; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

bool holdsFramePictures(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir))
        if (isFramePicture(entry->d_name)) {
            found = true;
            break;
        }
    closedir(dir);
    return found;
}

}  // namespace

// The range test comes first and keeps 0 away from the remainder. 25 and 50 pass; 30 and 60 do
// not.
bool evenFrameRate(long fps) { return fps >= 1 && fps <= FramesPerSecond && FramesPerSecond % fps == 0; }

bool FramePictures::start(const char* videoFile, const char* framesFolder, int width, int height, int fps,
                          long frameCount, float slowest) {
    // fps must have passed evenFrameRate: 25 gives every 4th frame and 40000000 ns per picture,
    // both without remainder.
    keepEvery = FramesPerSecond / fps;
    pictureNs = 1000000000 / fps;  // whole: fps divides 100
    shownNs = nextPictureNs = 0;
    written = 0;
    error.clear();
    // No folder made for a run that cannot make its video.
    if (videoFile && findFfmpeg().empty()) {
        keepEvery = 0;
        return false;
    }
    if (framesFolder) {
        folder = framesFolder;
        std::string why;
        if (!makeFolders(folder, why)) {
            std::fprintf(stderr, "tumbler-sim: cannot make the folder for --frames: %s\n", why.c_str());
            keepEvery = 0;
            return false;
        }
        if (holdsFramePictures(folder)) {
            std::fprintf(stderr,
                         "tumbler-sim: %s already holds frame pictures (frame-*.png); remove them or name another "
                         "folder\n",
                         framesFolder);
            keepEvery = 0;
            return false;
        }
        // Wide enough for the run's last number, at least six digits.
        const long kept = (frameCount + keepEvery - 1) / keepEvery;
        // Slow motion shows a frame for longer, so 250 kept frames at a slowest scale of 0.25 may
        // need 1000 pictures.
        const long pictures = slowest < 1.0f ? static_cast<long>(std::ceil(static_cast<double>(kept) / slowest)) : kept;
        digits = 6;
        // Numbers start at 0, so 1000000 pictures end at 999999 and still fit six digits. The stop
        // at 18 keeps limit within a 64-bit long.
        for (long limit = 1000000; pictures > limit && digits < 18; limit *= 10) ++digits;
    }
    if (videoFile) {
        if (!video.start(videoFile, width, height, fps)) {
            keepEvery = 0;
            return false;
        }
        toVideo = true;
    }
    return true;
}

int FramePictures::picturesOfFrame(float timeScale) {
    if (keepEvery == 0) return 0;
    // The frame is shown from shownNs for 10 ms / timeScale, rounded to the
    // ns: exactly 10 ms at time scale 1, so the pictures are every
    // keepEvery-th frame's.
    shownNs += static_cast<int64_t>(std::llround(1e7 / static_cast<double>(timeScale)));
    int n = 0;
    // A picture due exactly when the frame ends belongs to the next frame. At 25 fps and time
    // scale 0.1 a frame lasts 100 ms: the first gets the pictures at 0, 40 and 80 ms, the second
    // those at 120 and 160.
    for (; nextPictureNs < shownNs; nextPictureNs += pictureNs) ++n;
    return n;
}

std::string FramePictures::framePath(long n) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%0*ld.png", digits, n);
    return folder + "/" + name;
}

bool FramePictures::add(const uint8_t* rgbaRows, int width, int height) {
    if (!folder.empty()) {
        const std::string file = framePath(written);
        std::string why;
        if (!writePngFile(file.c_str(), rgbaRows, width, height, why)) {
            error = "cannot write " + file + ": " + why;
            return false;
        }
    }
    // Counted only once the PNG is written, so a failed write uses up no number.
    ++written;
    if (toVideo && !video.addFrame(rgbaRows)) return false;
    return true;
}

bool FramePictures::finish() {
    keepEvery = 0;
    if (!toVideo) return true;
    // Cleared before the video is finished, so a second call returns true without finishing it
    // again.
    toVideo = false;
    return video.finish();
}
