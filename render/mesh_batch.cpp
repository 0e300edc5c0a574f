/*
 * Gathers instances of a mesh, already moved to world space, in client memory and hands them to
 * the GL as one indexed draw. A batch is cleared, filled by one add per instance and then drawn;
 * draw leaves the contents as they are. The float arrays grow in step, three floats per corner, so
 * a single index picks the position, normal and colour of the same corner.
 */
#include "render/mesh_batch.h"

#include <GL/gl.h>

#include <cmath>

#include "render/mesh.h"

// Clearing a vector keeps its capacity, so a batch refilled every frame stops allocating once it
// has reached its largest size.
void MeshBatch::clear() {
    positions.clear();
    normals.clear();
    colors.clear();
    indices.clear();
}

void MeshBatch::add(const Mesh& mesh, const Mat3& rotation, const Vec4& position, const float color[3],
                    const Vec4* eye) {
    // The mesh's own indices start at 0 and are shifted by the corners already held: after 24
    // corners, its corner 5 becomes index 29.
    const uint32_t first = static_cast<uint32_t>(positions.size() / 3);
    const uint32_t corners = mesh.cornerCount();
    const Mat3& r = rotation;
    const Vec4& p = position;
    const size_t at = positions.size();
    positions.resize(at + 3 * static_cast<size_t>(corners));
    normals.resize(at + 3 * static_cast<size_t>(corners));
    colors.resize(at + 3 * static_cast<size_t>(corners));
    // Taken only after the resizes, which may move the storage.
    float* pos = positions.data() + at;
    float* nor = normals.data() + at;
    float* col = colors.data() + at;
    const float* v = mesh.cornerPositions.data();
    const float* n = mesh.cornerNormals.data();
    for (uint32_t k = 0; k < corners; ++k, v += 3, n += 3, pos += 3, nor += 3, col += 3) {
        pos[0] = r.c0.x * v[0] + r.c1.x * v[1] + r.c2.x * v[2] + p.x;
        pos[1] = r.c0.y * v[0] + r.c1.y * v[1] + r.c2.y * v[2] + p.y;
        pos[2] = r.c0.z * v[0] + r.c1.z * v[1] + r.c2.z * v[2] + p.z;
        // Normals are directions, so they are rotated but not shifted by the position.
        nor[0] = r.c0.x * n[0] + r.c1.x * n[1] + r.c2.x * n[2];
        nor[1] = r.c0.y * n[0] + r.c1.y * n[1] + r.c2.y * n[2];
        nor[2] = r.c0.z * n[0] + r.c1.z * n[1] + r.c2.z * n[2];
        col[0] = color[0];
        col[1] = color[1];
        col[2] = color[2];
    }
    const size_t base = indices.size();
    indices.resize(base + mesh.cornerIndices.size());
    uint32_t* out = indices.data() + base;
    const uint32_t* in = mesh.cornerIndices.data();
    const size_t triangles = mesh.cornerIndices.size() / 3;
    // Without an eye, or without four plane values for every triangle, nothing can be told about
    // facing and all triangles are kept.
    if (eye == nullptr || mesh.facePlanes.size() != 4 * triangles) {
        for (size_t k = 0; k < 3 * triangles; ++k) *out++ = first + in[k];
        return;
    }
    // The eye in mesh space, R^T (e - p). A triangle is seen from its back,
    // and culled by the GL, when the eye lies behind its plane; it is left
    // out only when the eye is behind by more than a thousandth of its
    // distance, far beyond the rounding of the GL's transform, so what the GL
    // would decide near edge-on stays its decision.
    const double d[3] = {double(eye->x) - p.x, double(eye->y) - p.y, double(eye->z) - p.z};
    const double e[3] = {r.c0.x * d[0] + r.c0.y * d[1] + r.c0.z * d[2], r.c1.x * d[0] + r.c1.y * d[1] + r.c1.z * d[2],
                         r.c2.x * d[0] + r.c2.y * d[1] + r.c2.z * d[2]};
    // The planes have unit normals, so side is a distance. With the eye 10 from the position and a
    // radius of 1 the margin is 0.011, and a triangle goes only when side is below -0.011.
    const double margin = 1e-3 * (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + mesh.radius);
    const float* plane = mesh.facePlanes.data();
    for (size_t t = 0; t < triangles; ++t, plane += 4, in += 3) {
        const double side = plane[0] * e[0] + plane[1] * e[1] + plane[2] * e[2] + plane[3];
        if (side < -margin) continue;
        out[0] = first + in[0];
        out[1] = first + in[1];
        out[2] = first + in[2];
        out += 3;
    }
    // Room was made for every triangle; this cuts the tail left by those skipped. With 5 of 12
    // skipped, 21 of the 36 new indices stay.
    indices.resize(static_cast<size_t>(out - indices.data()));
}

void MeshBatch::draw() const {
    // Also the case when every triangle added was left out, although corners are held.
    if (indices.empty()) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions.data());
    glNormalPointer(GL_FLOAT, 0, normals.data());
    glColorPointer(3, GL_FLOAT, 0, colors.data());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, indices.data());
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
