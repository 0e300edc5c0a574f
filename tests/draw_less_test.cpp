// Drawing less: culling by the view volume, levels of detail and batches
// against the drawing that draws every instance with its full mesh, one
// display list each. Pictures of whole scenes are compared pixel by pixel.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/data_file.h"
#include "render/detail_levels.h"
#include "render/frame_drawing.h"
#include "render/mesh.h"
#include "render/offscreen_context.h"
#include "render/renderer.h"
#include "render/scene_drawing.h"
#include "render/view_volume.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "scenes/scene_file.h"
#include "scenes/scenes.h"

namespace {

// ---- The view volume ----------------------------------------------------------

// The camera at the origin looking down -z, 65 degrees vertical, 4:3, near 1, far 1000.
ViewVolume lookingDownMinusZ(int height) {
    const double f = 1.0 / std::tan(65.0 / 2.0 * 3.14159265358979 / 180.0);
    float projection[16] = {};
    projection[0] = float(f / (4.0 / 3.0));
    projection[5] = float(f);
    projection[10] = float(-1001.0 / 999.0);
    projection[11] = -1.0f;
    projection[14] = float(-2000.0 / 999.0);
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ViewVolume volume;
    volume.set(projection, view, height);
    return volume;
}

TEST(ViewVolume, ABallIsCulledOnlyWhenWhollyOutsideOnePlane) {
    const ViewVolume volume = lookingDownMinusZ(480);
    // At depth 10 the view reaches tan(32.5 deg) 10 = 6.371 up and 4/3 of
    // that, 8.495, to the side; a plane's distance is cos(angle) of the
    // offset beyond it.
    const double up = 6.370702, side = 8.494270;
    const double cosUp = std::cos(std::atan(0.6370702)), cosSide = std::cos(std::atan(0.8494270));
    struct Case {
        Vec4 center;
        float radius;
        bool mayShow;
    };
    const Case cases[] = {
        {{0, 0, -10, 1}, 0.5f, true},                             // ahead
        {{0, 0, 10, 1}, 0.5f, false},                             // behind the eye
        {{0, 0, -0.6f, 1}, 0.5f, true},                           // reaching through the near plane
        {{0, 0, -0.4f, 1}, 0.5f, false},                          // wholly before it
        {{0, 0, -1000.4f, 1}, 0.5f, true},                        // reaching through the far plane
        {{0, 0, -1000.6f, 1}, 0.5f, false},                       // wholly beyond it
        {{float(side + 0.99 / cosSide), 0, -10, 1}, 1.0f, true},  // right: just reaching in
        {{float(side + 1.01 / cosSide), 0, -10, 1}, 1.0f, false},
        {{float(-side - 1.01 / cosSide), 0, -10, 1}, 1.0f, false},  // left
        {{0, float(up + 0.99 / cosUp), -10, 1}, 1.0f, true},        // top
        {{0, float(up + 1.01 / cosUp), -10, 1}, 1.0f, false},
        {{0, float(-up - 1.01 / cosUp), -10, 1}, 1.0f, false},      // bottom
        {{30, 30, 5, 1}, 60.0f, true},                              // holding the eye
    };
    for (const Case& c : cases)
        EXPECT_EQ(volume.mayShow(c.center, c.radius), c.mayShow)
            << c.center.x << " " << c.center.y << " " << c.center.z << " r " << c.radius;
}

TEST(ViewVolume, RadiusOnScreenIsRadiusTimesFocalLengthOverDepth) {
    const ViewVolume volume = lookingDownMinusZ(480);
    const double f = 240.0 / std::tan(65.0 / 2.0 * 3.14159265358979 / 180.0);  // 376.7 pixels
    EXPECT_NEAR(volume.pixelRadius({0, 0, -10, 1}, 1.0f), f / 10.0, 1e-4);
    EXPECT_NEAR(volume.pixelRadius({5, -3, -20, 1}, 0.5f), 0.5 * f / 20.0, 1e-4) << "depth along the view";
    EXPECT_TRUE(std::isinf(volume.pixelRadius({0, 0, -0.5f, 1}, 1.0f))) << "reaching the eye";
}

// ---- Levels of detail ----------------------------------------------------------

TEST(DetailLevels, CoarserSpheresLieInsideTheProgramsSphere) {
    MeshData file;
    std::string error;
    ASSERT_TRUE(file.load("meshes/sphere.msh", error)) << error;
    const uint32_t vertices[] = {12, 42, 162}, triangles[] = {20, 80, 320};
    for (int splits = 0; splits <= 2; ++splits) {
        const IcosphereData sphere = icosphere(splits);
        ASSERT_EQ(sphere.vertices.size(), 3u * vertices[splits]);
        ASSERT_EQ(sphere.triangles.size(), 6u * triangles[splits]);
        // The coarser ones: the file's first vertices, in its order; all of
        // them the file's vertices; at radius 0.5 with unit normals.
        for (uint32_t k = 0; k < vertices[splits]; ++k) {
            const float* v = &sphere.vertices[3 * k];
            bool found = false;
            for (uint32_t j = splits < 2 ? k : 0; j < (splits < 2 ? k + 1 : vertices[2]) && !found; ++j) {
                const float* w = &file.vertices[3 * j];
                found = std::fabs(v[0] - w[0]) < 2e-7f && std::fabs(v[1] - w[1]) < 2e-7f && std::fabs(v[2] - w[2]) < 2e-7f;
            }
            EXPECT_TRUE(found) << "split " << splits << " vertex " << k;
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(sphere.normals[3 * k + c], 2.0f * v[c], 2e-7);
        }
        // Counter-clockwise seen from outside: the normal by the right-hand
        // rule points away from the centre.
        for (uint32_t t = 0; t < triangles[splits]; ++t) {
            const uint32_t* corner = &sphere.triangles[6 * t];
            const float* a = &sphere.vertices[3 * corner[0]];
            const float* b = &sphere.vertices[3 * corner[1]];
            const float* c = &sphere.vertices[3 * corner[2]];
            const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            EXPECT_GT(n[0] * a[0] + n[1] * a[1] + n[2] * a[2], 0.0) << "split " << splits << " triangle " << t;
            EXPECT_EQ(corner[3], corner[0]);
        }
    }
}

TEST(DetailLevels, LevelsChangeOnlyBeyondTheirBand) {
    Mesh meshes[3];
    meshes[0].coarser = &meshes[1];
    meshes[0].coarserBelow = 8.0f;
    meshes[0].finerAbove = 10.0f;
    meshes[1].coarser = &meshes[2];
    meshes[1].coarserBelow = 2.0f;
    meshes[1].finerAbove = 2.5f;
    // Radii on screen in the order drawn, and the level each one gets.
    const struct {
        double pixels;
        int level;
    } frames[] = {{20, 0}, {9, 0}, {8.1, 0}, {7.9, 1}, {9, 1}, {9.99, 1}, {10.1, 0}, {1.5, 2}, {2.4, 2},
                  {2.6, 1}, {9.5, 1}, {100, 0}, {0.1, 2}, {50, 0}, {INFINITY, 0}};
    uint8_t level = 0xff;
    for (const auto& frame : frames) {
        EXPECT_EQ(detailLevel(&meshes[0], level, frame.pixels), &meshes[frame.level]) << frame.pixels;
        EXPECT_EQ(level, frame.level);
        detailLevel(&meshes[0], level, frame.pixels);
        EXPECT_EQ(level, frame.level) << "a second frame of the same picture at " << frame.pixels;
    }
    // Without a level drawn yet, the plain thresholds.
    for (const auto& fresh : {std::make_pair(9.0, 0), std::make_pair(5.0, 1), std::make_pair(1.0, 2)}) {
        uint8_t none = 0xff;
        detailLevel(&meshes[0], none, fresh.first);
        EXPECT_EQ(none, fresh.second) << fresh.first;
    }
}

// ---- Pictures of whole scenes --------------------------------------------------

constexpr int Width = 1024, Height = 768;  // the window's size at start

struct Difference {
    int pixels = 0;   // differing in any channel
    int largest = 0;  // channel difference
};

Difference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Difference d;
    for (size_t i = 0; i < a.size(); i += 4) {
        int most = 0;
        for (size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(int(a[i + c]) - int(b[i + c])));
        d.pixels += most > 0;
        d.largest = std::max(d.largest, most);
    }
    return d;
}

class ScenePictures : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(context.setup(Width, Height)); }
    static void TearDownTestSuite() { context.release(); }

    // The session's frame drawn with options, as the window draws it.
    std::vector<uint8_t> picture(SceneDrawing& drawing, const Session& s, const DrawOptions& options) {
        setProjection(Width, Height);
        syncDrawing(drawing, s);
        drawing.renderer.options = options;
        drawScene(drawing, s);
        context.readPixels();
        return std::vector<uint8_t>(context.pixels, context.pixels + 4 * size_t(Width) * Height);
    }

    static OffscreenContext context;
};
OffscreenContext ScenePictures::context;

const DrawOptions Before{false, false, false}, Culled{true, false, false}, CulledBatched{true, false, true},
    Everything{true, true, true};

void startSceneFile(Session& s, const char* path) {
    SceneDescription scene;
    std::string error;
    ASSERT_TRUE(readSceneFile(path, scene, error)) << error;
    std::string text;
    ASSERT_TRUE(readDataFile(path, SceneFileKind, text, error)) << error;
    startFileScene(s, path, scene, text);
}

// Each built-in scene at its start pose, and the same turned so that part of
// it lies outside the view: culling leaves every pixel as it was; batches
// (here of boxes) move a vertex by a rounding at most (the GL multiplies view
// and model matrices, the batch moves the vertex to the world first), which
// may flip a pixel on an edge between two faces or bodies: 13 pixels at most
// of 786,432; the levels of detail change nothing in these scenes, whose
// spheres are all 8 pixels or more in radius.
TEST_F(ScenePictures, BuiltInScenesKeepTheirPicture) {
    for (int scene = 0; scene < BuiltInSceneCount; ++scene) {
        for (bool turned : {false, true}) {
            Session s;
            startBuiltInScene(s, scene);
            if (turned) {
                // Turned 50 degrees about the vertical: some bodies out of view.
                const float c = std::cos(0.87f), sn = std::sin(0.87f);
                s.camera.rotation = {{c, 0, -sn, 0}, {0, 1, 0, 0}, {sn, 0, c, 0}};
            }
            SceneDrawing drawing;
            const std::vector<uint8_t> before = picture(drawing, s, Before);
            const uint32_t instances = drawing.renderer.instanceCount;
            const Difference culled = compare(before, picture(drawing, s, Culled));
            const uint32_t drawn = drawing.renderer.drawnLastFrame;
            const Difference batched = compare(before, picture(drawing, s, CulledBatched));
            const Difference everything = compare(before, picture(drawing, s, Everything));
            std::printf("scene %d%s: %u of %u instances drawn; pixels differing: culled %d, batched %d (largest %d), "
                        "all %d (largest %d)\n",
                        scene + 1, turned ? " turned" : "", drawn, instances, culled.pixels, batched.pixels,
                        batched.largest, everything.pixels, everything.largest);
            EXPECT_EQ(culled.pixels, 0) << "scene " << scene + 1;
            if (turned) {
                EXPECT_LT(drawn, instances) << "scene " << scene + 1 << " turned culls";
            }
            EXPECT_LE(batched.pixels, 64) << "scene " << scene + 1;
            EXPECT_EQ(everything.pixels, batched.pixels) << "scene " << scene + 1;
            drawing.release();
        }
    }
}

// The 2,000-pellet pile, whose pellets are 6 to 8 pixels in radius: those
// below 8 are drawn with 80 triangles instead of 320, each outline moving in
// by at most 0.048 of its radius, under 0.4 pixels; the pixels that change
// are on the outlines and where the coarser mesh's fewer corners light a
// pellet's inside differently (a highlight a pixel or two across, brighter
// or dimmer): about 4 pixels of a pellet's 150.
TEST_F(ScenePictures, PelletsSmallOnScreenChangeFewPixelsWithCoarserSpheres) {
    Session s;
    startSceneFile(s, "scene-files/11-pellet-pile.json");
    SceneDrawing drawing;
    const std::vector<uint8_t> before = picture(drawing, s, Before);
    const Difference batched = compare(before, picture(drawing, s, CulledBatched));
    const std::vector<uint8_t> after = picture(drawing, s, Everything);
    const Difference everything = compare(before, after);
    // A tick's levels (the window's and tumbler-sim's after each tick) are
    // those the drawing chose, and drawing again with them changes nothing.
    drawing.renderer.followLevels({s.camera.position, s.camera.rotation});
    EXPECT_EQ(compare(after, picture(drawing, s, Everything)).pixels, 0);
    int coarser = 0;
    for (uint32_t i = 0; i < drawing.renderer.instanceCount; ++i) coarser += drawing.renderer.instances[i].level == 1;
    std::printf("2,000 pellets: %d drawn one level coarser; pixels differing: batched %d (largest %d), all %d "
                "(largest %d)\n",
                coarser, batched.pixels, batched.largest, everything.pixels, everything.largest);
    EXPECT_GT(coarser, 1000);
    EXPECT_LE(batched.pixels, 64) << "the full spheres are not batched";
    EXPECT_LE(everything.pixels, 5 * coarser) << "a few pixels a pellet";
    drawing.release();
}

}  // namespace
