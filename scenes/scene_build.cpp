#include <cstdio>
#include <set>
#include <string>

#include "physics/world.h"
#include "render/data_file.h"
#include "render/mesh.h"
#include "scenes/scene_description.h"
#include "scenes/grab_tool.h"
#include "scenes/throw_tool.h"
#include "scenes/tools.h"

namespace {

// Messages already printed in this run: a scene key held down rebuilds the
// scene every tick, and one line per fault is enough.
std::set<std::string> reported;

// Meshes that could not be read since the last build began.
int meshFailures = 0;

// The file of one of the program's meshes, or a mesh file's own path.
std::string meshPath(const std::string& name) {
    for (const char* own : {"sphere", "cube", "plane16"})
        if (name == own) return dataFilePath(("meshes/" + name + ".msh").c_str());
    return name;
}

bool ownMesh(const std::string& name) { return name == "sphere" || name == "cube" || name == "plane16"; }

// Reads a mesh, scales its vertices (each product in double, rounded) and
// compiles it. A file that is missing or malformed is reported (once per
// run) and gives an empty mesh that draws nothing.
Mesh* addMesh(Renderer& renderer, const MeshUse& use) {
    MeshData data;
    std::string error;
    if (!data.load(meshPath(use.name).c_str(), &error)) {
        ++meshFailures;
        // Without a data folder its one message has said it all.
        if (!(ownMesh(use.name) && dataFolderMissing()) && reported.insert(error).second)
            std::fprintf(stderr, "%s: %s\n", programName, error.c_str());
    }
    const double scale[3] = {use.scale[0], use.scale[1], use.scale[2]};
    for (uint32_t i = 0; i < 3 * data.vertexCount; ++i)
        data.vertices[i] = static_cast<float>(static_cast<double>(data.vertices[i]) * scale[i % 3]);
    return renderer.addMesh(data.vertices, data.normals, data.triangles, data.vertexCount, data.normalCount,
                            data.triangleCount);
}

Mat3 diagonal(const float d[3]) { return {{d[0], 0, 0, 0}, {0, d[1], 0, 0}, {0, 0, d[2], 0}}; }

}  // namespace

int failedMeshes() { return meshFailures; }

Quat BodyDescription::startOrientation() const {
    return fromAxisAngle ? quatFromAxisAngle(axis, angle) : orientation;
}

int SceneDescription::useMesh(const MeshUse& mesh) {
    for (size_t i = 0; i < meshes.size(); ++i) {
        const MeshUse& m = meshes[i];
        if (m.name == mesh.name && m.scale[0] == mesh.scale[0] && m.scale[1] == mesh.scale[1] &&
            m.scale[2] == mesh.scale[2])
            return static_cast<int>(i);
    }
    meshes.push_back(mesh);
    return static_cast<int>(meshes.size() - 1);
}

void buildScene(const SceneDescription& scene, World& world, Renderer& renderer) {
    meshFailures = 0;
    switch (scene.blast) {
        case BlastSetup::Clear:
            blastState.active = false;
            break;
        case BlastSetup::Prime:
            blastState.active = true;
            blastState.phase = scene.blastPhase;
            blastState.center = scene.blastCenter;
            break;
        case BlastSetup::Keep:
            break;
    }
    releaseGrab();
    world.release();
    renderer.release();
    // Room for the pools of thrown balls and cubes (scenes/throw_tool.h).
    const uint32_t pool = ThrowSettings::PoolSize;
    world.setup(scene.maxBodies + 2 * pool, scene.maxPlanes, scene.maxSpheres + pool, scene.maxBoxes + pool,
                scene.maxContacts + ThrowSettings::ExtraContacts, scene.maxRows + 3 * ThrowSettings::ExtraContacts,
                scene.quality);
    renderer.setup(scene.camera, scene.light, scene.material, scene.maxMeshes + ThrowSettings::ExtraMeshes,
                   scene.maxInstances + 2 * pool);

    // The scene's meshes, then those of thrown bodies where the scene has
    // none of the same mesh and scale.
    SceneDescription meshSet;
    meshSet.meshes = scene.meshes;
    const float ball = 2.0f * ThrowSettings::BallRadius, cube = ThrowSettings::CubeSize;
    const int ballMesh = meshSet.useMesh({"sphere", {ball, ball, ball}});
    const int cubeMesh = meshSet.useMesh({"cube", {cube, cube, cube}});
    std::vector<Mesh*> meshes;
    for (const MeshUse& use : meshSet.meshes) meshes.push_back(addMesh(renderer, use));
    resetThrows(meshes[static_cast<size_t>(ballMesh)], meshes[static_cast<size_t>(cubeMesh)]);
    for (const PlaneDescription& p : scene.planes) {
        const PlaneShape* plane = world.colliders.addPlane(p.point, p.normal, 0);
        // Drawn at the plane's point, turned as the world body is.
        if (p.mesh >= 0) renderer.addInstance(meshes[static_cast<size_t>(p.mesh)], &plane->point, world.bodyRotation(0), p.color);
    }
    for (const BodyDescription& b : scene.bodies) {
        const Quat orientation = b.startOrientation();
        const uint32_t body = b.isStatic ? world.bodies.addStaticBody(b.position, orientation)
                                         : world.bodies.addBody(b.mass, diagonal(b.inertia), b.position, orientation,
                                                                b.linearVelocity, b.angularVelocity);
        if (b.sphere)
            world.colliders.addSphere(b.radius, body);
        else
            world.colliders.addBox(b.size[0], b.size[1], b.size[2], body);
        if (b.mesh >= 0)
            renderer.addInstance(meshes[static_cast<size_t>(b.mesh)], world.bodyPosition(body), world.bodyRotation(body),
                                 b.color);
    }
}
