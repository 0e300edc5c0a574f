#include "scenes/scene_build.h"

#include <algorithm>

#include "physics/world.h"

namespace {

Mat3 diagonal(const float d[3]) { return {{d[0], 0, 0, 0}, {0, d[1], 0, 0}, {0, 0, d[2], 0}}; }

}  // namespace

Quat BodyDescription::startOrientation() const {
    return fromAxisAngle ? quatFromAxisAngle(axis, angle) : orientation;
}

int SceneDescription::useMesh(const MeshUse& mesh) {
    for (size_t i = 0; i < meshes.size(); ++i) {
        const MeshUse& m = meshes[i];
        if (m.name == mesh.name && m.scale[0] == mesh.scale[0] && m.scale[1] == mesh.scale[1] &&
            m.scale[2] == mesh.scale[2])
            return static_cast<int>(i);
    }
    meshes.push_back(mesh);
    return static_cast<int>(meshes.size() - 1);
}

void buildWorld(const SceneDescription& scene, World& world, ToolState& tools) {
    BlastState& blast = tools.blast;
    switch (scene.blast) {
        case BlastSetup::Clear:
            blast.active = false;
            break;
        case BlastSetup::Prime:
            blast.active = true;
            blast.phase = scene.blastPhase;
            blast.center = scene.blastCenter;
            break;
        case BlastSetup::Keep:
            break;
    }
    tools.grab.release();
    tools.throws = ThrowState{};
    world.release();
    // Room for the pools of thrown balls and cubes (scenes/throw_tool.h).
    // A contact takes up to three rows in the classic model, four in the
    // standard one (rolling spheres).
    const PhysicsModel& model = scene.physics;
    const uint32_t pool = ThrowSettings::PoolSize;
    const uint32_t rows = model.standard ? std::max(scene.maxRows, ConstraintBuilder::StandardRowsPerContact * scene.maxContacts) +
                                               ConstraintBuilder::StandardRowsPerContact * ThrowSettings::ExtraContacts
                                         : scene.maxRows + 3 * ThrowSettings::ExtraContacts;
    world.setup(scene.maxBodies + 2 * pool, scene.maxPlanes, scene.maxSpheres + pool, scene.maxBoxes + pool,
                scene.maxContacts + ThrowSettings::ExtraContacts, rows, scene.quality, model);
    // The model gives every plane and body its surface and damping; the
    // description's own replace them in the standard model (the classic one
    // has no use for them).
    for (const PlaneDescription& p : scene.planes) {
        PlaneShape* plane = world.colliders.addPlane(p.point, p.normal, 0);
        if (model.standard) plane->surface = p.surface;
    }
    for (const BodyDescription& b : scene.bodies) {
        const Quat orientation = b.startOrientation();
        const uint32_t body = b.isStatic ? world.bodies.addStaticBody(b.position, orientation)
                                         : world.bodies.addBody(b.mass, diagonal(b.inertia), b.position, orientation,
                                                                b.linearVelocity, b.angularVelocity);
        if (model.standard) {
            world.bodies.surface[body] = b.surface;
            if (!b.isStatic) world.bodies.damping[body] = b.damping;
        }
        if (b.sphere)
            world.colliders.addSphere(b.radius, body);
        else
            world.colliders.addBox(b.size[0], b.size[1], b.size[2], body);
    }
}
