// libFuzzer target for the scene-file reader: each input is read as a scene
// file and, if accepted, built into a world and stepped once, as the program
// does with a file it loads. No GL: building a world draws nothing.
//
// Beyond what the sanitizers catch, it checks what the reader promises: an
// accepted scene fits its capacities and the limits of the format, and a
// rejected one comes with one line naming the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "physics/world.h"
#include "scenes/scene_build.h"
#include "scenes/scene_file.h"
#include "tests/fuzz/fuzz_checks.h"

namespace {

void checkScene(const SceneDescription& s) {
    uint32_t spheres = 0, boxes = 0, drawn = 0;
    for (const BodyDescription& b : s.bodies) {
        (b.sphere ? spheres : boxes) += 1;
        drawn += b.mesh >= 0;
        if (b.mesh >= static_cast<int>(s.meshes.size())) broken("a body's mesh outside the meshes");
    }
    for (const PlaneDescription& p : s.planes) {
        drawn += p.mesh >= 0;
        if (p.mesh >= static_cast<int>(s.meshes.size())) broken("a plane's mesh outside the meshes");
    }
    if (s.bodies.size() > s.maxBodies || s.maxBodies > MaxSceneBodies) broken("bodies beyond the capacity or limit");
    if (s.planes.size() > s.maxPlanes || spheres > s.maxSpheres || boxes > s.maxBoxes) broken("shapes beyond capacity");
    if (s.meshes.size() > s.maxMeshes || drawn > s.maxInstances) broken("meshes or instances beyond capacity");
    if (s.maxRows < 3 * s.maxContacts || s.maxContacts > MaxSceneContacts) broken("rows or contacts out of bounds");
}

}  // namespace

World* fuzzWorld = nullptr;
ToolState* fuzzTools = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzWorld = new World;
    fuzzTools = new ToolState;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SceneDescription scene;
    std::string error;
    if (!parseSceneText(reinterpret_cast<const char*>(data), size, "fuzz.json", "", scene, error)) {
        checkMessage(error, "fuzz.json");
        return 0;
    }
    checkScene(scene);
    buildWorld(scene, *fuzzWorld, *fuzzTools);
    if (scene.bodies.size() <= 64) fuzzWorld->step();
    return 0;
}
