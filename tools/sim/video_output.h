// A video file made by the ffmpeg program: frames go down a pipe to it as raw
// RGB, top row first, and come out as H.264 in MP4 with yuv420p colour (which
// browsers play; it needs an even width and height). ffmpeg is started
// directly, without a shell, so any file name is safe; its messages go to an
// unlinked temporary file and are shown only if it fails.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The file PATH finds for an executable program of this name, "" if none.
std::string findProgram(const char* name);

// The ffmpeg program on PATH; if there is none, says so (and how to install
// it) and returns "".
std::string findFfmpeg();

struct VideoOutput {
    pid_t pid = -1;       // ffmpeg, from start to finish
    int pipe = -1;        // the write end of ffmpeg's standard input
    FILE* log = nullptr;  // ffmpeg's standard output and error
    std::string path;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // one frame as ffmpeg takes it
    int writeError = 0;        // errno of a frame that could not be written

    VideoOutput() = default;
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;
    ~VideoOutput() { stop(); }

    // Starts ffmpeg writing the video to file at fps frames a second. On
    // failure (no ffmpeg on PATH, no pipe, no process) prints why and returns
    // false. Ignores SIGPIPE in this process from here on: a write to an
    // ffmpeg that has gone fails with EPIPE instead of ending the program.
    bool start(const char* file, int frameWidth, int frameHeight, int fps);

    // One frame: RGBA rows as OpenGL reads them, bottom row first, of the
    // size given to start. False if ffmpeg no longer takes frames; finish
    // then says why.
    bool addFrame(const uint8_t* rgbaRows);

    // Ends the input and waits for ffmpeg to finish the file. On failure
    // (ffmpeg failed, or stopped reading) prints why, with ffmpeg's own
    // messages, removes what it left at the path and returns false.
    bool finish();

    // Ends the input and waits for ffmpeg, saying nothing: no process is left
    // behind on any path out.
    void stop();
};
