// tumbler-sim: runs a scene headless, frame by frame exactly as the program
// does (keyboard commands, camera and tools, step, blast field), with input
// from the command line instead of the devices, and reports on the result.
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/data_file.h"
#include "base/png_file.h"
#include "physics/state_hash.h"
#include "physics/world.h"
#include "render/frame_drawing.h"
#include "render/ghost_drawing.h"
#include "render/offscreen_context.h"
#include "render/overlay.h"
#include "render/scene_drawing.h"
#include "sandbox/key_table.h"
#include "sandbox/folder_list.h"
#include "sandbox/recording.h"
#include "sandbox/rewind.h"
#include "sandbox/scene_request.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "sandbox/snapshot.h"
#include "sandbox/tick.h"
#include "scenes/scene_file.h"
#include "scenes/scene_settings.h"
#include "scenes/scenes.h"
#include "tools/sim/csv_output.h"
#include "tools/sim/frame_pictures.h"
#include "tools/sim/options.h"
#include "tools/sim/progress_bar.h"
#include "tools/sim/random_input.h"
#include "tools/sim/recording_compare.h"
#include "tools/sim/run_stats.h"
#include "tools/sim/scripted_input.h"

namespace {

// The exit code of a replay of a recording without its end.
constexpr int CutShortExit = 3;

// Freed heap kept from the system while pictures are kept (bytes).
constexpr int KeptHeap = 256 << 20;

// What every run draws with: the offscreen context, the scene's drawing and
// the overlay.
struct Drawing {
    OffscreenContext gl;
    SceneDrawing scene;
    Overlay overlay;
    Rewind* rewind = nullptr;  // the run's timeline, while it runs
};

// The scene, and the other line of time as a ghost while two are compared.
void drawSceneAndGhost(Drawing& d, const Session& s) {
    drawScene(d.scene, s);
    if (!d.rewind) return;
    followGhost(s, *d.rewind);
    if (!d.rewind->ghostShown) return;
    const Session& g = *d.rewind->ghost;
    drawGhost(d.scene, {s.camera.position, s.camera.rotation}, s.world, g.world, g.tools.throws);
}

// The last frame drawn as the program would draw it, into o.png. --contacts
// shows the contact points whatever key C left.
int writePicture(const Options& o, Session& s, Drawing& d) {
    syncDrawing(d.scene, s);
    if (d.scene.failedMeshes > 0) {
        std::fprintf(stderr, "tumbler-sim: no picture written: %d of the scene's meshes could not be read\n",
                     d.scene.failedMeshes);
        return 1;
    }
    s.showContacts = o.contacts;
    setProjection(o.width, o.height);
    drawSceneAndGhost(d, s);
    if (o.overlay) d.overlay.draw(o.width, o.height, s, FrameRates{});
    OffscreenContext& gl = d.gl;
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
    std::string snapshot;  // --state: the snapshot's bytes
    SceneCatalog catalog;  // the scene list, as the window finds it, for Home and End and the picker
};
// A kept frame of --video or --frames, drawn as the window shows it after
// this frame's tick. --contacts adds the contact points to what key C left;
// the program's own setting is kept for the frames after.
// In slow motion the picture is kept copies times.
bool keepFrame(const Options& o, Session& s, Drawing& d, FramePictures& pictures, int copies) {
    const bool shown = s.showContacts;
    s.showContacts = shown || o.contacts;
    drawSceneAndGhost(d, s);
    s.showContacts = shown;
    // The video's frame rate: drawn frames a second of the time shown, in
    // which the simulation runs at the time scale.
    if (o.overlay) d.overlay.draw(o.width, o.height, s, FrameRates{static_cast<double>(o.fps), s.timeScale});
    d.gl.readPixels();
    for (int i = 0; i < copies; ++i)
        if (!pictures.add(d.gl.pixels, o.width, o.height)) return false;
    return true;
}

// The least time scale the run can have: its --set values, the recording's.
float slowestTimeScale(const Options& o, const RunSource& source) {
    float slowest = o.replay ? source.replayer.slowestTimeScale : 1.0f;
    for (const ScriptedEvent& e : o.sets) {
        float scale = 1.0f;
        std::string error;
        if (e.event.name == TimeScaleEvent && parseTimeScale(e.event.value, scale, error))
            slowest = std::min(slowest, scale);
    }
    return slowest;
}

// What a comparison of two lines of time and a determinism check found,
// on stderr when it is new.
void reportTimeline(const Rewind& r, std::string& comparison, std::string& check) {
    if (r.comparison.text != comparison && !r.comparison.text.empty())
        std::fprintf(stderr, "tumbler-sim: %s\n", r.comparison.text.c_str());
    if (r.check.text != check && !r.check.text.empty()) std::fprintf(stderr, "tumbler-sim: %s\n", r.check.text.c_str());
    comparison = r.comparison.text;
    check = r.check.text;
}

// One run of a new session: builds the scene, sets it running and runs the
// frames. Returns the exit code.
int runScene(const Options& o, RunSource& source, Session& s, Drawing& d, RunStats& stats, long run) {
    // Where the script moves through time (a rewind key held, --seek),
    // every frame's tick goes through the rewind timeline, as the window's;
    // elsewhere its keyframes would only cost time (the ticks are the same).
    std::unique_ptr<Rewind> rewind(movesThroughTime(o) ? new Rewind : nullptr);
    if (rewind) rewind->timeline.budget = o.timelineBudget;
    d.rewind = rewind.get();
    d.overlay.rewind = rewind.get();
    struct Forget {
        Drawing& d;
        ~Forget() { d.rewind = nullptr; d.overlay.rewind = nullptr; }
    } forget{d};
    std::string comparison, check;
    const size_t choice = std::min(static_cast<size_t>(run - 1), o.threads.size() - 1);
    s.world.solver.settings.threads = static_cast<uint32_t>(o.threads[choice]);
    s.panels.catalog = source.catalog;
    // Random input rebuilds a built-in scene with its key, a file scene
    // with the restart key.
    int sceneKey =
        o.sceneFile.empty() ? findKeyRow(BuiltInScenes[o.scene > 0 ? o.scene - 1 : 0].keyName)->code : DIK_BACK;
    if (o.replay) {
        startReplay(s, source.replayer);
    } else if (o.state) {
        std::string error;
        if (!loadSnapshot(s, source.snapshot.data(), source.snapshot.size(), o.state, error)) {
            std::fprintf(stderr, "tumbler-sim: %s\n", error.c_str());
            return 2;
        }
        sceneKey = s.scene.builtIn >= 0 ? findKeyRow(BuiltInScenes[s.scene.builtIn].keyName)->code : DIK_BACK;
    } else {
        if (o.sceneFile.empty())
            startBuiltInScene(s, o.scene - 1);
        else
            startFileScene(s, o.sceneFile, source.fileScene, source.fileText);
        s.simulationRunning = !o.paused;
    }
    Recorder recorder;
    if (o.record) {
        // From a snapshot the recording holds its bytes, which the replay loads.
        std::string error;
        if (o.state ? !recorder.openFromSnapshot(o.record, source.snapshot, error)
                    : !recorder.open(o.record, currentRecordingStart(s, source.fileText), error)) {
            std::fprintf(stderr, "tumbler-sim: %s\n", error.c_str());
            return 1;
        }
        s.recorder = &recorder;
    }
    // A replay runs to its end, or --steps frames (more than it has ticks
    // where frames go back in time; it still ends at its end).
    const long steps = o.replay && !o.stepsGiven ? static_cast<long>(source.replayer.totalTicks) : o.steps;
    const bool keepsPictures = o.video || o.frames;
    // A run that draws follows every tick's levels of detail as the window
    // does, so that its pictures are the window's.
    const bool draws = o.draw || keepsPictures || o.png;
    if (draws) setProjection(o.width, o.height);

    if (keepsPictures) syncDrawing(d.scene, s);
    if (keepsPictures && d.scene.failedMeshes > 0) {
        std::fprintf(stderr, "tumbler-sim: no %s written: %d of the scene's meshes could not be read\n",
                     o.video ? "video" : "frames", d.scene.failedMeshes);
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
        if (!pictures.start(o.video, o.frames, o.width, o.height, o.fps, steps, slowestTimeScale(o, source))) {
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
    World& world = s.world;
    // The script's frames count on from a snapshot's tick.
    const long firstTick = o.state ? static_cast<long>(s.ticks) : 0;
    for (long frame = 0; frame < steps; ++frame) {
        TickKeys input;
        const long tick = firstTick + frame;
        scriptFrameInput(o, tick, input);
        if (o.random && tick < o.randomFrames) random.apply(tick, sceneKey, input);
        if (o.random && tick == o.randomFrames) input.keys[DIK_R] = KeyHeld;  // running, whatever came last
        for (const ScriptedEvent& e : o.sets)
            if (e.frame == tick) s.events.push_back(e.event);

        for (const Pick& p : o.picks)
            if (p.frame == tick) {
                SceneChoice choice;
                choice.builtIn = p.builtIn;
                choice.file = p.file;
                requestScene(s, choice);
            }
        for (const WatchFrom& w : o.watches)
            if (w.frame == tick) s.panels.inspection.watch.start(static_cast<WatchedValue>(w.value));
        bool ticked = true;
        if (rewind) {
            for (const SeekTo& k : o.seeks)
                if (k.frame == tick) seekTo(s, *rewind, k.tick);
            ticked = runTick(s, *rewind, input);
            // A determinism check runs whole in its frame; what it and a
            // comparison found is said once.
            continueRunCheck(s, *rewind, 1 << 30);
            reportTimeline(*rewind, comparison, check);
        } else {
            advanceTick(s, input);
        }
        if (draws) followTick(d.scene, s);
        if (const int copies = pictures.picturesOfFrame(s.timeScale)) {
            if (!keepFrame(o, s, d, pictures, copies)) {
                progress.finish();
                // A video that failed says why when it is finished below.
                if (!pictures.error.empty()) std::fprintf(stderr, "tumbler-sim: %s\n", pictures.error.c_str());
                code = 1;
                break;
            }
        } else if (o.draw) {
            drawSceneAndGhost(d, s);
        }
        std::string differs;
        if (ticked && s.replayer && !s.replayer->checkTick(world, differs)) {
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
        if (s.replayer && s.replayer->finished() && !(rewind && backInTime(s, *rewind))) break;
    }
    progress.finish();
    s.replayer = nullptr;
    if (s.recorder) {
        if (rewind) toPresent(s, *rewind);  // a recording ends at its line's last tick
        std::string error;
        s.recorder = nullptr;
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
    if (o.saveState) {
        std::string error;
        if (!writeSnapshotFile(s, o.saveState, error)) {
            std::fprintf(stderr, "tumbler-sim: %s\n", error.c_str());
            return 1;
        }
    }
    if (o.png && (code = writePicture(o, s, d)) != 0) return code;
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

// Every run of --repeat, each in a session of its own, must end in the
// same state.
int runAll(const Options& o, RunSource& source, Drawing& d) {
    uint64_t firstHash = 0;
    for (long run = 1; run <= o.repeat; ++run) {
        RunStats stats;
        std::unique_ptr<Session> s(new Session);
        const int code = runScene(o, source, *s, d, stats, run);
        if (code != 0 && code != CutShortExit) return code;
        if (o.stats) {
            const std::string label = o.replay  ? o.replay
                                       : o.state ? o.state
                                       : o.sceneFile.empty() ? std::to_string(o.scene)
                                                             : o.sceneFile;
            stats.print(label,
                        o.replay ? static_cast<long>(source.replayer.totalTicks) : o.steps, s->world);
        }
        const uint64_t hash = stateHash(s->world.bodies);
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
    Options o = parseOptions(argc, argv);
    // Two replays side by side: no scene, no drawing, no meshes.
    if (o.compareA) return compareRecordings(o);
    const DataFolder data = DataFolder::find();
    if (data.missing) std::fprintf(stderr, "tumbler-sim: %s\n", data.missingMessage().c_str());
    if (!o.sceneFile.empty()) o.sceneFile = findSceneFile(o.sceneFile, data);
    for (Pick& p : o.picks)
        if (p.builtIn < 0) p.file = findSceneFile(p.file, data);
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
    if (o.state && !readDataFile(o.state, SnapshotKind, source.snapshot, error)) {
        std::fprintf(stderr, "tumbler-sim: %s\n", error.c_str());
        return 2;
    }
    // Without a replay the run stays in its model (its keys build the
    // built-in scenes, all classic, or its file again): a setting the model
    // does not have is a bad argument. (A snapshot's model is its own: the
    // tick says so of a setting it does not have.)
    const bool standard = !o.sceneFile.empty() && source.fileScene.physics.standard;
    for (const ScriptedEvent& e : o.sets) {
        if (o.state) break;
        const SceneSettingInfo* info = findSceneSetting(e.event.name);
        if (info && info->standardOnly && !standard) {
            std::fprintf(stderr,
                         "tumbler-sim: bad --set '%s': the scene runs the classic model, which has only quality (and "
                         "the time scale)\nTry 'tumbler-sim --help'.\n",
                         e.text.c_str());
            return 2;
        }
    }

    std::unique_ptr<Drawing> d(new Drawing);
    d->scene.data = data;
    d->scene.programName = "tumbler-sim";
    if (!d->gl.setup(o.width, o.height)) return 1;
    if (o.overlay) d->overlay.startup();
    d->overlay.panels = o.panels;
    findScenes(source.catalog, folderListPath());
    const int code = runAll(o, source, *d);
    // The display lists go while the context is still current.
    d->overlay.shutdown();
    d->scene.release();
    return code;
}
