// Levels of detail: coarser spheres for balls small on screen, and the
// choice of level by the radius on screen, with a band between the sizes at
// which a level is taken and left so that a ball hovering at one size does
// not switch back and forth from frame to frame.
#pragma once

#include <cstdint>
#include <vector>

struct Mesh;

// The program's sphere (meshes/sphere.msh) is the icosahedron of
// circumradius 0.5 split twice (each triangle into four, new vertices pushed
// out onto the sphere): 162 vertices, 320 triangles. The same construction
// split splits times (0: 12 vertices and 20 triangles, 1: 42 and 80), in
// MeshData's layout with normal k the unit direction of vertex k. Its
// vertices are the first vertices of the file's, in the same order, so a
// coarser sphere lies inside the finer one.
struct IcosphereData {
    std::vector<float> vertices, normals;
    std::vector<uint32_t> triangles;  // per triangle three vertex, then three normal indices
};
IcosphereData icosphere(int splits);

// Where the coarser spheres take over, as radii on screen in pixels. A
// sphere split s times reaches in to a fraction r_s of its radius at the
// middle of its faces: r_0 = 0.7947, r_1 = 0.9342, r_2 = 0.9822. Drawn with
// one split instead of two, its outline moves in by at most
// (r_2 - r_1) R = 0.048 R, half a pixel at R = 10.4; with none, by 0.188 R,
// half a pixel at R = 2.66. A level is taken below 0.8 of that size and left
// above it, so the outline never moves by more than half a pixel.
struct SphereLevel {
    int splits;
    float coarserBelow, finerAbove;  // of the next finer level, in pixels
};
constexpr SphereLevel SphereLevels[] = {{1, 8.0f, 10.0f}, {0, 2.0f, 2.5f}};

// The mesh to draw for an instance of full whose ball has this radius on
// screen, given the level drawn last (0: full, k: k steps down the coarser
// chain; 0xff: none yet). Steps down while the radius is below the next
// level's coarserBelow, up while it is above the current level's finerAbove;
// level is updated. Choosing again at the same size gives the same level.
Mesh* detailLevel(Mesh* full, uint8_t& level, double pixelRadius);
