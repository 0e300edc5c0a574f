/*
 * Turns the command line into the Options value that a run or a comparison works from, and holds
 * the help text. One pass over the arguments checks each value by itself and stores it; a second
 * stage, after the last argument, checks how the options go together, because they may come in
 * either order. A bad argument ends the process on the spot, so the caller gets only options that
 * passed these checks. Scripted input is kept as lists of frame ranges or frames, which the run
 * looks up tick by tick. A last function tells the run from those lists whether it needs a rewind
 * timeline.
 */
#include "tools/sim/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sandbox/inspector.h"
#include "sandbox/key_table.h"
#include "scenes/scenes.h"
#include "tools/sim/frame_pictures.h"

namespace {

// The text passes through withSceneNumbers before it is printed, so {scenes} and {last} are
// placeholders to keep, not words to tidy up. It is written with fputs and not as a printf format,
// so a percent sign needs no doubling. The raw string ends at the first closing parenthesis
// directly followed by a double quote, so that pair must not appear inside the text. The defaults
// and ranges quoted here are typed by hand and have to change together with the parser below.
const char* const Usage = R"(usage: tumbler-sim --scene N|FILE [options]
       tumbler-sim --replay RECORDING [options]
       tumbler-sim --state SNAPSHOT [options]
       tumbler-sim --compare RECORDING RECORDING [--steps K] [--threads N]

Builds scene N ({scenes}; {last}) or the scene of a scene file
(docs/scene-files.md), sets the simulation running
(unless --paused) and runs it frame by frame as the program runs its ticks:
keyboard commands, camera and mouse tools, one 0.01 s step, blast field. Input
comes from the options below instead of the keyboard and mouse. The meshes are
found as the program finds them: meshes/ in the current folder, beside the
program, or in the installed data folder.

options:
  --scene N|FILE       scene to build: {scenes}, or a scene file (required); a
                       file that does not load is a bad argument
  --scenes             list the built-in scenes (number, key, name), then exit
  --steps K            frames to run (default 1000; with --replay, the
                       recording's length; a replay ends at its end)
  --record FILE        write the run's input to a recording (docs/recordings.md)
                       that tumbler --replay and tumbler-sim --replay replay;
                       with --state it starts from the snapshot
  --replay FILE        run a recording: its scene, its start, its input, frame
                       by frame, checking its state hash every 100 frames; a
                       state that differs from the recording's is reported at
                       the first checkpoint where it does (exit 1)
  --compare A B        replay recordings A and B side by side, headless, and
                       compare their bodies' states to the bit after every
                       tick: prints "identical for N ticks" (exit 0), or the
                       first tick after which they differ and the bodies that
                       do (first difference after tick 151: bodies 3, 17 (of
                       120)), or that one runs longer (exit 1). Tick T is the
                       T-th tick, frame T - 1 of --hold and the like. With
                       --steps K, the first K ticks only; --threads as for
                       any run; no other option (docs/recordings.md)
  --state FILE         start from a snapshot (docs/snapshots.md) instead of a
                       scene: its scene, world, camera, flags, tools and tick
                       count, as they were; frames are counted on from its
                       tick count, so the frames of --hold, --mouse, --wheel,
                       --random, --set, --pick and --watch mean the same ticks
                       as in the run it was taken from (no --scene, --replay
                       or --paused)
  --save-state FILE    write a snapshot of the state after the last frame
  --hash               print "hash <16 hex digits>": FNV-1a over the exact bits
                       of every body's position, orientation and velocities
  --csv FILE           write body states (frame, body, position, orientation,
                       linear and angular velocity) to FILE
  --every M            with --csv, every M frames (default 10)
  --png FILE           draw the last frame as the program would, into FILE
  --video FILE         make a video of the run, H.264 in MP4 with yuv420p
                       colour (which browsers play), by piping the frames to
                       the ffmpeg program (Debian package ffmpeg). Video time
                       is simulated time: 100 frames are one second
  --frames DIR         write the frames as pictures DIR/frame-000000.png,
                       frame-000001.png, ... (numbered in the order written;
                       more digits past a million); makes DIR if missing and
                       refuses one that already holds frame-*.png pictures
  --fps N              with --video or --frames: N pictures a second of
                       simulated time (default 100); N must divide 100, and
                       frame F (0-based) is kept when F is a multiple of
                       100/N: --fps 50 keeps frames 0, 2, 4, ... Each kept
                       frame is drawn as the program draws it after that
                       frame's tick (status line with --overlay, contact
                       points when key C shows them or with --contacts)
  --size WxH           image size for --png, --video and --frames (default
                       1024x768, 1280x720 with --video or --frames); with
                       --video an odd width or height is rounded down to even,
                       as yuv420p needs
  --contacts           show the contact points in the image (key C)
  --overlay            draw the status line (and the help or statistics if
                       H or Tab turned them on) over the image, as the window
                       does
  --panels             draw the overlay with the panels as the window does: the
                       scene list in pointer mode (key M), the inspector of
                       the body Q chose (--hold m:A-A, --hold q:A-A), over
                       the picture, video or frames
  --paused             start paused, as the sandbox does (R runs, O steps once)
  --hold KEY:A-B       hold KEY during frames A to B (0-based, inclusive);
                       KEY is a name of the key table (space, r, s, o, 1-6, j,
                       up, enter, ..., lmb, rmb: --keys lists them all); a key
                       that acts once per press acts in frame A; may be
                       repeated. With --replay, the keys a replay leaves to
                       you (h, tab, f12, the rewind keys...), and back in
                       time any key, which takes over (the replay ends)
  --keys               list the key names, then exit
  --watch VALUE:F      from frame F, plot VALUE of the body inspected (Q) as
                       the inspector's watch button does: height, speed,
                       angular-speed, kinetic-energy, potential-energy or
                       normal-force (with --panels it shows)
  --pick SCENE:F       ask for SCENE (a built-in's number or a scene file) in
                       frame F as a click in the scene list (key M) does: the
                       next frame loads it, paused; a recording keeps a
                       built-in as its key, and refuses a file; may be
                       repeated
  --seek TICK:F        in frame F, move to tick TICK of the rewind timeline as
                       a drag on the timeline panel's bar does (the rewind
                       keys, comma, period, lbracket, rbracket, p, slash,
                       backslash and equals, are --hold's: docs/timeline.md);
                       may be repeated
  --timeline-budget MB the memory the rewind timeline may hold (default 256)
  --mouse DX,DY:A-B    move the mouse by DX, DY counts in each frame from A to
                       B, which turns the camera and so the tools' aim
  --wheel N:A-B        turn the wheel by N steps in each frame from A to B
                       (positive: away from you), which moves a grabbed body
  --set NAME=VALUE:TICK  change a setting of the running scene from frame
                       TICK on (0-based: that frame's tick applies it first),
                       as the settings panel does: NAME is the scene file's
                       field, one of quality, physics.gravity,
                       physics.friction, physics.restitution, physics.rolling,
                       physics.bounceThreshold, physics.damping (the last six
                       the standard model's), VALUE written as in a scene
                       file: --set 'physics.gravity=[0,-1.62,0]:100'. NAME
                       timeScale (0.05 to 1) is slow motion: the window runs
                       fewer ticks a second, and --video and --frames keep
                       its time, each frame shown for 0.01 s / VALUE; the
                       simulation is the same to the bit. A scene built again
                       has its own settings. May be repeated; --record keeps
                       them
  --random SEED:F      random input (scene key, run and pause, Space held and
                       tapped, both buttons with the camera turning, camera
                       flying and reset, contact display and mouse inversion)
                       for frames 0 to F-1; frame F presses R, so the rest of
                       the run is the scene settling with nothing touched
  --random-tools SEED:F  the same, and grabs (middle button or E, with the
                       camera turning and the wheel or Page Up and Down) and
                       throws of balls and cubes
  --draw               draw every frame into the offscreen image, as the
                       program does (the image is --size; slow at full size)
  --repeat N           run N times in this process, each from the program's
                       start state with the scene built afresh; --hash prints
                       each run's hash, and runs that differ are an error
  --threads N[,M...]   let the solver use at most N threads (1 or 2; default
                       2): the result is the same to the bit either way; with
                       a list, run K of --repeat takes its K-th count (the
                       last for the runs after)
  --stats              print the run's figures: peak contacts, contacts dropped
                       at the scene's capacity, deepest
                       penetration, fastest body, how often a body's centre
                       passed a wall or the floor (and the fastest such body's
                       speed just before), bodies outside the arena at the end,
                       the last frame's deepest contact and fastest body, and
                       memory (VmRSS after the first frame, halfway and at the
                       end, and VmHWM, in kB)
  --help               this text
  --version            the version

On a terminal, a run that takes more than a second shows its progress on
standard error: frames done, frames per second, time left.

Exit codes: 0 success, 1 a non-finite body state, runs that differ (--repeat,
--compare), a replay that differs from its recording, a failed output file (ffmpeg missing or
failing, a --frames folder holding frames), or a picture asked for whose
meshes could not be read, 2 a bad argument (a scene file or recording that
cannot be used included), 3 a replay of a recording that was cut short (it
has no end record: replayed to its last checkpoint, which matched, there is
no final state to compare).
)";

// Exit code 2 is the one the help text gives for a bad argument. Since this does not return,
// callers go straight on to use what they have just checked, such as a position from find(), with
// no else branch or error value.
[[noreturn]] void badArgument(const std::string& message) {
    std::fprintf(stderr, "tumbler-sim: %s\nTry 'tumbler-sim --help'.\n", message.c_str());
    std::exit(2);
}

// Reads a whole decimal number from lo to hi, both included, or ends the program with a message
// that names what was being read. Because the range is checked here, callers can cast the result
// to a narrower type when their limits fit it.
long parseNumber(const std::string& text, const char* what, long lo, long hi) {
    // strtol reports trouble in three ways, each tested below: end stays short of the terminator
    // for text such as "12x" or "abc", errno becomes ERANGE on overflow, and an empty string looks
    // like a clean 0. errno is cleared first because strtol leaves an old value in place when it
    // succeeds.
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The empty test is needed by itself: for "" strtol stops at once on the terminator, so *end
    // is '\0' and the value is 0, which would pass wherever 0 is allowed.
    if (text.empty() || *end != '\0' || errno == ERANGE || v < lo || v > hi)
        badArgument(std::string("bad ") + what + " '" + text + "' (expected " + std::to_string(lo) + " to " +
                    std::to_string(hi) + ")");
    return v;
}

// "A-B" into the inclusive frame range.
void parseRange(const std::string& text, long& first, long& last) {
    // The first dash splits the range, so neither end can be negative: "-5-10" splits at position
    // 0 and fails on its empty first number.
    const size_t dash = text.find('-');
    if (dash == std::string::npos) badArgument("bad frame range '" + text + "' (expected A-B)");
    first = parseNumber(text.substr(0, dash), "first frame", 0, 1L << 40);
    // The lower limit is the first frame just read, which keeps first <= last in each stored
    // range. "7-7" is a single frame, while "7-3" is refused with the expected range starting at
    // 7.
    last = parseNumber(text.substr(dash + 1), "last frame", first, 1L << 40);
}

}  // namespace

// Loops over the arguments, then checks the combination. Options that print something and exit do
// so as soon as they are reached, so arguments after them are never looked at, while a bad
// argument before them is reported instead. When a single-valued option is repeated the later
// value replaces the earlier one; the scripted input options append to their lists.
Options parseOptions(int argc, char** argv) {
    Options o;
    // These remember that the user gave a value, which the value itself cannot show: --size
    // 1024x768 equals the default, yet must not be replaced by the larger picture size further
    // down.
    bool sizeGiven = false, fpsGiven = false;
    std::string runOption;  // the first option given that --compare has no use for
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only option names reach this line, since value() steps over their values. It is noted
        // here and judged after the loop, so --png before --compare is refused just as --png after
        // it is.
        if (runOption.empty() && arg != "--compare" && arg != "--steps" && arg != "--threads") runOption = arg;
        // Takes the next argument as this option's value and moves i past it, so the loop does not
        // read it as an option. Each call consumes one argument, which is why --compare calls it
        // twice. A value that begins with dashes is taken as it stands.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) badArgument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(withSceneNumbers(Usage).c_str(), stdout);
            std::exit(0);
        } else if (arg == "--scenes") {
            // Printed from 1, the numbering that --scene and --pick take, while the table is
            // indexed from 0.
            for (int k = 0; k < BuiltInSceneCount; ++k)
                std::printf("%d %s %s\n", k + 1, BuiltInScenes[k].keyName, BuiltInScenes[k].name);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("tumbler-sim %s\n", TUMBLER_VERSION);
            std::exit(0);
        } else if (arg == "--keys") {
            for (int k = 0; k < KeyRowCount; ++k) {
                const KeyRow& row = KeyTable[k];
                std::printf("%-10s %-13s %s\n", row.name, row.label, rowHelp(k));
            }
            std::exit(0);
        } else if (arg == "--paused") {
            o.paused = true;
        } else if (arg == "--scene") {
            // A number is a built-in scene, anything else a scene file.
            const std::string v = value();
            // Text made of digits alone is a scene number, so a scene file with such a name has to
            // be given with a path, as in ./12. The lower limit of 1 keeps 0 free to mean that no
            // number was given, which the checks after the loop rely on.
            if (!v.empty() && v.find_first_not_of("0123456789") == std::string::npos)
                o.scene = static_cast<int>(parseNumber(v, "scene", 1, BuiltInSceneCount));
            else
                o.sceneFile = v;
        } else if (arg == "--steps") {
            // 0 is allowed: the scene is built, no frame runs, and --hash then reports the start
            // state.
            o.steps = parseNumber(value(), "step count", 0, 100000000);
            // A replay uses the recording's own length unless this is set. The count alone could
            // not tell an explicit --steps 1000 from the default.
            o.stepsGiven = true;
        } else if (arg == "--record") {
            // Keeps the pointer from argv, which lasts as long as the program, and not
            // value().c_str(), whose string is gone at the end of the statement. When no argument
            // follows, the index falls back to i just to have something to read, and value() on
            // the next line then ends the program with the message. The other file options work
            // the same way, and the order of the two lines matters: value() moves i.
            o.record = argv[i + 1 < argc ? i + 1 : i];
            value();
        } else if (arg == "--replay") {
            o.replay = argv[i + 1 < argc ? i + 1 : i];
            value();
        } else if (arg == "--compare") {
            // Both names are checked for at once, so a single missing one gets this message and
            // not the general one from value().
            if (i + 2 >= argc) badArgument("--compare needs two recordings");
            o.compareA = argv[i + 1 < argc ? i + 1 : i];
            value();
            o.compareB = argv[i + 1 < argc ? i + 1 : i];
            value();
        } else if (arg == "--state") {
            o.state = argv[i + 1 < argc ? i + 1 : i];
            value();
        } else if (arg == "--save-state") {
            o.saveState = argv[i + 1 < argc ? i + 1 : i];
            value();
        } else if (arg == "--hash") {
            o.hash = true;
        } else if (arg == "--csv") {
            o.csv = argv[i + 1 < argc ? i + 1 : i];
            value();
        } else if (arg == "--every") {
            // At least 1, because the run picks the CSV rows with frame % every, and 0 would
            // divide by zero.
            o.every = parseNumber(value(), "interval", 1, 100000000);
        } else if (arg == "--png") {
            o.png = argv[i + 1 < argc ? i + 1 : i];
            value();
        } else if (arg == "--video") {
            o.video = argv[i + 1 < argc ? i + 1 : i];
            value();
        } else if (arg == "--frames") {
            o.frames = argv[i + 1 < argc ? i + 1 : i];
            value();
        } else if (arg == "--fps") {
            const std::string v = value();
            char* end = nullptr;
            const long fps = std::strtol(v.c_str(), &end, 10);
            // The rate is checked as a long, before it is cast to int, so a huge number cannot
            // wrap round into an accepted one.
            if (v.empty() || *end != '\0' || !evenFrameRate(fps))
                badArgument("bad frame rate '" + v + "' (--fps must divide 100: 1, 2, 4, 5, 10, 20, 25, 50 or 100)");
            o.fps = static_cast<int>(fps);
            fpsGiven = true;
        } else if (arg == "--size") {
            const std::string v = value();
            const size_t x = v.find('x');
            if (x == std::string::npos) badArgument("bad size '" + v + "' (expected WxH)");
            o.width = static_cast<int>(parseNumber(v.substr(0, x), "width", 1, 8192));
            o.height = static_cast<int>(parseNumber(v.substr(x + 1), "height", 1, 8192));
            sizeGiven = true;
        } else if (arg == "--contacts") {
            o.contacts = true;
        } else if (arg == "--overlay") {
            o.overlay = true;
        } else if (arg == "--panels") {
            // The panels are drawn by the overlay, which the run draws only when overlay is set,
            // so this option has to turn on both.
            o.overlay = o.panels = true;
        } else if (arg == "--stats") {
            o.stats = true;
        } else if (arg == "--draw") {
            o.draw = true;
        } else if (arg == "--repeat") {
            o.repeat = parseNumber(value(), "run count", 1, 1000);
        } else if (arg == "--threads") {
            const std::string list = value();
            // The given list replaces the default and that of an earlier --threads; it is not
            // added to them.
            o.threads.clear();
            // Takes the pieces between commas. For "1,2" (size 3) the piece at 0 ends at 1, the
            // piece at 2 ends at 3, and at becomes 4, which ends the loop. The <= lets the loop
            // see an empty piece at the very end, so "1," and "" are refused as empty numbers. The
            // list is therefore never left empty, and the run counts on that when it uses size() -
            // 1 as its last index.
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                o.threads.push_back(parseNumber(list.substr(at, comma - at), "thread count", 1, 2));
                at = comma + 1;
            }
        } else if (arg == "--hold") {
            const std::string v = value();
            const size_t colon = v.find(':');
            if (colon == std::string::npos) badArgument("bad hold '" + v + "' (expected KEY:A-B)");
            const std::string name = v.substr(0, colon);
            const KeyRow* row = findKeyRow(name.c_str());
            if (!row) badArgument("unknown key '" + name + "' (tumbler-sim --keys lists them)");
            // The row points into the key table and is never null here, so later code,
            // movesThroughTime among it, follows it without a check.
            Hold h{row, 0, 0};
            parseRange(v.substr(colon + 1), h.first, h.last);
            o.holds.push_back(h);
        } else if (arg == "--watch") {
            const std::string v = value();
            const size_t colon = v.rfind(':');
            WatchedValue watched = WatchedValue::Nothing;
            if (colon == std::string::npos || !findWatchedValue(v.substr(0, colon), watched))
                badArgument("bad watch '" + v + "' (expected VALUE:F, VALUE one of height, speed, angular-speed, "
                            "kinetic-energy, potential-energy, normal-force)");
            // Stored as a plain number; the run casts it back to WatchedValue when it starts the
            // plot in that frame.
            o.watches.push_back({static_cast<uint8_t>(watched), parseNumber(v.substr(colon + 1), "frame", 0, 1L << 40)});
        } else if (arg == "--seek") {
            const std::string v = value();
            const size_t colon = v.find(':');
            if (colon == std::string::npos) badArgument("bad seek '" + v + "' (expected TICK:F)");
            // The tick to go to comes first and the frame in which to go second: "150:400" moves
            // to tick 150 while frame 400 runs.
            o.seeks.push_back({static_cast<uint64_t>(parseNumber(v.substr(0, colon), "tick", 0, 1L << 40)),
                               parseNumber(v.substr(colon + 1), "frame", 0, 1L << 40)});
        } else if (arg == "--timeline-budget") {
            // Given in MB and kept in bytes: the shift by 20 turns 256 into 268435456. The limit
            // of 1L << 20 MB keeps the result at 2^40 bytes or less. The shift comes after the
            // cast, so it is done in size_t.
            o.timelineBudget = static_cast<size_t>(parseNumber(value(), "timeline budget", 1, 1L << 20)) << 20;
        } else if (arg == "--pick") {
            const std::string v = value();
            // The last colon is the separator, so a file path may contain colons of its own.
            const size_t colon = v.rfind(':');
            if (colon == std::string::npos || colon == 0) badArgument("bad pick '" + v + "' (expected SCENE:F)");
            const std::string scene = v.substr(0, colon);
            // A pick holds either a table index or a file name, and builtIn = -1 marks the file.
            // The number given counts from 1 and is stored from 0: "3:50" becomes builtIn 2 in
            // frame 50. File names are looked up later by the caller, for the picks whose builtIn
            // is negative.
            Pick p{-1, "", parseNumber(v.substr(colon + 1), "frame", 0, 1L << 40)};
            if (scene.find_first_not_of("0123456789") == std::string::npos)
                p.builtIn = static_cast<int>(parseNumber(scene, "scene", 1, BuiltInSceneCount)) - 1;
            else
                p.file = scene;
            o.picks.push_back(p);
        } else if (arg == "--mouse") {
            const std::string v = value();
            const size_t comma = v.find(','), colon = v.find(':');
            // A colon before the comma is refused because the length colon - comma - 1 below is
            // unsigned and would wrap to a huge value. For "5,-3:10-20" the comma is at 1 and the
            // colon at 4, which gives dx 5, dy -3 and frames 10 to 20.
            if (comma == std::string::npos || colon == std::string::npos || colon < comma)
                badArgument("bad mouse motion '" + v + "' (expected DX,DY:A-B)");
            Motion m{0, 0, 0, 0};
            m.dx = static_cast<int>(parseNumber(v.substr(0, comma), "mouse motion", -100000, 100000));
            m.dy = static_cast<int>(
                parseNumber(v.substr(comma + 1, colon - comma - 1), "mouse motion", -100000, 100000));
            parseRange(v.substr(colon + 1), m.first, m.last);
            o.motions.push_back(m);
        } else if (arg == "--wheel") {
            const std::string v = value();
            const size_t colon = v.find(':');
            if (colon == std::string::npos) badArgument("bad wheel '" + v + "' (expected N:A-B)");
            Wheel w{0, 0, 0};
            w.steps = static_cast<int>(parseNumber(v.substr(0, colon), "wheel steps", -1000, 1000));
            parseRange(v.substr(colon + 1), w.first, w.last);
            o.wheels.push_back(w);
        } else if (arg == "--set") {
            const std::string v = value();
            // The first equals sign ends the name and the last colon starts the tick, so the value
            // between them may hold either character. 'physics.gravity=[0,-1.62,0]:100' gives the
            // name physics.gravity, the value [0,-1.62,0] and tick 100.
            const size_t equals = v.find('='), colon = v.rfind(':');
            if (equals == std::string::npos || colon == std::string::npos || colon < equals)
                badArgument("bad --set '" + v + "' (expected NAME=VALUE:TICK)");
            // The frame is 0 only until the tick is parsed below. The full text is kept because
            // the caller checks the setting against the scene's physics model later, once the
            // scene is loaded, and quotes it in its message.
            ScriptedEvent e{{v.substr(0, equals), v.substr(equals + 1, colon - equals - 1)}, 0, v};
            std::string error;
            if (!checkSessionEvent(e.event, error)) badArgument("bad --set '" + v + "': " + error);
            e.frame = parseNumber(v.substr(colon + 1), "--set tick", 0, 1L << 40);
            o.sets.push_back(e);
        } else if (arg == "--random" || arg == "--random-tools") {
            const std::string v = value();
            const size_t colon = v.find(':');
            if (colon == std::string::npos) badArgument("bad random input '" + v + "' (expected SEED:F)");
            o.random = true;
            // Both spellings share one seed and one frame count, so if both are given the last one
            // decides everything, the tools included.
            o.randomTools = arg == "--random-tools";
            // The upper limit fits a signed 64-bit long, which parseNumber works in, so the cast
            // to unsigned changes no value.
            o.seed = static_cast<uint64_t>(parseNumber(v.substr(0, colon), "seed", 0, 1L << 62));
            o.randomFrames = parseNumber(v.substr(colon + 1), "frame count", 0, 100000000);
        } else {
            badArgument("unknown option '" + arg + "'");
        }
    }
    // Handled first and returned early: a comparison has no scene or pictures, so the demand for a
    // scene and the size rules below must not apply to it.
    if (o.compareA) {
        if (!runOption.empty())
            badArgument("--compare replays two recordings and compares them: no " + runOption +
                        " (only --steps and --threads)");
        return o;
    }
    // A run has exactly one start: a recording, a snapshot or a scene. The first two bring their
    // own scene and running state, so options that would set these again are refused here, not
    // quietly ignored.
    if (o.replay) {
        if (o.scene != 0 || !o.sceneFile.empty()) badArgument("--replay takes its scene from the recording: no --scene");
        // Keys held are the user's in the window's replay: the ones it does
        // not replay (help, statistics, the rewind keys...), and back in
        // time any key, which takes over.
        if (!o.motions.empty() || !o.wheels.empty() || !o.picks.empty() || o.random || o.paused || !o.sets.empty())
            badArgument(
                "--replay takes its input from the recording: no --mouse, --wheel, --pick, --random, --set or "
                "--paused (--hold: the keys a replay leaves to you, and back in time a key that takes over)");
        if (o.record) badArgument("--replay and --record: one at a time");
        if (o.state) badArgument("--replay and --state: one start at a time");
    } else if (o.state) {
        if (o.scene != 0 || !o.sceneFile.empty()) badArgument("--state takes its scene from the snapshot: no --scene");
        if (o.paused) badArgument("--state starts running or paused as the snapshot was: no --paused");
    } else if (o.scene == 0 && o.sceneFile.empty()) {
        badArgument("--scene, --replay, --state or --compare is required");
    }
    // Only a count above 1 is refused, so an explicit --repeat 1 passes. --state may be repeated,
    // as each run loads the snapshot bytes into a new session.
    if ((o.record || o.replay) && o.repeat > 1) badArgument("--repeat runs once with --record or --replay");
    const bool pictures = o.video || o.frames;
    if (fpsGiven && !pictures) badArgument("--fps needs --video or --frames");
    if (pictures && o.repeat > 1) badArgument("--video and --frames take one run, not --repeat");
    // With --replay the default step count is not 0, so only an explicit --steps 0 is caught.
    // --frames alone accepts 0 frames.
    if (o.video && o.steps == 0) badArgument("--video needs at least one frame, not --steps 0");
    // This has to come before the video checks, which judge and adjust the final size. A --png
    // picture in the same run gets this size too, as the run has one image size.
    if (pictures && !sizeGiven) {
        o.width = 1280;
        o.height = 720;
    }
    if (o.video) {
        // Tested before the rounding, which would turn a width or height of 1 into 0.
        if (o.width < 2 || o.height < 2)
            badArgument("a video needs a size of at least 2x2, not " + std::to_string(o.width) + "x" +
                        std::to_string(o.height));
        // Clearing the lowest bit rounds down to even: 1281x721 becomes 1280x720, and an even side
        // stays as it is. The size changes for the whole run, so a --png or --frames picture made
        // beside the video is rounded too.
        if (o.width % 2 != 0 || o.height % 2 != 0) {
            std::fprintf(stderr, "tumbler-sim: size %dx%d rounded down to %dx%d: yuv420p video needs even sizes\n",
                         o.width, o.height, o.width & ~1, o.height & ~1);
            o.width &= ~1;
            o.height &= ~1;
        }
    }
    return o;
}

// True when the script seeks or holds a key whose command acts on the timeline. The run creates
// its Rewind only then, and otherwise advances the ticks directly, without the cost of keyframes.
// A new option that moves through time has to be counted here, or its run would have no timeline
// to move on.
bool movesThroughTime(const Options& o) {
    if (!o.seeks.empty()) return true;
    for (const Hold& h : o.holds)
        if (actsOnTheTimeline(h.row->command)) return true;
    return false;
}
