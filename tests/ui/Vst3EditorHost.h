#pragma once
// A small VST3 host for editor tests: enters the built module as a Linux host does, creates and
// activates the component, opens the controller's "editor" view in an X11 window of its own and
// serves the view the host objects that the framework's Linux editor needs: a host application
// that makes messages and attribute lists, a plug-in frame that resizes our window, and the run
// loop (timers and file-descriptor handlers) that the framework finds through the frame. The
// framework's editor registers only its idle timer; descriptor handlers are served all the same,
// as a host would.
// Everything runs on the test's thread. X11 stays out of this header.

#include "ClapEditorHost.h"

#include "travesty/audio_processor.h"
#include "travesty/base.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/view.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Vst3EditorHost {
public:
    Vst3EditorHost();
    // Tears down whatever is still up, in a host's order.
    ~Vst3EditorHost();
    Vst3EditorHost(const Vst3EditorHost&) = delete;
    Vst3EditorHost& operator=(const Vst3EditorHost&) = delete;

    // dlopen, ModuleEntry, GetPluginFactory, then the first class's component, initialised with
    // our host application, and its edit controller. The error text says what failed.
    bool load(const std::string& modulePath, std::string& error);
    bool activate(double sampleRate, int32_t maxBlock, std::string& error);

    // The controller's create_view("editor"); null when it gave none.
    v3_plugin_view** createView();
    v3_plugin_view** view() const { return editorView; }
    // set_frame with our frame, then attached() to a window of ours of the view's current size.
    bool attach(std::string& error);
    // removed(), then our window goes. The result is removed()'s.
    v3_result detach();
    // Our reference to the view goes; returns what the view's unref answered (0: it is gone).
    uint32_t releaseView();
    // Deactivates and terminates the component, releases it and the factory, ModuleExit.
    // False when a step failed; the error says which.
    bool shutdown(std::string& error);

    // Runs the host loop for a while: timers as they fall due, handlers whose descriptor is
    // readable, and our own X connection drained.
    void pump(double seconds);
    bool pumpUntil(const std::function<bool()>& condition, double timeoutSeconds);

    Image capture();
    uint32_t windowWidth() const { return width; }
    uint32_t windowHeight() const { return height; }

    // What the run loop and the frame saw.
    struct Timer {
        v3_timer_handler** handler;
        uint64_t periodMs;
        double due;
    };
    struct EventHandler {
        v3_event_handler** handler;
        int fd;
    };
    const std::vector<Timer>& timers() const { return loopTimers; }
    const std::vector<EventHandler>& eventHandlers() const { return loopHandlers; }
    uint64_t timerCalls() const { return timerCallCount; }
    bool runLoopWasQueried() const { return runLoopQueries > 0; }
    // References that the plug-in holds on our frame and run loop beyond our own.
    int32_t frameReferences() const { return frameRefs; }
    int32_t runLoopReferences() const { return runLoopRefs; }
    struct ResizeRequest {
        int32_t width;
        int32_t height;
        v3_result onSizeResult;
    };
    const std::vector<ResizeRequest>& resizeRequests() const { return resizes; }
    // Messages and attribute lists that our host application made and that are still alive.
    static int32_t liveHostObjects();

    v3_component** component = nullptr;
    v3_audio_processor** processor = nullptr;
    v3_edit_controller** controller = nullptr;

private:
    static double now();
    static Vst3EditorHost* frameHost(void* self);
    static Vst3EditorHost* loopHost(void* self);
    static const void* frameTable();
    static const void* runLoopTable();
    void resizeWindow(uint32_t w, uint32_t h);

    void* library = nullptr;
    bool (*moduleExit)() = nullptr;
    bool entered = false;
    v3_plugin_factory** factory = nullptr;
    bool initialised = false;
    bool separateController = false;
    bool active = false;

    v3_plugin_view** editorView = nullptr;
    bool attached = false;

    struct FrameObject {
        const void* table;
        Vst3EditorHost* host;
    } frame;
    struct RunLoopObject {
        const void* table;
        Vst3EditorHost* host;
    } runLoop;
    int32_t frameRefs = 0;
    int32_t runLoopRefs = 0;
    int32_t runLoopQueries = 0;
    std::vector<Timer> loopTimers;
    std::vector<EventHandler> loopHandlers;
    uint64_t timerCallCount = 0;
    std::vector<ResizeRequest> resizes;

    _XDisplay* xDisplay = nullptr;
    XWindowId parent = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};
