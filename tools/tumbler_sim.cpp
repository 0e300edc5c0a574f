// tumbler-sim: runs a scene headless, frame by frame exactly as the program
// does (keyboard commands, camera and tools, step, blast field), with input
// from the command line instead of the devices, and reports on the result.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <GL/glu.h>

#include "app/frame.h"
#include "app/globals.h"
#include "app/input_devices.h"
#include "physics/world.h"
#include "render/offscreen_context.h"
#include "render/renderer.h"
#include "scenes/scenes.h"
#include "tools/png_writer.h"

namespace {

// parseOptions prints this for --help. Its defaults and ranges are plain text that repeats the
// values in Options and parseOptions, such as 1000 frames and 1024x768, so a change there has to
// be made here as well.
const char* const Usage = R"(usage: tumbler-sim --scene N [options]

Builds scene N (1-6, 7 for the scene of key J), sets the simulation running
and runs it frame by frame as the program does: keyboard commands, camera and
mouse tools, one 0.01 s step, blast field. Input comes from the options below
instead of the keyboard and mouse. Run it from the folder that holds meshes/.

options:
  --scene N            scene to build, 1 to 7 (required)
  --steps K            frames to run (default 1000)
  --hash               print "hash <16 hex digits>": FNV-1a over the exact bits
                       of every body's position, orientation and velocities
  --csv FILE           write body states (frame, body, position, orientation,
                       linear and angular velocity) to FILE
  --every M            with --csv, every M frames (default 10)
  --png FILE           draw the last frame as the program would, into FILE
  --size WxH           image size for --png (default 1024x768)
  --contacts           show the contact points in the image (key C)
  --hold KEY:A-B       hold KEY during frames A to B (0-based, inclusive);
                       KEY is a key name (space, r, s, c, g, i, n, 1-6, j, up,
                       down, left, right, rshift, rctrl, enter) or a mouse
                       button (lmb attracts, rmb pushes); may be repeated
  --mouse DX,DY:A-B    move the mouse by DX, DY counts in each frame from A to
                       B, which turns the camera and so the tools' aim
  --random SEED:F      random input (scene key, run and pause, Space held and
                       tapped, both buttons with the camera turning, camera
                       flying and reset, contact display and mouse inversion)
                       for frames 0 to F-1; frame F presses R, so the rest of
                       the run is the scene settling with nothing touched
  --draw               draw every frame into the offscreen image, as the
                       program does (the image is --size; slow at full size)
  --repeat N           run N times in this process, each from the program's
                       start state with the scene built afresh; --hash prints
                       each run's hash, and runs that differ are an error
  --stats              print the run's figures: peak contacts, deepest
                       penetration, fastest body, how often a body's centre
                       passed a wall or the floor (and the fastest such body's
                       speed just before), bodies outside the arena at the end,
                       the last frame's deepest contact and fastest body, and
                       memory (VmRSS after the first frame, halfway and at the
                       end, and VmHWM, in kB)
  --help               this text

Exit codes: 0 success, 1 a non-finite body state, runs that differ or a
failed output file, 2 a bad argument.
)";

// Ties a name that --hold accepts to its code; the sign of the code tells keys from mouse buttons,
// and runScene relies on that.
struct KeyBinding {
    const char* name;
    int code;  // key code, or -1 / -2 for the left / right mouse button
};

const KeyBinding KeyBindings[] = {
    {"space", DIK_SPACE}, {"r", DIK_R},         {"s", DIK_S},         {"c", DIK_C},         {"g", DIK_G},
    {"i", DIK_I},         {"n", DIK_N},         {"1", DIK_1},         {"2", DIK_2},         {"3", DIK_3},
    {"4", DIK_4},         {"5", DIK_5},         {"6", DIK_6},         {"j", DIK_J},         {"up", DIK_UP},
    {"down", DIK_DOWN},   {"left", DIK_LEFT},   {"right", DIK_RIGHT}, {"rshift", DIK_RSHIFT},
    {"rctrl", DIK_RCONTROL}, {"enter", DIK_RETURN}, {"lmb", -1},      {"rmb", -2},
};
// Indexed by scene number minus 1, so scene 7 gives DIK_J. The order has to match Scenes, which
// runScene indexes the same way, or a random rebuild would press the key of another scene.
const int SceneKeys[SceneCount] = {DIK_1, DIK_2, DIK_3, DIK_4, DIK_5, DIK_6, DIK_J};

struct Hold {
    int code;
    long first, last;
};

// One --mouse: dx and dy are counts for each frame of the inclusive range, not a total. 5,0:10-19
// moves the mouse by 50 counts over ten frames.
struct Motion {
    int dx, dy;
    long first, last;
};

// What the command line asks for, with defaults where it is silent. csv and png point into argv,
// which lasts as long as main, and null means no such file.
struct Options {
    // 0 stands for not given: parseNumber accepts no scene below 1, so parseOptions can test for
    // it at the end.
    int scene = 0;
    long steps = 1000;
    bool hash = false;
    const char* csv = nullptr;
    long every = 10;
    const char* png = nullptr;
    int width = 1024, height = 768;
    bool contacts = false;
    bool stats = false;
    std::vector<Hold> holds;
    std::vector<Motion> motions;
    bool random = false;
    uint64_t seed = 0;
    long randomFrames = 0;
    bool draw = false;
    long repeat = 1;
};

// Ends the process with exit code 2. It is called only while options are parsed, before main makes
// the GL context, so there is no context to release.
[[noreturn]] void badArgument(const std::string& message) {
    std::fprintf(stderr, "tumbler-sim: %s\nTry 'tumbler-sim --help'.\n", message.c_str());
    std::exit(2);
}

// Accepts text only if strtol uses all of it and the value lies within lo to hi, both included;
// otherwise it does not return. Callers can therefore narrow the result to int when their limits
// fit.
long parseNumber(const std::string& text, const char* what, long lo, long hi) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test, since strtol then leaves end at the closing null, as it does
    // after a good number. errno is cleared first because strtol sets it on overflow but does not
    // reset it on success.
    if (text.empty() || *end != '\0' || errno == ERANGE || v < lo || v > hi)
        badArgument(std::string("bad ") + what + " '" + text + "' (expected " + std::to_string(lo) + " to " +
                    std::to_string(hi) + ")");
    return v;
}

// "A-B" into the inclusive frame range.
void parseRange(const std::string& text, long& first, long& last) {
    // The split is at the first dash, so "-5-9" leaves an empty first number and is refused.
    const size_t dash = text.find('-');
    if (dash == std::string::npos) badArgument("bad frame range '" + text + "' (expected A-B)");
    first = parseNumber(text.substr(0, dash), "first frame", 0, 1L << 40);
    // first is the lower limit here: "20-10" is refused, while "10-10" is the single frame 10.
    last = parseNumber(text.substr(dash + 1), "last frame", first, 1L << 40);
}

// Reads the arguments from left to right; a repeated --hold or --mouse adds an entry, while other
// options that take a value keep the last one. A bad argument or --help ends the process at once,
// so a returned Options is within the ranges checked here.
Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read a value as an
        // option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) badArgument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            std::exit(0);
        } else if (arg == "--scene") {
            o.scene = static_cast<int>(parseNumber(value(), "scene", 1, SceneCount));
        } else if (arg == "--steps") {
            o.steps = parseNumber(value(), "step count", 0, 100000000);
        } else if (arg == "--hash") {
            o.hash = true;
        } else if (arg == "--csv") {
            // The pointer is taken from argv itself, because value returns a temporary string. The
            // fallback to i only keeps the index in range; value then ends the process if there is
            // no argument.
            o.csv = argv[i + 1 < argc ? i + 1 : i];
            value();
        } else if (arg == "--every") {
            o.every = parseNumber(value(), "interval", 1, 100000000);
        } else if (arg == "--png") {
            o.png = argv[i + 1 < argc ? i + 1 : i];
            value();
        } else if (arg == "--size") {
            const std::string v = value();
            const size_t x = v.find('x');
            if (x == std::string::npos) badArgument("bad size '" + v + "' (expected WxH)");
            o.width = static_cast<int>(parseNumber(v.substr(0, x), "width", 1, 8192));
            o.height = static_cast<int>(parseNumber(v.substr(x + 1), "height", 1, 8192));
        } else if (arg == "--contacts") {
            o.contacts = true;
        } else if (arg == "--stats") {
            o.stats = true;
        } else if (arg == "--draw") {
            o.draw = true;
        } else if (arg == "--repeat") {
            o.repeat = parseNumber(value(), "run count", 1, 1000);
        } else if (arg == "--hold") {
            const std::string v = value();
            const size_t colon = v.find(':');
            if (colon == std::string::npos) badArgument("bad hold '" + v + "' (expected KEY:A-B)");
            const std::string name = v.substr(0, colon);
            Hold h{0, 0, 0};
            bool known = false;
            for (const KeyBinding& k : KeyBindings) {
                if (name == k.name) {
                    h.code = k.code;
                    known = true;
                }
            }
            if (!known) badArgument("unknown key '" + name + "'");
            parseRange(v.substr(colon + 1), h.first, h.last);
            o.holds.push_back(h);
        } else if (arg == "--mouse") {
            const std::string v = value();
            const size_t comma = v.find(','), colon = v.find(':');
            // A colon before the comma would make the length in the second substr wrap round.
            if (comma == std::string::npos || colon == std::string::npos || colon < comma)
                badArgument("bad mouse motion '" + v + "' (expected DX,DY:A-B)");
            Motion m{0, 0, 0, 0};
            m.dx = static_cast<int>(parseNumber(v.substr(0, comma), "mouse motion", -100000, 100000));
            m.dy = static_cast<int>(
                parseNumber(v.substr(comma + 1, colon - comma - 1), "mouse motion", -100000, 100000));
            parseRange(v.substr(colon + 1), m.first, m.last);
            o.motions.push_back(m);
        } else if (arg == "--random") {
            const std::string v = value();
            const size_t colon = v.find(':');
            if (colon == std::string::npos) badArgument("bad random input '" + v + "' (expected SEED:F)");
            o.random = true;
            o.seed = static_cast<uint64_t>(parseNumber(v.substr(0, colon), "seed", 0, 1L << 62));
            o.randomFrames = parseNumber(v.substr(colon + 1), "frame count", 0, 100000000);
        } else {
            badArgument("unknown option '" + arg + "'");
        }
    }
    if (o.scene == 0) badArgument("--scene is required");
    return o;
}

// Random input in episodes of a few dozen frames, each one of the things a
// person does with the sandbox. Deterministic for a seed.
struct RandomInput {
    // Must not be zero, since the shifts and xors in next would keep it at zero. runScene adds a
    // constant to the scaled seed, so seed 0 does not start there.
    uint64_t state;
    long episodeEnd = 0;
    int kind = 0;
    int dx = 0, dy = 0;
    int flyKey = DIK_UP;

    uint32_t next() {  // xorshift64*
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
    }
    // Gives 0 to n - 1; n must be positive, as 0 would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }

    // Puts the random input of one frame into the snapshot that runScene has already filled from
    // the options. Frames have to come in rising order, as a new episode is drawn once frame
    // reaches episodeEnd; that starts at 0, so frame 0 draws the first.
    void apply(long frame, int sceneKey, InputDevices& input) {
        if (frame >= episodeEnd) {
            kind = below(10);
            // An episode lasts 10 to 69 frames. Each one draws the same five numbers whatever its
            // kind, so the sequence does not depend on which kinds came up.
            episodeEnd = frame + 10 + below(60);
            dx = below(41) - 20;
            dy = below(21) - 10;
            const int fly[6] = {DIK_UP, DIK_DOWN, DIK_LEFT, DIK_RIGHT, DIK_RSHIFT, DIK_RCONTROL};
            flyKey = fly[below(6)];
        }
        // Counts down to 1 on the episode's last frame, so the cases below can place a key press
        // at the end.
        const long left = episodeEnd - frame;
        uint8_t* keys = input.keys;
        uint8_t* buttons = input.mouseState.rgbButtons;
        switch (kind) {
            case 1: keys[DIK_SPACE] = KeyHeld; break;                         // Space held
            case 2: if (left == 1) keys[DIK_SPACE] = KeyHeld; break;          // Space tapped
            case 3: buttons[0] = KeyHeld; break;                              // attract, turning
            case 4: buttons[1] = KeyHeld; break;                              // push, turning
            case 5: keys[flyKey] = KeyHeld; break;                            // camera flying
            case 6: keys[left > 5 ? DIK_S : DIK_R] = KeyHeld; break;          // pause, then run
            // The scene key goes down in the last frame but one and R in the last, the order
            // runScene uses too: build first, then set running.
            case 7: if (left <= 2) keys[left == 2 ? sceneKey : DIK_R] = KeyHeld; break;  // rebuild, run
            case 8: keys[DIK_RETURN] = KeyHeld; break;                        // camera reset
            case 9:                                                           // display keys, turning
                if (left == 1) keys[dx < 0 ? DIK_C : DIK_G] = KeyHeld;
                if (left == 2) keys[dy < 0 ? DIK_I : DIK_N] = KeyHeld;
                break;
            default: break;                                                   // just running
        }
        // Assignment, not addition: in these episodes the drawn motion replaces any from --mouse.
        // Kind 0 moves the mouse and adds no key or button.
        if (kind == 3 || kind == 4 || kind == 0 || kind == 9) {
            input.mouseState.lX = dx;
            input.mouseState.lY = dy;
        }
    }
};

// FNV-1a over the exact bits of the body states.
uint64_t stateHash(const BodyStore& bodies) {
    // Every byte of the three structs counts, so the sign of a zero and the order of the bodies
    // both affect the hash. Without bodies the result is this start value.
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&](const void* data, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    };
    for (uint32_t i = 0; i < bodies.count; ++i) {
        mix(&bodies.position[i], sizeof(Vec4));
        mix(&bodies.orientation[i], sizeof(Quat));
        mix(&bodies.velocity[i], sizeof(BodyVelocity));
    }
    return h;
}

// On false, bad is the index of the first body that failed the test; on true it is left as it was.
bool finiteState(const BodyStore& bodies, uint32_t& bad) {
    for (uint32_t i = 0; i < bodies.count; ++i) {
        const float* lanes[] = {&bodies.position[i].x, &bodies.orientation[i].x, &bodies.velocity[i].linear.x,
                                &bodies.velocity[i].angular.x};
        for (const float* v : lanes)
            for (int k = 0; k < 3; ++k)
                if (!std::isfinite(v[k])) {
                    bad = i;
                    return false;
                }
    }
    return true;
}

float length3(const Vec4& v) { return std::sqrt(dot3(v, v)); }

// Outside the arena: the centre beyond a wall (the walls stand at x, z = +-8)
// or below the floor.
bool outsideArena(const World& w, uint32_t body) {
    const Vec4& p = w.bodies.position[body];
    // The comparisons are strict, so a centre exactly at 8 is still inside and one at 8.01 is out.
    // The floor's height is read from the first plane, which must therefore stay the floor.
    return std::fabs(p.x) > 8.0f || std::fabs(p.z) > 8.0f || p.y < w.colliders.planes[0].point.y;
}

// A "Name: value kB" field of /proc/self/status, or -1 where there is none.
long statusKilobytes(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    const size_t n = std::strlen(field);
    char line[256];
    long value = -1;
    while (std::fgets(line, sizeof line, f)) {
        // The colon test makes the whole name match: a longer field that merely starts with the
        // same letters is passed over. strtol skips the blanks after the colon and stops at the
        // unit.
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            value = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

// Gathers the figures of one run: runScene calls update after each frame, in order, and runAll
// calls print at the end if asked. runAll makes a new one for each run, so peaks do not carry
// over.
struct Stats {
    uint32_t peakContacts = 0;
    float deepest = 0.0f;
    float fastest = 0.0f;
    long fastestFrame = 0;
    // Times a body's centre passed a wall or the floor. The planes are half
    // spaces, so such a body is still in contact and gets pushed back.
    uint32_t crossings = 0;
    float fastestCrossing = 0.0f;  // the highest speed of such a body in the frame before
    // The last frame's deepest contact and fastest body.
    float lastDeepest = 0.0f;
    float lastFastest = 0.0f;
    // VmRSS in kB after the first frame, halfway and at the end.
    long rssFirst = -1, rssHalf = -1, rssEnd = -1;
    // Per body, in the previous frame: outside the arena, and its speed.
    std::vector<uint8_t> wasOutside;
    std::vector<float> lastSpeed;

    void update(const World& w, long frame, long frames) {
        const ContactGenerator& contacts = w.contactGenerator;
        peakContacts = std::max(peakContacts, contacts.contactCount);
        lastDeepest = 0.0f;
        for (uint32_t k = 0; k < contacts.contactCount; ++k)
            lastDeepest = std::max(lastDeepest, contacts.contacts[k].depth);
        deepest = std::max(deepest, lastDeepest);
        // A rebuild keeps the body count and puts every body back inside.
        wasOutside.resize(w.bodies.count, 0);
        lastSpeed.resize(w.bodies.count, 0.0f);
        lastFastest = 0.0f;
        // Body 0 is left out, as in print and writeCsvRows; stateHash and finiteState do include
        // it.
        for (uint32_t i = 1; i < w.bodies.count; ++i) {
            const float speed = length3(w.bodies.velocity[i].linear);
            // Strictly greater, so fastestFrame stays at the first frame that reached the top
            // speed.
            if (speed > fastest) {
                fastest = speed;
                fastestFrame = frame;
            }
            lastFastest = std::max(lastFastest, speed);
            const bool outside = outsideArena(w, i);
            // Only the change from inside to outside counts: a body that stays out for 5 frames in
            // a row is one crossing. lastSpeed still holds the speed of the frame before, because
            // it is updated after this test.
            if (outside && !wasOutside[i]) {
                ++crossings;
                fastestCrossing = std::max(fastestCrossing, lastSpeed[i]);
            }
            wasOutside[i] = outside;
            lastSpeed[i] = speed;
        }
        // With 1000 frames the three readings fall on frames 0, 500 and 999; with a single frame
        // all are taken at frame 0.
        if (frame == 0) rssFirst = statusKilobytes("VmRSS");
        if (frame == frames / 2) rssHalf = statusKilobytes("VmRSS");
        if (frame + 1 == frames) rssEnd = statusKilobytes("VmRSS");
    }

    void print(int scene, long frames, const World& w) const {
        uint32_t outside = 0;
        for (uint32_t i = 1; i < w.bodies.count; ++i) outside += outsideArena(w, i);
        std::printf("scene %d frames %ld peak-contacts %u deepest %.4f fastest %.3f (frame %ld) crossings %u "
                    "(fastest %.3f) outside %u last-frame deepest %.4f fastest %.3f\n",
                    scene, frames, peakContacts, deepest, fastest, fastestFrame, crossings, fastestCrossing, outside,
                    lastDeepest, lastFastest);
        std::printf("memory kB rss first %ld half %ld end %ld peak %ld\n", rssFirst, rssHalf, rssEnd,
                    statusKilobytes("VmHWM"));
    }
};

void writeCsvRows(FILE* f, long frame, const BodyStore& b) {
    for (uint32_t i = 1; i < b.count; ++i) {
        const Vec4& p = b.position[i];
        const Quat& q = b.orientation[i];
        const Vec4& v = b.velocity[i].linear;
        const Vec4& w = b.velocity[i].angular;
        // Nine significant digits are enough to read back the exact float.
        std::fprintf(f, "%ld,%u,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g\n", frame, i, p.x, p.y,
                     p.z, q.x, q.y, q.z, q.w, v.x, v.y, v.z, w.x, w.y, w.z);
    }
}

// The program's state at start: flags clear, no blast under way, camera
// angles zero. Scene builds set everything else.
void resetProgramState() {
    simulationRunning = showContacts = invertMouseY = quitRequested = false;
    blastState = BlastState{};
    renderer.cameraYaw = renderer.cameraPitch = 0.0f;
}

// One run from the program's start state: builds the scene, sets it running
// and runs the frames. Returns the exit code.
int runScene(const Options& o, OffscreenContext& gl, Stats& stats) {
    // The world and the renderer are shared by all runs and may hold what the previous one left,
    // so the reset and the build come before anything else uses them.
    resetProgramState();
    const int sceneKey = SceneKeys[o.scene - 1];
    Scenes[o.scene - 1](world, renderer);
    simulationRunning = true;
    if (o.draw) setProjection(o.width, o.height);

    FILE* csv = nullptr;
    if (o.csv) {
        // Mode w empties the file, so with --repeat it ends up holding the last run.
        csv = std::fopen(o.csv, "w");
        if (!csv) {
            std::fprintf(stderr, "tumbler-sim: cannot write %s: %s\n", o.csv, std::strerror(errno));
            return 1;
        }
        std::fputs("frame,body,px,py,pz,qx,qy,qz,qw,vx,vy,vz,wx,wy,wz\n", csv);
    }

    RandomInput random{o.seed * 2654435761u + 0x9E3779B97F4A7C15ull};
    for (long frame = 0; frame < o.steps; ++frame) {
        // The input snapshot of this frame, in place of a device poll.
        std::memset(inputDevices.keys, 0, sizeof inputDevices.keys);
        inputDevices.mouseState = MouseState{};
        for (const Hold& h : o.holds) {
            if (frame < h.first || frame > h.last) continue;
            // Buttons are coded from -1 down: -1 gives index 0 and -2 gives index 1.
            if (h.code >= 0)
                inputDevices.keys[h.code] = KeyHeld;
            else
                inputDevices.mouseState.rgbButtons[-h.code - 1] = KeyHeld;
        }
        for (const Motion& m : o.motions) {
            if (frame < m.first || frame > m.last) continue;
            inputDevices.mouseState.lX += m.dx;
            inputDevices.mouseState.lY += m.dy;
        }
        if (o.random && frame < o.randomFrames) random.apply(frame, sceneKey, inputDevices);
        if (o.random && frame == o.randomFrames) inputDevices.keys[DIK_R] = KeyHeld;  // running, whatever came last

        advanceFrame();
        if (o.draw) drawScene();

        uint32_t bad = 0;
        // Checked before the figures and the CSV rows, so a state that fails here reaches neither.
        if (!finiteState(world.bodies, bad)) {
            std::fprintf(stderr, "tumbler-sim: body %u has a non-finite state after frame %ld\n", bad, frame);
            if (csv) std::fclose(csv);
            return 1;
        }
        stats.update(world, frame, o.steps);
        // The last frame is written even off the interval: 1000 frames with every 10 give rows for
        // 0, 10 and so on to 990, then 999.
        if (csv && (frame % o.every == 0 || frame + 1 == o.steps)) writeCsvRows(csv, frame, world.bodies);
    }
    // Rows may still be in the stream's buffer, so a full disk can show up only when fclose writes
    // them out.
    if (csv && std::fclose(csv) != 0) {
        std::fprintf(stderr, "tumbler-sim: cannot write %s\n", o.csv);
        return 1;
    }

    if (o.png) {
        // Set here because keys pressed during the run can have changed it; the contact points in
        // the image follow --contacts alone.
        showContacts = o.contacts;
        setProjection(o.width, o.height);
        drawScene();
        gl.readPixels();
        if (!writePng(o.png, gl.pixels, o.width, o.height)) {
            std::fprintf(stderr, "tumbler-sim: cannot write %s: %s\n", o.png, std::strerror(errno));
            return 1;
        }
    }
    return 0;
}

// Every run of --repeat must end in the same state.
int runAll(const Options& o, OffscreenContext& gl) {
    uint64_t firstHash = 0;
    for (long run = 1; run <= o.repeat; ++run) {
        Stats stats;
        const int code = runScene(o, gl, stats);
        if (code != 0) return code;
        if (o.stats) stats.print(o.scene, o.steps, world);
        // The hash is worked out with or without --hash, as the comparison below needs it.
        const uint64_t hash = stateHash(world.bodies);
        if (o.hash) std::printf("hash %016" PRIx64 "\n", hash);
        if (run == 1) {
            firstHash = hash;
        } else if (hash != firstHash) {
            std::fprintf(stderr, "tumbler-sim: run %ld ended in state %016" PRIx64 ", run 1 in %016" PRIx64 "\n", run,
                         hash, firstHash);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parseOptions(argc, argv);

    OffscreenContext gl;
    // The context is made even without --draw or --png, as the releases below need it current.
    if (!gl.setup(o.width, o.height)) return 1;
    const int code = runAll(o, gl);
    // The display lists go while the context is still current.
    world.release();
    renderer.release();
    return code;
}
