/*
 * Turns JSON text into a SceneDescription and writes a description back as JSON. JsonTree parses
 * the text, then SceneReader walks the tree, checks it and fills the scene; the first fault leaves
 * one message, and false travels up to the caller. The order of reading carries state: physics
 * supplies the defaults of planes and bodies, bodies register the ids that joints look up, and
 * capacities are counted from what was read. The writer omits some values that equal what the
 * reader supplies, so the defaults on both sides have to agree.
 */
#include "scenes/scene_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

#include "base/float_text.h"
#include "physics/solver.h"
#include "scenes/json_tree.h"
#include "scenes/scene_settings.h"
#include "scenes/scenes.h"

namespace {

// Declared ahead because SceneReader puts floats into its messages. Inside the struct the member
// function number hides this one, so calls there have to be written ::number.
std::string number(float f);

// ---- Reading -----------------------------------------------------------------

// Edits (insertions, deletions, substitutions) that turn a into b.
size_t editDistance(const std::string& a, const std::string& b) {
    // One row of the usual distance table, reused for each character of a. Before the first round,
    // row[j] is the cost of building the first j characters of b from nothing. For "mas" against
    // "mass" the row starts as 0 1 2 3 4 and ends as 3 2 1 0 1, so the distance is 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's entry at j - 1, which the loop below overwrites before it is
        // needed. It has to be saved before row[0] changes.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // At this point row[j] still belongs to the previous row (delete a character of a),
            // row[j - 1] is already new (insert one of b), and diagonal is the substitution, free
            // when the characters match. The assignment below then hands the old row[j] on as the
            // next diagonal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Checks a JSON tree against the format and fills a description. The first
// fault ends the reading; its message names the file, the line and the path
// of the value.
struct SceneReader {
    // Held by reference, so the tree has to outlive the reader. The callers below keep both on the
    // same stack frame, tree first.
    const JsonTree& tree;
    const std::string name;
    // Put in front of relative mesh paths by meshName; empty leaves them as written.
    const std::string folder;
    // Decides which model a scene gets when it has no "physics" field; physics() is its one
    // reader.
    const UnnamedPhysics unnamed;
    std::string error;
    // Body ids: every id (a repeated body's copies "id[n]") to its world
    // body number, and a repeated body's own id to its copies, for chains.
    struct Copies {
        // Copies are numbered without gaps from here: copy n is world body first + n. A chain
        // relies on this to find its neighbours.
        uint32_t first;  // world body number of copy 0
        uint32_t count;
        uint32_t axes;   // repeats: a chain follows one
        // The step of the first repeat. It describes the whole row only when axes is 1, which
        // joint() checks before using it to shift anchors.
        Vec4 step;
    };
    // A repeated body's own id is kept out of this map and goes into the one below, so that
    // bodyNamed can answer a joint naming "link" with the range of copies to choose from, not with
    // "no body has the id".
    std::unordered_map<std::string, uint32_t> ids;
    std::unordered_map<std::string, Copies> repeated;

    // Returns false so that a check can end in "return fail(...)" or "condition || fail(...)". The
    // message reads like "a.json:12: bodies[3].mass: must be ..."; with an empty path, used for
    // the root object, the path and its colon drop out. A later call would overwrite the message,
    // so callers return at once after a failure.
    bool fail(const JsonValue& at, const std::string& path, const std::string& what) {
        error = name + ":" + std::to_string(at.line) + ": " + path + (path.empty() ? "" : ": ") + what;
        return false;
    }

    // Every key of object must be one of known; a near miss gets a hint.
    bool onlyKnownKeys(const JsonValue& object, const std::string& path, std::initializer_list<const char*> known) {
        // Comparing with the whole list before deciding costs little and gives the hint in the
        // same pass. Duplicate keys need no check here, since JsonTree::parse has already refused
        // them.
        for (uint32_t i = 0; i < object.count; ++i) {
            const std::string& key = tree.key(object, i);
            bool found = false;
            const char* nearest = nullptr;
            // Starting at 3 with a strict comparison caps a hint at two edits. The second
            // condition below tightens that for short names: "mass" (4 / 3 = 1) accepts one edit,
            // "friction" (8 / 3 = 2) accepts two, and "restitution" (11 / 3 = 3) is still held to
            // two by this start value.
            size_t nearestDistance = 3;
            for (const char* k : known) {
                if (key == k) found = true;
                const size_t d = editDistance(key, k);
                if (d < nearestDistance && d <= std::max<size_t>(1, std::strlen(k) / 3)) {
                    nearest = k;
                    nearestDistance = d;
                }
            }
            if (found) continue;
            std::string what = "unknown field " + ::quoted(key);
            if (nearest) what += std::string("; did you mean \"") + nearest + "\"?";
            // The line reported is that of the member's value, which differs from the key's line
            // when the two are written on separate lines.
            return fail(tree.memberValue(object, i), path, what);
        }
        return true;
    }

    // Builds the dotted path used in messages: "bodies[2]" and "mass" give "bodies[2].mass", while
    // an empty path gives the key alone, without a leading dot.
    static std::string join(const std::string& path, const char* key) {
        return path.empty() ? key : path + "." + key;
    }

    // On a wrong kind the message is already set, so callers can chain this with || ahead of
    // checks that assume the kind, such as onlyKnownKeys, which walks the value's children as an
    // object's members.
    bool expect(const JsonValue& v, JsonValue::Kind kind, const std::string& path, const char* what) {
        return v.kind == kind || fail(v, path, std::string("must be ") + what);
    }

    // A float as written, rounded once from the decimal text (not through
    // a double, whose rounding could differ in the last bit).
    static float toFloat(const std::string& text) {
        // The locale is created once, on the first call, and kept for the life of the program.
        // Naming "C" explicitly keeps the decimal point a dot: under a global locale with a
        // decimal comma, plain strtof would stop at the dot and read 0.5 as 0.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        return strtof_l(text.c_str(), nullptr, cLocale);
    }

    bool number(const JsonValue& v, const std::string& path, float& out, const char* what = "a finite number") {
        if (v.kind != JsonValue::Number) return fail(v, path, std::string("must be ") + what);
        // Reads the number's text and not v.number, which has already been rounded to a double. A
        // value such as 1e39 fits a double but becomes infinity as a float, and the check below
        // rejects it. Note that out is written even when the check fails.
        out = toFloat(tree.strings[v.text]);
        return std::isfinite(out) || fail(v, path, std::string("must be ") + what);
    }

    // The test is on the rounded float, not on the decimal: 1e-50 is above zero as written but
    // rounds to 0 and is refused.
    bool positive(const JsonValue& v, const std::string& path, float& out) {
        const char* what = "a positive finite number";
        return number(v, path, out, what) && (out > 0.0f || fail(v, path, std::string("must be ") + what));
    }

    bool nonNegative(const JsonValue& v, const std::string& path, float& out) {
        const char* what = "a finite number, 0 or more";
        return number(v, path, out, what) && (out >= 0.0f || fail(v, path, std::string("must be ") + what));
    }

    // Takes integers by how they are written: 128 passes, 128.0 and 1.28e2 do not, because the
    // tree marks them as floats. The range is compared in double before the cast, so the
    // conversion to long below only sees values between lo and hi. out is left alone on failure.
    bool whole(const JsonValue& v, const std::string& path, long lo, long hi, long& out) {
        const std::string what = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
        if (v.kind != JsonValue::Number || !v.integer || v.number < static_cast<double>(lo) ||
            v.number > static_cast<double>(hi))
            return fail(v, path, "must be " + what);
        out = static_cast<long>(v.number);
        return true;
    }

    // Three numbers, or four; a fourth lane not given is w.
    bool vector(const JsonValue& v, const std::string& path, float w, Vec4& out) {
        // The w argument is the lane a file may leave out, and the writer's vector() drops w when
        // it equals the same value. The two have to use the same number for a field: 1 for points,
        // normals, axes and velocities, 0 for gravity and the camera's rotation columns. A changed
        // value on one side alone would alter w on reading.
        const char* what = "an array of 3 or 4 finite numbers";
        if (v.kind != JsonValue::Array || (v.count != 3 && v.count != 4)) return fail(v, path, std::string("must be ") + what);
        float lanes[4] = {0, 0, 0, w};
        for (uint32_t i = 0; i < v.count; ++i)
            if (!number(tree.element(v, i), path + "[" + std::to_string(i) + "]", lanes[i])) return false;
        // Assigned after the lanes have been read, so a bad element leaves out with its earlier
        // value.
        out = {lanes[0], lanes[1], lanes[2], lanes[3]};
        return true;
    }

    // Looks at x, y and z alone. A normal of [0, 0, 0, 1] is refused even though its w is not
    // zero.
    bool nonZero(const JsonValue& v, const std::string& path, float w, Vec4& out, const char* what) {
        if (!vector(v, path, w, out)) return false;
        return out.x != 0.0f || out.y != 0.0f || out.z != 0.0f || fail(v, path, std::string("must not be ") + what);
    }

    // Serves sizes, scales and colours. unit takes precedence in the wording, but both range tests
    // run when both flags are set. The lanes are written to out one by one, so after a failure out
    // may hold part of the new values; the callers stop reading then.
    bool triple(const JsonValue& v, const std::string& path, float out[3], bool positiveOnly, bool unit) {
        const char* what = unit ? "an array of 3 numbers from 0 to 1"
                           : positiveOnly ? "an array of 3 positive finite numbers"
                                          : "an array of 3 finite numbers";
        if (v.kind != JsonValue::Array || v.count != 3) return fail(v, path, std::string("must be ") + what);
        for (uint32_t i = 0; i < 3; ++i) {
            const JsonValue& e = tree.element(v, i);
            if (!number(e, path + "[" + std::to_string(i) + "]", out[i], what)) return false;
            // Written as negated comparisons, so a value for which the comparison is false,
            // whatever the reason, is refused. A range fault is reported on the array as a whole,
            // whereas a lane that is not a number is reported with its index.
            if ((positiveOnly && !(out[i] > 0.0f)) || (unit && !(out[i] >= 0.0f && out[i] <= 1.0f)))
                return fail(v, path, std::string("must be ") + what);
        }
        return true;
    }

    // Unlike vector(), all four lanes are required. The quaternion is stored as written and not
    // scaled to unit length here, so the file's exact values reach the description.
    bool quaternion(const JsonValue& v, const std::string& path, Quat& out) {
        const char* what = "a quaternion [x, y, z, w] of finite numbers, not all 0";
        if (v.kind != JsonValue::Array || v.count != 4) return fail(v, path, std::string("must be ") + what);
        float q[4];
        for (uint32_t i = 0; i < 4; ++i)
            if (!number(tree.element(v, i), path + "[" + std::to_string(i) + "]", q[i], what)) return false;
        if (q[0] == 0.0f && q[1] == 0.0f && q[2] == 0.0f && q[3] == 0.0f) return fail(v, path, std::string("must be ") + what);
        out = {q[0], q[1], q[2], q[3]};
        return true;
    }

    bool meshName(const JsonValue& v, const std::string& path, std::string& out) {
        if (!expect(v, JsonValue::String, path, "\"sphere\", \"cube\", \"plane16\" or the path of a mesh file"))
            return false;
        out = tree.string(v);
        if (out.empty()) return fail(v, path, "must not be empty");
        // The three built-in names and absolute paths stay as they are; other names are taken
        // relative to the scene file. With folder "scenes", "rock.obj" becomes "scenes/rock.obj".
        // A mesh file called just "cube" therefore cannot be reached by that name, while "./cube"
        // can.
        if (out != "sphere" && out != "cube" && out != "plane16" && out[0] != '/' && !folder.empty())
            out = folder + "/" + out;
        return true;
    }

    // Works over the pose that out already holds, which read() has set to StartCamera, so a
    // missing "position" or "rotation" keeps the starting value for that part alone.
    bool camera(const JsonValue& v, CameraPose& out) {
        const std::string path = "camera";
        if (!expect(v, JsonValue::Object, path, "an object") || !onlyKnownKeys(v, path, {"position", "rotation"}))
            return false;
        if (const JsonValue* p = tree.member(v, "position"))
            if (!vector(*p, join(path, "position"), 1.0f, out.position)) return false;
        if (const JsonValue* r = tree.member(v, "rotation")) {
            const std::string rpath = join(path, "rotation");
            if (r->kind != JsonValue::Array || r->count != 3)
                return fail(*r, rpath, "must be 3 columns (right, up, back), each 3 or 4 numbers");
            // Pointers to the columns let the loop write straight into the pose. The implied w is
            // 0 because these are directions and not points.
            Vec4* columns[3] = {&out.rotation.c0, &out.rotation.c1, &out.rotation.c2};
            for (uint32_t i = 0; i < 3; ++i)
                if (!vector(tree.element(*r, i), rpath + "[" + std::to_string(i) + "]", 0.0f, *columns[i])) return false;
        }
        return true;
    }

    bool light(const JsonValue& v, LightSettings& out) {
        const std::string path = "light";
        if (!expect(v, JsonValue::Object, path, "an object") ||
            !onlyKnownKeys(v, path, {"position", "ambient", "diffuse", "specular"}))
            return false;
        // Pairs each key with the field it fills, so that the four share one loop. A missing key
        // keeps the value read() took from SceneLight.
        const struct {
            const char* key;
            Vec4* lanes;
        } parts[] = {{"position", &out.position}, {"ambient", &out.ambient}, {"diffuse", &out.diffuse},
                     {"specular", &out.specular}};
        for (const auto& part : parts) {
            const JsonValue* p = tree.member(v, part.key);
            if (!p) continue;
            // The count is checked here because vector() would also accept three lanes. Once four
            // are known to be there, the w of 1 passed below has no effect.
            if (p->kind != JsonValue::Array || p->count != 4)
                return fail(*p, join(path, part.key), "must be an array of 4 finite numbers");
            if (!vector(*p, join(path, part.key), 1.0f, *part.lanes)) return false;
        }
        return true;
    }

    bool material(const JsonValue& v, MaterialSettings& out) {
        const std::string path = "material";
        if (!expect(v, JsonValue::Object, path, "an object") || !onlyKnownKeys(v, path, {"specular", "shininess"}))
            return false;
        if (const JsonValue* p = tree.member(v, "specular")) {
            // As for the light, exactly four lanes are demanded before vector() is called, so its
            // default for w does not come into play.
            if (p->kind != JsonValue::Array || p->count != 4)
                return fail(*p, join(path, "specular"), "must be an array of 4 finite numbers");
            if (!vector(*p, join(path, "specular"), 1.0f, out.specular)) return false;
        }
        if (const JsonValue* p = tree.member(v, "shininess")) {
            long shininess = 0;
            if (!whole(*p, join(path, "shininess"), 0, 128, shininess)) return false;
            out.shininess = static_cast<int32_t>(shininess);
        }
        return true;
    }

    // "friction", "restitution" and "rolling" of object, where given, over
    // the values out holds.
    bool surface(const JsonValue& object, const std::string& path, Surface& out) {
        // out comes in holding the defaults: the model's own when called from physics(), the
        // scene's when called for a plane or a body. An absent field thus inherits, and a value is
        // overwritten one at a time.
        if (const JsonValue* f = tree.member(object, "friction"))
            if (!nonNegative(*f, join(path, "friction"), out.friction)) return false;
        if (const JsonValue* r = tree.member(object, "restitution"))
            if (!restitution(*r, join(path, "restitution"), out.restitution)) return false;
        if (const JsonValue* r = tree.member(object, "rolling"))
            if (!nonNegative(*r, join(path, "rolling"), out.rolling)) return false;
        return true;
    }

    bool restitution(const JsonValue& r, const std::string& path, float& out) {
        const char* what = "a number from 0 to 1";
        if (!number(r, path, out, what)) return false;
        return (out >= 0.0f && out <= 1.0f) || fail(r, path, std::string("must be ") + what);
    }

    // "damping": [linear, angular], each a rate in 1/s.
    bool damping(const JsonValue& object, const std::string& path, Damping& out) {
        const JsonValue* d = tree.member(object, "damping");
        // Without the field, out keeps what the caller put there and the result is success. The
        // value itself is checked in dampingRates, which setting() shares, since a setting has a
        // bare value and no object around it.
        return !d || dampingRates(*d, join(path, "damping"), out);
    }

    bool dampingRates(const JsonValue& value, const std::string& dpath, Damping& out) {
        const JsonValue* d = &value;
        const char* what = "[linear, angular]: 2 finite numbers, 0 or more";
        if (d->kind != JsonValue::Array || d->count != 2) return fail(*d, dpath, std::string("must be ") + what);
        float rates[2];
        for (uint32_t i = 0; i < 2; ++i) {
            const JsonValue& e = tree.element(*d, i);
            if (!number(e, dpath + "[" + std::to_string(i) + "]", rates[i], what)) return false;
            // Faults in a rate are reported with the element's index, for instance
            // "bodies[0].damping[1]". The pair goes into out only after both rates have passed.
            if (!(rates[i] >= 0.0f)) return fail(e, dpath + "[" + std::to_string(i) + "]", std::string("must be ") + what);
        }
        out = {rates[0], rates[1]};
        return true;
    }

    // A setting's value, checked as the field is in a file (SceneSettings).
    bool setting(const JsonValue& v, const SceneSettingInfo& info, SceneSetting& out) {
        out.field = info.field;
        const std::string path = info.name;
        // Single-number settings land in the x lane of the shared Vec4. Damping uses x for linear
        // and y for angular, gravity fills the vector as a file's field would, and quality goes
        // into its own integer. Whoever applies the setting has to pick the lane by out.field.
        float& x = out.value.x;
        switch (info.field) {
            case SettingField::Quality: {
                long quality = 0;
                if (!whole(v, path, 1, 100000, quality)) return false;
                out.quality = static_cast<uint32_t>(quality);
                return true;
            }
            case SettingField::Gravity: return vector(v, path, 0.0f, out.value);
            case SettingField::Friction:
            case SettingField::Rolling:
            case SettingField::BounceThreshold: return nonNegative(v, path, x);
            case SettingField::Restitution: return restitution(v, path, x);
            case SettingField::Damping: {
                Damping d;
                if (!dampingRates(v, path, d)) return false;
                out.value = {d.linear, d.angular, 0.0f, 0.0f};
                return true;
            }
        }
        return false;
    }

    // The per-body and per-plane values exist only in the standard model:
    // the classic one would ignore them, so they are an error there.
    bool noStandardValues(const JsonValue& object, const std::string& path, const SceneDescription& scene) {
        // Depends on scene.physics being filled already, which is why read() handles "physics"
        // before planes and bodies. It runs after onlyKnownKeys, so for a plane "damping" has been
        // refused as unknown before this loop could meet it.
        if (scene.physics.standard) return true;
        for (const char* key : {"friction", "restitution", "rolling", "damping"})
            if (const JsonValue* m = tree.member(object, key))
                return fail(*m, join(path, key), "only the standard model has it, and this scene's \"physics\" is \"classic\"");
        return true;
    }

    // "classic", or an object of the standard model's values; left out, the
    // model unnamed says.
    bool physics(const JsonValue* v, PhysicsModel& out) {
        // Starts from a fresh model, so that nothing of an earlier value survives. For "classic"
        // the function returns with just these defaults; the check of other strings falls through
        // to the message about the accepted forms.
        out = PhysicsModel{};
        if (!v) {
            out.standard = unnamed == UnnamedPhysics::Standard;
            return true;
        }
        const std::string path = "physics";
        if (v->kind == JsonValue::String && tree.string(*v) == "classic") return true;
        if (v->kind != JsonValue::Object)
            return fail(*v, path, "must be \"classic\" or an object of the standard model's values ({} for its defaults)");
        if (!onlyKnownKeys(*v, path, {"revision", "gravity", "friction", "restitution", "bounceThreshold", "rolling", "damping"}))
            return false;
        // Set by the mere presence of an object: {} selects the standard model with its defaults
        // throughout.
        out.standard = true;
        if (const JsonValue* r = tree.member(*v, "revision")) {
            long revision = 0;
            // The wide range here only weeds out values that are no revision at all. A plausible
            // number above StandardModelRevision is caught next and gets a message that says which
            // revisions this program runs. Without "revision" the model keeps the one PhysicsModel
            // starts with.
            if (!whole(*r, join(path, "revision"), 1, 1000000, revision)) return false;
            if (revision > static_cast<long>(StandardModelRevision))
                return fail(*r, join(path, "revision"),
                            "names standard model revision " + std::to_string(revision) + "; this tumbler runs revision " +
                                std::to_string(StandardModelRevision) + " and the ones before it");
            out.revision = static_cast<uint32_t>(revision);
        }
        if (const JsonValue* g = tree.member(*v, "gravity"))
            if (!vector(*g, join(path, "gravity"), 0.0f, out.gravity)) return false;
        if (const JsonValue* t = tree.member(*v, "bounceThreshold"))
            if (!nonNegative(*t, join(path, "bounceThreshold"), out.bounceThreshold)) return false;
        // These write over the model's default surface and damping. The result is in turn the
        // starting point for each plane and body read later.
        return surface(*v, path, out.surface) && damping(*v, path, out.damping);
    }

    bool blast(const JsonValue& v, SceneDescription& scene) {
        const std::string path = "blast";
        const char* what = "\"clear\", \"keep\" or {\"prime\": {\"center\": [x, y, z], \"phase\": n}}";
        if (v.kind == JsonValue::String) {
            const std::string& s = tree.string(v);
            if (s == "clear") scene.blast = BlastSetup::Clear;
            else if (s == "keep") scene.blast = BlastSetup::Keep;
            else return fail(v, path, std::string("must be ") + what);
            return true;
        }
        // When the value is an object with an unknown key, onlyKnownKeys has set a message naming
        // that key. Returning plain false keeps it; calling fail() again would replace it with the
        // general one.
        if (v.kind != JsonValue::Object || !onlyKnownKeys(v, path, {"prime"})) return v.kind == JsonValue::Object ? false : fail(v, path, std::string("must be ") + what);
        const JsonValue* prime = tree.member(v, "prime");
        if (!prime) return fail(v, path, std::string("must be ") + what);
        const std::string ppath = join(path, "prime");
        if (!expect(*prime, JsonValue::Object, ppath, "an object") || !onlyKnownKeys(*prime, ppath, {"center", "phase"}))
            return false;
        const JsonValue* center = tree.member(*prime, "center");
        const JsonValue* phase = tree.member(*prime, "phase");
        if (!center || !phase) return fail(*prime, ppath, "needs \"center\" and \"phase\"");
        long p = 0;
        // Both values are required and checked before scene.blast changes, so the Prime state is
        // not set with a centre or phase missing. The phase may be negative, hence the signed
        // field.
        if (!vector(*center, join(ppath, "center"), 1.0f, scene.blastCenter) ||
            !whole(*phase, join(ppath, "phase"), -100000, 300, p))
            return false;
        scene.blast = BlastSetup::Prime;
        scene.blastPhase = static_cast<int32_t>(p);
        return true;
    }

    // A mesh use from "mesh" and "meshScale": -1 for null (not drawn).
    bool meshUse(const JsonValue& object, const std::string& path, const MeshUse& byDefault, bool drawnByDefault,
                 SceneDescription& scene, int& out) {
        // Starts from the mesh that fits the shape, so that "mesh" and "meshScale" can be given
        // independently: a sphere of radius 0.5 with just a "mesh" keeps scale 1 on each axis.
        MeshUse use = byDefault;
        bool drawn = drawnByDefault;
        if (const JsonValue* m = tree.member(object, "mesh")) {
            drawn = m->kind != JsonValue::Null;
            if (drawn && !meshName(*m, join(path, "mesh"), use.name)) return false;
        }
        // The scale is checked even for something that is not drawn, so a malformed one is
        // reported in that case too. It is then dropped together with the rest of the use.
        if (const JsonValue* s = tree.member(object, "meshScale"))
            if (!triple(*s, join(path, "meshScale"), use.scale, true, false)) return false;
        if (!drawn) {
            out = -1;
            return true;
        }
        // useMesh returns the index of an equal name and scale, or appends. Testing the size
        // afterwards lets a scene that is exactly at the limit go on reusing its meshes; the
        // failure comes with the first new one beyond it.
        out = scene.useMesh(use);
        if (scene.meshes.size() > MaxSceneMeshes)
            return fail(object, path, "more than " + std::to_string(MaxSceneMeshes) + " different meshes in the scene");
        return true;
    }

    bool plane(const JsonValue& v, const std::string& path, SceneDescription& scene) {
        if (!expect(v, JsonValue::Object, path, "an object") ||
            !onlyKnownKeys(v, path, {"point", "normal", "mesh", "meshScale", "color", "friction", "restitution", "rolling"}) ||
            !noStandardValues(v, path, scene))
            return false;
        PlaneDescription p;
        // Copied before surface() runs, so the plane inherits the scene's values and its own
        // fields replace them one by one.
        p.surface = scene.physics.surface;
        if (!surface(v, path, p.surface)) return false;
        const JsonValue* point = tree.member(v, "point");
        const JsonValue* normal = tree.member(v, "normal");
        if (!point || !normal) return fail(v, path, "needs \"point\" and \"normal\"");
        if (!vector(*point, join(path, "point"), 1.0f, p.point) ||
            !nonZero(*normal, join(path, "normal"), 1.0f, p.normal, "of zero length"))
            return false;
        if (const JsonValue* c = tree.member(v, "color"))
            if (!triple(*c, join(path, "color"), p.color, false, true)) return false;
        // A plane is drawn only when it names a mesh: the default use has "plane16" at scale 1 to
        // lend its scale, but drawnByDefault is false. A "meshScale" without a "mesh" thus has no
        // effect.
        if (!meshUse(v, path, {"plane16", {1.0f, 1.0f, 1.0f}}, false, scene, p.mesh)) return false;
        scene.planes.push_back(p);
        return true;
    }

    // How many bodies a body entry makes, its repeats multiplied out.
    bool copies(const JsonValue& v, const std::string& path, uint32_t counts[3], Vec4 steps[3], uint32_t& axes,
                uint64_t& total) {
        // axes stays 0 without "repeat", and body() uses that to tell a plain body from a repeated
        // one. A repeat with a count of 1 still sets axes to 1, so its single copy is called
        // "id[0]" and not "id".
        axes = 0;
        total = 1;
        const JsonValue* repeat = tree.member(v, "repeat");
        if (!repeat) return true;
        const std::string rpath = join(path, "repeat");
        if (repeat->kind != JsonValue::Array || repeat->count < 1 || repeat->count > 3)
            return fail(*repeat, rpath, "must be an array of 1 to 3 {\"count\": n, \"step\": [x, y, z]}");
        for (uint32_t a = 0; a < repeat->count; ++a) {
            const JsonValue& r = tree.element(*repeat, a);
            const std::string apath = rpath + "[" + std::to_string(a) + "]";
            if (!expect(r, JsonValue::Object, apath, "an object") || !onlyKnownKeys(r, apath, {"count", "step"}))
                return false;
            const JsonValue* count = tree.member(r, "count");
            const JsonValue* step = tree.member(r, "step");
            if (!count || !step) return fail(r, apath, "needs \"count\" and \"step\"");
            long n = 0;
            if (!whole(*count, join(apath, "count"), 1, MaxSceneBodies, n) ||
                !vector(*step, join(apath, "step"), 0.0f, steps[a]))
                return false;
            // counts and steps are filled from the front. Places past the given repeats keep the
            // caller's count of 1 and zero step, which lets body() run the same three loops for
            // one, two or three repeats. Counts of 10, 5 and 2 give a total of 100.
            counts[a] = static_cast<uint32_t>(n);
            total *= counts[a];
        }
        axes = repeat->count;
        // The product is kept in 64 bits and compared with the limit before body() narrows it to
        // 32. Each count on its own can be within bounds while the product is far above them.
        if (total > MaxSceneBodies)
            return fail(*repeat, rpath,
                        "makes " + std::to_string(total) + " bodies, more than the " + std::to_string(MaxSceneBodies) +
                            " a scene may hold");
        return true;
    }

    bool body(const JsonValue& v, const std::string& path, SceneDescription& scene, uint64_t& bodiesSoFar) {
        if (!expect(v, JsonValue::Object, path, "an object") ||
            !onlyKnownKeys(v, path,
                           {"sphere", "box", "static", "mass", "inertia", "position", "orientation", "velocity",
                            "angularVelocity", "color", "colors", "mesh", "meshScale", "repeat", "friction",
                            "restitution", "rolling", "damping", "id"}) ||
            !noStandardValues(v, path, scene))
            return false;
        BodyDescription b;
        // The scene's values first, then the body's own over them. Damping is overlaid further
        // down, in the branch for moving bodies.
        b.surface = scene.physics.surface;
        b.damping = scene.physics.damping;
        if (!surface(v, path, b.surface)) return false;
        const JsonValue* sphere = tree.member(v, "sphere");
        const JsonValue* box = tree.member(v, "box");
        // True when both shapes are given and when neither is, so one message covers the two
        // mistakes.
        if ((sphere != nullptr) == (box != nullptr))
            return fail(v, path, "needs one shape: \"sphere\": radius or \"box\": [x, y, z] sizes");
        if (sphere) {
            b.sphere = true;
            if (!positive(*sphere, join(path, "sphere"), b.radius)) return false;
        } else {
            b.sphere = false;
            if (!triple(*box, join(path, "box"), b.size, true, false)) return false;
        }

        if (const JsonValue* s = tree.member(v, "static")) {
            if (!expect(*s, JsonValue::Boolean, join(path, "static"), "true or false")) return false;
            b.isStatic = s->boolean;
        }
        const JsonValue* mass = tree.member(v, "mass");
        const JsonValue* inertia = tree.member(v, "inertia");
        if (b.isStatic) {
            // A static body has no use for these, so giving one is an error and not silently
            // ignored. The writer follows the same rule and leaves them out for static bodies, as
            // its output would be refused otherwise.
            for (const char* moving : {"mass", "inertia", "velocity", "angularVelocity", "damping"})
                if (const JsonValue* m = tree.member(v, moving))
                    return fail(*m, join(path, moving), "a static body has none");
        } else {
            if (!mass) return fail(v, path, "needs \"mass\" (or \"static\": true)");
            if (!positive(*mass, join(path, "mass"), b.mass)) return false;
            if (inertia) {
                if (!triple(*inertia, join(path, "inertia"), b.inertia, true, false)) return false;
            } else {
                // Solid sphere 2/5 m r^2; box m (b^2 + c^2) / 12 about each
                // axis; in double from the floats, rounded once.
                const double m = b.mass;
                for (int a = 0; a < 3; ++a) {
                    // The two sizes are those of the other axes, taken in a circle. For a 1 x 2 x
                    // 3 box of mass 12 the results are 4 + 9 = 13, 9 + 1 = 10 and 1 + 4 = 5. A
                    // sphere of mass 1 and radius 0.5 gets 0.1 on each axis.
                    const double r = b.radius, s1 = b.size[(a + 1) % 3], s2 = b.size[(a + 2) % 3];
                    const double i = b.sphere ? 0.4 * m * r * r : m * (s1 * s1 + s2 * s2) / 12.0;
                    b.inertia[a] = static_cast<float>(i);
                    // Mass and sizes can each be valid floats and still give an inertia that
                    // rounds to zero or overflows, for instance with a tiny radius, whose square
                    // enters here. The fault is laid on "mass", the one field that is sure to be
                    // present.
                    if (!(b.inertia[a] > 0.0f) || !std::isfinite(b.inertia[a]))
                        return fail(*mass, join(path, "mass"), "gives an inertia that is not a positive finite number");
                }
            }
            if (const JsonValue* p = tree.member(v, "velocity"))
                if (!vector(*p, join(path, "velocity"), 1.0f, b.linearVelocity)) return false;
            if (const JsonValue* p = tree.member(v, "angularVelocity"))
                if (!vector(*p, join(path, "angularVelocity"), 1.0f, b.angularVelocity)) return false;
            if (!damping(v, path, b.damping)) return false;
        }
        if (const JsonValue* p = tree.member(v, "position"))
            if (!vector(*p, join(path, "position"), 1.0f, b.position)) return false;
        if (const JsonValue* o = tree.member(v, "orientation")) {
            const std::string opath = join(path, "orientation");
            // An axis and angle are stored as given and turned into a quaternion later by
            // startOrientation(). Keeping them apart lets the writer put out the same two values
            // again. An orientation of another kind has to be an array of four numbers.
            if (o->kind == JsonValue::Object) {
                if (!onlyKnownKeys(*o, opath, {"axis", "angle"})) return false;
                const JsonValue* axis = tree.member(*o, "axis");
                const JsonValue* angle = tree.member(*o, "angle");
                if (!axis || !angle) return fail(*o, opath, "needs \"axis\" and \"angle\" (radians)");
                if (!nonZero(*axis, join(opath, "axis"), 1.0f, b.axis, "of zero length") ||
                    !number(*angle, join(opath, "angle"), b.angle))
                    return false;
                b.fromAxisAngle = true;
            } else if (!quaternion(*o, opath, b.orientation)) {
                return false;
            }
        }

        const JsonValue* color = tree.member(v, "color");
        const JsonValue* colors = tree.member(v, "colors");
        // Left empty when "color" or nothing is given; the copy loop takes that as "leave b.color
        // alone".
        std::vector<std::array<float, 3>> cycle;
        if (color && colors) return fail(*colors, join(path, "colors"), "give \"color\" or \"colors\", not both");
        if (color && !triple(*color, join(path, "color"), b.color, false, true)) return false;
        if (colors) {
            const std::string cpath = join(path, "colors");
            if (colors->kind != JsonValue::Array || colors->count < 1 || colors->count > 64)
                return fail(*colors, cpath, "must be an array of 1 to 64 colours");
            for (uint32_t i = 0; i < colors->count; ++i) {
                std::array<float, 3> c{};
                if (!triple(tree.element(*colors, i), cpath + "[" + std::to_string(i) + "]", c.data(), false, true))
                    return false;
                cycle.push_back(c);
            }
        }

        // The default scale is the body's own size: the diameter for a sphere, the edge lengths
        // for a box. sceneFileText repeats this computation to decide whether "meshScale" can be
        // left out, so the two have to give the same bits.
        MeshUse byDefault{b.sphere ? "sphere" : "cube", {}};
        for (int a = 0; a < 3; ++a)
            byDefault.scale[a] = b.sphere ? static_cast<float>(static_cast<double>(b.radius) * 2.0) : b.size[a];
        if (!meshUse(v, path, byDefault, true, scene, b.mesh)) return false;

        uint32_t counts[3] = {1, 1, 1};
        Vec4 steps[3] = {Vec4::Zero, Vec4::Zero, Vec4::Zero};
        uint32_t axes = 0;
        uint64_t total = 1;
        if (!copies(v, path, counts, steps, axes, total)) return false;
        // Runs over the entries of the whole scene, because count in read() is passed in by
        // reference. The check comes before any copy is pushed, so a huge repeat is refused
        // without allocating its bodies.
        bodiesSoFar += total;
        if (bodiesSoFar > MaxSceneBodies)
            return fail(v, path,
                        "brings the scene to " + std::to_string(bodiesSoFar) + " bodies, more than the " +
                            std::to_string(MaxSceneBodies) + " a scene may hold");
        // Has to run before the copies are pushed: scene.bodies.size() + 1 is the world number of
        // the first one only while the list still ends at the previous entry. The 1 accounts for
        // the world itself, which is body 0.
        if (const JsonValue* id = tree.member(v, "id"))
            if (!bodyIds(*id, join(path, "id"), static_cast<uint32_t>(scene.bodies.size()) + 1,
                         static_cast<uint32_t>(total), axes, steps[0], b.id))
                return false;
        const std::string baseId = b.id;
        // Copy (i, j, k): each coordinate ((p + i a) + j b) + k c in float,
        // each product and each sum rounded; the first repeat is the outer
        // loop; the colour cycles by i + j + k.
        const Vec4 start = b.position;
        for (uint32_t i = 0; i < counts[0]; ++i)
            for (uint32_t j = 0; j < counts[1]; ++j)
                for (uint32_t k = 0; k < counts[2]; ++k) {
                    const uint32_t index[3] = {i, j, k};
                    float lanes[3] = {start.x, start.y, start.z};
                    // Positions are worked out from start for each copy and not from the copy
                    // before, so rounding errors do not build up along a row. A body without
                    // repeats skips the loop and keeps its coordinates bit for bit, down to the
                    // sign of a zero.
                    for (uint32_t a = 0; a < axes; ++a) {
                        const float n = static_cast<float>(index[a]);
                        lanes[0] = lanes[0] + n * steps[a].x;
                        lanes[1] = lanes[1] + n * steps[a].y;
                        lanes[2] = lanes[2] + n * steps[a].z;
                    }
                    b.position = {lanes[0], lanes[1], lanes[2], start.w};
                    if (!cycle.empty())
                        for (int c = 0; c < 3; ++c) b.color[c] = cycle[(i + j + k) % cycle.size()][c];
                    // The number follows the nesting of the loops, so it equals the order in which
                    // copies are pushed. With counts 2, 3 and 4, copy (1, 2, 3) is (1 * 3 + 2) * 4
                    // + 3 = 23, the last of 24. bodyIds has registered id[n] as body first + n on
                    // the strength of this.
                    if (!baseId.empty() && axes > 0) b.id = copyId(baseId, (i * counts[1] + j) * counts[2] + k);
                    scene.bodies.push_back(b);
                }
        return true;
    }

    static std::string copyId(const std::string& id, uint32_t n) { return id + "[" + std::to_string(n) + "]"; }

    // A body entry's "id": the body's, or its copies' "id[0]" to
    // "id[count - 1]" in copy order; first is copy 0's world body number.
    // Unique across the scene, "world" excepted, which names the world.
    bool bodyIds(const JsonValue& v, const std::string& path, uint32_t first, uint32_t count, uint32_t axes,
                 const Vec4& step, std::string& out) {
        const char* what = "a string of 1 to 64 printable characters";
        if (!expect(v, JsonValue::String, path, what)) return false;
        const std::string& id = tree.string(v);
        // The length is counted in bytes, so an id with characters outside ASCII reaches the limit
        // sooner.
        if (id.empty() || id.size() > MaxBodyId) return fail(v, path, std::string("must be ") + what);
        // The cast to unsigned matters where char is signed: bytes of UTF-8 text from 0x80 up
        // would otherwise be negative, fall below 0x20 and be refused as control characters.
        for (char c : id)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return fail(v, path, std::string("must be ") + what);
        if (id == "world") return fail(v, path, "\"world\" is reserved: it names the world in joints");
        auto duplicate = [&](const std::string& name) { return fail(v, path, "duplicate id " + ::quoted(name)); };
        // Both maps are searched, since a plain body called "link" and a repeated body called
        // "link" would make the name ambiguous in a joint.
        if (ids.count(id) || repeated.count(id)) return duplicate(id);
        if (axes == 0) {
            ids.emplace(id, first);
        } else {
            // Looks for clashes with single bodies that happen to be named like a copy: after a
            // plain "link[1]", a repeated "link" with two or more copies fails here. The reverse
            // order is caught by the search above, because copies are in ids too. The names are
            // checked in full before the first one is entered.
            for (uint32_t n = 0; n < count; ++n)
                if (ids.count(copyId(id, n))) return duplicate(copyId(id, n));
            for (uint32_t n = 0; n < count; ++n) ids.emplace(copyId(id, n), first + n);
            repeated.emplace(id, Copies{first, count, axes, step});
        }
        out = id;
        return true;
    }

    // A body named by a joint: "world" (0), an id, or a copy "id[n]".
    bool bodyNamed(const JsonValue& v, const std::string& path, uint32_t& out) {
        // Looks in the maps that bodyIds fills, so joints can refer to bodies wherever these stand
        // in the file: read() goes through "bodies" before "joints".
        if (!expect(v, JsonValue::String, path, "a body's id or \"world\"")) return false;
        const std::string& id = tree.string(v);
        if (id == "world") {
            out = 0;
            return true;
        }
        const auto at = ids.find(id);
        if (at != ids.end()) {
            out = at->second;
            return true;
        }
        const auto copies = repeated.find(id);
        if (copies != repeated.end())
            return fail(v, path,
                        ::quoted(id) + " is a repeated body: name one copy, " + ::quoted(copyId(id, 0)) + " to " +
                            ::quoted(copyId(id, copies->second.count - 1)));
        return fail(v, path, "no body has the id " + ::quoted(id));
    }

    bool isStaticBody(const SceneDescription& scene, uint32_t body) const {
        // World numbers are one ahead of the positions in scene.bodies, and 0 stands for the
        // world, which counts as static. Other numbers have to belong to bodies already read.
        return body == 0 || scene.bodies[body - 1].isStatic;
    }

    // One entry of "joints": a joint, or with "chain" one between every two
    // consecutive copies of a repeated body.
    bool joint(const JsonValue& v, const std::string& path, SceneDescription& scene) {
        if (!expect(v, JsonValue::Object, path, "an object") ||
            !onlyKnownKeys(v, path,
                           {"type", "bodies", "chain", "anchor", "anchors", "axis", "limits", "min", "max", "spring",
                            "collide"}))
            return false;
        if (!scene.physics.standard)
            return fail(v, path, "only the standard model has joints, and this scene's \"physics\" is \"classic\"");
        const JsonValue* type = tree.member(v, "type");
        if (!type) return fail(v, path, "needs a \"type\": \"ball\", \"hinge\", \"fixed\" or \"distance\"");
        // The position in this list becomes the JointType by a cast and also picks the column of
        // the table below. The order has to stay in step with the enum, the table and the list in
        // sceneFileText.
        const char* types[] = {"ball", "hinge", "fixed", "distance"};
        JointDescription d;
        int t = -1;
        if (type->kind == JsonValue::String)
            for (int i = 0; i < 4; ++i)
                if (tree.string(*type) == types[i]) t = i;
        if (t < 0) return fail(*type, join(path, "type"), "must be \"ball\", \"hinge\", \"fixed\" or \"distance\"");
        d.type = static_cast<JointType>(t);
        // The fields of each type, required or not; another type's is an error.
        const struct {
            const char* key;
            bool of[4];  // ball, hinge, fixed, distance
            bool required;
        } fields[] = {{"anchor", {true, true, true, false}, true},   {"anchors", {false, false, false, true}, true},
                      {"axis", {false, true, false, false}, true},   {"limits", {false, true, false, false}, false},
                      {"min", {false, false, false, true}, false},   {"max", {false, false, false, true}, true},
                      {"spring", {false, false, false, true}, false}};
        // After this loop the required fields of the type are known to exist, which is why the
        // code below dereferences tree.member() for them without a check. A hinge with "min" fails
        // with "a hinge joint has none", one without "axis" with "a hinge joint needs "axis"".
        for (const auto& f : fields) {
            const JsonValue* m = tree.member(v, f.key);
            if (m && !f.of[t]) return fail(*m, join(path, f.key), std::string("a ") + types[t] + " joint has none");
            if (!m && f.of[t] && f.required)
                return fail(v, path, std::string("a ") + types[t] + " joint needs \"" + f.key + "\"");
        }
        if (const JsonValue* c = tree.member(v, "collide")) {
            if (!expect(*c, JsonValue::Boolean, join(path, "collide"), "true or false")) return false;
            d.collide = c->boolean;
        }
        if (d.type == JointType::Distance) {
            const JsonValue& a = *tree.member(v, "anchors");
            const std::string apath = join(path, "anchors");
            if (a.kind != JsonValue::Array || a.count != 2)
                return fail(a, apath, "must be 2 points [[x, y, z], [x, y, z]], body A's and body B's");
            if (!vector(tree.element(a, 0), apath + "[0]", 1.0f, d.anchorA) ||
                !vector(tree.element(a, 1), apath + "[1]", 1.0f, d.anchorB))
                return false;
            // Without "min" the lower bound stays 0. Equal bounds are allowed and fix the distance
            // at that length.
            if (const JsonValue* m = tree.member(v, "min"))
                if (!nonNegative(*m, join(path, "min"), d.lower)) return false;
            const JsonValue& max = *tree.member(v, "max");
            if (!positive(max, join(path, "max"), d.upper)) return false;
            if (d.lower > d.upper)
                return fail(max, join(path, "max"),
                            "is " + ::number(d.upper) + ", less than \"min\" (" + ::number(d.lower) + ")");
            if (const JsonValue* sp = tree.member(v, "spring")) {
                const std::string spath = join(path, "spring");
                if (!expect(*sp, JsonValue::Object, spath, "an object {\"frequency\": Hz, \"dampingRatio\": z}") ||
                    !onlyKnownKeys(*sp, spath, {"frequency", "dampingRatio"}))
                    return false;
                const JsonValue* f = tree.member(*sp, "frequency");
                if (!f) return fail(*sp, spath, "needs \"frequency\" (Hz)");
                // The frequency has to be positive, because 0 is how a description says that the
                // joint has no spring. The damping ratio may be left out and is then 0.
                if (!positive(*f, join(spath, "frequency"), d.frequency)) return false;
                if (const JsonValue* z = tree.member(*sp, "dampingRatio"))
                    if (!nonNegative(*z, join(spath, "dampingRatio"), d.dampingRatio)) return false;
            }
        } else {
            if (!vector(*tree.member(v, "anchor"), join(path, "anchor"), 1.0f, d.anchorA)) return false;
            // These types have one point in the file. Storing it for both bodies lets the chain
            // code below shift the two anchors in the same way.
            d.anchorB = d.anchorA;
        }
        if (d.type == JointType::Hinge) {
            const JsonValue& axis = *tree.member(v, "axis");
            if (!nonZero(axis, join(path, "axis"), 1.0f, d.axis, "of zero length")) return false;
            // The engine scales it to unit length in float: its squared
            // length must neither underflow nor overflow.
            const double x = d.axis.x, y = d.axis.y, z = d.axis.z, length = std::sqrt(x * x + y * y + z * z);
            // Catches what nonZero lets through: [0, 1e-30, 0] is not zero, but its square would
            // vanish in float. Within these bounds the squared length lies between about 1e-12 and
            // 1e12. The length itself is computed in double, where the squares of float values
            // neither overflow nor vanish.
            if (!(length >= 1e-6 && length <= 1e6)) return fail(axis, join(path, "axis"), "must be of a length from 1e-6 to 1e6");
            if (const JsonValue* l = tree.member(v, "limits")) {
                const std::string lpath = join(path, "limits");
                const char* what = "[lo, hi]: 2 angles from -pi to pi (radians)";
                if (l->kind != JsonValue::Array || l->count != 2) return fail(*l, lpath, std::string("must be ") + what);
                float lohi[2];
                for (uint32_t i = 0; i < 2; ++i) {
                    const JsonValue& e = tree.element(*l, i);
                    const std::string epath = lpath + "[" + std::to_string(i) + "]";
                    if (!number(e, epath, lohi[i], what)) return false;
                    // The bound is the float nearest to pi, and the file's text is rounded to
                    // float as well, so a limit written as 3.14159265 is equal to it and passes.
                    if (!(std::fabs(lohi[i]) <= 3.14159265f)) return fail(e, epath, std::string("must be ") + what);
                }
                if (lohi[0] > lohi[1])
                    return fail(*l, lpath, "lo (" + ::number(lohi[0]) + ") is above hi (" + ::number(lohi[1]) + ")");
                // Set only here, so that leaving out "limits" means a hinge that turns freely and
                // not one locked between 0 and 0. Equal limits are accepted.
                d.limited = true;
                d.lower = lohi[0];
                d.upper = lohi[1];
            }
        }

        const JsonValue* bodies = tree.member(v, "bodies");
        const JsonValue* chain = tree.member(v, "chain");
        // Exactly one of the two has to be there; both and neither end in the same message.
        if ((bodies != nullptr) == (chain != nullptr))
            return fail(v, path, "needs \"bodies\": [id, id] or \"chain\": the id of a repeated body, not both");
        uint32_t pairs = 1;
        Vec4 step = Vec4::Zero;
        const JsonValue* at = bodies ? bodies : chain;
        const std::string bpath = join(path, bodies ? "bodies" : "chain");
        if (bodies) {
            if (bodies->kind != JsonValue::Array || bodies->count != 2)
                return fail(*bodies, bpath, "must be 2 ids [A, B] (\"world\" for a fixed point in space)");
            if (!bodyNamed(tree.element(*bodies, 0), bpath + "[0]", d.bodyA) ||
                !bodyNamed(tree.element(*bodies, 1), bpath + "[1]", d.bodyB))
                return false;
            // Also covers "world" given twice, since both names then resolve to 0.
            if (d.bodyA == d.bodyB) return fail(*bodies, bpath, "joins a body to itself");
        } else {
            if (!expect(*chain, JsonValue::String, bpath, "the id of a repeated body")) return false;
            const std::string& id = tree.string(*chain);
            const auto copies = repeated.find(id);
            // The message tells apart an id that exists but has no copies, "world" included, and a
            // name that is not known at all.
            if (copies == repeated.end())
                return fail(*chain, bpath,
                            ids.count(id) || id == "world" ? ::quoted(id) + " is not a repeated body"
                                                           : "no repeated body has the id " + ::quoted(id));
            const Copies& c = copies->second;
            if (c.axes != 1)
                return fail(*chain, bpath, ::quoted(id) + " repeats along " + std::to_string(c.axes) + " steps; a chain follows one");
            // Protects the subtraction below: n copies make n - 1 joints, so a single copy would
            // make none. Five copies starting at body 7 give four pairs, 7-8, 8-9, 9-10 and 10-11.
            if (c.count < 2) return fail(*chain, bpath, ::quoted(id) + " has one copy; a chain needs 2 or more");
            d.bodyA = c.first;
            d.bodyB = c.first + 1;
            pairs = c.count - 1;
            step = c.step;
        }
        // For a chain, testing the first pair is enough: the copies come from one entry and are
        // either all static or all moving.
        if (isStaticBody(scene, d.bodyA) && isStaticBody(scene, d.bodyB))
            return fail(*at, bpath, "joins two static bodies (the world is one): the joint would hold nothing");
        // Counts the joints about to be added, so a long chain is refused before any of it is
        // stored.
        if (scene.joints.size() + pairs > MaxSceneJoints)
            return fail(v, path,
                        "brings the scene to " + std::to_string(scene.joints.size() + pairs) + " joints, more than the " +
                            std::to_string(MaxSceneJoints) + " a scene may hold");
        // Pair k of a chain: copies k and k + 1, each anchor shifted by k
        // steps as copies are placed (a + k s in float, each lane rounded).
        const JointDescription first = d;
        for (uint32_t k = 0; k < pairs; ++k) {
            const float n = static_cast<float>(k);
            auto shifted = [&](const Vec4& a) { return Vec4{a.x + n * step.x, a.y + n * step.y, a.z + n * step.z, a.w}; };
            d.bodyA = first.bodyA + k;
            d.bodyB = first.bodyB + k;
            // Joints given by "bodies" skip the shift although their step is zero: adding zero
            // would turn a lane of -0 into +0, and the anchor is meant to stay as written.
            if (chain) {
                d.anchorA = shifted(first.anchorA);
                d.anchorB = shifted(first.anchorB);
            }
            scene.joints.push_back(d);
        }
        return true;
    }

    // Needs the finished scene, since it counts bodies, planes and meshes; read() therefore calls
    // it last. It fills in a derived value for each capacity first and then lets the file's own
    // numbers replace them, provided they still hold the contents.
    bool capacities(const JsonValue* v, SceneDescription& scene) {
        uint32_t spheres = 0, boxes = 0, drawn = 0;
        for (const BodyDescription& b : scene.bodies) {
            (b.sphere ? spheres : boxes) += 1;
            drawn += b.mesh >= 0;
        }
        for (const PlaneDescription& p : scene.planes) drawn += p.mesh >= 0;
        const uint32_t bodies = static_cast<uint32_t>(scene.bodies.size());
        const uint32_t planes = static_cast<uint32_t>(scene.planes.size());
        const uint32_t meshes = static_cast<uint32_t>(scene.meshes.size());
        // Derived: room for what the scene holds, and 16 contacts per shape
        // (the built-in scenes keep 16 to 24), three rows each (four in the
        // standard model, whose rolling spheres take one more).
        const uint32_t contacts = std::min<uint32_t>(MaxSceneContacts, std::max<uint32_t>(16, 16 * (spheres + boxes)));
        const uint32_t perContact = scene.physics.standard ? ConstraintBuilder::StandardRowsPerContact
                                                           : ConstraintBuilder::ClassicRowsPerContact;
        // One row for each field of "capacities", with a pointer to where the value goes, so that
        // deriving, checking and storing are the same loop for all. A new capacity needs a row
        // here, its key in the list of known keys and a place in sceneFileText.
        struct Capacity {
            const char* key;
            uint32_t* field;
            uint32_t least;   // what the contents need
            uint32_t most;    // the limit
            uint32_t derived;
        } list[] = {
            {"bodies", &scene.maxBodies, bodies, MaxSceneBodies, bodies},
            {"planes", &scene.maxPlanes, planes, MaxScenePlanes, planes},
            {"spheres", &scene.maxSpheres, spheres, MaxSceneBodies, spheres},
            {"boxes", &scene.maxBoxes, boxes, MaxSceneBodies, boxes},
            {"contacts", &scene.maxContacts, 1, MaxSceneContacts, contacts},
            {"rows", &scene.maxRows, perContact, perContact * MaxSceneContacts, perContact * contacts},
            {"meshes", &scene.maxMeshes, meshes, MaxSceneMeshes, meshes},
            {"instances", &scene.maxInstances, drawn, MaxSceneBodies + MaxScenePlanes, drawn},
        };
        for (Capacity& c : list) *c.field = c.derived;
        if (!v) return true;
        const std::string path = "capacities";
        if (!expect(*v, JsonValue::Object, path, "an object") ||
            !onlyKnownKeys(*v, path, {"bodies", "planes", "spheres", "boxes", "contacts", "rows", "meshes", "instances"}))
            return false;
        for (Capacity& c : list) {
            const JsonValue* given = tree.member(*v, c.key);
            if (!given) continue;
            long n = 0;
            // The lower bound is 0 and not c.least, so that a number which is too small gets the
            // message below, which tells how much room the scene needs.
            if (!whole(*given, join(path, c.key), 0, c.most, n)) return false;
            if (static_cast<uint32_t>(n) < c.least)
                return fail(*given, join(path, c.key),
                            "is " + std::to_string(n) + ", but the scene needs room for " + std::to_string(c.least));
            *c.field = static_cast<uint32_t>(n);
        }
        // Rows left out follow the contacts, given or derived.
        if (!tree.member(*v, "rows")) scene.maxRows = perContact * scene.maxContacts;
        // This has to wait until the loop is done, because "contacts" may have been given as well.
        // With 3 rows per contact, 100 contacts need 300 rows, and "rows": 299 is refused even
        // though it passed its own range check.
        if (scene.maxRows < perContact * scene.maxContacts) {
            const JsonValue* rows = tree.member(*v, "rows");
            return fail(rows ? *rows : *v, join(path, "rows"),
                        "is " + std::to_string(scene.maxRows) + ", fewer than " + std::to_string(perContact) +
                            " per contact (" + std::to_string(perContact * scene.maxContacts) + ")");
        }
        return true;
    }

    // On false the scene must not be used: faults found after the reset below leave it partly
    // filled. The steps are in order of dependence, so moving one can break another: physics
    // before planes and bodies, bodies before joints, capacities at the end.
    bool read(SceneDescription& scene) {
        const JsonValue& root = tree.root();
        if (root.kind != JsonValue::Object) return fail(root, "", "a scene file holds one object");
        if (!onlyKnownKeys(root, "",
                           {"name", "description", "quality", "physics", "capacities", "camera", "light", "material",
                            "blast", "planes", "bodies", "joints"}))
            return false;
        // Clears whatever the caller's scene held, then sets the camera, light and material that
        // files without those fields get. The readers of these parts write over them field by
        // field.
        scene = SceneDescription{};
        scene.camera = StartCamera;
        scene.light = SceneLight;
        scene.material = SceneMaterial;
        const JsonValue* sceneName = tree.member(root, "name");
        if (!sceneName) return fail(root, "", "needs a \"name\"");
        if (!expect(*sceneName, JsonValue::String, "name", "a string") ) return false;
        scene.name = tree.string(*sceneName);
        if (scene.name.empty() || scene.name.size() > 80) return fail(*sceneName, "name", "must be 1 to 80 characters");
        if (const JsonValue* d = tree.member(root, "description")) {
            if (!expect(*d, JsonValue::String, "description", "a string")) return false;
            scene.description = tree.string(*d);
            // Measured in bytes, as the message says, not in characters.
            if (scene.description.size() > MaxDescription)
                return fail(*d, "description", "must be at most " + std::to_string(MaxDescription) + " bytes");
            for (char c : scene.description)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    return fail(*d, "description", "must be one line without control characters");
        }
        if (const JsonValue* q = tree.member(root, "quality")) {
            long quality = 0;
            if (!whole(*q, "quality", 1, 100000, quality)) return false;
            scene.quality = static_cast<uint32_t>(quality);
        }
        // Before the planes and bodies, which take their defaults from it.
        if (!physics(tree.member(root, "physics"), scene.physics)) return false;
        if (const JsonValue* c = tree.member(root, "camera"))
            if (!camera(*c, scene.camera)) return false;
        if (const JsonValue* l = tree.member(root, "light"))
            if (!light(*l, scene.light)) return false;
        if (const JsonValue* m = tree.member(root, "material"))
            if (!material(*m, scene.material)) return false;
        if (const JsonValue* b = tree.member(root, "blast"))
            if (!blast(*b, scene)) return false;

        const JsonValue* planes = tree.member(root, "planes");
        // A missing "planes" and an empty array differ: the first brings in the built-in arena,
        // the second gives a scene without planes.
        if (planes) {
            if (planes->kind != JsonValue::Array || planes->count > MaxScenePlanes)
                return fail(*planes, "planes", "must be an array of at most " + std::to_string(MaxScenePlanes) + " planes");
            for (uint32_t i = 0; i < planes->count; ++i)
                if (!plane(tree.element(*planes, i), "planes[" + std::to_string(i) + "]", scene)) return false;
        } else {
            // The built-in arena: the floor at y = -1, walls at x, z = +/-8.
            const SceneDescription arena = describeSlabTower();
            for (const PlaneDescription& p : arena.planes) {
                PlaneDescription copy = p;
                // The arena comes with a surface of its own from its description, but these planes
                // stand in this scene, so they take its surface just as planes from the file do.
                copy.surface = scene.physics.surface;
                // An index into the arena's mesh list means nothing here. The mesh is entered in
                // this scene's own list and the plane gets the new index; -1 for an undrawn plane
                // stays.
                if (copy.mesh >= 0) copy.mesh = scene.useMesh(arena.meshes[static_cast<size_t>(p.mesh)]);
                scene.planes.push_back(copy);
            }
        }

        const JsonValue* bodies = tree.member(root, "bodies");
        // Required even for a scene without bodies, so that a misplaced or forgotten list is
        // noticed. An empty array says it on purpose.
        if (!bodies) return fail(root, "", "needs \"bodies\" (an array, which may be empty)");
        if (!expect(*bodies, JsonValue::Array, "bodies", "an array")) return false;
        uint64_t count = 0;
        for (uint32_t i = 0; i < bodies->count; ++i)
            if (!body(tree.element(*bodies, i), "bodies[" + std::to_string(i) + "]", scene, count)) return false;
        if (const JsonValue* joints = tree.member(root, "joints")) {
            if (!expect(*joints, JsonValue::Array, "joints", "an array")) return false;
            for (uint32_t i = 0; i < joints->count; ++i)
                if (!joint(tree.element(*joints, i), "joints[" + std::to_string(i) + "]", scene)) return false;
        }
        return capacities(tree.member(root, "capacities"), scene);
    }
};

// ---- Writing -----------------------------------------------------------------

// The shortest decimal that reads back to the same float.
std::string number(float f) { return floatText(f); }

// x, y, z, and w where it is not the one a reader supplies.
std::string vector(const Vec4& v, float impliedW) {
    std::string s = "[" + number(v.x) + ", " + number(v.y) + ", " + number(v.z);
    // Compares bits and not values, so a w of -0 is written out where 0 is implied. A point with w
    // = 1 comes out as three numbers.
    if (std::memcmp(&v.w, &impliedW, sizeof(float)) != 0) s += ", " + number(v.w);
    return s + "]";
}

// For the light and the material, whose reader demands four lanes, so w is written even when it is
// 1. Orientations go through it too.
std::string four(const Vec4& v) {
    return "[" + number(v.x) + ", " + number(v.y) + ", " + number(v.z) + ", " + number(v.w) + "]";
}

std::string triple(const float t[3]) { return "[" + number(t[0]) + ", " + number(t[1]) + ", " + number(t[2]) + "]"; }

std::string text(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Equality by bits tells -0 from 0, which == would not. The writer can then leave a field out only
// when the default gives back the identical value.
bool sameBits(const Vec4& a, const Vec4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Compares one float behind each pointer, not an array.
bool sameBits(const float* a, const float* b) { return std::memcmp(a, b, sizeof(float)) == 0; }

// ", "mesh": ... where a body or plane's mesh is not the one a reader supplies.
std::string meshFields(const SceneDescription& scene, int mesh, const MeshUse& byDefault, bool drawnByDefault) {
    // An undrawn body has to say "mesh": null, because a body without the field is drawn. An
    // undrawn plane says nothing, as that is already the meaning of a plane without "mesh".
    if (mesh < 0) return drawnByDefault ? ", \"mesh\": null" : "";
    const MeshUse& m = scene.meshes[static_cast<size_t>(mesh)];
    std::string s;
    // Something not drawn by default needs its mesh named even when the name is the default one,
    // since the field's presence is what makes it drawn.
    if (!drawnByDefault || m.name != byDefault.name) s += ", \"mesh\": " + text(m.name);
    if (std::memcmp(m.scale, byDefault.scale, sizeof m.scale) != 0) s += ", \"meshScale\": " + triple(m.scale);
    return s;
}

// The standard model's values of a body or plane where they are not the
// scene's: ", \"friction\": 0.8", ...
std::string surfaceFields(const Surface& own, const Surface& scene) {
    std::string s;
    // The comparison is with the scene's surface and not with fixed constants, because that is
    // where body() and plane() start from when a field is absent.
    if (!sameBits(&own.friction, &scene.friction)) s += ", \"friction\": " + number(own.friction);
    if (!sameBits(&own.restitution, &scene.restitution)) s += ", \"restitution\": " + number(own.restitution);
    if (!sameBits(&own.rolling, &scene.rolling)) s += ", \"rolling\": " + number(own.rolling);
    return s;
}

std::string dampingArray(const Damping& d) { return "[" + number(d.linear) + ", " + number(d.angular) + "]"; }

// "classic", or the standard model with every value and the revision the
// file is written for.
std::string physicsField(const PhysicsModel& m) {
    if (!m.standard) return "\"classic\"";
    // Every value is written, defaults included, so the file keeps its mechanics even if the
    // defaults in the program change later.
    return "{\"revision\": " + std::to_string(revisionOf(m)) + ", \"gravity\": " + vector(m.gravity, 0.0f) +
           ", \"friction\": " + number(m.surface.friction) + ", \"restitution\": " + number(m.surface.restitution) +
           ", \"bounceThreshold\": " + number(m.bounceThreshold) + ", \"rolling\": " + number(m.surface.rolling) +
           ", \"damping\": " + dampingArray(m.damping) + "}";
}

}  // namespace

bool parseSceneText(const char* text, size_t size, const char* name, const std::string& folder,
                    SceneDescription& scene, std::string& error, UnnamedPhysics unnamed) {
    JsonTree tree;
    std::string syntax;
    if (!tree.parse(text, size, syntax)) {
        // syntax already starts with the line, so the result has the same "name:line" form as the
        // reader's own messages. The scene is not touched when the text is not valid JSON.
        error = std::string(name) + ":" + syntax;
        return false;
    }
    SceneReader reader{tree, name, folder, unnamed, {}, {}, {}};
    if (reader.read(scene)) return true;
    error = reader.error;
    return false;
}

bool parseSceneSetting(const std::string& name, const std::string& text, SceneSetting& out, std::string& error) {
    // The table of settings supplies the field and the path for messages, so an unknown name is
    // answered with the list of those that exist.
    const SceneSettingInfo* info = findSceneSetting(name);
    if (!info) {
        error = "no setting " + ::quoted(name, 80) + " (the settings:";
        for (const SceneSettingInfo& s : SceneSettings) error += std::string(" ") + s.name;
        error += ")";
        return false;
    }
    JsonTree tree;
    std::string syntax;
    // The text is a bare JSON value such as 0.5 or [0, -9.81, 0], which the parser accepts as a
    // document of its own.
    if (!tree.parse(text.data(), text.size(), syntax)) {
        error = name + ": not a value as a scene file writes it: " + syntax;
        return false;
    }
    // Messages name no file or line: "physics.friction: must be ...".
    SceneReader reader{tree, "", "", UnnamedPhysics::Standard, {}, {}, {}};
    if (reader.setting(tree.root(), *info, out)) return true;
    // With an empty file name the reader's message looks like ":1: physics.friction: must be ...".
    // The first ": " is the one after the line number, so cutting behind it leaves the path and
    // the fault.
    const size_t at = reader.error.find(": ");
    error = at == std::string::npos ? reader.error : reader.error.substr(at + 2);
    return false;
}

bool readSceneFile(const char* path, SceneDescription& scene, std::string& error) {
    std::string text;
    if (!readDataFile(path, SceneFileKind, text, error)) return false;
    return parseSceneFileText(path, text, scene, error);
}

bool parseSceneFileText(const char* path, const std::string& text, SceneDescription& scene, std::string& error,
                        UnnamedPhysics unnamed) {
    const std::string p = path;
    const size_t slash = p.rfind('/');
    // "scenes/a.json" gives "scenes", "a.json" gives an empty folder and "/a.json" gives "/". Mesh
    // paths in the file are resolved against this.
    const std::string folder = slash == std::string::npos ? "" : slash == 0 ? "/" : p.substr(0, slash);
    const std::string shown = ::quoted(p, 200);
    // The name shown in messages is the path as ::quoted renders it, less the surrounding quotes.
    // The temporary behind c_str() lives until the call returns, and the reader keeps its own copy
    // of the name.
    return parseSceneText(text.data(), text.size(), shown.substr(1, shown.rfind('"') - 1).c_str(), folder, scene,
                          error, unnamed);
}

// Repeats and chains do not come back as such: each copy is written as a body of its own with its
// full id, and each joint with its two bodies. Inertias and capacities are written out as numbers
// too, so reading the text does not derive them again.
std::string sceneFileText(const SceneDescription& s) {
    // Joints name their bodies by id; a jointed body without one (a
    // description made in code) is written with "#n", n its body number.
    std::vector<std::string> ids(s.bodies.size() + 1);
    // Indexed by world body number, so the joints' bodyA and bodyB can be used directly. Body 0
    // has a name from the start and is not given a "#n". Bodies that no joint uses may stay
    // without an id, and then the field is left out.
    ids[0] = "world";
    for (size_t i = 0; i < s.bodies.size(); ++i) ids[i + 1] = s.bodies[i].id;
    for (const JointDescription& j : s.joints)
        for (uint32_t b : {j.bodyA, j.bodyB})
            if (ids[b].empty()) ids[b] = "#" + std::to_string(b);
    std::string out = "{\n";
    out += "  \"name\": " + text(s.name) + ",\n";
    if (!s.description.empty()) out += "  \"description\": " + text(s.description) + ",\n";
    out += "  \"quality\": " + std::to_string(s.quality) + ",\n";
    out += "  \"physics\": " + physicsField(s.physics) + ",\n";
    out += "  \"capacities\": {\"bodies\": " + std::to_string(s.maxBodies) + ", \"planes\": " +
           std::to_string(s.maxPlanes) + ", \"spheres\": " + std::to_string(s.maxSpheres) + ", \"boxes\": " +
           std::to_string(s.maxBoxes) + ", \"contacts\": " + std::to_string(s.maxContacts) + ", \"rows\": " +
           std::to_string(s.maxRows) + ", \"meshes\": " + std::to_string(s.maxMeshes) + ", \"instances\": " +
           std::to_string(s.maxInstances) + "},\n";
    out += "  \"camera\": {\"position\": " + vector(s.camera.position, 1.0f) + ", \"rotation\": [" +
           vector(s.camera.rotation.c0, 0.0f) + ", " + vector(s.camera.rotation.c1, 0.0f) + ", " +
           vector(s.camera.rotation.c2, 0.0f) + "]},\n";
    out += "  \"light\": {\"position\": " + four(s.light.position) + ", \"ambient\": " + four(s.light.ambient) +
           ", \"diffuse\": " + four(s.light.diffuse) + ", \"specular\": " + four(s.light.specular) + "},\n";
    out += "  \"material\": {\"specular\": " + four(s.material.specular) +
           ", \"shininess\": " + std::to_string(s.material.shininess) + "},\n";
    switch (s.blast) {
        case BlastSetup::Clear: out += "  \"blast\": \"clear\",\n"; break;
        case BlastSetup::Keep: out += "  \"blast\": \"keep\",\n"; break;
        case BlastSetup::Prime:
            out += "  \"blast\": {\"prime\": {\"center\": " + vector(s.blastCenter, 1.0f) +
                   ", \"phase\": " + std::to_string(s.blastPhase) + "}},\n";
            break;
    }
    out += "  \"planes\": [\n";
    for (size_t i = 0; i < s.planes.size(); ++i) {
        const PlaneDescription& p = s.planes[i];
        out += "    {\"point\": " + vector(p.point, 1.0f) + ", \"normal\": " + vector(p.normal, 1.0f);
        // The colour goes with the mesh, as it matters only for a plane that is drawn. The default
        // passed here has to be the one plane() uses.
        if (p.mesh >= 0) out += meshFields(s, p.mesh, {"plane16", {1.0f, 1.0f, 1.0f}}, false) + ", \"color\": " + triple(p.color);
        // Skipped for a classic scene, where noStandardValues would refuse these fields on
        // reading.
        if (s.physics.standard) out += surfaceFields(p.surface, s.physics.surface);
        out += i + 1 < s.planes.size() ? "},\n" : "}\n";
    }
    out += "  ],\n  \"bodies\": [\n";
    for (size_t i = 0; i < s.bodies.size(); ++i) {
        const BodyDescription& b = s.bodies[i];
        out += "    {";
        if (!ids[i + 1].empty()) out += "\"id\": " + text(ids[i + 1]) + ", ";
        out += b.sphere ? "\"sphere\": " + number(b.radius) : "\"box\": " + triple(b.size);
        if (b.isStatic)
            out += ", \"static\": true";
        else
            out += ", \"mass\": " + number(b.mass) + ", \"inertia\": " + triple(b.inertia);
        out += ", \"position\": " + vector(b.position, 1.0f);
        if (b.fromAxisAngle)
            out += ", \"orientation\": {\"axis\": " + vector(b.axis, 1.0f) + ", \"angle\": " + number(b.angle) + "}";
        else if (std::memcmp(&b.orientation, &Quat::Identity, sizeof(Quat)) != 0)
            out += ", \"orientation\": " + four(toVec4(b.orientation));
        // Left out when it equals the zero vector the reader starts with, w included: a velocity
        // of (0, 0, 0) with a w of 1 is still written, as it differs from Vec4::Zero. Static
        // bodies are skipped because the reader accepts no velocity for them.
        if (!b.isStatic && !sameBits(b.linearVelocity, Vec4::Zero))
            out += ", \"velocity\": " + vector(b.linearVelocity, 1.0f);
        if (!b.isStatic && !sameBits(b.angularVelocity, Vec4::Zero))
            out += ", \"angularVelocity\": " + vector(b.angularVelocity, 1.0f);
        out += ", \"color\": " + triple(b.color);
        MeshUse byDefault{b.sphere ? "sphere" : "cube", {}};
        // The same formula as in body(). A radius of 0.5 gives a scale of 1 on each axis, and
        // "meshScale" is written only when the mesh's scale differs from that.
        for (int a = 0; a < 3; ++a)
            byDefault.scale[a] = b.sphere ? static_cast<float>(static_cast<double>(b.radius) * 2.0) : b.size[a];
        out += meshFields(s, b.mesh, byDefault, true);
        if (s.physics.standard) {
            out += surfaceFields(b.surface, s.physics.surface);
            const Damping& d = b.damping;
            const Damping& sd = s.physics.damping;
            // The two rates share one field, so a difference in either writes both.
            if (!b.isStatic && (!sameBits(&d.linear, &sd.linear) || !sameBits(&d.angular, &sd.angular)))
                out += ", \"damping\": " + dampingArray(d);
        }
        out += i + 1 < s.bodies.size() ? "},\n" : "}\n";
    }
    out += "  ]";
    if (!s.joints.empty()) {
        static const char* const types[] = {"ball", "hinge", "fixed", "distance"};
        out += ",\n  \"joints\": [\n";
        for (size_t i = 0; i < s.joints.size(); ++i) {
            const JointDescription& j = s.joints[i];
            out += std::string("    {\"type\": \"") + types[static_cast<int>(j.type)] + "\", \"bodies\": [" + text(ids[j.bodyA]) +
                   ", " + text(ids[j.bodyB]) + "]";
            if (j.type == JointType::Distance) {
                out += ", \"anchors\": [" + vector(j.anchorA, 1.0f) + ", " + vector(j.anchorB, 1.0f) + "], \"min\": " +
                       number(j.lower) + ", \"max\": " + number(j.upper);
                // The reader insists on a positive frequency, so a joint without a spring has the
                // field left out and not written with 0.
                if (j.frequency > 0.0f)
                    out += ", \"spring\": {\"frequency\": " + number(j.frequency) +
                           ", \"dampingRatio\": " + number(j.dampingRatio) + "}";
            } else {
                // One point is enough for these types, since joint() copies it to the second
                // body's anchor.
                out += ", \"anchor\": " + vector(j.anchorA, 1.0f);
            }
            if (j.type == JointType::Hinge) {
                out += ", \"axis\": " + vector(j.axis, 1.0f);
                // Keyed on the flag and not on the values, because limits of 0 and 0 are a valid,
                // locked hinge.
                if (j.limited) out += ", \"limits\": [" + number(j.lower) + ", " + number(j.upper) + "]";
            }
            if (j.collide) out += ", \"collide\": true";
            out += i + 1 < s.joints.size() ? "},\n" : "}\n";
        }
        out += "  ]";
    }
    out += "\n}\n";
    return out;
}
