// libFuzzer target for the mesh reader, the one input the program takes from
// outside: each input is read as a mesh file and, if accepted, compiled into a
// display list in an offscreen context, exactly as a scene build does.
//
// Beyond what the sanitizers catch, it checks what the reader promises:
// a rejected file leaves the mesh empty, an accepted one has every index
// inside its array (Mesa, which reads the arrays during compile, is not
// instrumented, so an index past the end would go unnoticed there), and the
// arrays never take more than twice the input's size (every number in the
// file takes at least two bytes of it, a digit and a separator, and four
// bytes of memory).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "render/mesh.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/fuzz/fuzz_context.h"

namespace {

void checkMesh(const MeshData& mesh, size_t inputSize) {
    const bool empty = mesh.vertices == nullptr && mesh.normals == nullptr && mesh.triangles == nullptr;
    const bool full = mesh.vertices != nullptr && mesh.normals != nullptr && mesh.triangles != nullptr;
    if (!empty && !full) broken("some arrays held, some not");
    if (empty && (mesh.vertexCount != 0 || mesh.normalCount != 0 || mesh.triangleCount != 0))
        broken("counts without arrays");
    const uint64_t bytes = 12 * static_cast<uint64_t>(mesh.vertexCount) + 12 * static_cast<uint64_t>(mesh.normalCount) +
                           24 * static_cast<uint64_t>(mesh.triangleCount);
    if (bytes > 2 * (static_cast<uint64_t>(inputSize) + 1)) broken("arrays larger than the input can describe");
    for (uint64_t i = 0; i < 3 * static_cast<uint64_t>(mesh.triangleCount); ++i) {
        const uint32_t* record = mesh.triangles + 6 * (i / 3);
        if (record[i % 3] >= mesh.vertexCount) broken("vertex index outside the vertices");
        if (record[3 + i % 3] >= mesh.normalCount) broken("normal index outside the normals");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startFuzzContext();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MeshData mesh;
    std::string error;
    mesh.parse(reinterpret_cast<const char*>(data), size, "fuzz input", error);
    checkMesh(mesh, size);
    Mesh list;
    list.compile(mesh.vertices, mesh.normals, mesh.triangles, mesh.vertexCount, mesh.normalCount, mesh.triangleCount);
    if (list.displayList == 0) broken("no display list");
    list.release();
    return 0;
}
