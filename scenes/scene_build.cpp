#include "scenes/scene_build.h"

#include <algorithm>

#include "physics/world.h"

namespace {

Mat3 diagonal(const float d[3]) { return {{d[0], 0, 0, 0}, {0, d[1], 0, 0}, {0, 0, d[2], 0}}; }

}  // namespace

Quat BodyDescription::startOrientation() const {
    return fromAxisAngle ? quatFromAxisAngle(axis, angle) : orientation;
}

Joint JointDescription::engineJoint() const {
    Joint j;
    j.type = type;
    j.bodyA = bodyA;
    j.bodyB = bodyB;
    j.collide = collide;
    j.limited = limited;
    j.lower = lower;
    j.upper = upper;
    j.frequency = frequency;
    j.dampingRatio = dampingRatio;
    return j;
}

uint32_t SceneDescription::jointRows() const {
    uint32_t n = 0;
    for (const JointDescription& j : joints) n += j.engineJoint().rowCount();
    return n;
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
    // Joint rows come first in a step and on top of the contacts' (a scene
    // without joints keeps the rows it always had).
    const uint32_t contactRows =
        model.standard ? std::max(scene.maxRows, ConstraintBuilder::StandardRowsPerContact * scene.maxContacts) +
                             ConstraintBuilder::StandardRowsPerContact * ThrowSettings::ExtraContacts
                       : scene.maxRows + 3 * ThrowSettings::ExtraContacts;
    const uint32_t rows = scene.jointRows() + contactRows;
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
    // The joints, once every body stands where it starts: their anchors and
    // axes are taken into the bodies' frames at these poses.
    if (scene.joints.empty()) return;
    world.joints.setup(static_cast<uint32_t>(scene.joints.size()));
    for (const JointDescription& d : scene.joints) {
        const BodyStore& bodies = world.bodies;
        uint32_t j = UINT32_MAX;
        switch (d.type) {
            case JointType::Ball: j = world.joints.addBall(bodies, d.bodyA, d.bodyB, d.anchorA); break;
            case JointType::Hinge: j = world.joints.addHinge(bodies, d.bodyA, d.bodyB, d.anchorA, d.axis); break;
            case JointType::Fixed: j = world.joints.addFixed(bodies, d.bodyA, d.bodyB, d.anchorA); break;
            case JointType::Distance:
                j = world.joints.addDistance(bodies, d.bodyA, d.bodyB, d.anchorA, d.anchorB, d.lower, d.upper);
                break;
        }
        Joint& joint = world.joints.joints[j];
        joint.collide = d.collide;
        joint.limited = d.limited;
        if (d.type == JointType::Hinge) {
            joint.lower = d.lower;
            joint.upper = d.upper;
        }
        joint.frequency = d.frequency;
        joint.dampingRatio = d.dampingRatio;
    }
    world.joints.prepare();
}
