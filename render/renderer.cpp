/*
 * Sets up fixed-function lighting and draws a fixed-capacity set of mesh instances from a camera
 * pose. setup comes first, then addMesh and addInstance fill the arrays, and each frame draw loads
 * the view matrix and walks the instances: culled, swapped for a coarser mesh, and drawn at once
 * or queued by mesh for batching, as the options say. The detail level kept in each instance is
 * advanced by followLevels alone; draw merely reads it.
 */
#include "render/renderer.h"

#include <GL/gl.h>

#include "render/detail_levels.h"
#include "render/view_volume.h"

// Maps mesh space to world space, x -> R x + p.
Mat4 modelMatrix(const Mat3& rotation, const Vec4& position) {
    const Vec4 r0 = row(rotation, 0);
    const Vec4 r1 = row(rotation, 1);
    const Vec4 r2 = row(rotation, 2);
    return {{{r0.x, r0.y, r0.z, position.x},
             {r1.x, r1.y, r1.z, position.y},
             {r2.x, r2.y, r2.z, position.z},
             {0.0f, 0.0f, 0.0f, 1.0f}}};
}

// The inverse of the camera's pose, x -> R^T (x - p), which holds only while rotation is
// orthonormal: its columns become the rows. An unrotated camera at (0, 0, 5) sends the world
// origin to z = -5, in front of the GL's eye, which looks down -z.
Mat4 viewMatrix(const Mat3& rotation, const Vec4& position) {
    const Vec4& c0 = rotation.c0;
    const Vec4& c1 = rotation.c1;
    const Vec4& c2 = rotation.c2;
    return {{{c0.x, c0.y, c0.z, -dot3(c0, position)},
             {c1.x, c1.y, c1.z, -dot3(c1, position)},
             {c2.x, c2.y, c2.z, -dot3(c2, position)},
             {0.0f, 0.0f, 0.0f, 1.0f}}};
}

// The GL stores matrices by column, Mat4 by row. The x translation, row 0 and column 3, lands in
// out[12].
void toGlMatrix(const Mat4& m, float out[16]) {
    for (int r = 0; r < 4; ++r) {
        const float* lanes = &m.rows[r].x;
        for (int c = 0; c < 4; ++c) out[4 * c + r] = lanes[c];
    }
}

// Expects the view matrix on top of the model-view stack and leaves it there, so instances can
// follow one another without reloading it.
void MeshInstance::drawWith(const Mesh& shown) const {
    float g[16];
    toGlMatrix(modelMatrix(*rotation, *position), g);
    glPushMatrix();
    glMultMatrixf(g);  // model-view = view * model
    glColor3fv(color);
    glCallList(shown.displayList);
    glPopMatrix();
}

// Needs a current GL context. Discards all meshes and instances of an earlier setup.
void Renderer::setup(const LightSettings& light, const MaterialSettings& material, uint32_t maxMeshes,
                     uint32_t maxInstances) {
    release();
    // Allocated at full capacity and never grown, so the pointers handed out by addMesh and
    // addInstance stay valid until release or the next setup.
    meshes = new Mesh[maxMeshes];
    instances = new MeshInstance[maxInstances];
    meshCapacity = maxMeshes;
    instanceCapacity = maxInstances;
    meshCount = 0;
    instanceCount = 0;

    const GLint localViewer = 1;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();  // the light position below is then taken in eye space
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);  // counter-clockwise front faces, back faces culled
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, &light.position.x);
    glLightModeliv(GL_LIGHT_MODEL_LOCAL_VIEWER, &localViewer);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, &light.ambient.x);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, &light.diffuse.x);
    glLightfv(GL_LIGHT0, GL_SPECULAR, &light.specular.x);
    // Intensity falls off as 1 / (0.11 d) with the distance d from the light.
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 0.0f);
    // At distance 10 the factor is 1 / 1.1, about 0.91; nearer than about 9.1 it exceeds 1 and
    // brightens.
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.11f);
    glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0.0f);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);  // each instance's colour
    glMaterialfv(GL_FRONT, GL_SPECULAR, &material.specular.x);
    glMateriali(GL_FRONT, GL_SHININESS, material.shininess);
}

// Null when the capacity is used up; nothing is compiled then.
Mesh* Renderer::addMesh(const float* vertices, const float* normals, const uint32_t* triangles, uint32_t vertexCount,
                        uint32_t normalCount, uint32_t triangleCount) {
    if (meshCount >= meshCapacity) return nullptr;
    Mesh* mesh = &meshes[meshCount++];
    mesh->compile(vertices, normals, triangles, vertexCount, normalCount, triangleCount);
    return mesh;
}

// Position and rotation are kept as pointers and read at every draw, so a moving body needs no
// update call, but both must outlive the instance. The colour is copied. Null when the instances
// are full or mesh is null.
MeshInstance* Renderer::addInstance(Mesh* mesh, const Vec4* position, const Mat3* rotation, const float* color) {
    if (instanceCount >= instanceCapacity || mesh == nullptr) return nullptr;
    MeshInstance* instance = &instances[instanceCount++];
    instance->mesh = mesh;
    instance->position = position;
    instance->rotation = rotation;
    instance->color[0] = color[0];
    instance->color[1] = color[1];
    instance->color[2] = color[2];
    return instance;
}

// The projection and viewport must be set beforehand: they are read back from the GL for culling
// and detail.
void Renderer::draw(const CameraPose& camera) {
    float g[16];
    toGlMatrix(viewMatrix(camera.rotation, camera.position), g);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(g);
    if (!options.cull && !options.detail && !options.batch) {
        for (uint32_t i = 0; i < instanceCount; ++i) instances[i].draw();
        drawnLastFrame = instanceCount;
        return;
    }
    float projection[16];
    GLint viewport[4];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    ViewVolume view;
    view.set(projection, g, viewport[3]);
    // The outer vector only grows, and clearing each queue keeps its memory for the next frame.
    if (queues.size() < meshCount) queues.resize(meshCount);
    for (auto& queue : queues) queue.clear();
    drawnLastFrame = 0;
    for (uint32_t i = 0; i < instanceCount; ++i) {
        const MeshInstance& instance = instances[i];
        // Tested with the radius of the instance's own mesh, before any coarser one is chosen.
        if (options.cull && !view.mayShow(*instance.position, instance.mesh->radius)) continue;
        ++drawnLastFrame;
        Mesh* shown = instance.mesh;
        if (options.detail && shown->coarser != nullptr) {
            // A copy, so that drawing leaves the instance's level unchanged however often a state
            // is drawn.
            uint8_t level = instance.level;  // as the last tick left it
            shown = detailLevel(shown, level, view.pixelRadius(*instance.position, shown->radius));
        }
        // The mesh's place in the array is its queue number. A coarser mesh may live outside the
        // array; it has no queue and is drawn at once.
        const ptrdiff_t k = shown - meshes;
        if (!options.batch || k < 0 || k >= static_cast<ptrdiff_t>(meshCount)) {
            instance.drawWith(*shown);
            continue;
        }
        queues[static_cast<size_t>(k)].push_back(i);
    }
    if (!options.batch) return;
    // Back faces are told by the side of the eye only under a perspective
    // projection, whose last row is (0, 0, -1, 0).
    const bool perspective = projection[3] == 0.0f && projection[7] == 0.0f && projection[11] == -1.0f &&
                             projection[15] == 0.0f;
    // By mesh: a mesh's instances one after the other, so only the colour
    // changes between them, or all of them in one batch.
    for (uint32_t k = 0; k < meshCount; ++k) {
        const std::vector<uint32_t>& queue = queues[k];
        const Mesh& mesh = meshes[k];
        // Few instances, or meshes with many corners, go through display lists, which spares
        // transforming each corner here.
        if (queue.size() < BatchFrom || mesh.cornerCount() > BatchCornersUpTo) {
            for (uint32_t i : queue) instances[i].drawWith(mesh);
            continue;
        }
        batch.clear();
        for (uint32_t i : queue) {
            const MeshInstance& instance = instances[i];
            batch.add(mesh, *instance.rotation, *instance.position, instance.color, perspective ? &view.eye : nullptr);
        }
        batch.draw();
    }
}

// Makes the same choice of level as draw, but passes the stored level itself instead of a copy. It
// covers instances outside the view too, as nothing is culled here.
void Renderer::followLevels(const CameraPose& camera) {
    float projection[16], g[16];
    GLint viewport[4];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    toGlMatrix(viewMatrix(camera.rotation, camera.position), g);
    ViewVolume view;
    view.set(projection, g, viewport[3]);
    for (uint32_t i = 0; i < instanceCount; ++i) {
        MeshInstance& instance = instances[i];
        Mesh* mesh = instance.mesh;
        if (mesh->coarser != nullptr) detailLevel(mesh, instance.level, view.pixelRadius(*instance.position, mesh->radius));
    }
}

// Needs the GL context current while any mesh holds a display list.
void Renderer::release() {
    queues.clear();
    batch.clear();
    delete[] meshes;  // each Mesh deletes its display list
    delete[] instances;
    meshes = nullptr;
    instances = nullptr;
    meshCapacity = 0;
    instanceCapacity = 0;
}
