/*
 * Turns argv into a CommandLine in one pass from left to right, and builds the text for --help.
 * Arguments the parser has no branch for are looked up in a table of GLUT options and kept, behind
 * argv[0], as the list for glutInit. The first bad argument ends the pass with a message in error,
 * and out may by then be partly filled. Clashes with --replay or --state are tested after the
 * pass, so the order of options does not matter to them.
 */
#include "app/command_line.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sandbox/key_table.h"
#include "scenes/scenes.h"

namespace {

// Not ready to print as it stands: helpText passes it through withSceneNumbers, for the {scenes}
// and {last} marks.
const char* const Usage =
    "usage: tumbler [--windowed[=WIDTHxHEIGHT]] [--scene N|FILE] [--paused|--running] [--print-hash]\n"
    "               [--record FILE] [--replay FILE | --state FILE] [--timeline-budget MB]\n"
    "               [--verbose] [--help] [--version]\n"
    "               [GLUT options]\n"
    "\n"
    "An interactive rigid-body physics sandbox. Full screen unless --windowed.\n"
    "\n"
    "options:\n"
    "  --windowed[=WxH]  a normal, resizable window (default 1280x720) instead of\n"
    "                    full screen; it takes the pointer for mouse-look only\n"
    "                    while it has the keyboard focus\n"
    "  --scene N|FILE    start in scene N, {scenes} ({last}),\n"
    "                    or the scene of a scene file (see docs/scene-files.md)\n"
    "  --paused          start paused (the default); --running: start running\n"
    "  --print-hash      at exit, print the state hash as tumbler-sim --hash does,\n"
    "                    and the tick the session is at\n"
    "  --record FILE     record the run (every tick's input, from the start, or\n"
    "                    from the snapshot of --state) into FILE, for --replay\n"
    "                    here or in tumbler-sim (F9 records into a new file at\n"
    "                    any time)\n"
    "  --replay FILE     replay a recording: its scene and its input, at real time;\n"
    "                    your own H, Tab and F12 work, Esc stops; at its end the\n"
    "                    simulation pauses in the recorded final state\n"
    "  --state FILE      start from a snapshot (docs/snapshots.md): its scene and\n"
    "                    the whole state it holds, running or paused as it was\n"
    "  --timeline-budget MB  the memory the rewind timeline may hold (default 256;\n"
    "                    docs/timeline.md)\n"
    "  --verbose         say what the program got (full screen or window, frame\n"
    "                    pacing) and, at exit, how many frames and ticks it ran\n"
    "  --help            this text and the controls, then exit\n"
    "  --version         the version, then exit\n"
    "  -geometry WxH+X+Y a window (as --windowed) of that size at that place; a\n"
    "                    size or a place alone will do (-geometry 800x600,\n"
    "                    -geometry -0+0 for the top right corner); of this and\n"
    "                    --windowed=WxH the later gives the size\n"
    "  GLUT's own options work too: -display NAME, -iconic, -direct, -indirect,\n"
    "  -gldebug, -sync.\n";

// GLUT options and whether each takes a value.
struct GlutOption {
    const char* name;
    bool takesValue;
};
// Names are compared whole. An option that takes a value must say true here, or its value would be
// parsed as an argument of its own. -geometry has its own branch in parseCommandLine and does not
// reach this table.
const GlutOption GlutOptions[] = {{"-display", true}, {"-iconic", false}, {"-direct", false},
                                  {"-indirect", false}, {"-gldebug", false}, {"-sync", false}};

// X's geometry string "[=][WxH][{+-}X{+-}Y]" into out (XParseGeometry's
// grammar, which X programs share); false where it is none, or where a size
// lies outside 64 to 16384 or an offset beyond 100000.
bool parseGeometry(const std::string& text, CommandLine& out) {
    int x = 0, y = 0;
    unsigned int w = 0, h = 0;
    // The mask tells which parts the string has: 800x600 sets only the width and height bits, and
    // x and y keep their 0.
    const int mask = XParseGeometry(text.c_str(), &x, &y, &w, &h);
    if (mask == NoValue || text.find_first_of(" \t") != std::string::npos) return false;
    // Width and height come together, and so do the offsets.
    if (((mask & WidthValue) != 0) != ((mask & HeightValue) != 0)) return false;
    if (((mask & XValue) != 0) != ((mask & YValue) != 0)) return false;
    if ((mask & WidthValue) && (w < 64 || w > 16384 || h < 64 || h > 16384)) return false;
    if ((mask & XValue) && (x < -100000 || x > 100000 || y < -100000 || y > 100000)) return false;
    // All tests come before the first write, so a refused string leaves out as it was. Only the
    // parts given are written: +10+20 after --windowed=800x600 keeps the 800x600.
    if (mask & WidthValue) {
        out.width = static_cast<int>(w);
        out.height = static_cast<int>(h);
    }
    if (mask & XValue) {
        out.placed = true;
        out.x = x;
        out.y = y;
        // The sign needs its own flag because -0 and +0 both give x = 0: -0+0 is at the right
        // edge, +0+0 at the left.
        out.fromRight = (mask & XNegative) != 0;
        out.fromBottom = (mask & YNegative) != 0;
    }
    return true;
}

// A whole decimal number from lo to hi, or false.
bool parseNumber(const std::string& text, long lo, long hi, long& value) {
    // strtol would accept a leading space or sign, and would read an empty text as 0 with end at
    // the terminator, so these are refused first.
    if (text.empty() || text[0] == '+' || text[0] == '-' || text[0] == ' ') return false;
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would make a good number fail.
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    // end must have reached the terminator: 12k stops at the k and fails. value is written even
    // then, so callers use it only after true.
    return *end == '\0' && errno == 0 && value >= lo && value <= hi;
}

}  // namespace

bool parseCommandLine(int argc, char** argv, CommandLine& out, std::string& error) {
    out = CommandLine{};
    // glutInit expects the program name first, so argc must be at least 1. The pointers kept here
    // and in record, replay, state and display are argv's own, so argv must outlive out.
    out.glutArguments.push_back(argv[0]);
    // out alone cannot show that --paused or --scene 1 was given, since both equal the defaults;
    // the tests after the loop need to know.
    bool pausedGiven = false, sceneGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, whatever it looks like; -geometry -0+0
        // depends on a leading dash being accepted.
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on, so a bad argument after --help is still an error.
            out.help = true;
        } else if (arg == "--version") {
            out.version = true;
        } else if (arg == "--windowed") {
            out.windowed = true;
        } else if (arg.compare(0, 11, "--windowed=") == 0) {
            const std::string size = arg.substr(11);
            // For 800x600 the x is at index 3, leaving 800 and 600. In 800x600x2 the second part
            // is 600x2, which parseNumber refuses.
            const size_t x = size.find('x');
            long w = 0, h = 0;
            if (x == std::string::npos || !parseNumber(size.substr(0, x), 64, 16384, w) ||
                !parseNumber(size.substr(x + 1), 64, 16384, h)) {
                error = "bad window size '" + size + "' (expected WIDTHxHEIGHT, each 64 to 16384)";
                return false;
            }
            out.windowed = true;
            out.width = static_cast<int>(w);
            out.height = static_cast<int>(h);
        } else if (arg == "--scene") {
            std::string v;
            if (!value(v)) return false;
            // A number is a built-in scene, anything else a scene file.
            long n = 0;
            // Digits alone mean a number, so 0 is refused as out of range, not opened as a file; a
            // file of that name can be given as ./0.
            const bool number = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
            if (number && !parseNumber(v, 1, BuiltInSceneCount, n)) {
                error = "bad scene '" + v + "' (expected 1 to " + std::to_string(BuiltInSceneCount) + " or a scene file)";
                return false;
            }
            // n is still 0 for a file. Both fields are set each time, so a later --scene fully
            // replaces an earlier one.
            out.scene = static_cast<int>(n);
            out.sceneFile = number ? "" : v;
            sceneGiven = true;
        } else if (arg == "--paused" || arg == "--running") {
            if (pausedGiven && out.running != (arg == "--running")) {
                error = "--paused and --running contradict each other";
                return false;
            }
            pausedGiven = true;
            out.running = arg == "--running";
        } else if (arg == "--record" || arg == "--replay" || arg == "--state") {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            (arg == "--record" ? out.record : arg == "--replay" ? out.replay : out.state) = argv[++i];
        } else if (arg == "-geometry") {
            std::string v;
            if (!value(v)) return false;
            if (!parseGeometry(v, out)) {
                error = "bad geometry '" + v + "' (expected WIDTHxHEIGHT+X+Y, a size or a place; sizes 64 to 16384)";
                return false;
            }
            out.windowed = true;
        } else if (arg == "--timeline-budget") {
            std::string v;
            long mb = 0;
            if (!value(v)) return false;
            if (!parseNumber(v, 1, 1 << 20, mb)) {
                error = "bad timeline budget '" + v + "' (expected megabytes, 1 to 1048576)";
                return false;
            }
            // Widened to size_t before the shift from megabytes to bytes: 256 becomes 268435456.
            out.timelineBudget = static_cast<size_t>(mb) << 20;
        } else if (arg == "--print-hash") {
            out.printHash = true;
        } else if (arg == "--verbose") {
            out.verbose = true;
        } else {
            const GlutOption* glut = nullptr;
            for (const GlutOption& option : GlutOptions)
                if (arg == option.name) glut = &option;
            if (!glut) {
                error = arg.compare(0, 1, "-") == 0 ? "unknown option '" + arg + "'"
                                                    : "unexpected argument '" + arg + "'";
                return false;
            }
            out.glutArguments.push_back(argv[i]);
            if (glut->takesValue) {
                if (i + 1 >= argc) {
                    error = arg + " needs a value";
                    return false;
                }
                out.glutArguments.push_back(argv[++i]);
                if (arg == "-display") out.display = argv[i];
            }
        }
    }
    // --replay with --state gets past this test and is refused by the next one; --state with
    // --record is allowed.
    if (out.replay && (out.record || sceneGiven || pausedGiven)) {
        error = "--replay takes its scene and start from the recording: no --scene, --paused, --running or --record";
        return false;
    }
    // With --record, the recording starts from the snapshot (it holds its bytes).
    if (out.state && (out.replay || sceneGiven || pausedGiven)) {
        error = "--state takes its scene and start from the snapshot: no --scene, --paused, --running or --replay";
        return false;
    }
    return true;
}

std::string helpText() {
    std::string text = withSceneNumbers(Usage);
    text += "\ncontrols (H shows them in the sandbox):\n";
    HelpLine lines[MaxKeyRows];
    const int n = helpLines(lines, MaxKeyRows);
    size_t width = 0;
    // The first pass finds the longest key name and the second pads to it, so the descriptions
    // line up: at a width of 8, Esc gets five spaces.
    for (int i = 0; i < n; ++i) width = std::max(width, std::strlen(lines[i].keys));
    for (int i = 0; i < n; ++i) {
        std::string keys = lines[i].keys;
        keys.resize(width, ' ');
        text += "  " + keys + "  " + lines[i].text + "\n";
    }
    return text;
}
