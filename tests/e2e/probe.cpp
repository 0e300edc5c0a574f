// What the end-to-end test needs from the X server beyond xdotool: the
// program's window, key codes, screenshots and a few measures of them, and
// the window manager's close request.
//
//   e2e_probe window               topmost window: "<id> <w>x<h>+<x>+<y> <screen w>x<screen h> <name>"
//   e2e_probe keycode KEYSYM       the X key code of a key symbol (e.g. Shift_R)
//   e2e_probe shot FILE            the whole screen as a binary PPM
//   e2e_probe diff A B [X Y W H]   number of pixels that differ between two pictures (PPM or
//                                  PNG), or in their rectangle from (X, Y), top left
//   e2e_probe size FILE            "<w> <h>" of a picture (PPM or PNG), which must decode whole
//   e2e_probe red FILE             number of contact-point pixels: pure red (green and blue 0, red at least 20)
//   e2e_probe teal FILE [X Y W H]  "x y n": centroid and number of the teal balls' pixels (0 0 0 without),
//                                  in the rectangle from (X, Y), top left, where given
//   e2e_probe grab FILE X Y W H    "x y n": the same of a panel slider's grab (ImGui's blue) in the rectangle
//   e2e_probe teal-span FILE       "xmin xmax": the columns the teal pixels span (0 -1 without)
//   e2e_probe close WINDOW         sends WM_DELETE_WINDOW, as a window manager's close button does
//
// The display is taken from DISPLAY. Exit code 0 on success, 1 on failure.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

bool readPng(const char* path, Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) return false;
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) != 0;
}

bool readPicture(const char* path, Image& image) {
    const size_t length = std::strlen(path);
    if (length > 4 && std::strcmp(path + length - 4, ".png") == 0) return readPng(path, image);
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    int maxValue = 0;
    const bool ok = std::fscanf(file, "P6 %d %d %d", &image.width, &image.height, &maxValue) == 3 &&
                    maxValue == 255 && std::fgetc(file) != EOF;
    if (ok) {
        image.rgb.resize(3 * static_cast<size_t>(image.width) * image.height);
        const size_t read = std::fread(image.rgb.data(), 1, image.rgb.size(), file);
        std::fclose(file);
        return read == image.rgb.size();
    }
    std::fclose(file);
    return false;
}

Display* openDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) std::fprintf(stderr, "e2e_probe: cannot open display\n");
    return display;
}

// The topmost viewable child of the root window.
int window() {
    Display* display = openDisplay();
    if (!display) return 1;
    Window root = DefaultRootWindow(display), parent = None, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, root, &root, &parent, &children, &count);
    int result = 1;
    for (unsigned int i = count; i-- > 0;) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        char* name = nullptr;
        XFetchName(display, children[i], &name);
        std::printf("0x%lx %dx%d+%d+%d %dx%d %s\n", children[i], attributes.width, attributes.height, attributes.x,
                    attributes.y, DisplayWidth(display, DefaultScreen(display)),
                    DisplayHeight(display, DefaultScreen(display)), name ? name : "");
        if (name) XFree(name);
        result = 0;
        break;
    }
    if (children) XFree(children);
    XCloseDisplay(display);
    return result;
}

int keycode(const char* name) {
    Display* display = openDisplay();
    if (!display) return 1;
    const KeySym symbol = XStringToKeysym(name);
    const int code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    XCloseDisplay(display);
    if (code == 0) return 1;
    std::printf("%d\n", code);
    return 0;
}

int shot(const char* path) {
    Display* display = openDisplay();
    if (!display) return 1;
    const Window root = DefaultRootWindow(display);
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    XImage* image = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) {
        XCloseDisplay(display);
        return 1;
    }
    FILE* file = std::fopen(path, "wb");
    if (!file) return 1;
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    std::vector<unsigned char> row(3 * static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            row[3 * x + 0] = static_cast<unsigned char>((pixel & image->red_mask) >> __builtin_ctzl(image->red_mask));
            row[3 * x + 1] =
                static_cast<unsigned char>((pixel & image->green_mask) >> __builtin_ctzl(image->green_mask));
            row[3 * x + 2] = static_cast<unsigned char>((pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    std::fclose(file);
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}

// Pixels that differ in the rectangle (x0, y0, w, h) of two pictures, the
// whole picture by default; both must hold the rectangle.
int diff(const char* a, const char* b, int x0 = 0, int y0 = 0, int w = -1, int h = -1) {
    Image first, second;
    if (!readPicture(a, first) || !readPicture(b, second)) return 1;
    if (w < 0) {
        if (first.width != second.width || first.height != second.height) return 1;
        w = first.width;
        h = first.height;
    }
    for (const Image* image : {&first, &second})
        if (x0 < 0 || y0 < 0 || x0 + w > image->width || y0 + h > image->height) return 1;
    long count = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const size_t i = 3 * (static_cast<size_t>(y) * first.width + x);
            const size_t j = 3 * (static_cast<size_t>(y) * second.width + x);
            if (std::memcmp(&first.rgb[i], &second.rgb[j], 3) != 0) ++count;
        }
    std::printf("%ld\n", count);
    return 0;
}

int size(const char* path) {
    Image image;
    if (!readPicture(path, image)) return 1;
    std::printf("%d %d\n", image.width, image.height);
    return 0;
}

// Contact points are drawn lit in pure red (light and material leave green
// and blue at 0); nothing else in scenes 1 to 6 has green and blue both 0.
int red(const char* path) {
    Image image;
    if (!readPicture(path, image)) return 1;
    long count = 0;
    for (size_t i = 0; i < image.rgb.size(); i += 3)
        if (image.rgb[i] >= 20 && image.rgb[i + 1] == 0 && image.rgb[i + 2] == 0) ++count;
    std::printf("%ld\n", count);
    return 0;
}

bool isTeal(const unsigned char* p) { return p[1] >= 60 && p[1] > 2 * p[0] && p[2] > p[0]; }

// The leftmost and rightmost columns with teal pixels: "xmin xmax" (0 -1 without).
int tealSpan(const char* path) {
    Image image;
    if (!readPicture(path, image)) return 1;
    int lo = image.width, hi = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (isTeal(&image.rgb[3 * (static_cast<size_t>(y) * image.width + x)])) {
                lo = x < lo ? x : lo;
                hi = x > hi ? x : hi;
            }
    std::printf("%d %d\n", hi < 0 ? 0 : lo, hi);
    return 0;
}

// The balls of scenes 1 and 2 are teal (0.1, 0.7, 0.5): green well above red.
// In the rectangle (x0, y0, w, h) only, where given.
// A slider's grab in the panels: ImGui's dark style draws it in
// (0.24, 0.52, 0.88), opaque.
bool isGrab(const unsigned char* p) {
    return std::abs(p[0] - 61) <= 12 && std::abs(p[1] - 133) <= 12 && std::abs(p[2] - 224) <= 12;
}

// "x y n": centroid and number of the pixels that are `kind` in the
// rectangle from (x0, y0), the whole picture without one.
int centroid(const char* path, bool (*kind)(const unsigned char*), int x0 = 0, int y0 = 0, int w = -1, int h = -1) {
    Image image;
    if (!readPicture(path, image)) return 1;
    if (w < 0) {
        w = image.width;
        h = image.height;
    }
    if (x0 < 0 || y0 < 0 || x0 + w > image.width || y0 + h > image.height) return 1;
    double sumX = 0.0, sumY = 0.0;
    long count = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const unsigned char* p = &image.rgb[3 * (static_cast<size_t>(y) * image.width + x)];
            if (kind(p)) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    if (count == 0)
        std::printf("0 0 0\n");
    else
        std::printf("%.0f %.0f %ld\n", sumX / count, sumY / count, count);
    return 0;
}

int close(const char* windowText) {
    Display* display = openDisplay();
    if (!display) return 1;
    const Window window = std::strtoul(windowText, nullptr, 0);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "window" && argc == 2) return window();
    if (command == "keycode" && argc == 3) return keycode(argv[2]);
    if (command == "shot" && argc == 3) return shot(argv[2]);
    if (command == "diff" && argc == 4) return diff(argv[2], argv[3]);
    if (command == "diff" && argc == 8)
        return diff(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]));
    if (command == "size" && argc == 3) return size(argv[2]);
    if (command == "red" && argc == 3) return red(argv[2]);
    if (command == "teal" && argc == 3) return centroid(argv[2], isTeal);
    if (command == "teal" && argc == 7)
        return centroid(argv[2], isTeal, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
    if (command == "grab" && argc == 7)
        return centroid(argv[2], isGrab, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
    if (command == "teal-span" && argc == 3) return tealSpan(argv[2]);
    if (command == "close" && argc == 3) return close(argv[2]);
    std::fprintf(stderr, "usage: e2e_probe window | keycode KEYSYM | shot FILE | diff A B [X Y W H] | size FILE | "
                         "red FILE | teal FILE [X Y W H] | grab FILE X Y W H | teal-span FILE | close WINDOW\n");
    return 1;
}
