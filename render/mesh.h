// Triangle meshes: the text file reader and the display list that draws a mesh.
//
// File format: whitespace-separated tokens (spaces, tabs and line breaks are
// alike, no header or comments):
//   V N T                      counts of vertices, normals, triangles
//   V x y z                    vertex positions
//   N x y z                    normals, used as they are (not normalised)
//   T va na vb nb vc nc        corners a, b, c as 1-based vertex and normal
//                              indices, counter-clockwise seen from outside
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

struct MeshData {
    float* vertices = nullptr;      // vertexCount x, y, z triplets
    float* normals = nullptr;       // normalCount x, y, z triplets
    uint32_t* triangles = nullptr;  // per triangle: vertex indices of corners 1-3, then their normal indices; 0-based
    uint32_t vertexCount = 0;
    uint32_t normalCount = 0;
    uint32_t triangleCount = 0;

    MeshData() = default;
    MeshData(const MeshData&) = delete;
    MeshData& operator=(const MeshData&) = delete;
    ~MeshData() { release(); }

    // Replaces the contents with the file at path, read through the guarded
    // data-file access (base/data_file.h). A file that cannot be opened or
    // read, is not a regular file, is larger than the mesh-file limit, is cut
    // short, holds a token that is not a number of the expected kind,
    // announces more numbers than it could hold, or has an index of 0 or
    // beyond its count leaves the mesh empty (no arrays, counts 0) and puts
    // one line naming the file and the fault in error. Anything after the last triangle
    // is ignored. True when the mesh was read.
    bool load(const char* path, std::string& error);
    // The same for a mesh file's contents held in memory; name stands for
    // the file in the messages.
    bool parse(const char* text, size_t size, const char* name, std::string& error);
    void release();
};

struct Mesh {
    uint32_t displayList = 0;  // 0 while the mesh holds none
    // The largest distance of a vertex from the mesh's origin: a ball of
    // this radius about an instance's position holds all it draws.
    float radius = 0.0f;
    // The same triangles for vertex arrays: one corner per distinct pair of
    // vertex and normal index, positions and normals three floats each, and
    // three corner indices per triangle.
    std::vector<float> cornerPositions, cornerNormals;
    std::vector<uint32_t> cornerIndices;
    // Per triangle, its plane a x + b y + c z + d = 0 in mesh space, (a, b, c)
    // the unit normal on its front (counter-clockwise) side; (0, 0, 0, 0)
    // for a triangle without area.
    std::vector<float> facePlanes;
    // A coarser mesh of the same shape drawn in its place when an instance's
    // ball is smaller on screen than coarserBelow pixels in radius, and left
    // again only once it is larger than finerAbove (render/detail_levels.h).
    Mesh* coarser = nullptr;
    float coarserBelow = 0.0f;
    float finerAbove = 0.0f;

    Mesh() = default;
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;
    ~Mesh() { release(); }

    // Builds one display list holding every triangle as a single GL_TRIANGLES
    // batch, each vertex preceded by its corner's normal, and the corner
    // arrays and radius; replaces the list held and leaves no coarser mesh. The arrays are laid out as in MeshData and only read during the
    // call. Precondition: every vertex index is below vertexCount and every
    // normal index below normalCount (MeshData::load guarantees it); nothing
    // here checks. Needs a current GL context.
    void compile(const float* vertices, const float* normals, const uint32_t* triangles, uint32_t vertexCount,
                 uint32_t normalCount, uint32_t triangleCount);

    uint32_t cornerCount() const { return static_cast<uint32_t>(cornerPositions.size() / 3); }

    // Deletes the list, if any; safe to repeat. Needs a current GL context
    // only while the mesh holds a list.
    void release();
};
