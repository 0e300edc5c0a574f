#include "scenes/scenes.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>

#include "physics/world.h"
#include "render/data_file.h"
#include "render/mesh.h"
#include "scenes/tools.h"

const CameraPose StartCamera{{0.0f, 0.5f, 6.0f, 1.0f}, Mat3::Identity};
const LightSettings SceneLight{
    {0.2f, -0.1f, -0.2f, 1.0f}, {0.1f, 0.1f, 0.1f, 1.0f}, {0.7f, 0.7f, 0.7f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
const MaterialSettings SceneMaterial{{1.0f, 0.0f, 0.0f, 1.0f}, 96};

const SceneBuilder Scenes[SceneCount] = {buildSpinningStack, buildTwinColumns, buildSlabTower, buildDominoes,
                                         buildSphereBlock,   buildTileFloor,   buildCrossTower};
const char* const SceneNames[SceneCount] = {"spinning stack", "twin columns", "slab tower", "dominoes",
                                            "sphere block",   "tile floor",   "cross tower"};

namespace {

const char* const PlaneMeshFile = "meshes/plane16.msh";
const char* const SphereMeshFile = "meshes/sphere.msh";
const char* const CubeMeshFile = "meshes/cube.msh";

const float Pi = static_cast<float>(M_PI);

// Every body kind of every scene: mass and the diagonal of its inertia
// tensor. The tensors are constants of the scenes, not derived from sizes.
struct BodyKind {
    float mass;
    float inertia[3];
    float size[3];  // box edge lengths, or the radius in size[0] for a sphere
    bool sphere;
};

const BodyKind Ball{1.0f, {0.2f, 0.2f, 0.2f}, {0.5f}, true};
const BodyKind Cube{1.0f, {0.1666667f, 0.1666667f, 0.1666667f}, {1.0f, 1.0f, 1.0f}, false};
const BodyKind Slab{1.0f, {0.1041667f, 0.1666667f, 0.2083333f}, {1.0f, 0.5f, 1.0f}, false};
const BodyKind Striker{1.0f, {0.2f, 0.2f, 0.2f}, {0.25f}, true};
const BodyKind Domino{1.0f, {0.08354167f, 0.02104167f, 0.1041667f}, {0.5f, 1.0f, 0.05f}, false};
const BodyKind Pellet{2.0f, {0.018000001f, 0.018000001f, 0.018000001f}, {0.15f}, true};
const BodyKind Tile{1.0f, {0.3335437f, 0.6633375f, 0.3335437f}, {1.995f, 0.15f, 1.995f}, false};
const BodyKind Block{1.0f, {0.1927083f, 0.2083333f, 0.02604167f}, {0.5f, 0.25f, 1.5f}, false};

const float Teal[3] = {0.1f, 0.7f, 0.5f};
const float Rust[3] = {0.7f, 0.3f, 0.1f};
const float DarkRust[3] = {0.6f, 0.2f, 0.0f};
const float FloorGrey[3] = {0.5f, 0.5f, 0.5f};
const float Lilac[3] = {0.7f, 0.5f, 0.9f};
const float Ochre[3] = {0.8f, 0.7f, 0.3f};
const float Pink[3] = {0.9f, 0.3f, 0.6f};
const float DarkTile[3] = {0.2f, 0.2f, 0.2f};
const float LightTile[3] = {0.8f, 0.8f, 0.8f};

Vec4 point(float x, float y, float z) { return {x, y, z, 1.0f}; }

Mat3 diagonal(const float d[3]) { return {{d[0], 0, 0, 0}, {0, d[1], 0, 0}, {0, 0, d[2], 0}}; }

// Messages already printed in this run: a scene key held down rebuilds the
// scene every tick, and one line per fault is enough.
std::set<std::string> reported;

// Meshes that could not be read since the last build began.
int meshFailures = 0;

// Reads a mesh file from the data folder, scales its vertices (each product
// in double, rounded) and compiles it. A file that is missing or malformed is
// reported (once per run) and gives an empty mesh that draws nothing.
Mesh* addMeshFile(Renderer& renderer, const char* path, float sx = 1.0f, float sy = 1.0f, float sz = 1.0f) {
    MeshData data;
    std::string error;
    if (!data.load(dataFilePath(path).c_str(), &error)) {
        ++meshFailures;
        // Without a data folder its one message has said it all.
        if (!dataFolderMissing() && reported.insert(error).second)
            std::fprintf(stderr, "%s: %s\n", programName, error.c_str());
    }
    const double scale[3] = {sx, sy, sz};
    for (uint32_t i = 0; i < 3 * data.vertexCount; ++i)
        data.vertices[i] = static_cast<float>(static_cast<double>(data.vertices[i]) * scale[i % 3]);
    return renderer.addMesh(data.vertices, data.normals, data.triangles, data.vertexCount, data.normalCount,
                            data.triangleCount);
}

// The floor, ball and cube meshes as the files give them (scenes 1 and 2).
struct UnscaledMeshes {
    Mesh* plane;
    Mesh* sphere;
    Mesh* cube;
};

UnscaledMeshes addUnscaledMeshes(Renderer& renderer) {
    Mesh* plane = addMeshFile(renderer, PlaneMeshFile);
    Mesh* sphere = addMeshFile(renderer, SphereMeshFile);
    return {plane, sphere, addMeshFile(renderer, CubeMeshFile)};
}

uint32_t addBody(World& world, const BodyKind& kind, const Vec4& position, const Quat& orientation = Quat::Identity,
                 const Vec4& linearVelocity = Vec4::Zero, const Vec4& angularVelocity = Vec4::Zero) {
    return world.bodies.addBody(kind.mass, diagonal(kind.inertia), position, orientation, linearVelocity,
                                angularVelocity);
}

void addCollider(World& world, const BodyKind& kind, uint32_t body) {
    if (kind.sphere)
        world.colliders.addSphere(kind.size[0], body);
    else
        world.colliders.addBox(kind.size[0], kind.size[1], kind.size[2], body);
}

void addInstance(World& world, Renderer& renderer, Mesh* mesh, uint32_t body, const float color[3]) {
    renderer.addInstance(mesh, world.bodyPosition(body), world.bodyRotation(body), color);
}

// One body of a kind: the body, its collider, its instance.
uint32_t addDrawnBody(World& world, Renderer& renderer, const BodyKind& kind, Mesh* mesh, const float color[3],
                      const Vec4& position, const Quat& orientation = Quat::Identity,
                      const Vec4& linearVelocity = Vec4::Zero) {
    const uint32_t body = addBody(world, kind, position, orientation, linearVelocity);
    addCollider(world, kind, body);
    addInstance(world, renderer, mesh, body, color);
    return body;
}

// A render mesh sized to a kind before any body of it exists: the shape is
// built on the spot on the world body at the origin; its pose plays no part.
Mesh* makeKindMesh(Renderer& renderer, const BodyKind& kind) {
    if (kind.sphere) {
        SphereShape sphere;
        sphere.init(kind.size[0], &Vec4::Origin, &Quat::Identity, 0);
        return makeSphereMesh(sphere, renderer);
    }
    const BoxShape box(kind.size[0], kind.size[1], kind.size[2], &Vec4::Origin, &Quat::Identity, 0);
    return makeBoxMesh(box, renderer);
}

// The floor at height f and four invisible walls at x, z = +/-8, all on the
// world body. Returns the floor, whose point places the floor instance.
const PlaneShape* addArena(World& world, float f) {
    const PlaneShape* floor = world.colliders.addPlane(point(0, f, 0), point(0, 1, 0), 0);
    world.colliders.addPlane(point(-8, 0, 0), point(1, 0, 0), 0);
    world.colliders.addPlane(point(8, 0, 0), point(-1, 0, 0), 0);
    world.colliders.addPlane(point(0, 0, -8), point(0, 0, 1), 0);
    world.colliders.addPlane(point(0, 0, 8), point(0, 0, -1), 0);
    return floor;
}

void addFloorInstance(World& world, Renderer& renderer, Mesh* planeMesh, const PlaneShape* floor) {
    renderer.addInstance(planeMesh, &floor->point, world.bodyRotation(0), FloorGrey);
}

struct Capacities {
    uint32_t bodies, planes, spheres, boxes, contacts, rows, quality, meshes, instances;
};

// Steps 1 to 4 of every build: the blast record, release, setup.
void startScene(World& world, Renderer& renderer, const Capacities& c, bool endsBlast,
                const CameraPose& camera = StartCamera, const MaterialSettings& material = SceneMaterial) {
    meshFailures = 0;
    if (endsBlast) blastState.active = false;
    world.release();
    renderer.release();
    world.setup(c.bodies, c.planes, c.spheres, c.boxes, c.contacts, c.rows, c.quality);
    renderer.setup(camera, SceneLight, material, c.meshes, c.instances);
}

}  // namespace

int failedMeshes() { return meshFailures; }

Mesh* makeSphereMesh(const SphereShape& sphere, Renderer& renderer) {
    const float s = static_cast<float>(static_cast<double>(sphere.radius) * 2.0);
    return addMeshFile(renderer, SphereMeshFile, s, s, s);
}

Mesh* makeBoxMesh(const BoxShape& box, Renderer& renderer) {
    auto size = [&](int a) { return static_cast<float>(static_cast<double>(box.halfExtent[a]) * 2.0); };
    return addMeshFile(renderer, CubeMeshFile, size(0), size(1), size(2));
}

void buildSpinningStack(World& world, Renderer& renderer) {
    startScene(world, renderer, {4, 5, 2, 2, 100, 300, 1024, 3, 5}, true);
    const PlaneShape* floor = addArena(world, -1.0f);
    const uint32_t ball1 = addBody(world, Ball, point(0, 0, 0), Quat::Identity, Vec4::Zero, point(0, -10, 0));
    const uint32_t ball2 = addBody(world, Ball, point(0, 4, 0), Quat::Identity, Vec4::Zero, point(0, -10, 0));
    const uint32_t cube1 = addBody(world, Cube, point(0, 2, 0), Quat::Identity, Vec4::Zero, point(0, 10, 0));
    const uint32_t cube2 = addBody(world, Cube, point(0, 6, 0), Quat::Identity, Vec4::Zero, point(0, 10, 0));
    for (uint32_t body : {ball1, ball2, cube1, cube2}) addCollider(world, body <= ball2 ? Ball : Cube, body);

    const UnscaledMeshes meshes = addUnscaledMeshes(renderer);
    addFloorInstance(world, renderer, meshes.plane, floor);
    addInstance(world, renderer, meshes.sphere, ball1, Teal);
    addInstance(world, renderer, meshes.sphere, ball2, Teal);
    addInstance(world, renderer, meshes.cube, cube1, Rust);
    addInstance(world, renderer, meshes.cube, cube2, Rust);
}

void buildTwinColumns(World& world, Renderer& renderer) {
    startScene(world, renderer, {16, 5, 8, 8, 256, 768, 1024, 3, 17}, true);
    const UnscaledMeshes meshes = addUnscaledMeshes(renderer);
    addFloorInstance(world, renderer, meshes.plane, addArena(world, -1.0f));
    for (int k = 0; k < 8; ++k) {
        const float y = static_cast<float>(2 * k);
        const uint32_t ball = addBody(world, Ball, point(-1, y, 0));
        const uint32_t cube = addBody(world, Cube, point(1, y, 0));
        addCollider(world, Ball, ball);
        addCollider(world, Cube, cube);
        addInstance(world, renderer, meshes.sphere, ball, Teal);
        addInstance(world, renderer, meshes.cube, cube, Rust);
    }
}

void buildSlabTower(World& world, Renderer& renderer) {
    startScene(world, renderer, {40, 5, 0, 40, 960, 2880, 768, 2, 41}, true);
    Mesh* planeMesh = addMeshFile(renderer, PlaneMeshFile);
    Mesh* slabMesh = makeKindMesh(renderer, Slab);
    addFloorInstance(world, renderer, planeMesh, addArena(world, -1.0f));
    for (int i = 0; i < 40; ++i) {
        addDrawnBody(world, renderer, Slab, slabMesh, i % 2 == 0 ? Rust : DarkRust,
                     point(0, 0.5f * static_cast<float>(i) - 0.75f, 0));
    }
}

void buildDominoes(World& world, Renderer& renderer) {
    startScene(world, renderer, {18, 5, 1, 16, 384, 1152, 256, 3, 18}, true);
    Mesh* planeMesh = addMeshFile(renderer, PlaneMeshFile);
    addFloorInstance(world, renderer, planeMesh, addArena(world, -1.0f));

    Mesh* strikerMesh = makeKindMesh(renderer, Striker);
    addDrawnBody(world, renderer, Striker, strikerMesh, Teal, point(7, 1.2f, 7), Quat::Identity,
                 point(-4.6f, 0.5f, -4.6f));

    Mesh* dominoMesh = makeKindMesh(renderer, Domino);
    const Quat turned = quatFromAxisAngle(point(0, 1, 0), Pi / 4.0f);
    for (int i = 0; i < 16; ++i) {
        const float t = 0.5f * static_cast<float>(i - 8) + 0.5f;
        addDrawnBody(world, renderer, Domino, dominoMesh, Rust, point(t, -0.5f, t), turned);
    }
}

void buildSphereBlock(World& world, Renderer& renderer) {
    startScene(world, renderer, {344, 5, 343, 0, 5488, 16464, 8, 2, 344}, true);
    const float* colors[3] = {Lilac, Ochre, Pink};
    Mesh* planeMesh = addMeshFile(renderer, PlaneMeshFile);
    Mesh* pelletMesh = addMeshFile(renderer, SphereMeshFile, 0.3f, 0.3f, 0.3f);
    addFloorInstance(world, renderer, planeMesh, addArena(world, -1.0f));

    // 225 frames of implosion before the explosion.
    blastState.active = true;
    blastState.phase = -75;
    blastState.center = point(0, 1.5f, 0);

    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j)
            for (int k = 0; k < 7; ++k) {
                const Vec4 p = point(0.6f * static_cast<float>(i) - 1.8f, 0.6f * static_cast<float>(j) - 0.3f,
                                     0.6f * static_cast<float>(k) - 1.8f);
                addDrawnBody(world, renderer, Pellet, pelletMesh, colors[(i + j + k) % 3], p);
            }
}

void buildTileFloor(World& world, Renderer& renderer) {
    startScene(world, renderer, {65, 5, 0, 64, 1536, 12288, 128, 2, 65}, true);
    Mesh* planeMesh = addMeshFile(renderer, PlaneMeshFile);
    Mesh* tileMesh = makeKindMesh(renderer, Tile);
    addFloorInstance(world, renderer, planeMesh, addArena(world, -1.0f));
    // Tiles 1.995 wide on a 2.005 pitch: 0.01 gaps, the first 0.0025 from the wall.
    auto coordinate = [](int n) { return static_cast<float>(2.005 * n + 0.9975 - 8.0); };
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            addDrawnBody(world, renderer, Tile, tileMesh, (i + j) % 2 == 0 ? DarkTile : LightTile,
                         point(coordinate(i), -0.925f, coordinate(j)));
        }
}

void buildCrossTower(World& world, Renderer& renderer) {
    const CameraPose camera{{0.0f, 1.0f, 6.0f, 1.0f}, Mat3::Identity};
    const MaterialSettings material{{0.3f, 0.3f, 0.3f, 1.0f}, 96};
    // Leaves the blast record alone: a blast under way goes on in this scene.
    startScene(world, renderer, {81, 5, 0, 80, 1280, 3840, 128, 4, 82}, false, camera, material);
    Mesh* planeMesh = addMeshFile(renderer, PlaneMeshFile);
    addFloorInstance(world, renderer, planeMesh, addArena(world, 0.0f));

    const Quat across = quatFromAxisAngle(point(0, 1, 0), Pi / 2.0f);
    Mesh* blockMesh = nullptr;
    for (int layer = 0; layer < 40; ++layer) {
        const float y = 0.125f + 0.25f * static_cast<float>(layer);
        const bool even = layer % 2 == 0;
        const Vec4 positions[2] = {even ? point(-0.5f, y, 0) : point(0, y, -0.5f),
                                   even ? point(0.5f, y, 0) : point(0, y, 0.5f)};
        for (const Vec4& p : positions) {
            const uint32_t body = addBody(world, Block, p, even ? Quat::Identity : across);
            addCollider(world, Block, body);
            if (body == 1) blockMesh = makeBoxMesh(world.colliders.boxes[0], renderer);
            addInstance(world, renderer, blockMesh, body, even ? Lilac : Ochre);
        }
    }
}
