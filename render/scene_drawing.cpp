#include "render/scene_drawing.h"

#include <cstdio>
#include <vector>

#include "base/data_file.h"
#include "physics/world.h"
#include "render/detail_levels.h"
#include "render/mesh.h"

namespace {

bool ownMesh(const std::string& name) { return name == "sphere" || name == "cube" || name == "plane16"; }

// Scales a mesh's vertices per axis, each product in double, rounded.
void scaleVertices(float* vertices, uint32_t count, const float scale[3]) {
    for (uint32_t i = 0; i < 3 * count; ++i)
        vertices[i] = static_cast<float>(static_cast<double>(vertices[i]) * static_cast<double>(scale[i % 3]));
}

// Adds the coarser spheres below full, the program's sphere as use scales it.
void addSphereLevels(Renderer& renderer, Mesh* full, const MeshUse& use) {
    Mesh* finer = full;
    for (const SphereLevel& level : SphereLevels) {
        IcosphereData sphere = icosphere(level.splits);
        const uint32_t vertexCount = static_cast<uint32_t>(sphere.vertices.size() / 3);
        scaleVertices(sphere.vertices.data(), vertexCount, use.scale);
        Mesh* coarser = renderer.addMesh(sphere.vertices.data(), sphere.normals.data(), sphere.triangles.data(),
                                         vertexCount, vertexCount, static_cast<uint32_t>(sphere.triangles.size() / 6));
        if (coarser == nullptr) return;
        finer->coarser = coarser;
        finer->coarserBelow = level.coarserBelow;
        finer->finerAbove = level.finerAbove;
        finer = coarser;
    }
}

// The file of one of the program's meshes, or a mesh file's own path.
std::string meshPath(const DataFolder& data, const std::string& name) {
    return ownMesh(name) ? data.path(("meshes/" + name + ".msh").c_str()) : name;
}

}  // namespace

void SceneDrawing::build(const SceneDescription& scene, const World& world) {
    failedMeshes = 0;
    renderer.release();
    const uint32_t pool = ThrowSettings::PoolSize;
    const uint32_t levels = sizeof SphereLevels / sizeof SphereLevels[0];
    renderer.setup(scene.light, scene.material, (1 + levels) * (scene.maxMeshes + ThrowSettings::ExtraMeshes),
                   scene.maxInstances + 2 * pool);

    // The scene's meshes, then those of thrown bodies where the scene has
    // none of the same mesh and scale. Each is read, its vertices scaled
    // (each product in double, rounded) and compiled; a file that is missing
    // or malformed is reported (once per run) and gives an empty mesh that
    // draws nothing.
    SceneDescription meshSet;
    meshSet.meshes = scene.meshes;
    const float ball = 2.0f * ThrowSettings::BallRadius, cube = ThrowSettings::CubeSize;
    const int ballIndex = meshSet.useMesh({"sphere", {ball, ball, ball}});
    const int cubeIndex = meshSet.useMesh({"cube", {cube, cube, cube}});
    std::vector<Mesh*> meshes;
    for (const MeshUse& use : meshSet.meshes) {
        MeshData mesh;
        std::string error;
        if (!mesh.load(meshPath(data, use.name).c_str(), error)) {
            ++failedMeshes;
            // Without a data folder its one message has said it all.
            if (!(ownMesh(use.name) && data.missing) && reported.insert(error).second)
                std::fprintf(stderr, "%s: %s\n", programName, error.c_str());
        }
        scaleVertices(mesh.vertices, mesh.vertexCount, use.scale);
        meshes.push_back(renderer.addMesh(mesh.vertices, mesh.normals, mesh.triangles, mesh.vertexCount,
                                          mesh.normalCount, mesh.triangleCount));
        // The program's sphere, as shipped (the icosahedron split twice), gets
        // its coarser levels; a sphere file of another make is drawn as it is.
        if (use.name == "sphere" && mesh.vertexCount == 162 && mesh.triangleCount == 320 && meshes.back() != nullptr)
            addSphereLevels(renderer, meshes.back(), use);
    }
    ballMesh = meshes[static_cast<size_t>(ballIndex)];
    cubeMesh = meshes[static_cast<size_t>(cubeIndex)];
    for (size_t k = 0; k < scene.planes.size(); ++k) {
        const PlaneDescription& p = scene.planes[k];
        // Drawn at the plane's point, turned as the world body is.
        if (p.mesh >= 0)
            renderer.addInstance(meshes[static_cast<size_t>(p.mesh)], &world.colliders.planes[k].point,
                                 &world.bodies.rotation[0], p.color);
    }
    for (size_t i = 0; i < scene.bodies.size(); ++i) {
        const BodyDescription& b = scene.bodies[i];
        if (b.mesh >= 0)
            renderer.addInstance(meshes[static_cast<size_t>(b.mesh)], &world.bodies.position[i + 1],
                                 &world.bodies.rotation[i + 1], b.color);
    }
}

void SceneDrawing::draw(const CameraPose& camera, const World& world, const ThrowState& throws) {
    renderer.draw(camera);
    auto drawPool = [&](const ThrowPool& pool, Mesh* mesh, const float* color) {
        if (mesh == nullptr) return;
        for (uint32_t slot = 0; slot < pool.used; ++slot) {
            const uint32_t body = pool.bodies[slot];
            MeshInstance{mesh, &world.bodies.position[body], &world.bodies.rotation[body], {color[0], color[1], color[2]}}
                .draw();
        }
    };
    drawPool(throws.balls, ballMesh, ThrownBallColor);
    drawPool(throws.cubes, cubeMesh, ThrownCubeColor);
}
