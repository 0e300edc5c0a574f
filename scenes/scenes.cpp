/*
 * Describes the built-in scenes in code and builds them on request. The BuiltInScenes table ties a
 * name and a key to a describe function; buildBuiltInScene calls that function and hands its
 * SceneDescription to buildWorld. The describe functions share one path: startScene sets
 * capacities, camera, light, material and blast setup, addArena adds the planes, and addBody
 * appends bodies, returning a reference through which a scene sets spin, velocity or a turn. The
 * order of the addBody calls is part of a scene, since body indices follow it.
 */
#include "scenes/scenes.h"

#include <cctype>
#include <cmath>

#include "scenes/scene_build.h"
#include "scenes/scene_description.h"

// The identity rotation looks along -z, so from z = 6 the camera faces the middle of the arena,
// and the tools' aim point, 6 ahead, falls at (0, 0.5, 0).
const CameraPose StartCamera{{0.0f, 0.5f, 6.0f, 1.0f}, Mat3::Identity};
const LightSettings SceneLight{
    {0.2f, -0.1f, -0.2f, 1.0f}, {0.1f, 0.1f, 0.1f, 1.0f}, {0.7f, 0.7f, 0.7f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
const MaterialSettings SceneMaterial{{1.0f, 0.0f, 0.0f, 1.0f}, 96};

// A row's position is the scene's index, so inserting or moving a row renumbers the scenes behind
// it, and withSceneNumbers takes the last row as the last scene. The names are written again in
// the startScene calls and have to match these.
const BuiltInScene BuiltInScenes[] = {
    {"spinning stack", "1", describeSpinningStack},
    {"twin columns", "2", describeTwinColumns},
    {"slab tower", "3", describeSlabTower},
    {"dominoes", "4", describeDominoes},
    {"sphere block", "5", describeSphereBlock},
    {"tile floor", "6", describeTileFloor},
    {"cross tower", "j", describeCrossTower},
};
// sizeof needs the array's complete type, which the initializer above supplies; the header
// declares the array without a bound.
const int BuiltInSceneCount = static_cast<int>(sizeof BuiltInScenes / sizeof BuiltInScenes[0]);

std::string withSceneNumbers(std::string text) {
    const BuiltInScene& last = BuiltInScenes[BuiltInSceneCount - 1];
    std::string key = last.keyName;
    // toupper accepts only EOF and values that fit an unsigned char, hence the inner cast for a
    // char that may be negative.
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string replacements[2][2] = {
        {"{scenes}", "1 to " + std::to_string(BuiltInSceneCount)},
        {"{last}", std::to_string(BuiltInSceneCount) + ", the " + last.name + " of key " + key}};
    // Each search resumes behind the text just inserted, so a replacement is not scanned for its
    // own marker and the loop ends even if it contained one. Text without markers comes back
    // unchanged.
    for (const auto& r : replacements)
        for (size_t at = text.find(r[0]); at != std::string::npos; at = text.find(r[0], at + r[1].size()))
            text.replace(at, r[0].size(), r[1]);
    return text;
}

// index subscripts the table as it comes, so it must lie between 0 and BuiltInSceneCount - 1.
void buildBuiltInScene(int index, World& world, ToolState& tools) {
    buildWorld(BuiltInScenes[index].describe(), world, tools);
}

namespace {

const float Pi = static_cast<float>(M_PI);

// Every body kind of every scene: mass and the diagonal of its inertia
// tensor. The tensors are constants of the scenes, not derived from sizes.
struct BodyKind {
    float mass;
    float inertia[3];
    float size[3];  // box edge lengths, or the radius in size[0] for a sphere
    bool sphere;
};

// A sphere gives one size and the other two become zero; addBody copies all three regardless.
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

// w is 1 even where the scenes use this for normals, axes and velocities, not just for positions.
Vec4 point(float x, float y, float z) { return {x, y, z, 1.0f}; }

void copyColor(float out[3], const float color[3]) {
    for (int i = 0; i < 3; ++i) out[i] = color[i];
}

// The mesh of a kind: the sphere mesh scaled to the diameter, the cube mesh
// to the edge lengths (2 r and 2 (s / 2) in double, rounded: exact).
MeshUse kindMesh(const BodyKind& kind) {
    if (kind.sphere) {
        // Scaling by the diameter takes a sphere mesh of diameter 1: Ball's radius 0.5 gives scale
        // 1, Pellet's 0.15 gives 0.3.
        const float d = static_cast<float>(static_cast<double>(kind.size[0]) * 2.0);
        return {"sphere", {d, d, d}};
    }
    MeshUse mesh{"cube", {}};
    for (int a = 0; a < 3; ++a)
        mesh.scale[a] = static_cast<float>(static_cast<double>(0.5f * kind.size[a]) * 2.0);
    return mesh;
}

// A scene's frame: name, capacities, quality, camera, the scene light and a
// material, the blast left as the scene wants it.
struct Capacities {
    // The scenes fill this by position and the fields share one type, so a reordering here would
    // compile and silently give the numbers other meanings.
    uint32_t bodies, planes, spheres, boxes, contacts, rows, quality, meshes, instances;
};

// Leaves description, planes and bodies to the caller. The capacities are written by hand in each
// scene, not counted from what it adds, so a scene given more bodies needs its numbers raised too.
SceneDescription startScene(const char* name, const Capacities& c, BlastSetup blast,
                            const CameraPose& camera = StartCamera, const MaterialSettings& material = SceneMaterial) {
    SceneDescription s;
    s.name = name;
    s.maxBodies = c.bodies;
    s.maxPlanes = c.planes;
    s.maxSpheres = c.spheres;
    s.maxBoxes = c.boxes;
    s.maxContacts = c.contacts;
    s.maxRows = c.rows;
    s.quality = c.quality;
    s.maxMeshes = c.meshes;
    s.maxInstances = c.instances;
    s.camera = camera;
    s.light = SceneLight;
    s.material = material;
    s.blast = blast;
    return s;
}

// The floor at height f, drawn with the floor mesh, and four invisible walls
// at x, z = +/-8, all on the world body.
void addArena(SceneDescription& s, float f) {
    PlaneDescription floor;
    floor.point = point(0, f, 0);
    floor.normal = point(0, 1, 0);
    floor.mesh = s.useMesh({"plane16", {1.0f, 1.0f, 1.0f}});
    copyColor(floor.color, FloorGrey);
    s.planes.push_back(floor);
    // Each pair is a point on the wall and its normal, which faces the middle of the arena. With
    // the floor this makes the five planes that the scenes reserve.
    const Vec4 walls[4][2] = {{point(-8, 0, 0), point(1, 0, 0)},
                              {point(8, 0, 0), point(-1, 0, 0)},
                              {point(0, 0, -8), point(0, 0, 1)},
                              {point(0, 0, 8), point(0, 0, -1)}};
    for (const auto& wall : walls) {
        PlaneDescription plane;
        plane.point = wall[0];
        plane.normal = wall[1];
        s.planes.push_back(plane);
    }
}

// One drawn body of a kind.
BodyDescription& addBody(SceneDescription& s, const BodyKind& kind, const float color[3], const Vec4& position) {
    BodyDescription b;
    b.sphere = kind.sphere;
    // Radius and edge lengths are both filled whatever the kind: a Cube also gets radius 1. Only
    // the sphere flag tells which of them describes the shape.
    b.radius = kind.size[0];
    for (int a = 0; a < 3; ++a) {
        b.size[a] = kind.size[a];
        b.inertia[a] = kind.inertia[a];
    }
    b.mass = kind.mass;
    b.position = position;
    copyColor(b.color, color);
    b.mesh = s.useMesh(kindMesh(kind));
    s.bodies.push_back(b);
    // The reference points into s.bodies, and a later push_back may move the elements, so callers
    // finish with it before adding the next body.
    return s.bodies.back();
}

// The angle is in radians; callers pass fractions of Pi.
void turnAboutY(BodyDescription& b, float angle) {
    b.fromAxisAngle = true;
    b.axis = point(0, 1, 0);
    b.angle = angle;
}

}  // namespace

SceneDescription describeSpinningStack() {
    // Four bodies and the drawn floor make the five instances; the floor, sphere and cube make the
    // three meshes.
    SceneDescription s = startScene("spinning stack", {4, 5, 2, 2, 100, 300, 1024, 3, 5}, BlastSetup::Clear);
    s.description = "two balls and two cubes spinning on one axis: R runs, the middle button grabs";
    addArena(s, -1.0f);
    // Balls spinning one way, cubes the other, stacked on the axis.
    const struct {
        const BodyKind& kind;
        const float* color;
        float y, spin;
    } column[] = {{Ball, Teal, 0, -10}, {Ball, Teal, 4, -10}, {Cube, Rust, 2, 10}, {Cube, Rust, 6, 10}};
    // Both balls are added before the cubes, so the body order is not the order of height: y runs
    // 0, 4, 2, 6.
    for (const auto& c : column) addBody(s, c.kind, c.color, point(0, c.y, 0)).angularVelocity = point(0, c.spin, 0);
    return s;
}

SceneDescription describeTwinColumns() {
    SceneDescription s = startScene("twin columns", {16, 5, 8, 8, 256, 768, 1024, 3, 17}, BlastSetup::Clear);
    s.description = "two columns of eight: R runs; B throws a ball at them, F shows their tops";
    addArena(s, -1.0f);
    for (int k = 0; k < 8; ++k) {
        // Centres lie 2 apart, from 0 to 14, and the bodies are 1 high, so they start with gaps of
        // 1 and the lowest pair hangs 0.5 above the floor at -1.
        const float y = static_cast<float>(2 * k);
        addBody(s, Ball, Teal, point(-1, y, 0));
        addBody(s, Cube, Rust, point(1, y, 0));
    }
    return s;
}

SceneDescription describeSlabTower() {
    SceneDescription s = startScene("slab tower", {40, 5, 0, 40, 960, 2880, 768, 2, 41}, BlastSetup::Clear);
    s.description = "40 slabs: R runs; grab one with the middle button and pull, F shows the top";
    addArena(s, -1.0f);
    // Slabs are 0.5 high and start in contact: slab 0 is centred at -0.75 with its underside on
    // the floor at -1, slab 1 at -0.25, and slab 39 at 18.75.
    for (int i = 0; i < 40; ++i)
        addBody(s, Slab, i % 2 == 0 ? Rust : DarkRust, point(0, 0.5f * static_cast<float>(i) - 0.75f, 0));
    return s;
}

SceneDescription describeDominoes() {
    SceneDescription s = startScene("dominoes", {18, 5, 1, 16, 384, 1152, 256, 3, 18}, BlastSetup::Clear);
    s.description = "R runs: the ball flies in and knocks the sixteen dominoes down";
    addArena(s, -1.0f);
    // The striker flies in from a corner at the first domino.
    addBody(s, Striker, Teal, point(7, 1.2f, 7)).linearVelocity = point(-4.6f, 0.5f, -4.6f);
    for (int i = 0; i < 16; ++i) {
        // t runs from -3.5 for i = 0 to 4.0 for i = 15 and serves as both x and z, so the row
        // follows the diagonal. The striker comes from (7, 7), so the domino added last is the
        // nearest to it.
        const float t = 0.5f * static_cast<float>(i - 8) + 0.5f;
        // The eighth of a turn lines up the 0.05 thickness with the diagonal, so the broad faces
        // look along the row.
        turnAboutY(addBody(s, Domino, Rust, point(t, -0.5f, t)), Pi / 4.0f);
    }
    return s;
}

SceneDescription describeSphereBlock() {
    SceneDescription s = startScene("sphere block", {344, 5, 343, 0, 5488, 16464, 8, 2, 344}, BlastSetup::Prime);
    s.description = "343 balls: R runs, and the blast pulls them together, then blows them apart";
    // 225 frames of implosion before the explosion.
    s.blastPhase = -75;
    // This is the middle of the block, where i = j = k = 3. The corner balls are about 3.12 away,
    // inside the implosion's reach of 4, so the pull gets hold of the whole block from the start.
    s.blastCenter = point(0, 1.5f, 0);
    addArena(s, -1.0f);
    const float* colors[3] = {Lilac, Ochre, Pink};
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j)
            for (int k = 0; k < 7; ++k) {
                // Pitch 0.6 against a diameter of 0.3 leaves gaps of 0.3. x and z run from -1.8 to
                // 1.8, y from -0.3 to 3.3.
                const Vec4 p = point(0.6f * static_cast<float>(i) - 1.8f, 0.6f * static_cast<float>(j) - 0.3f,
                                     0.6f * static_cast<float>(k) - 1.8f);
                // A step along one axis changes the sum by 1, so direct neighbours differ in
                // colour.
                addBody(s, Pellet, colors[(i + j + k) % 3], p);
            }
    return s;
}

SceneDescription describeTileFloor() {
    SceneDescription s = startScene("tile floor", {65, 5, 0, 64, 1536, 12288, 128, 2, 65}, BlastSetup::Clear);
    s.description = "64 tiles: R runs, then Space blasts the tiles ahead into the air";
    addArena(s, -1.0f);
    // Tiles 1.995 wide on a 2.005 pitch: 0.01 gaps, the first 0.0025 from the wall.
    auto coordinate = [](int n) { return static_cast<float>(2.005 * n + 0.9975 - 8.0); };
    // The height -0.925 is the floor's -1 plus half the tile thickness of 0.15, so the tiles start
    // resting on the floor.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            addBody(s, Tile, (i + j) % 2 == 0 ? DarkTile : LightTile, point(coordinate(i), -0.925f, coordinate(j)));
    return s;
}

SceneDescription describeCrossTower() {
    const CameraPose camera{{0.0f, 1.0f, 6.0f, 1.0f}, Mat3::Identity};
    const MaterialSettings material{{0.3f, 0.3f, 0.3f, 1.0f}, 96};
    // Leaves the blast record alone: a blast under way goes on in this scene.
    SceneDescription s =
        startScene("cross tower", {81, 5, 0, 80, 1280, 3840, 128, 4, 82}, BlastSetup::Keep, camera, material);
    s.description = "80 blocks in crossed pairs: R runs; F shows the whole tower";
    addArena(s, 0.0f);
    for (int layer = 0; layer < 40; ++layer) {
        // Half a block's height, 0.125, puts layer 0 on this scene's floor at 0; layer 39 is
        // centred at 9.875, which makes the tower 10 high.
        const float y = 0.125f + 0.25f * static_cast<float>(layer);
        const bool even = layer % 2 == 0;
        // Even layers lie along z at x = +/-0.5, odd ones along x at z = +/-0.5. A block is 0.5
        // wide and 1.5 long, so each pair spans the same 1.5 by 1.5 square and the layers bear on
        // each other crosswise.
        const Vec4 positions[2] = {even ? point(-0.5f, y, 0) : point(0, y, -0.5f),
                                   even ? point(0.5f, y, 0) : point(0, y, 0.5f)};
        for (const Vec4& p : positions) {
            BodyDescription& block = addBody(s, Block, even ? Lilac : Ochre, p);
            if (!even) turnAboutY(block, Pi / 2.0f);
        }
    }
    return s;
}
