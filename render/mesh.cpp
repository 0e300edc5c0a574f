#include "render/mesh.h"

#include <GL/gl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

namespace {

// Reads the whole file; on failure prints why and returns false.
bool readFile(const char* path, std::string& text) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "tumbler: cannot open mesh file \"%s\": %s\n", path, std::strerror(errno));
        return false;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    const int error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (error != 0) {
        std::fprintf(stderr, "tumbler: cannot read mesh file \"%s\": %s\n", path, std::strerror(error));
        return false;
    }
    return true;
}

// Reads the stream to its end; on failure prints why and returns false.
bool readStream(std::istream& in, const char* name, std::string& text) {
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<size_t>(in.gcount()));
    if (in.bad()) {
        std::fprintf(stderr, "tumbler: cannot read mesh file \"%s\"\n", name);
        return false;
    }
    return true;
}

// Formatted extraction of one whitespace-separated token at a time in the
// classic "C" locale, stricter than bare extraction: a number must fill its
// whole token ("1.5" is not read as the index 1 followed by ".5") and an
// unsigned number must not be negative (extraction would wrap "-1" round).
struct TokenReader {
    std::istringstream in;
    const char* path;
    uint64_t tokensRead = 0;
    uint64_t tokensNeeded = 3;  // raised once the counts are known

    TokenReader(const std::string& text, const char* path) : path(path) {
        in.imbue(std::locale::classic());
        in.str(text);
    }

    template <typename T>
    bool read(T& value, const char* what) {
        in >> std::ws;
        if (in.peek() == std::char_traits<char>::eof()) {
            std::fprintf(stderr, "tumbler: mesh file \"%s\" ends after %llu numbers, %llu needed; mesh left empty\n",
                         path, static_cast<unsigned long long>(tokensRead),
                         static_cast<unsigned long long>(tokensNeeded));
            return false;
        }
        ++tokensRead;
        const std::istringstream::pos_type start = in.tellg();
        bool ok = std::is_floating_point<T>::value || in.peek() != '-';
        if (ok) {
            in >> value;
            ok = !in.fail();
        }
        if (ok) {
            const int next = in.peek();
            ok = next == std::char_traits<char>::eof() || std::isspace(next);
        }
        if (!ok) {
            in.clear();
            in.seekg(start);
            std::string token;
            in >> token;
            if (token.size() > 40) token = token.substr(0, 40) + "...";
            std::fprintf(stderr, "tumbler: mesh file \"%s\": token %llu (\"%s\") is not a valid %s; mesh left empty\n",
                         path, static_cast<unsigned long long>(tokensRead), token.c_str(), what);
        }
        return ok;
    }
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
                     "tumbler: mesh file \"%s\": triangle %u (token %llu) has %s %u, outside 1 to %u; "
                     "mesh left empty\n",
                     reader.path, triangle + 1, static_cast<unsigned long long>(reader.tokensRead), what, index, count);
        return false;
    }
    --index;  // 1-based in the file
    return true;
}

// Parses a whole mesh file into mesh, which holds no arrays yet; leaves it
// empty if the file is rejected.
void parse(MeshData& mesh, const std::string& text, const char* path) {
    TokenReader reader(text, path);
    uint32_t v, n, t;
    if (!reader.read(v, "vertex count") || !reader.read(n, "normal count") || !reader.read(t, "triangle count")) {
        return;
    }
    // Every number takes at least one character and all but the last a
    // separator, so a file of b bytes holds at most (b + 1) / 2 of them. No
    // count can make us allocate more than the file could describe.
    reader.tokensNeeded =
        3 + 3 * static_cast<uint64_t>(v) + 3 * static_cast<uint64_t>(n) + 6 * static_cast<uint64_t>(t);
    if (reader.tokensNeeded > (text.size() + 1) / 2) {
        std::fprintf(stderr,
                     "tumbler: mesh file \"%s\": counts %u %u %u call for %llu numbers, more than its %zu bytes can "
                     "hold; mesh left empty\n",
                     path, v, n, t, static_cast<unsigned long long>(reader.tokensNeeded), text.size());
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
    std::string text;
    if (readFile(path, text)) parse(*this, text, path);
}

void MeshData::read(std::istream& in, const char* name) {
    release();
    std::string text;
    if (readStream(in, name, text)) parse(*this, text, name);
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
