// Many instances of one mesh drawn with one glDrawElements from vertex
// arrays (OpenGL 1.1): each instance's corners moved to world space here,
// x -> R x + p and n -> R n, its colour given per corner. With the view
// matrix as the model-view, the GL then lights and projects them as it
// would the instance's display list under view * model, at the cost of one
// draw call instead of one per instance.
#pragma once

#include <cstdint>
#include <vector>

#include "math/vecmath.h"

struct Mesh;

struct MeshBatch {
    std::vector<float> positions, normals, colors;  // three floats per corner
    std::vector<uint32_t> indices;                  // three per triangle

    void clear();
    // Appends mesh (an instance's own or a coarser level of it) at the pose
    // x -> rotation x + position, in color.
    // With an eye (in world space, seen through a perspective projection),
    // leaves out the triangles the GL would cull as back faces anyway: those
    // whose plane has the eye clearly behind it. Their vertices are still
    // written but, unindexed, never transformed or lit.
    void add(const Mesh& mesh, const Mat3& rotation, const Vec4& position, const float color[3], const Vec4* eye);
    // Draws what was added, the model-view being the view; leaves the
    // client arrays disabled.
    void draw() const;
};
