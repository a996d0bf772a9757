/*
 * Wraps one X11 connection and one top-level window that a plug-in editor is embedded in. connect
 * must succeed before create, and the window must exist before the pointer is moved. Input is
 * injected through the XTest extension, so it reaches the editor as the server's own pointer and
 * key events do, while capture reads the pixels back as RGB bytes. The last size set is kept in
 * windowWidth and windowHeight, which capture relies on. pumpUntil at the end runs any host loop
 * until a condition holds.
 */
#include "tests/hosts/EditorWindow.h"

#include "tests/hosts/PngWriter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>

namespace test_hosts {

// Outside the image every channel is -1, which no real pixel gives. Rows are packed without
// padding, so in an image 100 wide the pixel (2, 1) starts at byte 306.
Rgb Image::at(int x, int y) const {
    if (x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height) return {-1, -1, -1};
    const uint8_t* p = rgb.data() + (size_t(y) * width + size_t(x)) * 3;
    return {p[0], p[1], p[2]};
}

bool Image::save(const std::string& path) const {
    return writePng(path, width, height, rgb);
}

EditorWindow::~EditorWindow() {
    destroy();
    if (display != nullptr) XCloseDisplay(display);
}

bool EditorWindow::connect(std::string& error) {
    // An open connection is reused, so calling this again is harmless.
    if (display == nullptr) display = XOpenDisplay(nullptr);
    if (display == nullptr) error = "no X display";
    return display != nullptr;
}

void EditorWindow::create(uint32_t width, uint32_t height, const char* name) {
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, screen);
    // Keeps the window manager away, so the window gets no frame and stays at the given place and
    // size.
    attributes.override_redirect = True;
    window = XCreateWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    windowWidth = width;
    windowHeight = height;
    XStoreName(display, window, name);
    XMapRaised(display, window);
    // Waits until the server has made the window, because the plug-in may use its id over a
    // connection of its own.
    XSync(display, False);
}

void EditorWindow::resize(uint32_t width, uint32_t height) {
    // The size is recorded even when there is no window yet; create later replaces it.
    windowWidth = width;
    windowHeight = height;
    if (display != nullptr && window != 0) {
        XResizeWindow(display, window, width, height);
        XSync(display, False);
    }
}

void EditorWindow::destroy() {
    if (window != 0) {
        XDestroyWindow(display, window);
        XSync(display, False);
        // A second call does nothing, and the connection stays open for another create.
        window = 0;
    }
}

Image EditorWindow::capture() const {
    Image image;
    if (display == nullptr || window == 0) return image;
    XSync(display, False);
    XImage* x = XGetImage(display, window, 0, 0, windowWidth, windowHeight, AllPlanes, ZPixmap);
    // The image is still empty here, with no pixels, so a failed capture can be told by its size.
    if (x == nullptr) return image;
    image.width = windowWidth;
    image.height = windowHeight;
    image.rgb.resize(size_t(windowWidth) * windowHeight * 3);
    // Shifts the mask down to bit 0 and scales the channel to 0..255. For the mask 0xF800 the
    // shift is 11 and the mask becomes 31, so 31 gives 255 and 16 gives 131. A zero mask gives 0.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return uint8_t(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    for (uint32_t y = 0; y < windowHeight; ++y) {
        for (uint32_t xx = 0; xx < windowWidth; ++xx) {
            const unsigned long pixel = XGetPixel(x, int(xx), int(y));
            uint8_t* p = image.rgb.data() + (size_t(y) * windowWidth + xx) * 3;
            p[0] = channel(pixel, x->red_mask);
            p[1] = channel(pixel, x->green_mask);
            p[2] = channel(pixel, x->blue_mask);
        }
    }
    XDestroyImage(x);
    return image;
}

std::string EditorWindow::embeddedClassName() const {
    if (display == nullptr || window == 0) return "";
    Window root = 0, parentOfOurs = 0, *children = nullptr;
    unsigned int count = 0;
    Window embedded = 0;
    // XQueryTree lists children from bottom to top, so this takes the lowest direct child.
    if (XQueryTree(display, window, &root, &parentOfOurs, &children, &count) && count > 0) embedded = children[0];
    if (children != nullptr) XFree(children);
    if (embedded == 0) return "";
    XClassHint hint{};
    if (!XGetClassHint(display, embedded, &hint)) return "";
    std::string name = hint.res_class != nullptr ? hint.res_class : "";
    // Xlib allocates both strings, so they are freed only after the name has been copied.
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return name;
}

void EditorWindow::drainEvents() {
    if (display == nullptr) return;
    // The round trip brings in events the server has already produced; the loop then discards them
    // so that the queue does not grow.
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

void EditorWindow::movePointer(int x, int y) {
    int rx = x, ry = y;
    Window child = 0;
    // XTest moves the pointer in root coordinates, so the window position is translated first.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rx, ry, CurrentTime);
    XFlush(display);
}

void EditorWindow::setButton(int button, bool down) {
    XTestFakeButtonEvent(display, unsigned(button), down ? True : False, CurrentTime);
    XFlush(display);
}

void EditorWindow::setKey(unsigned long keysym, bool down) {
    // A keycode names a physical key, the same one for upper and lower case, so Shift has to be
    // sent as a key of its own.
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down ? True : False, CurrentTime);
    XFlush(display);
}

bool EditorHostLoop::pumpUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    while (!condition()) {
        // Checked once more at the deadline, since the last pump may have made it true. A timeout
        // of 0 tests the condition without pumping.
        if (Clock::now() >= end) return condition();
        pump(0.016);
    }
    return true;
}

} // namespace test_hosts
