// libFuzzer target for the scene-file reader: each input is read as a scene
// file and, if accepted, built into a world and stepped once, as the program
// does with a file it loads. No GL: building a world draws nothing.
//
// Beyond what the sanitizers catch, it checks what the reader promises: an
// accepted scene fits its capacities and the limits of the format, its
// joints join bodies it has with values the format allows, and a rejected
// one comes with one line naming the input.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "physics/world.h"
#include "scenes/scene_build.h"
#include "scenes/scene_file.h"
#include "tests/fuzz/fuzz_checks.h"

namespace {

bool validSurface(const Surface& s) {
    return std::isfinite(s.friction) && s.friction >= 0.0f && s.restitution >= 0.0f && s.restitution <= 1.0f &&
           std::isfinite(s.rolling) && s.rolling >= 0.0f;
}

bool validDamping(const Damping& d) {
    return std::isfinite(d.linear) && d.linear >= 0.0f && std::isfinite(d.angular) && d.angular >= 0.0f;
}

// The physics values the reader promises: finite, within their ranges.
void checkPhysics(const SceneDescription& s) {
    const PhysicsModel& m = s.physics;
    const Vec4& g = m.gravity;
    if (!std::isfinite(g.x) || !std::isfinite(g.y) || !std::isfinite(g.z) || !std::isfinite(g.w))
        broken("gravity not finite");
    if (!std::isfinite(m.bounceThreshold) || m.bounceThreshold < 0.0f) broken("a bounce threshold out of range");
    if (!validSurface(m.surface) || !validDamping(m.damping)) broken("the scene's surface or damping out of range");
    for (const PlaneDescription& p : s.planes)
        if (!validSurface(p.surface)) broken("a plane's surface out of range");
    for (const BodyDescription& b : s.bodies)
        if (!validSurface(b.surface) || !validDamping(b.damping)) broken("a body's surface or damping out of range");
}

// Joints: within the limit, of the standard model, each between two bodies
// the scene has (0 the world), not one with itself nor two static ones,
// with the values the format allows.
void checkJoints(const SceneDescription& s) {
    if (s.joints.empty()) return;
    if (!s.physics.standard) broken("joints in a classic scene");
    if (s.joints.size() > MaxSceneJoints) broken("joints beyond the limit");
    auto fixedInPlace = [&](uint32_t b) { return b == 0 || s.bodies[b - 1].isStatic; };
    for (const JointDescription& j : s.joints) {
        if (j.bodyA > s.bodies.size() || j.bodyB > s.bodies.size()) broken("a joint of a body the scene does not have");
        if (j.bodyA == j.bodyB) broken("a joint of a body with itself");
        if (fixedInPlace(j.bodyA) && fixedInPlace(j.bodyB)) broken("a joint of two static bodies");
        if (j.type == JointType::Hinge && !(j.axis.x != 0.0f || j.axis.y != 0.0f || j.axis.z != 0.0f))
            broken("a hinge of a zero axis");
        if (j.limited && !(j.lower <= j.upper && std::fabs(j.lower) <= 3.1416f && std::fabs(j.upper) <= 3.1416f))
            broken("hinge limits out of range");
        if (j.type == JointType::Distance &&
            !(j.lower >= 0.0f && j.lower <= j.upper && j.upper > 0.0f && std::isfinite(j.upper) &&
              std::isfinite(j.frequency) && j.frequency >= 0.0f && std::isfinite(j.dampingRatio) && j.dampingRatio >= 0.0f))
            broken("a distance joint's values out of range");
    }
}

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
    const uint32_t rowsPerContact = s.physics.standard ? ConstraintBuilder::StandardRowsPerContact
                                                       : ConstraintBuilder::ClassicRowsPerContact;
    if (s.maxRows < rowsPerContact * s.maxContacts || s.maxContacts > MaxSceneContacts)
        broken("rows or contacts out of bounds");
    checkPhysics(s);
    checkJoints(s);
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
