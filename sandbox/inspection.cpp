/*
 * Turns a ray into the session's chosen body and adds one sample of its watched value after each
 * tick that stepped. Body 0 means no choice, and a choice holds only while its build number equals
 * the scene's, since a rebuild gives the same index to another body.
 */
#include "sandbox/inspection.h"

#include "physics/raycast.h"
#include "physics/world.h"
#include "sandbox/inspector.h"
#include "sandbox/session.h"

void inspectAlong(Session& s, const Vec4& origin, const Vec4& direction) {
    Inspection& inspection = s.panels.inspection;
    RayHit hit;
    constexpr float Reach = 1000.0f;  // the far plane
    const bool found = castRay(s.world.colliders, origin, direction, Reach, hit) && hit.body != 0;
    const uint32_t body = found ? hit.body : 0;
    // Another body: its watch starts afresh (the same value).
    if (body != inspection.body || inspection.build != s.scene.builds) inspection.watch.start(inspection.watch.value);
    inspection.body = body;
    inspection.build = s.scene.builds;
}

void followWatch(Session& s, bool stepped) {
    Inspection& inspection = s.panels.inspection;
    // A paused tick adds nothing, so the history stays one sample per step.
    if (!stepped || !inspection.active(s.scene.builds) || inspection.watch.value == WatchedValue::Nothing) return;
    const BodyReport r = reportBody(s.world, s.scene.built, inspection.body);
    inspection.watch.add(static_cast<float>(watchedValueOf(r, inspection.watch.value)));
}
