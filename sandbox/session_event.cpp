/*
 * Judges a session event's name and value text and reports what is wrong with them.
 * checkSessionEvent tests the name's form and the value's length first, then sorts the name into
 * time scale, scene file or scene setting and lets that kind's rule judge the value. A refusal
 * returns false with a message ready to show; no session is read or changed here.
 */
#include "sandbox/session_event.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

#include "base/data_file.h"
#include "base/float_text.h"
#include "scenes/scene_file.h"
#include "scenes/scene_settings.h"

namespace {

bool goodName(const std::string& name) {
    if (name.empty() || name.size() > MaxEventName) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'))
            return false;
    return true;
}

}  // namespace

bool parseTimeScale(const std::string& text, float& out, std::string& error) {
    // Made once and kept, so that '.' is the decimal point whatever locale the program runs in.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char* end = nullptr;
    const char* begin = text.c_str();
    out = strtof_l(begin, &end, cLocale);
    // strtof_l alone would also take leading blanks, "inf", "nan" and hex, which the character
    // list refuses. Having end at the last byte refuses "0.5x" and an embedded NUL; "1e99"
    // overflows to infinity and fails isfinite.
    const bool number = !text.empty() && end == begin + text.size() && std::isfinite(out) &&
                        text.find_first_not_of("0123456789.eE+-") == std::string::npos;
    if (number && out >= MinTimeScale && out <= 1.0f) return true;
    error = std::string(TimeScaleEvent) + ": must be a number from " + floatText(MinTimeScale) + " to 1";
    return false;
}

std::string sessionEventNames() {
    std::string names;
    for (const SceneSettingInfo& info : SceneSettings) names += std::string(info.name) + ", ";
    return names + TimeScaleEvent;
}

bool checkSessionEvent(const SessionEvent& event, std::string& error) {
    if (!goodName(event.name)) {
        error = "no setting " + quoted(event.name, MaxEventName) + " (the settings: " + sessionEventNames() + ")";
        return false;
    }
    if (event.value.size() > MaxEventValue) {
        error = event.name + ": a value longer than " + std::to_string(MaxEventValue) + " bytes";
        return false;
    }
    if (event.name == TimeScaleEvent) {
        float scale = 0.0f;
        // The parsed number is dropped: only the verdict matters here.
        return parseTimeScale(event.value, scale, error);
    }
    if (event.name == SceneFileEvent) {
        // A NUL inside would cut the path short where it is used as a C string.
        if (!event.value.empty() && event.value.find('\0') == std::string::npos) return true;
        error = std::string(SceneFileEvent) + ": must name a file";
        return false;
    }
    SceneSetting setting;
    if (findSceneSetting(event.name)) return parseSceneSetting(event.name, event.value, setting, error);
    error = "no setting " + quoted(event.name, MaxEventName) + " (the settings: " + sessionEventNames() + ")";
    return false;
}
