/*
 * Filters a poll's events in place: those the ticks still get move to the front and count shrinks
 * to match. Releases can be held over between calls, so one PanelInputShare must serve successive
 * polls.
 */
#include "app/panel_input.h"

#include "render/overlay.h"

namespace {

// The editing keys a text field takes, by key code; -1 for the others.
int editKey(uint8_t code) {
    switch (code) {
        case DIK_BACK: return EditBackspace;
        case DIK_LEFT: return EditLeft;
        case DIK_RIGHT: return EditRight;
        case DIK_HOME: return EditHome;
        case DIK_END: return EditEnd;
        case DIK_RETURN: return EditEnter;
        case DIK_ESCAPE: return EditEscape;
        case DIK_TAB: return EditTab;
        default: return -1;
    }
}

}  // namespace

PointerClick PanelInputShare::share(bool pointerMode, bool wantsText, bool wantsPointer, InputEvent* events, int& count,
                                    const int pointer[2], int32_t wheel, PanelInput& in) {
    PointerClick click;
    in.active = pointerMode;
    in.x = static_cast<float>(pointer[0]);
    in.y = static_cast<float>(pointer[1]);
    for (int b = 0; b < 3; ++b) {
        // Held-over releases land before this poll's events, so a new press below can set the
        // button down again.
        if (releaseNextFrame[b]) in.buttons[b] = false;
        releaseNextFrame[b] = false;
    }
    // Events and count stay as they are.
    if (!pointerMode) {
        in = PanelInput{};
        return click;
    }
    in.wheel += static_cast<float>(wheel);
    bool pressed[3] = {};
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const InputEvent& e = events[i];
        if (!e.isKey() && e.code < 3) {
            if (e.down()) {
                in.buttons[e.code] = pressed[e.code] = true;
                if (e.code == 0 && !wantsPointer) click = PointerClick{true, e.x, e.y};
            } else if (pressed[e.code]) {
                // Down and up in one poll: the button stays true until the next call.
                releaseNextFrame[e.code] = true;
            } else {
                in.buttons[e.code] = false;
            }
        }
        if (e.isKey() && wantsText) {
            const int k = editKey(e.code);
            if (k >= 0) in.keys[k] = e.down();
            if (e.down()) {
                in.text += e.text;
                // Skips the copy below; a key going up falls through to it.
                continue;
            }
        }
        // kept never exceeds i, so no unread event is overwritten: of three events with the second
        // taken, the third moves to index 1.
        events[kept++] = e;
    }
    count = kept;
    return click;
}
