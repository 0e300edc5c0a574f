// Mesh files, display lists, view and model matrices, and real frames drawn
// by Mesa's software renderer (OSMesa) and read back pixel by pixel.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "render/contact_points.h"
#include "render/frame_drawing.h"
#include "render/joint_lines.h"
#include "render/overlay.h"
#include "render/scene_drawing.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "physics/world.h"
#include "base/data_file.h"
#include "render/mesh.h"
#include "render/offscreen_context.h"
#include "base/png_file.h"
#include "render/renderer.h"
#include "scenes/scenes.h"

namespace {

// ---- Mesh files -------------------------------------------------------------

std::string writeTempFile(const std::string& name, const std::string& text) {
    const std::string path = testing::TempDir() + "tumbler_" + name + ".msh";
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    if (file) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    return path;
}

// Loads path into mesh and returns its message as a line, or "" when it read.
std::string loadMessage(MeshData& mesh, const std::string& path) {
    std::string error;
    return mesh.load(path.c_str(), error) ? "" : error + "\n";
}

// The same for the loads whose message does not matter.
void load(MeshData& mesh, const std::string& path) {
    std::string error;
    mesh.load(path.c_str(), error);
}

std::string sourcePath(const char* relative) { return std::string(TUMBLER_SOURCE_DIR) + "/" + relative; }

void expectEmpty(const MeshData& mesh) {
    EXPECT_EQ(mesh.vertexCount, 0u);
    EXPECT_EQ(mesh.normalCount, 0u);
    EXPECT_EQ(mesh.triangleCount, 0u);
    EXPECT_EQ(mesh.vertices, nullptr);
    EXPECT_EQ(mesh.normals, nullptr);
    EXPECT_EQ(mesh.triangles, nullptr);
}

const char* const triangleFile = "3 1 1  0 0 0  1 0 0  0 1 0  0 0 1  1 1 2 1 3 1";

std::string replaceSpaces(std::string text, char with) {
    std::string out;
    bool inSpace = false;
    for (char c : text) {
        if (c == ' ') {
            if (!inSpace) out += with;
            inSpace = true;
        } else {
            out += c;
            inSpace = false;
        }
    }
    return out;
}

struct GoodFile {
    const char* name;
    std::string text;
    std::vector<float> vertices;
    std::vector<float> normals;
    std::vector<uint32_t> triangles;
};

TEST(MeshData, ReadsWellFormedFilesSilently) {
    const std::vector<float> triangleVertices{0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<float> triangleNormals{0, 0, 1};
    const std::vector<uint32_t> triangleRecord{0, 1, 2, 0, 0, 0};
    const std::vector<GoodFile> cases = {
        {"one_triangle", triangleFile, triangleVertices, triangleNormals, triangleRecord},
        {"one_token_per_line", replaceSpaces(triangleFile, '\n'), triangleVertices, triangleNormals, triangleRecord},
        {"tabs_and_crlf", replaceSpaces(triangleFile, '\t') + "\r\n", triangleVertices, triangleNormals,
         triangleRecord},
        {"empty_mesh", "0 0 0", {}, {}, {}},
        // Corner pairs (2,5) (3,5) (4,5) regroup to vertex indices 1 2 3 and normal indices 4 4 4.
        {"regrouped_corners",
         "4 5 1  0 0 0 1 0 0 0 1 0 0 0 1   0 0 1 0 0 1 0 0 1 0 0 1 0 1 0   2 5 3 5 4 5",
         {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
         {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0},
         {1, 2, 3, 4, 4, 4}},
        {"signs_and_exponents",
         "3 1 1  -0.5 +2 1e-3  1.5E2 -0 .25  0 1 0  0 0 -1  +1 1 3 1 2 1",
         {-0.5f, 2.0f, 0.001f, 150.0f, 0.0f, 0.25f, 0, 1, 0},
         {0, 0, -1},
         {0, 2, 1, 0, 0, 0}},
        {"trailing_words_ignored", std::string(triangleFile) + "\nend of mesh 42\n", triangleVertices,
         triangleNormals, triangleRecord},
    };
    for (const GoodFile& c : cases) {
        SCOPED_TRACE(c.name);
        MeshData mesh;
        EXPECT_EQ(loadMessage(mesh, writeTempFile(c.name, c.text)), "");
        ASSERT_EQ(mesh.vertexCount, c.vertices.size() / 3);
        ASSERT_EQ(mesh.normalCount, c.normals.size() / 3);
        ASSERT_EQ(mesh.triangleCount, c.triangles.size() / 6);
        EXPECT_EQ(std::vector<float>(mesh.vertices, mesh.vertices + c.vertices.size()), c.vertices);
        EXPECT_EQ(std::vector<float>(mesh.normals, mesh.normals + c.normals.size()), c.normals);
        EXPECT_EQ(std::vector<uint32_t>(mesh.triangles, mesh.triangles + c.triangles.size()), c.triangles);
    }
}

struct BadFile {
    const char* name;
    std::string text;
    const char* fault;  // expected in the message
    bool exists = true;
};

TEST(MeshData, RejectsBrokenFilesWithOneLineAndLeavesTheMeshEmpty) {
    // The one-triangle file with its numbers padded, so that cut or damaged
    // copies still pass the size check and reach the fault they are meant to show.
    const std::string counts = "3 1 1  ";
    const std::string vertices = "0.0000 0.0000 0.0000  1.0000 0.0000 0.0000  0.0000 1.0000 0.0000  ";
    const std::string normal = "0.0000 0.0000 1.0000  ";
    const std::string head = counts + vertices + normal;
    const std::vector<BadFile> cases = {
        {"missing", "", "No such file or directory", false},
        {"empty_file", "", "ends after 0 numbers, 3 needed"},
        {"truncated", head + "1 1 2 1", "ends after 19 numbers, 21 needed"},
        {"word_for_a_number", counts + "0.0000 0.0000 zero" + vertices.substr(20) + normal + "1 1 2 1 3 1",
         "token 6 (\"zero\") is not a valid vertex coordinate"},
        {"comma_decimal", counts + "0,5" + vertices.substr(6) + normal + "1 1 2 1 3 1",
         "token 4 (\"0,5\") is not a valid vertex coordinate"},
        {"fractional_index", head + "1 1 2.5 1 3 1", "token 18 (\"2.5\") is not a valid vertex index"},
        {"negative_count", "-1 0 0", "token 1 (\"-1\") is not a valid vertex count"},
        {"count_beyond_32_bits", "4294967296 0 0", "token 1 (\"4294967296\") is not a valid vertex count"},
        {"count_larger_than_file", "1000000000 0 0   ",
         "counts 1000000000 0 0 call for 3000000003 numbers, more than its 17 bytes can hold"},
        {"largest_triangle_count", "0 0 4294967295", "call for 25769803773 numbers"},
        {"vertex_index_zero", head + "0 1 2 1 3 1", "triangle 1 (token 16) has vertex index 0, outside 1 to 3"},
        {"vertex_index_beyond_count", head + "1 1 2 1 4 1", "triangle 1 (token 20) has vertex index 4, outside 1 to 3"},
        {"normal_index_beyond_count", head + "1 1 2 2 3 1", "triangle 1 (token 19) has normal index 2, outside 1 to 1"},
        {"negative_index", head + "1 1 2 -1 3 1", "token 19 (\"-1\") is not a valid normal index"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            c.exists ? writeTempFile(c.name, c.text) : testing::TempDir() + "tumbler_no_such_folder/cube.msh";
        MeshData mesh;
        load(mesh, sourcePath("meshes/cube.msh"));  // a previous good file is dropped too
        const std::string message = loadMessage(mesh, path);
        expectEmpty(mesh);
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_TRUE(!message.empty() && message.back() == '\n');
    }
}

// Paths that name something other than a small regular file: each load ends
// at once with one safe line, and none makes the reader grow.
TEST(MeshData, HostilePathsEndAtOnceWithASafeMessage) {
    const std::string dir = testing::TempDir() + "tumbler_hostile/";
    ::mkdir(dir.c_str(), 0755);
    auto fresh = [&](const char* name) {
        const std::string path = dir + name;
        ::unlink(path.c_str());
        return path;
    };
    const std::string zeroLink = fresh("zero.msh");
    ASSERT_EQ(::symlink("/dev/zero", zeroLink.c_str()), 0);
    const std::string fifo = fresh("fifo.msh");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string folder = fresh("folder.msh");
    ::rmdir(folder.c_str());
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string huge = fresh("huge.msh");  // 3 GB, sparse: nothing is written
    {
        FILE* f = std::fopen(huge.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(::ftruncate(fileno(f), 3LL << 30), 0);
        std::fclose(f);
    }
    const std::string unreadable = writeTempFile("unreadable", triangleFile);
    ::chmod(unreadable.c_str(), 0);
    std::string garbage = "\x1b[31m\x07";
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919 + 13) & 0xff);
    const std::string padded = "3 1 1  0.0000 0.0000 0.0000  1.0000 0.0000 0.0000  0.0000 1.0000 0.0000  1e";
    const std::string symlinkToGood = fresh("link.msh");
    ASSERT_EQ(::symlink(writeTempFile("good", triangleFile).c_str(), symlinkToGood.c_str()), 0);

    const struct {
        const char* what;
        std::string path;
        const char* fault;  // "" for a file that loads
    } cases[] = {
        {"a link to /dev/zero", zeroLink, "is a character device, not a regular file"},
        {"a FIFO without a writer", fifo, "is a FIFO, not a regular file"},
        {"a directory", folder, "is a directory, not a regular file"},
        {"a file over the limit", huge, "is 3221225472 bytes, more than the 67108864 allowed"},
        {"an unreadable file", unreadable, "Permission denied"},
        {"binary garbage", writeTempFile("garbage", garbage), "token 1 (\"\\x1b[31m\\x07\") is not a valid vertex count"},
        {"a file that stops mid-token", writeTempFile("midtoken", padded), "token 13 (\"1e\") is not a valid"},
        {"a link to a good file", symlinkToGood, ""},
    };
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.path == unreadable && ::geteuid() == 0) continue;  // root reads it anyway
        MeshData mesh;
        const std::string message = loadMessage(mesh, c.path);
        if (*c.fault == '\0') {
            EXPECT_EQ(message, "");
            EXPECT_EQ(mesh.triangleCount, 1u);
            continue;
        }
        expectEmpty(mesh);
        EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        EXPECT_NE(message.find("\"" + c.path + "\""), std::string::npos) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        for (char ch : message.substr(0, message.size() - 1)) {
            const unsigned char b = static_cast<unsigned char>(ch);
            EXPECT_TRUE(b >= 0x20 && b < 0x7f) << "raw byte " << int(b) << " in " << message;
        }
    }
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "kB of peak memory gained";
    ::unlink(huge.c_str());
}

// The reader's own tokenizer accepts exactly the numbers formatted stream
// extraction in the "C" locale reads as a whole token, with the same value.
TEST(MeshData, NumbersAreThoseStreamExtractionReadsWhole) {
    const char* const tokens[] = {
        "0", "1", "+1", "-1", "1.", ".5", "-.5", "+.5e+3", "1e5", "1E-5", "1e", "1e+", "e5", ".", "+", "-",
        "1.5.2", "1-2", "0x10", "inf", "nan", "1e39", "-1e39", "1e-39", "1e-50", "3.4028235e38", "3.4028236e38",
        "00000000000000000000000001", "4294967295", "4294967296", "-0", "1,5", "1.5f", "0.1", "16777217",
    };
    for (const char* token : tokens) {
        SCOPED_TRACE(token);
        std::istringstream floatIn(token), unsignedIn(token);
        floatIn.imbue(std::locale::classic());
        unsignedIn.imbue(std::locale::classic());
        float expectedFloat = 0.0f;
        uint32_t expectedIndex = 0;
        floatIn >> expectedFloat;
        const bool floatOk = !floatIn.fail() && floatIn.peek() == EOF;
        unsignedIn >> expectedIndex;
        const bool indexOk = token[0] != '-' && !unsignedIn.fail() && unsignedIn.peek() == EOF;
        // Three vertices of which the first x is the token, one triangle.
        const std::string mesh = std::string("3 1 1 ") + token + " 0 0  1 0 0  0 1 0  0 0 1  1 1 2 1 3 1";
        const std::string counted = std::string(token) + " 0 0" + std::string(64, ' ');
        MeshData data;
        std::string unused;
        data.parse(mesh.data(), mesh.size(), "t", unused);
        EXPECT_EQ(data.vertexCount == 3, floatOk);
        if (floatOk && data.vertexCount == 3) {
            EXPECT_EQ(data.vertices[0], expectedFloat);
        }
        std::string countMessage;
        data.parse(counted.data(), counted.size(), "t", countMessage);
        // A count that reads is named back: in the size check, or in the
        // numbers it calls for (a count of 0 makes a good, empty mesh).
        EXPECT_EQ(countMessage.find("token 1") == std::string::npos, indexOk) << countMessage;
        if (indexOk) {
            const uint64_t needed = 3 + 3 * static_cast<uint64_t>(expectedIndex);
            EXPECT_TRUE(countMessage.empty() || countMessage.find("counts " + std::to_string(expectedIndex) + " 0 0") != std::string::npos ||
                        countMessage.find(std::to_string(needed) + " needed") != std::string::npos)
                << countMessage;
        }
    }
}

TEST(MessageText, QuotedIsPrintableAndShort) {
    const struct {
        std::string text;
        const char* shown;
    } cases[] = {
        {"plain", "\"plain\""},
        {std::string("a\0b", 3), "\"a\\x00b\""},
        {"\x1b[2J\r\n\x7f\xe2\x82\xac", "\"\\x1b[2J\\x0d\\x0a\\x7f\\xe2\\x82\\xac\""},
        {"say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
        {std::string(50, 'x'), "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"..."},
    };
    for (const auto& c : cases) EXPECT_EQ(quoted(c.text), c.shown);
}

TEST(MeshData, SecondLoadReplacesTheFirst) {
    MeshData mesh;
    load(mesh, writeTempFile("first", triangleFile));
    ASSERT_EQ(mesh.vertexCount, 3u);
    load(mesh, writeTempFile("second", "0 0 0"));
    EXPECT_EQ(mesh.vertexCount, 0u);
    EXPECT_EQ(mesh.triangleCount, 0u);
    mesh.release();
    mesh.release();  // safe to repeat
    expectEmpty(mesh);
}

// ---- The shipped mesh files -------------------------------------------------

struct V3 {
    double x, y, z;
};
V3 sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 crossV(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dotV(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double lengthV(const V3& a) { return std::sqrt(dotV(a, a)); }

V3 vertexOf(const MeshData& m, uint32_t i) { return {m.vertices[3 * i], m.vertices[3 * i + 1], m.vertices[3 * i + 2]}; }
V3 normalOf(const MeshData& m, uint32_t i) { return {m.normals[3 * i], m.normals[3 * i + 1], m.normals[3 * i + 2]}; }

// Every triangle has area and is counter-clockwise seen from outside: its
// edge cross product points the way of each corner's normal. Returns the
// total area and the enclosed volume (divergence theorem, positive when the
// surface is closed and wound outward).
void checkWinding(const MeshData& m, double& area, double& volume) {
    area = volume = 0.0;
    for (uint32_t t = 0; t < m.triangleCount; ++t) {
        const uint32_t* r = m.triangles + 6 * t;
        const V3 a = vertexOf(m, r[0]), b = vertexOf(m, r[1]), c = vertexOf(m, r[2]);
        const V3 facing = crossV(sub(b, a), sub(c, a));
        ASSERT_GT(lengthV(facing), 1e-6) << "triangle " << t;
        for (int k = 0; k < 3; ++k) EXPECT_GT(dotV(facing, normalOf(m, r[3 + k])), 0.0) << "triangle " << t;
        area += 0.5 * lengthV(facing);
        volume += dotV(a, crossV(b, c)) / 6.0;
    }
}

TEST(MeshFiles, CubeIsAUnitCubeWithFlatOutwardFaces) {
    MeshData m;
    ASSERT_EQ(loadMessage(m, sourcePath("meshes/cube.msh")), "");
    EXPECT_EQ(m.vertexCount, 8u);
    EXPECT_EQ(m.normalCount, 6u);
    EXPECT_EQ(m.triangleCount, 12u);
    for (uint32_t i = 0; i < 3 * m.vertexCount; ++i) EXPECT_EQ(std::fabs(m.vertices[i]), 0.5f);
    for (uint32_t t = 0; t < m.triangleCount; ++t) {
        const uint32_t* r = m.triangles + 6 * t;
        EXPECT_TRUE(r[3] == r[4] && r[4] == r[5]) << "one flat normal per triangle";
        const V3 n = normalOf(m, r[3]);
        EXPECT_EQ(lengthV(n), 1.0);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(dotV(vertexOf(m, r[k]), n), 0.5) << "corner on the normal's face";
    }
    double area, volume;
    checkWinding(m, area, volume);
    EXPECT_DOUBLE_EQ(area, 6.0);
    EXPECT_DOUBLE_EQ(volume, 1.0);
}

TEST(MeshFiles, SphereHasRadiusHalfAndSmoothUnitNormals) {
    MeshData m;
    ASSERT_EQ(loadMessage(m, sourcePath("meshes/sphere.msh")), "");
    // Round enough at scene sizes, cheap enough for 343 of them in software.
    EXPECT_GE(m.triangleCount, 200u);
    EXPECT_LE(m.triangleCount, 600u);
    for (uint32_t i = 0; i < m.vertexCount; ++i) EXPECT_NEAR(lengthV(vertexOf(m, i)), 0.5, 1e-6) << i;
    for (uint32_t i = 0; i < m.normalCount; ++i) EXPECT_NEAR(lengthV(normalOf(m, i)), 1.0, 1e-6) << i;
    for (uint32_t t = 0; t < m.triangleCount; ++t) {
        const uint32_t* r = m.triangles + 6 * t;
        for (int k = 0; k < 3; ++k) {  // smooth: each corner's normal is its radial direction
            const V3 v = vertexOf(m, r[k]);
            const V3 n = normalOf(m, r[3 + k]);
            EXPECT_NEAR(dotV(v, n), 0.5, 1e-6) << "triangle " << t;
        }
    }
    double area, volume;
    checkWinding(m, area, volume);
    const double pi = 3.14159265358979;
    EXPECT_NEAR(area, pi, 0.05 * pi);             // 4 pi r^2
    EXPECT_NEAR(volume, pi / 6.0, 0.08 * pi / 6.0);  // 4/3 pi r^3, inscribed polyhedron slightly smaller
}

TEST(MeshFiles, FloorIsA16By16GridFacingUp) {
    MeshData m;
    ASSERT_EQ(loadMessage(m, sourcePath("meshes/plane16.msh")), "");
    EXPECT_GT(m.triangleCount, 2u) << "a grid, not one quad";
    float lowest = 0, highest = 0;
    for (uint32_t i = 0; i < m.vertexCount; ++i) {
        const V3 v = vertexOf(m, i);
        EXPECT_EQ(v.y, 0.0);
        lowest = std::min({lowest, float(v.x), float(v.z)});
        highest = std::max({highest, float(v.x), float(v.z)});
    }
    EXPECT_EQ(lowest, -8.0f);
    EXPECT_EQ(highest, 8.0f);
    for (uint32_t i = 0; i < m.normalCount; ++i) {
        EXPECT_EQ(m.normals[3 * i], 0.0f);
        EXPECT_EQ(m.normals[3 * i + 1], 1.0f);
        EXPECT_EQ(m.normals[3 * i + 2], 0.0f);
    }
    double area, volume;
    checkWinding(m, area, volume);
    EXPECT_DOUBLE_EQ(area, 256.0);  // no gaps, no overlaps
}

// ---- Matrices ---------------------------------------------------------------

void expectRows(const Mat4& m, const std::vector<std::vector<float>>& rows) {
    for (int r = 0; r < 4; ++r) {
        const float* lanes = &m.rows[r].x;
        EXPECT_EQ(std::vector<float>(lanes, lanes + 4), rows[r]) << "row " << r;
    }
}

// A camera turned 90 degrees to the left: right = -z, up = y, back = x.
const Mat3 turnedLeft{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}};

TEST(Matrices, ViewMatrixInvertsTheCameraPose) {
    expectRows(viewMatrix(Mat3::Identity, Vec4{0, 0.5f, 6, 1}),
               {{1, 0, 0, 0}, {0, 1, 0, -0.5f}, {0, 0, 1, -6}, {0, 0, 0, 1}});
    // Rows are the camera's axes; lane 3 is minus each axis dotted with the position.
    expectRows(viewMatrix(turnedLeft, Vec4{2, 3, 4, 1}), {{0, 0, -1, 4}, {0, 1, 0, -3}, {1, 0, 0, -2}, {0, 0, 0, 1}});
}

TEST(Matrices, ModelMatrixPlacesTheMeshAndGlMatrixIsColumnMajor) {
    expectRows(modelMatrix(Mat3::Identity, Vec4{1, 2, 3, 1}), {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}});
    // Element (r, c) is lane r of column c of the rotation.
    expectRows(modelMatrix(turnedLeft, Vec4{1, 2, 3, 7}), {{0, 0, 1, 1}, {0, 1, 0, 2}, {-1, 0, 0, 3}, {0, 0, 0, 1}});

    float g[16];
    toGlMatrix(modelMatrix(Mat3::Identity, Vec4{1, 2, 3, 1}), g);
    EXPECT_EQ(g[12], 1.0f);
    EXPECT_EQ(g[13], 2.0f);
    EXPECT_EQ(g[14], 3.0f);
    const Mat4 counting{{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}}};
    toGlMatrix(counting, g);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(g[4 * c + r], 4 * r + c);
    }
}

// ---- Frames -----------------------------------------------------------------

constexpr int Width = 640;
constexpr int Height = 480;
constexpr double FieldOfView = 65.0;

const CameraPose startCamera{{0, 0.5f, 6, 1}, Mat3::Identity};
const LightSettings sceneLight{{0.2f, -0.1f, -0.2f, 1}, {0.1f, 0.1f, 0.1f, 1}, {0.7f, 0.7f, 0.7f, 1}, {1, 1, 1, 1}};
const MaterialSettings sceneMaterial{{1, 0, 0, 1}, 96};
const float cubeColor[3] = {0.7f, 0.3f, 0.1f};
const Mat3 unitInertia{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

struct PixelBox {
    int xMin = Width, xMax = -1, yMin = Height, yMax = -1;
    int count = 0;
};

struct Pixel {
    int r, g, b;
};

class Drawing : public testing::Test {
protected:
    OffscreenContext context;
    CameraPose camera = startCamera;

    void SetUp() override {
        ASSERT_TRUE(context.setup(Width, Height));
        // The window's reshape: 65 degrees vertical field of view, near 1, far 1000.
        glViewport(0, 0, Width, Height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(FieldOfView, double(Width) / Height, 1.0, 1000.0);
        glMatrixMode(GL_MODELVIEW);
    }

    // Drawn from camera (the start camera unless a test moves it).
    void drawFrame(Renderer& renderer, const World* contacts = nullptr) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        renderer.draw(camera);
        if (contacts) drawContacts(*contacts);
        context.readPixels();
    }

    Pixel at(int x, int y) const {
        const uint8_t* p = context.pixel(x, y);
        return {p[0], p[1], p[2]};
    }

    // Bounding box of the pixels for which keep(pixel) holds.
    template <typename Keep>
    PixelBox boxOf(Keep keep) const {
        PixelBox box;
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                if (!keep(at(x, y))) continue;
                box.xMin = std::min(box.xMin, x);
                box.xMax = std::max(box.xMax, x);
                box.yMin = std::min(box.yMin, y);
                box.yMax = std::max(box.yMax, y);
                ++box.count;
            }
        }
        return box;
    }

    PixelBox litBox() const {
        return boxOf([](Pixel p) { return p.r + p.g + p.b > 0; });
    }
};

// Window coordinates (origin bottom left, in pixels) of a point in eye space.
void projectEye(const V3& eye, double& x, double& y) {
    const double f = 1.0 / std::tan(FieldOfView / 2.0 * 3.14159265358979 / 180.0);
    const double aspect = double(Width) / Height;
    x = (f / aspect * eye.x / -eye.z + 1.0) * Width / 2.0;
    y = (f * eye.y / -eye.z + 1.0) * Height / 2.0;
}

// Window coordinates of a world point seen from the start camera.
void projectWorld(const V3& world, double& x, double& y) { projectEye({world.x, world.y - 0.5, world.z - 6.0}, x, y); }

// The box of pixels a convex solid covers: that of its projected corners,
// give or take the rasteriser's rounding at the edges.
void expectBoxOfCorners(const PixelBox& box, const std::vector<V3>& corners) {
    double xMin = 1e9, xMax = -1e9, yMin = 1e9, yMax = -1e9;
    for (const V3& c : corners) {
        double x, y;
        projectWorld(c, x, y);
        xMin = std::min(xMin, x);
        xMax = std::max(xMax, x);
        yMin = std::min(yMin, y);
        yMax = std::max(yMax, y);
    }
    // Pixel centres at i + 0.5 inside [min, max].
    EXPECT_NEAR(box.xMin, xMin - 0.5, 1.0);
    EXPECT_NEAR(box.xMax, xMax - 0.5, 1.0);
    EXPECT_NEAR(box.yMin, yMin - 0.5, 1.0);
    EXPECT_NEAR(box.yMax, yMax - 0.5, 1.0);
}

std::vector<V3> cubeCorners(const V3& center, const Mat3& rotation) {
    std::vector<V3> corners;
    for (int i = 0; i < 8; ++i) {
        const Vec4 local{i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f, 0};
        const Vec4 w = rotation * local;
        corners.push_back({center.x + w.x, center.y + w.y, center.z + w.z});
    }
    return corners;
}

// As a scene build does: the file's arrays are freed as soon as the list is
// compiled, so every frame below also shows that the list needs them no more.
Mesh* addMeshFile(Renderer& renderer, const char* file) {
    MeshData data;
    load(data, sourcePath(file));
    return renderer.addMesh(data.vertices, data.normals, data.triangles, data.vertexCount, data.normalCount,
                            data.triangleCount);
}

// One unit cube at the origin in the cube colour, seen from the start
// camera in the scene's light; returns its body.
uint32_t cubeAtTheOrigin(BodyStore& bodies, Renderer& renderer) {
    bodies.setup(1);
    const uint32_t body = bodies.addBody(1.0f, unitInertia, Vec4{0, 0, 0, 1}, Quat::Identity, Vec4::Zero, Vec4::Zero);
    renderer.setup(sceneLight, sceneMaterial, 1, 1);
    renderer.addInstance(addMeshFile(renderer, "meshes/cube.msh"), &bodies.position[body], &bodies.rotation[body],
                         cubeColor);
    return body;
}

// Fixed-function colour of a surface point in eye space with the scene's
// light, the colour as ambient and diffuse reflectance and the scene material.
Pixel sceneLighting(const V3& point, const V3& normal, const float color[3]) {
    const V3 toLight = sub({0.2, -0.1, -0.2}, point);
    const double distance = lengthV(toLight);
    const V3 l{toLight.x / distance, toLight.y / distance, toLight.z / distance};
    const double eyeDistance = lengthV(point);
    const V3 h0{l.x - point.x / eyeDistance, l.y - point.y / eyeDistance, l.z - point.z / eyeDistance};
    const double hLength = lengthV(h0);
    const V3 h{h0.x / hLength, h0.y / hLength, h0.z / hLength};
    const double attenuation = 1.0 / (0.11 * distance);
    const double diffuse = std::max(0.0, dotV(normal, l));
    const double specular = diffuse > 0 ? std::pow(std::max(0.0, dotV(normal, h)), 96) : 0.0;
    auto channel = [&](double reflectance, double specularReflectance) {
        const double value =
            0.1 * reflectance + attenuation * (0.7 * diffuse * reflectance + specular * specularReflectance);
        return int(std::lround(std::min(1.0, value) * 255.0));
    };
    return {channel(color[0], 1.0), channel(color[1], 0.0), channel(color[2], 0.0)};
}

TEST_F(Drawing, CubeAtTheOriginIsCentredBelowTheMiddleLitInItsColour) {
    BodyStore bodies;
    bodies.setup(1);
    const uint32_t body = bodies.addBody(1.0f, unitInertia, Vec4{0, 0, 0, 1}, Quat::Identity, Vec4::Zero, Vec4::Zero);
    Renderer renderer;
    renderer.setup(sceneLight, sceneMaterial, 1, 1);
    Mesh* cube = addMeshFile(renderer, "meshes/cube.msh");
    ASSERT_NE(cube, nullptr);
    MeshInstance* instance = renderer.addInstance(cube, &bodies.position[body], &bodies.rotation[body], cubeColor);
    ASSERT_NE(instance, nullptr);
    drawFrame(renderer);

    // From (0, 0.5, 6) only the front face shows (the top is edge-on): a
    // square centred on the vertical centre line, its top edge on the
    // horizontal centre line, 5.5 units away.
    const PixelBox box = litBox();
    expectBoxOfCorners(box, cubeCorners({0, 0, 0}, Mat3::Identity));
    EXPECT_NEAR(box.xMin + box.xMax, Width - 1, 1);
    EXPECT_NEAR(box.yMax, Height / 2 - 1, 1);
    EXPECT_EQ(box.count, (box.xMax - box.xMin + 1) * (box.yMax - box.yMin + 1)) << "a filled rectangle";

    // Its middle pixel is lit by the eye-space light in the cube's colour,
    // with red highlights only: about (255, 99, 33); the ambient light alone
    // would give (18, 8, 3).
    double x, y;
    projectWorld({0, 0, 0.5}, x, y);
    const Pixel middle = at(int(x), int(y));
    const Pixel expected = sceneLighting({0, -0.5, -5.5}, {0, 0, 1}, cubeColor);
    EXPECT_NEAR(middle.r, expected.r, 6);
    EXPECT_NEAR(middle.g, expected.g, 6);
    EXPECT_NEAR(middle.b, expected.b, 6);

    // Highlights are red only, computed for a viewer at the eye, with
    // exponent 96. In a colour with little red they show in the red channel
    // at the bottom corners of the face, where they have faded but not gone.
    const float green[3] = {0.1f, 0.7f, 0.5f};
    std::copy(green, green + 3, instance->color);
    drawFrame(renderer);
    for (const V3& corner : {V3{-0.5, -1, -5.5}, V3{0.5, -1, -5.5}}) {
        projectEye(corner, x, y);
        const Pixel near = at(int(x) + (corner.x < 0 ? 1 : -1), int(y) + 1);
        const Pixel lit = sceneLighting(corner, {0, 0, 1}, green);
        EXPECT_NEAR(near.r, lit.r, 6) << "corner " << corner.x;
        EXPECT_NEAR(near.g, lit.g, 6) << "corner " << corner.x;
        EXPECT_NEAR(near.b, lit.b, 6) << "corner " << corner.x;
    }
}

TEST_F(Drawing, InstancesFollowTheirBodyWithoutRendererCalls) {
    BodyStore bodies;
    Renderer renderer;
    const uint32_t body = cubeAtTheOrigin(bodies, renderer);
    drawFrame(renderer);
    const PixelBox before = litBox();

    bodies.position[body] = Vec4{1.5f, -0.25f, 0, 1};
    drawFrame(renderer);
    expectBoxOfCorners(litBox(), cubeCorners({1.5, -0.25, 0}, Mat3::Identity));
    EXPECT_GT(litBox().xMin, before.xMax);

    bodies.rotation[body] = toMat3(quatFromAxisAngle(Vec4::UnitY, 0.785398163f));
    drawFrame(renderer);
    expectBoxOfCorners(litBox(), cubeCorners({1.5, -0.25, 0}, bodies.rotation[body]));
}

TEST_F(Drawing, ContactPointsAreRed16PixelSquares) {
    World world;
    world.setup(1, 0, 0, 0, 4, 12, 1);
    Renderer renderer;
    renderer.setup(sceneLight, sceneMaterial, 1, 1);
    renderer.addInstance(addMeshFile(renderer, "meshes/cube.msh"), world.bodyPosition(0), world.bodyRotation(0),
                         cubeColor);

    drawFrame(renderer, &world);  // no contacts yet: only the cube
    const PixelBox cubeOnly = litBox();

    world.contactGenerator.append(Vec4{-1.5f, 0.5f, 0, 1}, Vec4::UnitY, 0.01f, 0, 0);
    world.contactGenerator.append(Vec4{1.5f, -0.5f, 0, 1}, Vec4::UnitY, 0.01f, 0, 0);
    drawFrame(renderer, &world);
    // Lit red whatever the light does: every term of the lighting is a
    // multiple of the red colour or of the red specular material.
    auto red = [](Pixel p) { return p.r >= 20 && p.g == 0 && p.b == 0; };
    EXPECT_EQ(boxOf(red).count, 2 * 16 * 16);
    for (const V3& point : {V3{-1.5, 0.5, 0}, V3{1.5, -0.5, 0}}) {
        double x, y;
        projectWorld(point, x, y);
        int around = 0;  // a 16 x 16 square centred on the point
        for (int py = int(y) - 12; py < int(y) + 12; ++py) {
            for (int px = int(x) - 12; px < int(x) + 12; ++px) around += red(at(px, py));
        }
        EXPECT_EQ(around, 16 * 16) << "point at " << x << ", " << y;
    }
    const PixelBox cubeNow = boxOf([](Pixel p) { return p.g > 0; });
    EXPECT_EQ(cubeNow.count, cubeOnly.count) << "the cube is drawn as before";
}

// Joints: white from each body's centre to its anchor, yellow between the
// anchors where they part (a distance joint's length), blue along a hinge's
// axis, 0.3 m each way; unlit, over what the scene drew.
TEST_F(Drawing, JointsAreThinLinesFromCentresToAnchorsAndHingeAxes) {
    World world;
    world.setup(3, 0, 0, 0, 4, 12, 1);
    world.joints.setup(2);
    const uint32_t a = world.bodies.addBody(1.0f, Mat3::Identity, Vec4{-1.5f, 0, 0, 1}, Quat::Identity, Vec4::Zero, Vec4::Zero);
    const uint32_t b = world.bodies.addBody(1.0f, Mat3::Identity, Vec4{1.5f, 0, 0, 1}, Quat::Identity, Vec4::Zero, Vec4::Zero);
    world.joints.addDistance(world.bodies, 0, a, Vec4{-1.5f, 1.0f, 0, 1}, Vec4{-1.5f, 0.2f, 0, 1}, 0.5f, 1.0f);
    world.joints.addHinge(world.bodies, 0, b, Vec4{1.5f, 1.0f, 0, 1}, Vec4::UnitX);
    Renderer renderer;
    renderer.setup(sceneLight, sceneMaterial, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    renderer.draw(camera);
    drawJoints(world);
    context.readPixels();

    // Each colour's pixels lie along its segments and reach their ends.
    const struct {
        const char* what;
        bool (*is)(Pixel);
        std::vector<std::pair<V3, V3>> segments;
    } lines[] = {
        {"white: centre to anchor", [](Pixel p) { return p.r > 220 && p.g > 220 && p.b > 220; },
         {{{-1.5, 0, 0}, {-1.5, 0.2, 0}}, {{1.5, 0, 0}, {1.5, 1, 0}}}},
        {"yellow: anchor to anchor", [](Pixel p) { return p.r > 220 && p.g > 180 && p.g < 240 && p.b < 90; },
         {{{-1.5, 0.2, 0}, {-1.5, 1, 0}}}},
        {"blue: the hinge's axis", [](Pixel p) { return p.r < 110 && p.g > 120 && p.g < 180 && p.b > 220; },
         {{{1.2, 1, 0}, {1.8, 1, 0}}}},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.what);
        PixelBox expected;
        for (const auto& segment : line.segments)
            for (const V3& end : {segment.first, segment.second}) {
                double x, y;
                projectWorld(end, x, y);
                expected.xMin = std::min(expected.xMin, int(x));
                expected.xMax = std::max(expected.xMax, int(x));
                expected.yMin = std::min(expected.yMin, int(y));
                expected.yMax = std::max(expected.yMax, int(y));
            }
        const PixelBox drawn = boxOf(line.is);
        EXPECT_GT(drawn.count, 10);
        EXPECT_NEAR(drawn.xMin, expected.xMin, 3);
        EXPECT_NEAR(drawn.xMax, expected.xMax, 3);
        EXPECT_NEAR(drawn.yMin, expected.yMin, 3);
        EXPECT_NEAR(drawn.yMax, expected.yMax, 3);
    }
}

TEST_F(Drawing, TrianglesWoundClockwiseAreCulled) {
    // A unit square in z = 0 facing the camera, once counter-clockwise and
    // once with every triangle turned round.
    const float vertices[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    const float normals[] = {0, 0, 1};
    const uint32_t front[] = {0, 1, 2, 0, 0, 0, 0, 2, 3, 0, 0, 0};
    const uint32_t back[] = {0, 2, 1, 0, 0, 0, 0, 3, 2, 0, 0, 0};
    const Vec4 left{-1, 0.5f, 0, 1}, right{1, 0.5f, 0, 1};
    Renderer renderer;
    renderer.setup(sceneLight, sceneMaterial, 2, 2);
    renderer.addInstance(renderer.addMesh(vertices, normals, front, 4, 1, 2), &left, &Mat3::Identity, cubeColor);
    renderer.addInstance(renderer.addMesh(vertices, normals, back, 4, 1, 2), &right, &Mat3::Identity, cubeColor);
    drawFrame(renderer);

    const PixelBox box = litBox();
    double x, y;
    projectWorld({-1, 0.5, 0}, x, y);
    EXPECT_NEAR(box.xMin + box.xMax, 2 * x - 1, 1) << "only the left square";
    EXPECT_NEAR(box.yMin + box.yMax, 2 * y - 1, 1);
    EXPECT_LT(box.xMax, Width / 2);
}

TEST_F(Drawing, NearerInstanceHidesAFartherOneDrawnAfterIt) {
    const float vertices[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    const float normals[] = {0, 0, 1};
    const uint32_t square[] = {0, 1, 2, 0, 0, 0, 0, 2, 3, 0, 0, 0};
    const float green[3] = {0, 1, 0}, blue[3] = {0, 0, 1};
    const Vec4 near{0, 0.5f, 1, 1}, far{0, 0.5f, -1, 1};
    Renderer renderer;
    renderer.setup(sceneLight, sceneMaterial, 1, 2);
    Mesh* mesh = renderer.addMesh(vertices, normals, square, 4, 1, 2);
    renderer.addInstance(mesh, &near, &Mat3::Identity, green);
    renderer.addInstance(mesh, &far, &Mat3::Identity, blue);
    drawFrame(renderer);
    const Pixel middle = at(Width / 2, Height / 2);
    EXPECT_GT(middle.g, 0);
    EXPECT_EQ(middle.b, 0);
}

TEST_F(Drawing, ListIssuesEachCornersNormalBeforeItsVertex) {
    // Directional white light along +z and white material: a vertex's
    // feedback colour is the z of the normal it was lit with.
    const float light[] = {0, 0, 1, 0}, white[] = {1, 1, 1, 1}, black[] = {0, 0, 0, 1};
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT, GL_AMBIENT, black);
    glTranslatef(0, 0, -5);

    // Corner k is vertex k with normal (k + 1) mod 3, whose z are 1, 0.8 and 0.6 in corner order.
    const float vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float normals[] = {0.8f, 0, 0.6f, 0, 0, 1, 0, 0.6f, 0.8f};
    const uint32_t triangle[] = {0, 1, 2, 1, 2, 0};
    Mesh mesh;
    mesh.compile(vertices, normals, triangle, 3, 3, 1);
    float feedback[64];
    glFeedbackBuffer(64, GL_3D_COLOR, feedback);
    glRenderMode(GL_FEEDBACK);
    glCallList(mesh.displayList);
    ASSERT_EQ(glRenderMode(GL_RENDER), 2 + 3 * 7);
    ASSERT_EQ(feedback[0], float(GL_POLYGON_TOKEN));
    ASSERT_EQ(feedback[1], 3.0f);
    const float expectedRed[] = {1.0f, 0.8f, 0.6f};
    double previousX = -1;
    for (int k = 0; k < 3; ++k) {
        const float* v = feedback + 2 + 7 * k;  // x, y, z, r, g, b, a
        EXPECT_NEAR(v[3], expectedRed[k], 0.01) << "corner " << k;
        if (k == 1) {
            EXPECT_GT(v[0], previousX) << "corner 2 is vertex (1, 0, 0)";
        }
        previousX = v[0];
    }
}

TEST_F(Drawing, MeshReleaseDeletesItsListOnce) {
    const float vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float normals[] = {0, 0, 1};
    const uint32_t triangle[] = {0, 1, 2, 0, 0, 0};
    Mesh mesh;
    mesh.release();  // holds no list: nothing to do
    mesh.compile(vertices, normals, triangle, 3, 1, 1);
    const GLuint first = mesh.displayList;
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(glIsList(first));
    mesh.compile(vertices, normals, triangle, 3, 1, 1);  // replaces the list
    EXPECT_FALSE(glIsList(first));
    const GLuint second = mesh.displayList;
    mesh.release();
    EXPECT_EQ(mesh.displayList, 0u);
    EXPECT_FALSE(glIsList(second));

    Mesh other;  // may get the same name again
    other.compile(vertices, normals, triangle, 3, 1, 1);
    mesh.release();
    EXPECT_TRUE(glIsList(other.displayList)) << "a second release deletes nothing";

    Mesh empty;  // the "0 0 0" file: an empty list that draws nothing
    empty.compile(nullptr, nullptr, nullptr, 0, 0, 0);
    EXPECT_TRUE(glIsList(empty.displayList));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glCallList(empty.displayList);
    context.readPixels();
    EXPECT_EQ(litBox().count, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Drawing, SecondSetupDropsTheSceneAndAddsStopAtCapacity) {
    BodyStore bodies;
    bodies.setup(0);
    Renderer renderer;
    renderer.setup(sceneLight, sceneMaterial, 2, 1);
    Mesh* cube = addMeshFile(renderer, "meshes/cube.msh");
    Mesh* sphere = addMeshFile(renderer, "meshes/sphere.msh");
    ASSERT_TRUE(cube && sphere);
    EXPECT_EQ(addMeshFile(renderer, "meshes/plane16.msh"), nullptr) << "beyond maxMeshes";
    EXPECT_EQ(renderer.meshCount, 2u);
    EXPECT_NE(renderer.addInstance(cube, &bodies.position[0], &bodies.rotation[0], cubeColor), nullptr);
    EXPECT_EQ(renderer.addInstance(sphere, &bodies.position[0], &bodies.rotation[0], cubeColor), nullptr);
    EXPECT_EQ(renderer.instanceCount, 1u);
    const GLuint lists[] = {cube->displayList, sphere->displayList};
    EXPECT_TRUE(glIsList(lists[0]) && glIsList(lists[1]));

    const CameraPose elsewhere{{1, 2, 3, 1}, turnedLeft};
    renderer.setup(sceneLight, sceneMaterial, 1, 1);
    camera = elsewhere;
    EXPECT_FALSE(glIsList(lists[0]));
    EXPECT_FALSE(glIsList(lists[1]));
    EXPECT_EQ(renderer.meshCount, 0u);
    EXPECT_EQ(renderer.instanceCount, 0u);
    EXPECT_EQ(renderer.addInstance(nullptr, &bodies.position[0], &bodies.rotation[0], cubeColor), nullptr);

    // No instances: the view matrix is loaded and nothing is drawn.
    drawFrame(renderer);
    EXPECT_EQ(litBox().count, 0);
    float loaded[16], expected[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, loaded);
    toGlMatrix(viewMatrix(turnedLeft, elsewhere.position), expected);
    EXPECT_EQ(std::vector<float>(loaded, loaded + 16), std::vector<float>(expected, expected + 16));

    renderer.release();
    renderer.release();  // safe to repeat
    EXPECT_EQ(renderer.addMesh(nullptr, nullptr, nullptr, 0, 0, 0), nullptr) << "no room after release";
}

TEST_F(Drawing, LightIsFixedRelativeToTheEye) {
    BodyStore bodies;
    bodies.setup(1);
    const uint32_t body = bodies.addBody(1.0f, unitInertia, Vec4{0, 0, 0, 1}, Quat::Identity, Vec4::Zero, Vec4::Zero);
    Renderer renderer;
    auto build = [&](const CameraPose& pose) {
        camera = pose;
        renderer.setup(sceneLight, sceneMaterial, 1, 1);
        renderer.addInstance(addMeshFile(renderer, "meshes/cube.msh"), &bodies.position[body],
                             &bodies.rotation[body], cubeColor);
    };
    build(startCamera);
    drawFrame(renderer);
    const std::vector<uint8_t> straight(context.pixels, context.pixels + 4 * Width * Height);
    ASSERT_GT(litBox().count, 0);

    auto expectSameImage = [&](const char* what) {
        int largest = 0;
        for (size_t i = 0; i < straight.size(); ++i) {
            largest = std::max(largest, std::abs(context.pixels[i] - straight[i]));
        }
        EXPECT_LE(largest, 1) << what;
    };

    // Turn the camera left and carry the cube along, so that it stays at the
    // same place relative to the eye: (0, -0.5, -6) in eye space.
    camera.rotation = turnedLeft;
    bodies.position[body] = Vec4{-6, 0, 6, 1};
    bodies.rotation[body] = turnedLeft;
    drawFrame(renderer);
    expectSameImage("turned camera");

    // Rebuilding the scene while the turned view is loaded places the light in
    // eye space again, not in the previous view's world.
    build(CameraPose{startCamera.position, turnedLeft});
    drawFrame(renderer);
    expectSameImage("rebuilt scene");
}

// A drawn frame written as a picture decodes to the frame: top row first,
// every pixel's colour as drawn, compressed far below the raw size.
TEST_F(Drawing, PictureFileDecodesToTheFrameTopRowFirst) {
    BodyStore bodies;
    Renderer renderer;
    cubeAtTheOrigin(bodies, renderer);
    drawFrame(renderer);

    const std::string path = testing::TempDir() + "tumbler_picture.png";
    std::string error;
    ASSERT_TRUE(writePngFile(path.c_str(), context.pixels, Width, Height, error)) << error;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    EXPECT_EQ(image.width, static_cast<png_uint_32>(Width));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(Height));
    EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> decoded(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr)) << image.message;
    int differing = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const uint8_t* drawn = context.pixel(x, Height - 1 - y);
            const uint8_t* read = &decoded[3 * (static_cast<size_t>(y) * Width + x)];
            differing += drawn[0] != read[0] || drawn[1] != read[1] || drawn[2] != read[2];
        }
    EXPECT_EQ(differing, 0);
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fseek(file, 0, SEEK_END);
    EXPECT_LT(std::ftell(file), 3L * Width * Height / 10);
    std::fclose(file);
    std::remove(path.c_str());

    // A folder that does not exist: the system's reason, no file left.
    const std::string missing = testing::TempDir() + "tumbler-no-such-folder/picture.png";
    EXPECT_FALSE(writePngFile(missing.c_str(), context.pixels, Width, Height, error));
    EXPECT_EQ(error, "No such file or directory");
}

// The overlay draws over the scene and leaves the fixed-function state as it
// found it: the next frame's scene is the same, bit for bit, and the status
// line touches only its corner.
TEST_F(Drawing, OverlayLeavesTheSceneAsItWas) {
    Session s;
    startBuiltInScene(s, 0);
    SceneDrawing drawing;
    Overlay overlay;
    overlay.startup();
    auto frame = [&](bool shown) {
        drawScene(drawing, s);
        if (shown) overlay.draw(Width, Height, s, FrameRates{});
        context.readPixels();
        return std::vector<uint8_t>(context.pixels, context.pixels + 4 * Width * Height);
    };
    const std::vector<uint8_t> scene = frame(false);
    const std::vector<uint8_t> status = frame(true);
    s.showHelp = s.showStatistics = true;
    frame(true);
    s.showHelp = s.showStatistics = false;
    EXPECT_EQ(frame(false), scene) << "the scene after the overlay differs";
    EXPECT_EQ(frame(true), status) << "the same state drew a different overlay";

    // The status line in the top left corner, 8 pixels in, and the crosshair
    // at the centre: nothing else changes.
    int changed = 0, centre = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const size_t i = 4 * (static_cast<size_t>(y) * Width + x);
            if (std::memcmp(&scene[i], &status[i], 3) == 0) continue;
            const bool inCross = std::abs(x - Width / 2) <= 9 && std::abs(y - Height / 2) <= 9;
            ++(inCross ? centre : changed);
            EXPECT_TRUE(inCross || (x >= 8 && x < Width - 8 && y >= Height - 60 && y < Height - 8)) << x << "," << y;
        }
    EXPECT_GT(changed, 1000);
    EXPECT_GT(centre, 20);
    overlay.shutdown();
    drawing.release();
}

// The help lies below the status line and above the statistics, inside the
// window, whatever its size from 640x360 up; a long status line wraps.
TEST_F(Drawing, PanelsFitAnyWindowWithoutCoveringEachOther) {
    Session s;
    startBuiltInScene(s, 0);
    s.messages.hintStepsLeft = 0;  // the scene's hint gone, as after its first seconds
    Overlay overlay;
    overlay.startup();
    const int sizes[][2] = {{640, 360}, {700, 500}, {1000, 300}, {1280, 1024}, {1920, 1080}};
    for (const auto& size : sizes)
        for (int statistics = 0; statistics < 2; ++statistics)
            for (int longNote = 0; longNote < 2; ++longNote) {
                const float w = static_cast<float>(size[0]), h = static_cast<float>(size[1]);
                SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) + (statistics ? " statistics" : "") +
                             (longNote ? " long note" : ""));
                s.showHelp = true;
                s.showStatistics = statistics != 0;
                s.messages.showNote(longNote ? std::string(300, 'x') : std::string("short"));
                overlay.draw(size[0], size[1], s, FrameRates{});
                const OverlayLayout& l = overlay.layout;
                ASSERT_TRUE(l.status.shown && l.help.shown);
                EXPECT_LE(l.status.right, w);
                EXPECT_GE(l.help.top, l.status.bottom);
                EXPECT_LE(l.help.right, w);
                EXPECT_LE(l.help.bottom, statistics ? l.statistics.top : h);
                EXPECT_GT(l.help.bottom - l.help.top, 30.0f) << "room for a few rows";
            }
    overlay.shutdown();
}

}  // namespace
