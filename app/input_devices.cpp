#include "app/input_devices.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cmath>
#include <cstring>

#include "app/controls.h"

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

void lookUpKeys(Display* display, uint8_t* keycodes) {
    for (int i = 0; i < KeyRowCount; ++i)
        keycodes[i] = KeyTable[i].keysym != 0 ? XKeysymToKeycode(display, KeyTable[i].keysym) : 0;
}

}  // namespace

bool InputDevices::open(const char* displayName) {
    release();
    Display* opened = XOpenDisplay(displayName);
    if (!opened) return false;  // no display: the snapshots stay idle
    display = opened;
    ErrorGuard guard(opened);
    lookUpKeys(opened, keycodes);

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
    // The wheel: X reports it as presses of buttons 4 and 5, which a poll of
    // the button state never sees, or as a scroll valuator of raw motion.
    XISetMask(motionBits, XI_RawButtonPress);
    XISetMask(hierarchyBits, XI_HierarchyChanged);
    XIEventMask masks[2] = {{XIAllMasterDevices, static_cast<int>(sizeof motionBits), motionBits},
                            {XIAllDevices, static_cast<int>(sizeof hierarchyBits), hierarchyBits}};
    XISelectEvents(opened, DefaultRootWindow(opened), masks, 2);
    xinputOpcode = opcode;
    return true;
}

namespace {

// The keyboard's layout changed: look the keys up again. True when event was that.
bool refreshKeysOnMappingChange(Display* d, XEvent& event, uint8_t* keycodes) {
    if (event.type != MappingNotify) return false;
    XRefreshKeyboardMapping(&event.xmapping);
    lookUpKeys(d, keycodes);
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
        refreshKeysOnMappingChange(d, event, keycodes);
    }
    Window rootReturn = None, child = None;
    int x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &rootReturn, &child, &pointerX, &pointerY, &x, &y, &mask);
    rawMotionLastPoll = false;
    rawRemainder[0] = rawRemainder[1] = 0.0;
}

void InputDevices::poll() {
    std::memset(keys, 0, sizeof keys);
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
        if (refreshKeysOnMappingChange(d, event, keycodes)) continue;
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xinputOpcode || !XGetEventData(d, cookie)) continue;
        if (cookie->evtype == XI_HierarchyChanged) {
            std::memset(deviceMode, ModeUnknown, sizeof deviceMode);
        } else if (cookie->evtype == XI_RawButtonPress) {
            const XIRawEvent* press = static_cast<const XIRawEvent*>(cookie->data);
            // Presses the server makes up from scroll valuators come as raw
            // motion too; count those once, there.
            if (!(press->flags & XIPointerEmulated)) {
                if (press->detail == 4) wheel += 1;
                if (press->detail == 5) wheel -= 1;
            }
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
        // Background: nothing is reported and the pointer is left alone.
        pointerX = rootX;
        pointerY = rootY;
        rawMotionLastPoll = false;
        rawRemainder[0] = rawRemainder[1] = 0.0;
        scrollRemainder = 0.0;
        return;
    }

    // Whole wheel steps; the fraction of a smooth scroll waits for the next poll.
    const double steps = scroll + scrollRemainder;
    const double whole = std::trunc(steps);
    scrollRemainder = steps - whole;
    mouseState.lZ = wheel + static_cast<int32_t>(whole);

    char keymap[32];
    XQueryKeymap(d, keymap);
    for (int i = 0; i < KeyRowCount; ++i) {
        const uint8_t code = keycodes[i];
        if (code != 0 && (keymap[code >> 3] & (1 << (code & 7)))) keys[KeyTable[i].code] = KeyHeld;
    }
    if (buttons & Button1Mask) mouseState.rgbButtons[0] = KeyHeld;
    if (buttons & Button3Mask) mouseState.rgbButtons[1] = KeyHeld;
    if (buttons & Button2Mask) mouseState.rgbButtons[2] = KeyHeld;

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
    Window child = None;
    int centreX = 0, centreY = 0;
    if (onScreen && XGetGeometry(d, window, &geometryRoot, &left, &top, &width, &height, &border, &depth) &&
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
}
