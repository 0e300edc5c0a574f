// The sandbox's command line. Its own options start with two dashes; GLUT's
// (-display, -iconic, ...) keep working and are handed to GLUT as they are,
// but for -geometry, which the program applies itself (GLUT's window size and
// place would be overridden by the program's own).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct CommandLine {
    bool windowed = false;  // a normal window instead of full screen
    int width = 1280;       // of the window
    int height = 720;
    // Where the window's top left corner goes (-geometry); a negative
    // offset is measured from the screen's right or bottom edge to the
    // window's, as X geometry strings have it.
    bool placed = false;
    int x = 256, y = 256;
    bool fromRight = false, fromBottom = false;
    int scene = 1;          // 1 to 7 (7: the scene of key J), or 0 for sceneFile
    std::string sceneFile;  // a scene file to start with
    bool running = false;   // start running instead of paused
    bool printHash = false; // print the state hash at exit
    bool verbose = false;   // say what the program got (window, pacing) and what it did
    const char* record = nullptr;  // record the run into this file
    const char* replay = nullptr;  // replay this recording
    const char* state = nullptr;   // start from this snapshot
    size_t timelineBudget = 256ull << 20;  // bytes the rewind timeline may hold (--timeline-budget MB)
    bool help = false;
    bool version = false;
    const char* display = nullptr;  // GLUT's -display, if given
    std::vector<char*> glutArguments;  // argv[0] and GLUT's options, for glutInit
};

// Parses argv. On a bad command line returns false with error set to what
// was wrong (the caller prints it and exits 2).
bool parseCommandLine(int argc, char** argv, CommandLine& out, std::string& error);

// The usage followed by the key table (--help).
std::string helpText();
