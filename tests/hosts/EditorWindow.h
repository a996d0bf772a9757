#pragma once
// The X11 side of the editor hosts: a top-level window of ours for an editor to embed itself in,
// its pixels read back, and pointer and keyboard input sent through XTest. X11 stays out of this
// header, so that its macros do not meet the test framework's names.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct _XDisplay;
using XWindowId = unsigned long;

namespace test_hosts {

struct Rgb {
    int r, g, b;
};

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;

    // {-1, -1, -1} outside the image.
    Rgb at(int x, int y) const;
    // An 8-bit RGB PNG file; false when it could not be written.
    bool save(const std::string& path) const;
};

class EditorWindow {
public:
    EditorWindow() = default;
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // The connection to the display named by DISPLAY, kept until destruction.
    bool connect(std::string& error);
    // A mapped top-level window on black, kept out of the window manager's hands.
    void create(uint32_t width, uint32_t height, const char* name);
    void resize(uint32_t width, uint32_t height);
    void destroy();

    XWindowId id() const { return window; }
    uint32_t width() const { return windowWidth; }
    uint32_t height() const { return windowHeight; }

    // The pixels as the server shows them, the windows embedded in ours included. Empty when the
    // window cannot be read.
    Image capture() const;
    // The WM_CLASS class name of the first window embedded in ours; empty when there is none.
    std::string embeddedClassName() const;
    // Takes every queued event off the connection, so that the queue never fills while nobody reads.
    void drainEvents();

    // Input in window pixels, delivered through XTest.
    void movePointer(int x, int y);
    void setButton(int button, bool down);
    void setKey(unsigned long keysym, bool down);

private:
    _XDisplay* display = nullptr;
    XWindowId window = 0;
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
};

// What both editor hosts offer a test: a host loop to run, and the window to look at.
class EditorHostLoop {
public:
    virtual ~EditorHostLoop() = default;
    // Runs the host for a while: its audio, its timers and the X connection.
    virtual void pump(double seconds) = 0;
    // Pumps until the condition holds or the time is up; returns the condition's last answer.
    bool pumpUntil(const std::function<bool()>& condition, double timeoutSeconds);
    Image capture() const { return window.capture(); }

protected:
    EditorWindow window;
};

} // namespace test_hosts
