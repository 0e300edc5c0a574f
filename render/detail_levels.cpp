/*
 * Builds spheres by repeatedly splitting an icosahedron, and picks which mesh of a chain from fine
 * to coarse to draw for a given size on screen. The choice depends on the level used before, which
 * the caller keeps between calls, so a size near a threshold does not make the mesh flicker.
 */
#include "render/detail_levels.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "render/mesh.h"

namespace {

struct Point {
    double x, y, z;
};

Point onSphere(const Point& p) {
    const double length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return {p.x / length, p.y / length, p.z / length};
}

}  // namespace

IcosphereData icosphere(int splits) {
    // The icosahedron's corners are the cyclic permutations of (0, +-1, +-phi).
    const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<Point> points = {{-1, phi, 0}, {1, phi, 0}, {-1, -phi, 0}, {1, -phi, 0},
                                 {0, -1, phi}, {0, 1, phi}, {0, -1, -phi}, {0, 1, -phi},
                                 {phi, 0, -1}, {phi, 0, 1}, {-phi, 0, -1}, {-phi, 0, 1}};
    for (Point& p : points) p = onSphere(p);
    std::vector<uint32_t> faces = {0, 11, 5, 0, 5,  1,  0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11,
                                   4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3, 9,  4, 3,  4,  2, 3, 2, 6, 3,
                                   6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6, 2, 10, 8,  6, 7, 9, 8, 1};
    for (int s = 0; s < splits; ++s) {
        // Neighbouring triangles share an edge, so its middle is made once and found again under
        // the ordered pair. Each split turns 20 faces into 80, then 320, and 12 points into 42,
        // then 162.
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> middles;
        auto middle = [&](uint32_t a, uint32_t b) {
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            const auto found = middles.find(key);
            if (found != middles.end()) return found->second;
            const Point& p = points[a];
            const Point& q = points[b];
            // The new point is computed before push_back, which may move the array and leave p and
            // q dangling.
            points.push_back(onSphere({(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2}));
            const uint32_t index = static_cast<uint32_t>(points.size() - 1);
            middles.emplace(key, index);
            return index;
        };
        std::vector<uint32_t> split;
        for (size_t f = 0; f < faces.size(); f += 3) {
            const uint32_t a = faces[f], b = faces[f + 1], c = faces[f + 2];
            const uint32_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
            // Three corner triangles and the middle one, all wound like their parent.
            split.insert(split.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        faces.swap(split);
    }
    IcosphereData data;
    for (const Point& p : points) {
        // The radius is 0.5, while the normals keep length 1.
        data.vertices.insert(data.vertices.end(), {float(0.5 * p.x), float(0.5 * p.y), float(0.5 * p.z)});
        data.normals.insert(data.normals.end(), {float(p.x), float(p.y), float(p.z)});
    }
    for (size_t f = 0; f < faces.size(); f += 3)
        data.triangles.insert(data.triangles.end(), {faces[f], faces[f + 1], faces[f + 2], faces[f], faces[f + 1], faces[f + 2]});
    return data;
}

Mesh* detailLevel(Mesh* full, uint8_t& level, double pixelRadius) {
    Mesh* chain[8];
    int count = 0;
    for (Mesh* m = full; m != nullptr && count < 8; m = m->coarser) chain[count++] = m;
    // A level of 0xff starts from the full mesh; others are cut to the chain's length. With
    // coarserBelow 10 and finerAbove 12, a radius of 11 keeps either level.
    int at = level == 0xff ? 0 : std::min<int>(level, count - 1);
    while (at + 1 < count && pixelRadius < chain[at]->coarserBelow) ++at;
    while (at > 0 && pixelRadius > chain[at - 1]->finerAbove) --at;
    level = static_cast<uint8_t>(at);
    return chain[at];
}
