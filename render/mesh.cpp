#include "render/mesh.h"

#include <GL/gl.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/data_file.h"

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number grammar of formatted stream extraction in the "C" locale, which
// defines what the files may hold, applied to a whole token: a number must
// fill its token ("1.5" is not read as the index 1 followed by ".5").
//   float:    [+-] (digits [. [digits]] | . digits) [(e|E) [+-] digits]
//   unsigned: [+] digits, at most 2^32 - 1 (extraction would wrap "-1" round)
// A float that overflows is refused; one that underflows reads as what
// strtof makes of it (zero or a subnormal), as extraction does.
size_t digitsAt(const char* s, size_t i, size_t n) {
    size_t j = i;
    while (j < n && isDigit(s[j])) ++j;
    return j - i;
}

bool parseToken(const char* s, size_t n, float& value) {
    size_t i = 0;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t mantissa = digitsAt(s, i, n);
    i += mantissa;
    if (i < n && s[i] == '.') {
        ++i;
        const size_t fraction = digitsAt(s, i, n);
        i += fraction;
        mantissa += fraction;
    }
    if (mantissa == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        const size_t exponent = digitsAt(s, i, n);
        if (exponent == 0) return false;
        i += exponent;
    }
    if (i != n) return false;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const std::string token(s, n);  // strtof needs the terminating zero
    const float v = strtof_l(token.c_str(), nullptr, cLocale);
    if (std::isinf(v)) return false;
    value = v;
    return true;
}

bool parseToken(const char* s, size_t n, uint32_t& value) {
    size_t i = s[0] == '+' ? 1 : 0;
    if (digitsAt(s, i, n) != n - i || i == n) return false;
    uint64_t v = 0;
    for (; i < n; ++i) {
        v = 10 * v + static_cast<uint64_t>(s[i] - '0');
        if (v > UINT32_MAX) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// Whitespace-separated tokens of a file held in one buffer, read in place.
struct TokenReader {
    const char* next;
    const char* end;
    const char* path;
    std::string& error;
    uint64_t tokensRead = 0;
    uint64_t tokensNeeded = 3;  // raised once the counts are known

    TokenReader(const char* text, size_t size, const char* path, std::string& error)
        : next(text), end(text + size), path(path), error(error) {}

    // "mesh file "path": " and what follows, as the one message of a failed load.
    bool fail(const std::string& what) {
        error = "mesh file " + quotedPath() + what;
        return false;
    }

    template <typename T>
    bool read(T& value, const char* what) {
        while (next < end && isSpace(*next)) ++next;
        if (next == end)
            return fail(" ends after " + std::to_string(tokensRead) + " numbers, " + std::to_string(tokensNeeded) +
                        " needed");
        const char* start = next;
        while (next < end && !isSpace(*next)) ++next;
        ++tokensRead;
        const size_t length = static_cast<size_t>(next - start);
        if (parseToken(start, length, value)) return true;
        return fail(": token " + std::to_string(tokensRead) + " (" + quoted(start, length) + ") is not a valid " + what);
    }

    std::string quotedPath() const { return quoted(path, std::strlen(path), 200); }
};

bool readTriplets(TokenReader& reader, float* out, uint32_t count, const char* what) {
    for (uint64_t i = 0; i < 3 * static_cast<uint64_t>(count); ++i) {
        if (!reader.read(out[i], what)) return false;
    }
    return true;
}

bool readIndex(TokenReader& reader, uint32_t& index, uint32_t count, uint32_t triangle, const char* what) {
    if (!reader.read(index, what)) return false;
    if (index == 0 || index > count)
        return reader.fail(": triangle " + std::to_string(triangle + 1) + " (token " + std::to_string(reader.tokensRead) +
                           ") has " + what + " " + std::to_string(index) + ", outside 1 to " + std::to_string(count));
    --index;  // 1-based in the file
    return true;
}

// Parses a whole mesh file into mesh, which holds no arrays yet; leaves it
// empty and sets error if the file is rejected.
bool parseMesh(MeshData& mesh, const char* text, size_t size, const char* path, std::string& error) {
    TokenReader reader(text, size, path, error);
    uint32_t v, n, t;
    if (!reader.read(v, "vertex count") || !reader.read(n, "normal count") || !reader.read(t, "triangle count"))
        return false;
    // Every number takes at least one character and all but the last a
    // separator, so a file of b bytes holds at most (b + 1) / 2 of them. No
    // count can make us allocate more than the file could describe.
    reader.tokensNeeded =
        3 + 3 * static_cast<uint64_t>(v) + 3 * static_cast<uint64_t>(n) + 6 * static_cast<uint64_t>(t);
    if (reader.tokensNeeded > (size + 1) / 2)
        return reader.fail(": counts " + std::to_string(v) + " " + std::to_string(n) + " " + std::to_string(t) +
                           " call for " + std::to_string(reader.tokensNeeded) + " numbers, more than its " +
                           std::to_string(size) + " bytes can hold");

    mesh.vertices = new float[3 * static_cast<size_t>(v)];
    mesh.normals = new float[3 * static_cast<size_t>(n)];
    mesh.triangles = new uint32_t[6 * static_cast<size_t>(t)];
    bool ok = readTriplets(reader, mesh.vertices, v, "vertex coordinate") &&
              readTriplets(reader, mesh.normals, n, "normal coordinate");
    // The file interleaves each corner's vertex and normal index; the record
    // holds the three vertex indices first, then the three normal indices.
    for (uint32_t i = 0; ok && i < t; ++i) {
        uint32_t* record = mesh.triangles + 6 * static_cast<size_t>(i);
        for (int k = 0; ok && k < 3; ++k) {
            ok = readIndex(reader, record[k], v, i, "vertex index") &&
                 readIndex(reader, record[3 + k], n, i, "normal index");
        }
    }
    if (!ok) {
        mesh.release();
        return false;
    }
    mesh.vertexCount = v;
    mesh.normalCount = n;
    mesh.triangleCount = t;
    return true;
}

bool report(bool ok, const std::string& message, std::string& error) {
    if (!ok) error = message + "; mesh left empty";
    return ok;
}

}  // namespace

bool MeshData::load(const char* path, std::string& error) {
    release();
    std::string text, message;
    if (!readDataFile(path, MeshFileKind, text, message)) return report(false, message, error);
    return report(parseMesh(*this, text.data(), text.size(), path, message), message, error);
}

bool MeshData::parse(const char* text, size_t size, const char* name, std::string& error) {
    release();
    std::string message;
    return report(parseMesh(*this, text, size, name, message), message, error);
}

void MeshData::release() {
    delete[] vertices;
    delete[] normals;
    delete[] triangles;
    vertices = nullptr;
    normals = nullptr;
    triangles = nullptr;
    vertexCount = normalCount = triangleCount = 0;
}

void Mesh::compile(const float* vertices, const float* normals, const uint32_t* triangles, uint32_t vertexCount,
                   uint32_t normalCount, uint32_t triangleCount) {
    (void)vertexCount;  // bounds of the indices, trusted (see the header)
    (void)normalCount;
    release();
    displayList = glGenLists(1);
    glNewList(displayList, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    for (uint32_t i = 0; i < triangleCount; ++i) {
        const uint32_t* record = triangles + 6 * static_cast<size_t>(i);
        for (int k = 0; k < 3; ++k) {
            glNormal3fv(normals + 3 * static_cast<size_t>(record[3 + k]));
            glVertex3fv(vertices + 3 * static_cast<size_t>(record[k]));
        }
    }
    glEnd();
    glEndList();

    // The corner arrays: each distinct (vertex, normal) pair once, in the
    // order first met.
    cornerPositions.clear();
    cornerNormals.clear();
    cornerIndices.clear();
    cornerIndices.reserve(3 * static_cast<size_t>(triangleCount));
    std::unordered_map<uint64_t, uint32_t> corners;
    double farthest = 0.0;
    for (uint32_t i = 0; i < triangleCount; ++i) {
        const uint32_t* record = triangles + 6 * static_cast<size_t>(i);
        for (int k = 0; k < 3; ++k) {
            const uint64_t key = (static_cast<uint64_t>(record[k]) << 32) | record[3 + k];
            const auto found = corners.emplace(key, cornerCount());
            if (found.second) {
                const float* v = vertices + 3 * static_cast<size_t>(record[k]);
                const float* n = normals + 3 * static_cast<size_t>(record[3 + k]);
                cornerPositions.insert(cornerPositions.end(), v, v + 3);
                cornerNormals.insert(cornerNormals.end(), n, n + 3);
                farthest = std::max(farthest, std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]));
            }
            cornerIndices.push_back(found.first->second);
        }
    }
    facePlanes.assign(4 * static_cast<size_t>(triangleCount), 0.0f);
    for (uint32_t i = 0; i < triangleCount; ++i) {
        const float* a = vertices + 3 * static_cast<size_t>(triangles[6 * static_cast<size_t>(i)]);
        const float* b = vertices + 3 * static_cast<size_t>(triangles[6 * static_cast<size_t>(i) + 1]);
        const float* c = vertices + 3 * static_cast<size_t>(triangles[6 * static_cast<size_t>(i) + 2]);
        const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
        const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
        double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(length > 0.0)) continue;
        for (double& x : n) x /= length;
        float* plane = facePlanes.data() + 4 * static_cast<size_t>(i);
        plane[0] = float(n[0]);
        plane[1] = float(n[1]);
        plane[2] = float(n[2]);
        plane[3] = float(-(n[0] * a[0] + n[1] * a[1] + n[2] * a[2]));
    }
    // Rounded up, so that the ball holds every vertex.
    radius = std::nextafter(static_cast<float>(farthest), INFINITY);
    coarser = nullptr;
    coarserBelow = finerAbove = 0.0f;
}

void Mesh::release() {
    cornerPositions.clear();
    cornerNormals.clear();
    cornerIndices.clear();
    facePlanes.clear();
    radius = 0.0f;
    coarser = nullptr;
    if (displayList == 0) return;
    glDeleteLists(displayList, 1);
    displayList = 0;
}
