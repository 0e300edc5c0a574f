// The pictures of a run's frames (--video, --frames): every (100 / fps)-th
// frame from frame 0, into a video, a numbered PNG sequence, or both. Video
// time is simulated time: 100 frames of simulation are a second, so fps must
// divide 100 for the kept frames to be evenly spaced.
#pragma once

#include <cstdint>
#include <string>

#include "tools/sim/video_output.h"

// Whether fps frames a second keep frames evenly: a divisor of 100.
bool evenFrameRate(long fps);

struct FramePictures {
    long keepEvery = 0;  // 0 while nothing is kept
    bool toVideo = false;
    VideoOutput video;
    std::string folder;  // the PNG sequence's, or empty
    int digits = 6;      // of the sequence numbers
    long written = 0;    // pictures so far
    std::string error;   // why the last picture could not be written

    // Opens the outputs (either may be null) for a run of frameCount frames
    // of this size; creates the folder (and its parents) if missing and
    // refuses one that already holds frame pictures, which a shorter run would
    // leave mixed in with its own. On failure prints why and returns false.
    bool start(const char* videoFile, const char* framesFolder, int width, int height, int fps, long frameCount);

    bool keeps(long frame) const { return keepEvery > 0 && frame % keepEvery == 0; }

    // The next picture: RGBA rows, bottom row first. False with error set, or
    // (for the video) with finish to say why.
    bool add(const uint8_t* rgbaRows, int width, int height);

    // Finishes the video. False, having said why, if it failed.
    bool finish();

    // The file of picture n of the sequence: folder/frame-000042.png.
    std::string framePath(long n) const;
};
