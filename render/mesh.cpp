#include "render/mesh.h"

#include <GL/gl.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render/data_file.h"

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
    uint64_t tokensRead = 0;
    uint64_t tokensNeeded = 3;  // raised once the counts are known

    TokenReader(const char* text, size_t size, const char* path) : next(text), end(text + size), path(path) {}

    template <typename T>
    bool read(T& value, const char* what) {
        while (next < end && isSpace(*next)) ++next;
        if (next == end) {
            std::fprintf(stderr, "%s: mesh file %s ends after %llu numbers, %llu needed; mesh left empty\n",
                         programName, quotedPath().c_str(), static_cast<unsigned long long>(tokensRead),
                         static_cast<unsigned long long>(tokensNeeded));
            return false;
        }
        const char* start = next;
        while (next < end && !isSpace(*next)) ++next;
        ++tokensRead;
        const size_t length = static_cast<size_t>(next - start);
        if (parseToken(start, length, value)) return true;
        std::fprintf(stderr, "%s: mesh file %s: token %llu (%s) is not a valid %s; mesh left empty\n", programName,
                     quotedPath().c_str(), static_cast<unsigned long long>(tokensRead),
                     quoted(start, length).c_str(), what);
        return false;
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
    if (index == 0 || index > count) {
        std::fprintf(stderr,
                     "%s: mesh file %s: triangle %u (token %llu) has %s %u, outside 1 to %u; "
                     "mesh left empty\n",
                     programName, reader.quotedPath().c_str(), triangle + 1, static_cast<unsigned long long>(reader.tokensRead), what, index, count);
        return false;
    }
    --index;  // 1-based in the file
    return true;
}

// Parses a whole mesh file into mesh, which holds no arrays yet; leaves it
// empty if the file is rejected.
void parseMesh(MeshData& mesh, const char* text, size_t size, const char* path) {
    TokenReader reader(text, size, path);
    uint32_t v, n, t;
    if (!reader.read(v, "vertex count") || !reader.read(n, "normal count") || !reader.read(t, "triangle count")) {
        return;
    }
    // Every number takes at least one character and all but the last a
    // separator, so a file of b bytes holds at most (b + 1) / 2 of them. No
    // count can make us allocate more than the file could describe.
    reader.tokensNeeded =
        3 + 3 * static_cast<uint64_t>(v) + 3 * static_cast<uint64_t>(n) + 6 * static_cast<uint64_t>(t);
    if (reader.tokensNeeded > (size + 1) / 2) {
        std::fprintf(stderr,
                     "%s: mesh file %s: counts %u %u %u call for %llu numbers, more than its %zu bytes can "
                     "hold; mesh left empty\n",
                     programName, reader.quotedPath().c_str(), v, n, t,
                     static_cast<unsigned long long>(reader.tokensNeeded), size);
        return;
    }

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
        return;
    }
    mesh.vertexCount = v;
    mesh.normalCount = n;
    mesh.triangleCount = t;
}

}  // namespace

void MeshData::load(const char* path) {
    release();
    std::string text, error;
    if (!readDataFile(path, MeshFileKind, text, error)) {
        std::fprintf(stderr, "%s: %s; mesh left empty\n", programName, error.c_str());
        return;
    }
    parseMesh(*this, text.data(), text.size(), path);
}

void MeshData::parse(const char* text, size_t size, const char* name) {
    release();
    parseMesh(*this, text, size, name);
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
}

void Mesh::release() {
    if (displayList == 0) return;
    glDeleteLists(displayList, 1);
    displayList = 0;
}
