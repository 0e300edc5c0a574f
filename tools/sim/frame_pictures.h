// The pictures of a run's frames (--video, --frames): every (100 / fps)-th
// frame from frame 0, into a video, a numbered PNG sequence, or both. Video
// time is the time the window would show: at time scale 1 simulated time, 100
// frames of simulation a second, so fps must divide 100 for the kept frames
// to be evenly spaced; in slow motion (time scale s < 1) a frame lasts
// 0.01 / s s, and the picture after it is kept for every picture time that
// falls in it (several times over when a frame lasts longer than a picture),
// so slow motion shows as slow motion.
#pragma once

#include <cstdint>
#include <string>

#include "tools/sim/video_output.h"

// Whether fps frames a second keep frames evenly: a divisor of 100.
bool evenFrameRate(long fps);

struct FramePictures {
    long keepEvery = 0;  // 0 while nothing is kept
    int64_t pictureNs = 0;    // video time between pictures
    int64_t shownNs = 0;      // video time of the frames so far
    int64_t nextPictureNs = 0;  // video time of the next picture
    bool toVideo = false;
    VideoOutput video;
    std::string folder;  // the PNG sequence's, or empty
    int digits = 6;      // of the sequence numbers
    long written = 0;    // pictures so far
    std::string error;   // why the last picture could not be written

    // Opens the outputs (either may be null) for a run of frameCount frames
    // of this size, at time scales down to slowest; creates the folder (and its parents) if missing and
    // refuses one that already holds frame pictures, which a shorter run would
    // leave mixed in with its own. On failure prints why and returns false.
    bool start(const char* videoFile, const char* framesFolder, int width, int height, int fps, long frameCount,
               float slowest = 1.0f);

    // The pictures to keep of the frame just run at this time scale: 0, 1,
    // or more in slow motion. At time scale 1, 1 for every
    // (100 / fps)-th frame from frame 0.
    int picturesOfFrame(float timeScale);

    // The next picture: RGBA rows, bottom row first. False with error set, or
    // (for the video) with finish to say why.
    bool add(const uint8_t* rgbaRows, int width, int height);

    // Finishes the video. False, having said why, if it failed.
    bool finish();

    // The file of picture n of the sequence: folder/frame-000042.png.
    std::string framePath(long n) const;
};
