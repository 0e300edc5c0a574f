#include "render/scene_drawing.h"

#include <cstdio>
#include <vector>

#include "base/data_file.h"
#include "physics/world.h"
#include "render/mesh.h"

namespace {

bool ownMesh(const std::string& name) { return name == "sphere" || name == "cube" || name == "plane16"; }

// The file of one of the program's meshes, or a mesh file's own path.
std::string meshPath(const DataFolder& data, const std::string& name) {
    return ownMesh(name) ? data.path(("meshes/" + name + ".msh").c_str()) : name;
}

}  // namespace

void SceneDrawing::build(const SceneDescription& scene, const World& world) {
    failedMeshes = 0;
    renderer.release();
    const uint32_t pool = ThrowSettings::PoolSize;
    renderer.setup(scene.light, scene.material, scene.maxMeshes + ThrowSettings::ExtraMeshes,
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
        const double scale[3] = {use.scale[0], use.scale[1], use.scale[2]};
        for (uint32_t i = 0; i < 3 * mesh.vertexCount; ++i)
            mesh.vertices[i] = static_cast<float>(static_cast<double>(mesh.vertices[i]) * scale[i % 3]);
        meshes.push_back(renderer.addMesh(mesh.vertices, mesh.normals, mesh.triangles, mesh.vertexCount,
                                          mesh.normalCount, mesh.triangleCount));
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
