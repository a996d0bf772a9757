#pragma once
// The VST3 test host with the editor open: it enters the built module as a Linux host does, creates
// and activates the component with our host application, opens the controller's "editor" view in
// a window of ours and serves the view what the framework's Linux editor needs: a plug-in frame
// that resizes our window, and the run loop (timers and file-descriptor handlers) that the
// framework finds through the frame. The framework's editor registers only its idle timer;
// descriptor handlers are served all the same, as a host would.
// Everything runs on the test's thread.

#include "tests/hosts/EditorWindow.h"
#include "tests/hosts/Vst3Host.h"

#include "travesty/view.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace test_hosts {

class Vst3EditorHost : public EditorHostLoop {
public:
    Vst3EditorHost();
    // Tears down whatever is still up, in a host's order.
    ~Vst3EditorHost() override;

    // The module, then the first class's component, initialised with our host application, and
    // its edit controller. The error text says what failed.
    bool load(const std::string& modulePath, std::string& error);
    bool activate(double sampleRate, int32_t maxBlock, std::string& error);

    // The controller's create_view("editor"); null when it gave none.
    v3_plugin_view** createView();
    // set_frame with our frame, then attached() to a window of ours of the view's current size.
    bool attach(std::string& error);
    // removed(), then our window goes. The result is removed()'s.
    v3_result detach();
    // Our reference to the view goes; returns what the view's unref answered (0: it is gone).
    uint32_t releaseView();
    // Deactivates and terminates the component, releases it and the factory, leaves the module.
    // False when a step failed; the error says which.
    bool shutdown(std::string& error);

    // Runs the host loop for a while: timers as they fall due, handlers whose descriptor is
    // readable, and our own X connection drained.
    void pump(double seconds) override;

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

private:
    static double now();
    static Vst3EditorHost* frameHost(void* self);
    static Vst3EditorHost* loopHost(void* self);
    static const void* frameTable();
    static const void* runLoopTable();

    std::unique_ptr<Vst3Module> module;
    std::unique_ptr<Vst3Instance> instance;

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
};

} // namespace test_hosts
