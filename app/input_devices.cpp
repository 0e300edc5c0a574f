#include "app/input_devices.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sandbox/key_table.h"

namespace {

// Per source device, whether its raw motion is counts or positions.
using DeviceMode = uint8_t;
constexpr DeviceMode ModeUnknown = 0;
constexpr DeviceMode ModeRelative = 1;
constexpr DeviceMode ModeAbsolute = 2;

// Xlib's error handler is process-wide and the window toolkit installs its
// own, which ends the program. Requests on the devices' connection may fail
// harmlessly (a window destroyed by another client between two requests), so
// while the devices talk to the server their errors are swallowed and every
// other connection's errors go to the handler that was installed before.
Display* guardedDisplay = nullptr;
XErrorHandler outerHandler = nullptr;

int swallowOwnErrors(Display* display, XErrorEvent* error) {
    if (display == guardedDisplay || !outerHandler) return 0;
    return outerHandler(display, error);
}

struct ErrorGuard {
    explicit ErrorGuard(Display* display) {
        guardedDisplay = display;
        outerHandler = XSetErrorHandler(swallowOwnErrors);
    }
    ~ErrorGuard() {
        XSync(guardedDisplay, False);  // errors of the requests above arrive before the handler goes
        XSetErrorHandler(outerHandler);
        guardedDisplay = nullptr;
        outerHandler = nullptr;
    }
};

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

// True when w is ancestor or the window itself, walking up from w.
bool isWithin(Display* display, Window w, Window ancestor) {
    const Window root = DefaultRootWindow(display);
    while (w != None && w != root) {
        if (w == ancestor) return true;
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (!XQueryTree(display, w, &rootReturn, &parent, &children, &childCount)) return false;
        if (children) XFree(children);
        w = parent;
    }
    return w == ancestor;
}

// Whether key events would reach the window now. X sends them to the focus
// window, or, when the window under the pointer lies inside the focus window
// (the whole screen for PointerRoot), to the window under the pointer.
bool hasFocus(Display* display, Window window, Window topUnderPointer, bool pointerOnScreen) {
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    if (focus == None) return false;
    const Window root = DefaultRootWindow(display);
    if (focus != PointerRoot && isWithin(display, focus, window)) return true;
    if (!pointerOnScreen) return false;
    const Window focusWindow = focus == PointerRoot ? root : focus;
    bool insideFocus = focusWindow == root;
    for (Window w = topUnderPointer; w != None;) {
        if (w == focusWindow) insideFocus = true;
        if (w == window) return insideFocus;
        Window rootReturn = None;
        Window child = None;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display, w, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask)) return false;
        w = child;
    }
    return false;
}

// Whether a device's x and y axes report motion (a mouse, a touchpad, the
// server's test pointer) or positions (a tablet, a remote-desktop pointer),
// and which of its valuators, if any, scrolls vertically (a wheel reported
// as smooth scrolling), with the valuator units of one wheel step.
struct DeviceAxes {
    DeviceMode mode = ModeAbsolute;
    int8_t scrollAxis = 0;  // valuator number + 1, 0 for none
    double scrollIncrement = 0.0;
};

DeviceAxes queryDevice(Display* display, int deviceId) {
    DeviceAxes axes;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display, deviceId, &count);
    if (!info) return axes;
    for (int i = 0; i < count; ++i) {
        bool relative = false;
        for (int c = 0; c < info[i].num_classes; ++c) {
            const XIAnyClassInfo* any = info[i].classes[c];
            if (any->type == XIValuatorClass) {
                const XIValuatorClassInfo* axis = reinterpret_cast<const XIValuatorClassInfo*>(any);
                if (axis->number == 0) relative = axis->mode == XIModeRelative;
            } else if (any->type == XIScrollClass) {
                const XIScrollClassInfo* scroll = reinterpret_cast<const XIScrollClassInfo*>(any);
                if (scroll->scroll_type == XIScrollTypeVertical && scroll->increment != 0.0 && scroll->number < 127) {
                    axes.scrollAxis = static_cast<int8_t>(scroll->number + 1);
                    axes.scrollIncrement = scroll->increment;
                }
            }
        }
        axes.mode = relative ? ModeRelative : ModeAbsolute;
    }
    XIFreeDeviceInfo(info);
    return axes;
}

void lookUpKeys(Display* display, InputDevices& devices) {
    std::memset(devices.codeOfKeycode, 0, sizeof devices.codeOfKeycode);
    for (int i = 0; i < KeyRowCount; ++i) {
        const uint8_t keycode = KeyTable[i].keysym != 0 ? XKeysymToKeycode(display, KeyTable[i].keysym) : 0;
        devices.keycodes[i] = keycode;
        if (keycode != 0) devices.codeOfKeycode[keycode] = KeyTable[i].code;
    }
    devices.shiftKeycodes[0] = XKeysymToKeycode(display, XK_Shift_L);
    devices.shiftKeycodes[1] = XKeysymToKeycode(display, XK_Shift_R);
}

// What a key types: its symbol at the Shift level, as UTF-8 ("" for keys
// that type nothing: arrows, function keys, modifiers).
void typedText(Display* display, unsigned keycode, bool shift, char (&text)[8]) {
    text[0] = '\0';
    const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, shift ? 1 : 0);
    // Latin-1 symbols are their code points; others carry theirs above 0x1000000.
    unsigned long point = 0;
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
        point = sym;
    else if (sym >= 0x1000100 && sym <= 0x110ffff)
        point = sym - 0x1000000;
    if (point == 0) return;
    char* p = text;
    if (point < 0x80) {
        *p++ = static_cast<char>(point);
    } else if (point < 0x800) {
        *p++ = static_cast<char>(0xc0 | (point >> 6));
        *p++ = static_cast<char>(0x80 | (point & 0x3f));
    } else if (point < 0x10000) {
        *p++ = static_cast<char>(0xe0 | (point >> 12));
        *p++ = static_cast<char>(0x80 | ((point >> 6) & 0x3f));
        *p++ = static_cast<char>(0x80 | (point & 0x3f));
    } else {
        *p++ = static_cast<char>(0xf0 | (point >> 18));
        *p++ = static_cast<char>(0x80 | ((point >> 12) & 0x3f));
        *p++ = static_cast<char>(0x80 | ((point >> 6) & 0x3f));
        *p++ = static_cast<char>(0x80 | (point & 0x3f));
    }
    *p = '\0';
}

// X's button numbers 1 (left), 2 (middle), 3 (right) as the mouse state's
// 0, 2, 1; -1 for the others (the wheel's 4 and 5, side buttons).
int buttonIndex(unsigned xButton) { return xButton == 1 ? 0 : xButton == 2 ? 2 : xButton == 3 ? 1 : -1; }

}  // namespace

bool InputDevices::open(const char* displayName) {
    release();
    Display* opened = XOpenDisplay(displayName);
    if (!opened) return false;  // no display: the snapshots stay idle
    display = opened;
    ErrorGuard guard(opened);
    lookUpKeys(opened, *this);

    // Raw motion needs XInput 2.1 or later: 2.0 withholds raw events from
    // every client but the one holding a pointer grab, and full-screen mode
    // grabs the pointer on the toolkit's connection.
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (!XQueryExtension(opened, "XInputExtension", &opcode, &firstEvent, &firstError)) return true;
    int major = 2, minor = 2;
    if (XIQueryVersion(opened, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) return true;
    unsigned char motionBits[XIMaskLen(XI_LASTEVENT)] = {};
    unsigned char hierarchyBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(motionBits, XI_RawMotion);
    // Presses and releases of keys and buttons; the wheel comes as presses
    // of buttons 4 and 5, or as a scroll valuator of raw motion.
    XISetMask(motionBits, XI_RawButtonPress);
    XISetMask(motionBits, XI_RawButtonRelease);
    XISetMask(motionBits, XI_RawKeyPress);
    XISetMask(motionBits, XI_RawKeyRelease);
    XISetMask(hierarchyBits, XI_HierarchyChanged);
    XIEventMask masks[2] = {{XIAllMasterDevices, static_cast<int>(sizeof motionBits), motionBits},
                            {XIAllDevices, static_cast<int>(sizeof hierarchyBits), hierarchyBits}};
    XISelectEvents(opened, DefaultRootWindow(opened), masks, 2);
    xinputOpcode = opcode;
    rawKeys = true;
    return true;
}

namespace {

// The keyboard's layout changed: look the keys up again. True when event was that.
bool refreshKeysOnMappingChange(Display* d, XEvent& event, InputDevices& devices) {
    if (event.type != MappingNotify) return false;
    XRefreshKeyboardMapping(&event.xmapping);
    lookUpKeys(d, devices);
    return true;
}

}  // namespace

void InputDevices::bindWindow(unsigned long xWindow) {
    window = xWindow;
    if (!display) return;
    Display* d = asDisplay(display);
    ErrorGuard guard(d);
    // Motion before the binding is not the program's.
    while (XPending(d)) {
        XEvent event;
        XNextEvent(d, &event);
        refreshKeysOnMappingChange(d, event, *this);
    }
    Window rootReturn = None, child = None;
    int x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &rootReturn, &child, &pointerX, &pointerY, &x, &y, &mask);
    rawMotionLastPoll = false;
    rawRemainder[0] = rawRemainder[1] = 0.0;
    focused = false;  // the first poll reads what is down
}

namespace {

// Appends a change to the poll's list; a full list (hundreds of changes
// between two polls) drops its oldest.
void addEvent(InputDevices& devices, InputEvent::Kind kind, uint8_t code) {
    if (devices.eventCount == MaxInputEvents) {
        std::memmove(devices.events, devices.events + 1, sizeof devices.events[0] * (MaxInputEvents - 1));
        --devices.eventCount;
    }
    InputEvent& e = devices.events[devices.eventCount++];
    e = InputEvent{};
    e.kind = kind;
    e.code = code;
}

// The events that bring the devices' own record of what is down to these
// states of the keys (X's key bitmap) and buttons (X's button mask).
void changesTo(InputDevices& devices, const char keymap[32], unsigned buttonMask) {
    for (int keycode = 8; keycode < 256; ++keycode) {
        const uint8_t code = devices.codeOfKeycode[keycode];
        if (code == 0) continue;
        const uint8_t now = (keymap[keycode >> 3] & (1 << (keycode & 7))) ? KeyHeld : 0;
        if (devices.down[code] == now) continue;
        devices.down[code] = now;
        addEvent(devices, now ? InputEvent::KeyDown : InputEvent::KeyUp, code);
    }
    const unsigned masks[3] = {Button1Mask, Button3Mask, Button2Mask};  // left, right, middle
    for (int b = 0; b < 3; ++b) {
        const uint8_t now = (buttonMask & masks[b]) ? KeyHeld : 0;
        if (devices.buttonsDown[b] == now) continue;
        devices.buttonsDown[b] = now;
        addEvent(devices, now ? InputEvent::ButtonDown : InputEvent::ButtonUp, static_cast<uint8_t>(b));
    }
}

}  // namespace

void InputDevices::poll() {
    eventCount = 0;
    std::memset(&mouseState, 0, sizeof mouseState);
    if (!display) return;
    Display* d = asDisplay(display);
    ErrorGuard guard(d);
    const Window root = DefaultRootWindow(d);

    // The pointer first, then the events: every raw motion that moved the
    // pointer to where this query finds it is already queued when the reply
    // comes in.
    Window rootReturn = None, topUnderPointer = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int buttons = 0;
    const bool onScreen = XQueryPointer(d, root, &rootReturn, &topUnderPointer, &rootX, &rootY, &x, &y, &buttons);

    double raw[2] = {0.0, 0.0};
    bool rawMotion = false;
    int32_t wheel = 0;    // button presses
    double scroll = 0.0;  // valuator steps
    while (XPending(d)) {
        XEvent event;
        XNextEvent(d, &event);
        if (refreshKeysOnMappingChange(d, event, *this)) continue;
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xinputOpcode || !XGetEventData(d, cookie)) continue;
        if (cookie->evtype == XI_HierarchyChanged) {
            std::memset(deviceMode, ModeUnknown, sizeof deviceMode);
        } else if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const XIRawEvent* key = static_cast<const XIRawEvent*>(cookie->data);
            const bool press = cookie->evtype == XI_RawKeyPress;
            const unsigned keycode = static_cast<unsigned>(key->detail) & 0xff;
            if (keycode == shiftKeycodes[0] || keycode == shiftKeycodes[1]) shiftDown = press;
            addEvent(*this, press ? InputEvent::KeyDown : InputEvent::KeyUp, codeOfKeycode[keycode]);
            if (press) typedText(d, keycode, shiftDown, events[eventCount - 1].text);
        } else if (cookie->evtype == XI_RawButtonPress || cookie->evtype == XI_RawButtonRelease) {
            const XIRawEvent* button = static_cast<const XIRawEvent*>(cookie->data);
            const bool press = cookie->evtype == XI_RawButtonPress;
            // Presses the server makes up from scroll valuators come as raw
            // motion too; count those once, there.
            if (press && !(button->flags & XIPointerEmulated)) {
                if (button->detail == 4) wheel += 1;
                if (button->detail == 5) wheel -= 1;
            }
            const int index = buttonIndex(static_cast<unsigned>(button->detail));
            if (index >= 0)
                addEvent(*this, press ? InputEvent::ButtonDown : InputEvent::ButtonUp, static_cast<uint8_t>(index));
        } else if (cookie->evtype == XI_RawMotion) {
            const XIRawEvent* motion = static_cast<const XIRawEvent*>(cookie->data);
            const int source = motion->sourceid;
            const bool known = source >= 0 && source < 256;
            DeviceMode mode = known ? deviceMode[source] : ModeUnknown;
            DeviceAxes axes;
            if (mode == ModeUnknown) {
                axes = queryDevice(d, source);
                mode = axes.mode;
                if (known) {
                    deviceMode[source] = mode;
                    scrollAxis[source] = axes.scrollAxis;
                    scrollIncrement[source] = axes.scrollIncrement;
                }
            } else {
                axes.scrollAxis = scrollAxis[source];
                axes.scrollIncrement = scrollIncrement[source];
            }
            // Absolute devices report positions, not counts; their motion is
            // measured at the pointer below. Scrolling is relative on both.
            const double* value = motion->raw_values;
            for (int axis = 0; axis < motion->valuators.mask_len * 8; ++axis) {
                if (!XIMaskIsSet(motion->valuators.mask, axis)) continue;
                const double v = *value++;
                if (axis < 2 && mode == ModeRelative) {
                    raw[axis] += v;
                    rawMotion = true;
                } else if (axis + 1 == axes.scrollAxis) {
                    scroll -= v / axes.scrollIncrement;  // a positive increment scrolls towards the user
                }
            }
        }
        XFreeEventData(d, cookie);
    }

    if (window == 0 || !hasFocus(d, window, onScreen ? topUnderPointer : None, onScreen)) {
        // Background: what was down is let go, nothing else is reported, and
        // the pointer is left alone.
        eventCount = 0;
        const char nothing[32] = {};
        changesTo(*this, nothing, 0);
        focused = false;
        pointerX = rootX;
        pointerY = rootY;
        rawMotionLastPoll = false;
        rawRemainder[0] = rawRemainder[1] = 0.0;
        scrollRemainder = 0.0;
        return;
    }

    if (rawKeys && focused) {
        // The changes in the order they came.
        for (int i = 0; i < eventCount; ++i) {
            const InputEvent& e = events[i];
            if (e.isKey()) {
                if (e.code != 0) down[e.code] = e.down() ? KeyHeld : 0;
            } else {
                buttonsDown[e.code] = e.down() ? KeyHeld : 0;
            }
        }
    } else {
        // The focus has just come (the raw events before it were not ours),
        // or the server sends no raw events: what is down now, by the
        // server's key bitmap and button state, against what was.
        eventCount = 0;
        char keymap[32];
        XQueryKeymap(d, keymap);
        changesTo(*this, keymap, buttons);
    }
    focused = true;
    std::memcpy(mouseState.rgbButtons, buttonsDown, sizeof mouseState.rgbButtons);

    // Where the pointer is in the window, for every event of this poll.
    Window child = None;
    int inWindowX = 0, inWindowY = 0;
    if (onScreen && XTranslateCoordinates(d, root, window, rootX, rootY, &inWindowX, &inWindowY, &child)) {
        pointerInWindow[0] = inWindowX;
        pointerInWindow[1] = inWindowY;
    }
    for (int i = 0; i < eventCount; ++i) {
        events[i].x = static_cast<int16_t>(std::clamp(pointerInWindow[0], -32768, 32767));
        events[i].y = static_cast<int16_t>(std::clamp(pointerInWindow[1], -32768, 32767));
    }

    // Whole wheel steps; the fraction of a smooth scroll waits for the next poll.
    const double steps = scroll + scrollRemainder;
    const double whole = std::trunc(steps);
    scrollRemainder = steps - whole;
    mouseState.lZ = wheel + static_cast<int32_t>(whole);

    // Raw counts where a relative device moved in this poll or the last one
    // (the pointer also shows that motion, accelerated, possibly a poll
    // late); otherwise the pointer's movement since the last poll, which is
    // how motion from absolute devices and the test pointer's absolute moves
    // arrives.
    if (rawMotion || rawMotionLastPoll) {
        for (int axis = 0; axis < 2; ++axis) {
            const double total = raw[axis] + rawRemainder[axis];
            const double whole = std::trunc(total);
            rawRemainder[axis] = total - whole;
            (axis == 0 ? mouseState.lX : mouseState.lY) = static_cast<int32_t>(whole);
        }
    } else {
        mouseState.lX = rootX - pointerX;
        mouseState.lY = rootY - pointerY;
    }
    rawMotionLastPoll = rawMotion;

    // Back to the window centre, by an offset from where the pointer was
    // found: motion that arrives between the query and the warp is kept and
    // counted in the next poll.
    pointerX = rootX;
    pointerY = rootY;
    Window geometryRoot = None;
    int left = 0, top = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    int centreX = 0, centreY = 0;
    if (!pointerFree && onScreen &&
        XGetGeometry(d, window, &geometryRoot, &left, &top, &width, &height, &border, &depth) &&
        XTranslateCoordinates(d, window, root, static_cast<int>(width / 2), static_cast<int>(height / 2), &centreX,
                              &centreY, &child)) {
        if (centreX != rootX || centreY != rootY) {
            XWarpPointer(d, None, None, 0, 0, 0, 0, centreX - rootX, centreY - rootY);
            XFlush(d);
        }
        pointerX = centreX;
        pointerY = centreY;
    }
}

void InputDevices::release() {
    if (display) XCloseDisplay(asDisplay(display));
    display = nullptr;
    window = 0;
    xinputOpcode = -1;
    rawKeys = focused = false;
}
