// tumbler-sim: runs a scene headless, frame by frame exactly as the program
// does (keyboard commands, camera and tools, step, blast field), with input
// from the command line instead of the devices, and reports on the result.
#include <malloc.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/controls.h"
#include "app/frame.h"
#include "app/globals.h"
#include "app/input_devices.h"
#include "app/overlay.h"
#include "app/recording.h"
#include "app/scene_source.h"
#include "physics/state_hash.h"
#include "physics/world.h"
#include "render/data_file.h"
#include "render/offscreen_context.h"
#include "render/png_file.h"
#include "render/renderer.h"
#include "scenes/scene_description.h"
#include "scenes/grab_tool.h"
#include "scenes/scene_file.h"
#include "scenes/scenes.h"
#include "tools/sim/csv_output.h"
#include "tools/sim/frame_pictures.h"
#include "tools/sim/options.h"
#include "tools/sim/progress_bar.h"
#include "tools/sim/random_input.h"
#include "tools/sim/run_stats.h"
#include "tools/sim/scripted_input.h"

namespace {

// The exit code of a replay of a recording without its end.
constexpr int CutShortExit = 3;

const int SceneKeys[SceneCount] = {DIK_1, DIK_2, DIK_3, DIK_4, DIK_5, DIK_6, DIK_J};

uint64_t currentStateHash() { return stateHash(world.bodies); }

// Freed heap kept from the system while pictures are kept (bytes).
constexpr int KeptHeap = 256 << 20;

// The program's state at start: flags clear, no blast under way, camera
// angles zero. Scene builds set everything else.
void resetProgramState() {
    simulationRunning = showContacts = invertMouseY = quitRequested = false;
    showHelp = showStatistics = singleStepRequested = screenshotRequested = false;
    blastState = BlastState{};
    renderer.cameraYaw = renderer.cameraPitch = 0.0f;
    forgetPressedKeys();
    releaseGrab();
    grabState.wasHeld = false;
    setLastSceneFile("");
}

// The last frame drawn as the program would draw it, into o.png.
int writePicture(const Options& o, OffscreenContext& gl) {
    if (failedMeshes() > 0) {
        std::fprintf(stderr, "tumbler-sim: no picture written: %d of the scene's meshes could not be read\n",
                     failedMeshes());
        return 1;
    }
    showContacts = o.contacts;
    setProjection(o.width, o.height);
    drawScene();
    if (o.overlay) drawOverlay(o.width, o.height, FrameRates{});
    gl.readPixels();
    std::string error;
    if (!writePngFile(o.png, gl.pixels, o.width, o.height, error)) {
        std::fprintf(stderr, "tumbler-sim: cannot write %s: %s\n", o.png, error.c_str());
        return 1;
    }
    return 0;
}

// What a run starts from: a built-in scene, a scene file (with its text, for
// a recording), or a recording to replay.
struct RunSource {
    SceneDescription fileScene;
    std::string fileText;
    Replayer replayer;
};
// A kept frame of --video or --frames, drawn as the window shows it after
// this frame's tick. --contacts adds the contact points to what key C left;
// the program's own setting is kept for the frames after.
bool keepFrame(const Options& o, OffscreenContext& gl, FramePictures& pictures) {
    const bool shown = showContacts;
    showContacts = shown || o.contacts;
    drawScene();
    showContacts = shown;
    // The video's frame rate: drawn frames a second of (simulated) time.
    if (o.overlay) drawOverlay(o.width, o.height, FrameRates{static_cast<double>(o.fps), 1.0});
    gl.readPixels();
    return pictures.add(gl.pixels, o.width, o.height);
}

// One run from the program's start state: builds the scene, sets it running
// and runs the frames. Returns the exit code.
int runScene(const Options& o, RunSource& source, OffscreenContext& gl, RunStats& stats) {
    resetProgramState();
    // Random input rebuilds a built-in scene with its key, a file scene
    // with the restart key.
    const int sceneKey = o.sceneFile.empty() ? SceneKeys[o.scene > 0 ? o.scene - 1 : 0] : DIK_BACK;
    if (o.replay) {
        startReplay(source.replayer);
        activeReplayer = &source.replayer;
    } else {
        if (o.sceneFile.empty())
            startBuiltInScene(o.scene - 1);
        else
            startFileScene(o.sceneFile, source.fileScene, source.fileText);
        simulationRunning = !o.paused;
    }
    Recorder recorder;
    if (o.record) {
        std::string error;
        if (!recorder.open(o.record, currentRecordingStart(source.fileText), error)) {
            std::fprintf(stderr, "tumbler-sim: %s\n", error.c_str());
            return 1;
        }
        activeRecorder = &recorder;
    }
    const long steps = o.replay && (!o.stepsGiven || o.steps > static_cast<long>(source.replayer.totalTicks))
                           ? static_cast<long>(source.replayer.totalTicks)
                           : o.steps;
    const bool keepsPictures = o.video || o.frames;
    if (o.draw || keepsPictures) setProjection(o.width, o.height);

    if (keepsPictures && failedMeshes() > 0) {
        std::fprintf(stderr, "tumbler-sim: no %s written: %d of the scene's meshes could not be read\n",
                     o.video ? "video" : "frames", failedMeshes());
        return 1;
    }

    FILE* csv = nullptr;
    if (o.csv) {
        csv = std::fopen(o.csv, "w");
        if (!csv) {
            std::fprintf(stderr, "tumbler-sim: cannot write %s: %s\n", o.csv, std::strerror(errno));
            return 1;
        }
        writeCsvHeader(csv);
    }

    // Last before the loop: from here every way out finishes the video.
    FramePictures pictures;
    if (keepsPictures) {
        if (!pictures.start(o.video, o.frames, o.width, o.height, o.fps, steps)) {
            if (csv) std::fclose(csv);
            return 1;
        }
        // llvmpipe bins a frame's triangles in heap memory (some 10 MB in
        // scene 5) and frees it once the frame is read back. At glibc's
        // default trim threshold each kept frame then gives that memory back
        // to the system and faults it in again, which costs more than the
        // drawing; kept, it is reused.
        mallopt(M_TRIM_THRESHOLD, KeptHeap);
    }

    // Every way out of the loop ends the progress line before a message.
    int code = 0;
    ProgressBar progress = ProgressBar::onTerminal(steps);
    RandomInput random(o.seed, o.randomTools);
    for (long frame = 0; frame < steps; ++frame) {
        scriptFrameInput(o, frame, inputDevices);
        if (o.random && frame < o.randomFrames) random.apply(frame, sceneKey, inputDevices);
        if (o.random && frame == o.randomFrames) inputDevices.keys[DIK_R] = KeyHeld;  // running, whatever came last

        advanceTick();
        if (pictures.keeps(frame)) {
            if (!keepFrame(o, gl, pictures)) {
                progress.finish();
                // A video that failed says why when it is finished below.
                if (!pictures.error.empty()) std::fprintf(stderr, "tumbler-sim: %s\n", pictures.error.c_str());
                code = 1;
                break;
            }
        } else if (o.draw) {
            drawScene();
        }
        std::string differs;
        if (activeReplayer && !activeReplayer->checkTick(currentStateHash, differs)) {
            progress.finish();
            std::fprintf(stderr, "tumbler-sim: %s\n", differs.c_str());
            code = 1;
            break;
        }

        uint32_t bad = 0;
        if (!finiteState(world.bodies, bad)) {
            progress.finish();
            std::fprintf(stderr, "tumbler-sim: body %u has a non-finite state after frame %ld\n", bad, frame);
            code = 1;
            break;
        }
        stats.update(world, frame, steps);
        if (csv && (frame % o.every == 0 || frame + 1 == steps)) writeCsvRows(csv, frame, world.bodies);
        progress.update(frame + 1);
    }
    progress.finish();
    activeReplayer = nullptr;
    if (activeRecorder) {
        std::string error;
        activeRecorder = nullptr;
        if (!recorder.close(stateHash(world.bodies), error) && code == 0) {
            std::fprintf(stderr, "tumbler-sim: %s\n", error.c_str());
            code = 1;
        }
    }
    // The video of a run that went wrong is finished all the same: it shows
    // the frames up to there.
    if (!pictures.finish()) code = 1;
    if (csv && std::fclose(csv) != 0 && code == 0) {
        std::fprintf(stderr, "tumbler-sim: cannot write %s\n", o.csv);
        code = 1;
    }
    if (code != 0) return code;
    if (o.png && (code = writePicture(o, gl)) != 0) return code;
    const Replayer& replayer = source.replayer;
    if (o.replay && !replayer.complete && replayer.finished()) {
        std::fprintf(stderr,
                     "tumbler-sim: %s was cut short: replayed to tick %llu, its last checkpoint, which matched; "
                     "it has no end to compare the final state with\n",
                     replayer.name.c_str(), static_cast<unsigned long long>(replayer.ticksDone));
        return CutShortExit;
    }
    return 0;
}

// Every run of --repeat must end in the same state.
int runAll(const Options& o, RunSource& source, OffscreenContext& gl) {
    uint64_t firstHash = 0;
    for (long run = 1; run <= o.repeat; ++run) {
        RunStats stats;
        const int code = runScene(o, source, gl, stats);
        if (code != 0 && code != CutShortExit) return code;
        if (o.stats)
            stats.print(o.replay ? o.replay : o.sceneFile.empty() ? std::to_string(o.scene) : o.sceneFile,
                        o.replay ? static_cast<long>(source.replayer.totalTicks) : o.steps, world);
        const uint64_t hash = stateHash(world.bodies);
        if (o.hash) std::printf("hash %016" PRIx64 "\n", hash);
        if (run == 1) {
            firstHash = hash;
        } else if (hash != firstHash) {
            std::fprintf(stderr, "tumbler-sim: run %ld ended in state %016" PRIx64 ", run 1 in %016" PRIx64 "\n", run,
                         hash, firstHash);
            return 1;
        }
        if (run == o.repeat) return code;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    programName = "tumbler-sim";
    Options o = parseOptions(argc, argv);
    if (!o.sceneFile.empty()) o.sceneFile = findSceneFile(o.sceneFile);
    RunSource source;
    std::string error;
    if (!o.sceneFile.empty() &&
        (!readDataFile(o.sceneFile.c_str(), SceneFileKind, source.fileText, error) ||
         !parseSceneFileText(o.sceneFile.c_str(), source.fileText, source.fileScene, error))) {
        std::fprintf(stderr, "tumbler-sim: %s\n", error.c_str());
        return 2;
    }
    if (o.replay && !source.replayer.load(o.replay, error)) {
        std::fprintf(stderr, "tumbler-sim: %s\n", error.c_str());
        return 2;
    }

    world.solver.settings.threads = static_cast<uint32_t>(o.threads);
    OffscreenContext gl;
    if (!gl.setup(o.width, o.height)) return 1;
    if (o.overlay) overlayStartup();
    const int code = runAll(o, source, gl);
    // The display lists go while the context is still current.
    overlayShutdown();
    world.release();
    renderer.release();
    return code;
}
