#pragma once
// A small CLAP host for editor tests: loads a module, processes audio on the calling thread,
// embeds the editor in an X11 window of its own, drives the host timer that the editor needs,
// reads the window's pixels back, sends pointer and keyboard input through XTest, and collects
// the parameter values and gestures that the plug-in sends out with each processed block.
// Everything runs on one thread: the test's. X11 stays out of this header, so that its macros
// do not meet the test framework's names.

#include "clap/entry.h"
#include "clap/plugin-factory.h"
#include "clap/ext/gui.h"
#include "clap/ext/params.h"
#include "clap/ext/timer-support.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct _XDisplay;
using XWindowId = unsigned long;

struct Rgb {
    int r, g, b;
};

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;

    Rgb at(int x, int y) const;
    bool save(const std::string& path) const;
};

// The pixels of a window of ours as the server shows them, the windows embedded in it included.
// Empty when the window cannot be read.
Image captureWindow(_XDisplay* display, XWindowId window, uint32_t width, uint32_t height);

// A mapped top-level window, on black and kept out of the window manager's hands, for an editor
// to embed itself in.
XWindowId createHostWindow(_XDisplay* display, uint32_t width, uint32_t height, const char* name);

// Takes every queued event off the connection, so that the queue never fills while nobody reads.
void drainEvents(_XDisplay* display);

struct ParamEvent {
    enum Kind { kBegin, kValue, kEnd };
    Kind kind;
    uint32_t id;
    double value;
};

class ClapEditorHost {
public:
    ClapEditorHost();
    ~ClapEditorHost();
    ClapEditorHost(const ClapEditorHost&) = delete;
    ClapEditorHost& operator=(const ClapEditorHost&) = delete;

    // Loads the module and creates and initialises its first plug-in. The error text says why not.
    bool load(const std::string& modulePath, std::string& error);
    bool activate(double sampleRate = 48000.0, uint32_t blockFrames = 768);

    // Every processed block carries a sine of this peak amplitude in both channels (0: silence).
    void setSignal(float amplitude, float frequency = 997.0f);
    // Sent as an input event with the next block.
    void setParameter(uint32_t id, double value);
    double parameterValue(uint32_t id) const;
    void processBlock();

    // Creates the embedded editor; a scale of 0 leaves the scale to the plug-in.
    bool openEditor(std::string& error, double scale = 0.0);
    void closeEditor();
    bool editorOpen() const { return guiCreated; }
    uint32_t editorWidth() const { return width; }
    uint32_t editorHeight() const { return height; }
    // The plug-in's own window inside ours, and its WM_CLASS names.
    XWindowId editorWindow() const;
    std::string editorClassName() const;

    // Runs the host for a while: a block of audio and a timer call about every 16 ms.
    void pump(double seconds);
    // Pumps until the condition holds or the time is up; returns the condition's last answer.
    bool pumpUntil(const std::function<bool()>& condition, double timeoutSeconds);

    Image capture();

    // Pointer and keys in editor window pixels, delivered through XTest.
    void movePointer(int x, int y);
    void pressButton(int button);
    void releaseButton(int button);
    void click(int x, int y, int button = 1);
    void scroll(int x, int y, int steps);  // positive steps turn the wheel up
    void pressKey(unsigned long keysym, bool withShift = false);
    // Holds a key (a modifier, say) down or lets it go, for input sent while it is held.
    void setKeyDown(unsigned long keysym, bool down);

    // The value of a plug-in state as the plug-in saves it for the host; empty when it has none.
    std::string stateValue(const std::string& key) const;

    const std::vector<ParamEvent>& sentEvents() const { return events; }
    void clearSentEvents() { events.clear(); }

    _XDisplay* display() const { return xDisplay; }

private:
    static const void* hostGetExtension(const clap_host_t* host, const char* id);
    static void hostRequestRestart(const clap_host_t*) {}
    static void hostRequestProcess(const clap_host_t*) {}
    static void hostRequestCallback(const clap_host_t* host);
    static bool hostRegisterTimer(const clap_host_t* host, uint32_t periodMs, clap_id* timerId);
    static bool hostUnregisterTimer(const clap_host_t* host, clap_id timerId);
    static bool hostRequestResize(const clap_host_t* host, uint32_t w, uint32_t h);
    static bool outTryPush(const clap_output_events_t* list, const clap_event_header_t* event);
    static uint32_t inSize(const clap_input_events_t* list);
    static const clap_event_header_t* inGet(const clap_input_events_t* list, uint32_t index);

    void toRoot(int x, int y, int& rx, int& ry) const;

    clap_host_t host{};
    clap_host_gui_t hostGui{};
    clap_host_timer_support_t hostTimer{};
    clap_host_params_t hostParams{};

    void* library = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    bool entryInitialised = false;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* pluginTimer = nullptr;
    const clap_plugin_params_t* params = nullptr;
    bool activated = false;
    bool processing = false;
    bool callbackRequested = false;

    struct Timer {
        clap_id id;
        uint32_t periodMs;
    };
    std::vector<Timer> timers;
    clap_id nextTimerId = 1;

    double sampleRate = 48000.0;
    uint32_t blockFrames = 768;
    std::vector<float> inLeft, inRight, outLeft, outRight;
    float amplitude = 0.0f;
    float frequency = 997.0f;
    double phase = 0.0;
    uint64_t steadyTime = 0;
    std::vector<clap_event_param_value_t> pendingInput;
    std::vector<ParamEvent> events;

    _XDisplay* xDisplay = nullptr;
    XWindowId parent = 0;
    bool guiCreated = false;
    uint32_t width = 0;
    uint32_t height = 0;
};
