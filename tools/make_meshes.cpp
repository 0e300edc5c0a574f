// Writes the three mesh files the program reads at run time:
//   meshes/cube.msh     unit cube centred at the origin, 8 shared corners, 6 flat face normals, 12 triangles
//   meshes/sphere.msh   sphere of diameter 1, a twice subdivided icosahedron (162 vertices, 320 triangles)
//                       with smooth unit normals
//   meshes/plane16.msh  16 x 16 square in y = 0 facing +y, a grid of 16 x 16 cells (512 triangles)
//
// Usage: make_meshes [output folder]   (default: meshes)
//
// Every triangle is wound counter-clockwise seen from outside: each one is
// checked against its face or vertex normal and turned round if needed.
// Only +, -, * and sqrt are used (no sine or cosine), all correctly rounded,
// and floats are printed with %.9g, which reads back to the same float, so
// the files are the same byte for byte on every machine.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Point {
    double x, y, z;
};

Point operator-(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point cross(const Point& a, const Point& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Corner {
    uint32_t vertex, normal;  // 0-based
};

struct MeshFile {
    std::vector<Point> vertices;
    std::vector<Point> normals;
    std::vector<Corner> corners;  // three per triangle

    // Appends triangle a, b, c; swaps b and c if it would face away from the
    // corners' mean normal.
    void addTriangle(Corner a, Corner b, Corner c) {
        const Point& pa = vertices[a.vertex];
        const Point facing = cross(vertices[b.vertex] - pa, vertices[c.vertex] - pa);
        const Point& na = normals[a.normal];
        const Point& nb = normals[b.normal];
        const Point& nc = normals[c.normal];
        const Point mean{na.x + nb.x + nc.x, na.y + nb.y + nc.y, na.z + nb.z + nc.z};
        if (dot(facing, mean) < 0.0) std::swap(b, c);
        corners.push_back(a);
        corners.push_back(b);
        corners.push_back(c);
    }
};

void printFloat(FILE* file, double value, const char* after) {
    float f = static_cast<float>(value);
    if (f == 0.0f) f = 0.0f;  // no "-0"
    std::fprintf(file, "%.9g%s", static_cast<double>(f), after);
}

bool write(const MeshFile& mesh, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        std::fprintf(stderr, "make_meshes: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    std::fprintf(file, "%zu %zu %zu\n", mesh.vertices.size(), mesh.normals.size(), mesh.corners.size() / 3);
    for (const std::vector<Point>* list : {&mesh.vertices, &mesh.normals}) {
        for (const Point& p : *list) {
            printFloat(file, p.x, " ");
            printFloat(file, p.y, " ");
            printFloat(file, p.z, "\n");
        }
    }
    for (size_t i = 0; i < mesh.corners.size(); i += 3) {
        const Corner* c = &mesh.corners[i];
        std::fprintf(file, "%u %u %u %u %u %u\n", c[0].vertex + 1, c[0].normal + 1, c[1].vertex + 1, c[1].normal + 1,
                     c[2].vertex + 1, c[2].normal + 1);
    }
    const bool ok = std::fflush(file) == 0 && !std::ferror(file);
    if (std::fclose(file) != 0 || !ok) {
        std::fprintf(stderr, "make_meshes: error writing %s\n", path.c_str());
        return false;
    }
    std::printf("%s: %zu vertices, %zu normals, %zu triangles\n", path.c_str(), mesh.vertices.size(),
                mesh.normals.size(), mesh.corners.size() / 3);
    return true;
}

// Corner i has the signs of bits 0, 1, 2 for x, y, z.
MeshFile makeCube() {
    MeshFile mesh;
    for (int i = 0; i < 8; ++i) {
        mesh.vertices.push_back({i & 1 ? 0.5 : -0.5, i & 2 ? 0.5 : -0.5, i & 4 ? 0.5 : -0.5});
    }
    // Faces -X, +X, -Y, +Y, -Z, +Z, each with its corners in order round the face.
    const int faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    for (uint32_t f = 0; f < 6; ++f) {
        Point n{0, 0, 0};
        (&n.x)[f / 2] = f % 2 ? 1.0 : -1.0;
        mesh.normals.push_back(n);
        const int* q = faces[f];
        auto corner = [f, q](int k) { return Corner{static_cast<uint32_t>(q[k]), f}; };
        mesh.addTriangle(corner(0), corner(1), corner(2));
        mesh.addTriangle(corner(0), corner(2), corner(3));
    }
    return mesh;
}

Point toUnit(const Point& p) {
    const double length = std::sqrt(dot(p, p));
    return {p.x / length, p.y / length, p.z / length};
}

// Icosahedron on the unit sphere, each triangle split into four twice; every
// new vertex is the normalised midpoint of an edge, shared by both triangles
// of that edge. Vertex i has normal i; positions are the normals times 0.5.
MeshFile makeSphere() {
    const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<Point> unit = {{-1, phi, 0}, {1, phi, 0}, {-1, -phi, 0}, {1, -phi, 0},
                               {0, -1, phi}, {0, 1, phi}, {0, -1, -phi}, {0, 1, -phi},
                               {phi, 0, -1}, {phi, 0, 1}, {-phi, 0, -1}, {-phi, 0, 1}};
    for (Point& p : unit) p = toUnit(p);
    std::vector<uint32_t> triangles = {0, 11, 5,  0, 5,  1, 0,  1,  7, 0,  7, 10, 0, 10, 11, 1, 5, 9, 5, 11,
                                       4, 11, 10, 2, 10, 7, 6,  7,  1, 8, 3, 9,  4, 3, 4,  2, 3, 2, 6, 3,
                                       6, 8,  3,  9, 8,  4, 9,  5,  2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
    for (int level = 0; level < 2; ++level) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
        auto midpoint = [&](uint32_t a, uint32_t b) {
            const std::pair<uint32_t, uint32_t> key{a < b ? a : b, a < b ? b : a};
            auto found = midpoints.find(key);
            if (found != midpoints.end()) return found->second;
            const Point& pa = unit[a];
            const Point& pb = unit[b];
            unit.push_back(toUnit({pa.x + pb.x, pa.y + pb.y, pa.z + pb.z}));
            const uint32_t index = static_cast<uint32_t>(unit.size() - 1);
            midpoints.emplace(key, index);
            return index;
        };
        std::vector<uint32_t> finer;
        for (size_t t = 0; t < triangles.size(); t += 3) {
            const uint32_t a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
            const uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            for (uint32_t index : {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca}) finer.push_back(index);
        }
        triangles.swap(finer);
    }
    MeshFile mesh;
    mesh.normals = unit;
    for (const Point& n : unit) mesh.vertices.push_back({0.5 * n.x, 0.5 * n.y, 0.5 * n.z});
    for (size_t t = 0; t < triangles.size(); t += 3) {
        mesh.addTriangle({triangles[t], triangles[t]}, {triangles[t + 1], triangles[t + 1]},
                         {triangles[t + 2], triangles[t + 2]});
    }
    return mesh;
}

// Vertex (i, j) at x = i - 8, z = j - 8; one normal, +y.
MeshFile makePlane16() {
    constexpr uint32_t cells = 16;
    MeshFile mesh;
    for (uint32_t i = 0; i <= cells; ++i) {
        for (uint32_t j = 0; j <= cells; ++j) mesh.vertices.push_back({i - 8.0, 0.0, j - 8.0});
    }
    mesh.normals.push_back({0, 1, 0});
    auto corner = [](uint32_t i, uint32_t j) { return Corner{i * (cells + 1) + j, 0}; };
    for (uint32_t i = 0; i < cells; ++i) {
        for (uint32_t j = 0; j < cells; ++j) {
            mesh.addTriangle(corner(i, j), corner(i, j + 1), corner(i + 1, j + 1));
            mesh.addTriangle(corner(i, j), corner(i + 1, j + 1), corner(i + 1, j));
        }
    }
    return mesh;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "meshes";
    const bool ok = write(makeCube(), folder + "/cube.msh") && write(makeSphere(), folder + "/sphere.msh") &&
                    write(makePlane16(), folder + "/plane16.msh");
    return ok ? 0 : 1;
}
