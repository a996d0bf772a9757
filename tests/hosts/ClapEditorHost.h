#pragma once
// The CLAP test host with the editor open: it processes audio on the calling thread, embeds the
// editor in a window of ours, calls the timers that the editor registers, reads the window's
// pixels back, sends pointer and keyboard input, and collects the parameter values and gestures
// that the plug-in sends out with each processed block (edits reach a CLAP host only that way).
// Everything runs on one thread: the test's.

#include "tests/hosts/ClapHost.h"
#include "tests/hosts/EditorWindow.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace test_hosts {

class ClapEditorHost : public EditorHostLoop {
public:
    ClapEditorHost();
    ~ClapEditorHost() override;

    // Loads the module and creates and initialises its plug-in. The error text says why not.
    bool load(const std::string& modulePath, std::string& error);
    bool activate(double sampleRate = 48000.0, uint32_t blockFrames = 768);

    // Every processed block carries a sine of this peak amplitude in both channels (0: silence).
    void setSignal(float amplitude, float frequency = 997.0f);
    // Sent as an input event with the next block.
    void setParameter(uint32_t id, double value);
    double parameterValue(uint32_t id) const { return instance->value(id); }
    void processBlock();

    // Creates the embedded editor; a scale of 0 leaves the scale to the plug-in.
    bool openEditor(std::string& error, double scale = 0.0);
    void closeEditor();
    uint32_t editorWidth() const { return window.width(); }
    uint32_t editorHeight() const { return window.height(); }
    // The WM_CLASS name of the plug-in's own window inside ours.
    std::string editorClassName() const { return window.embeddedClassName(); }

    // A block of audio, the editor's timers and a pending main-thread callback about every 16 ms.
    void pump(double seconds) override;

    // Pointer and keys in editor window pixels; each runs the host a little after its input.
    void movePointer(int x, int y) { window.movePointer(x, y); }
    void pressButton(int button) { window.setButton(button, true); }
    void releaseButton(int button) { window.setButton(button, false); }
    void click(int x, int y, int button = 1);
    void scroll(int x, int y, int steps);  // positive steps turn the wheel up
    void pressKey(unsigned long keysym, bool withShift = false);
    // Holds a key (a modifier, say) down or lets it go, for input sent while it is held.
    void setKeyDown(unsigned long keysym, bool down);

    // The value of a plug-in state as the plug-in saves it for the host; empty when it has none.
    std::string stateValue(const std::string& key) const;

    const std::vector<ParamEvent>& sentEvents() const { return events; }
    void clearSentEvents() { events.clear(); }

private:
    std::unique_ptr<ClapModule> module;
    ClapHost host;
    std::unique_ptr<ClapInstance> instance;
    bool guiCreated = false;

    uint32_t blockFrames = 768;
    double sampleRate = 48000.0;
    StereoSignal block;
    StereoSignal blockOut;
    float amplitude = 0.0f;
    float frequency = 997.0f;
    double phase = 0.0;
    std::vector<ParamChange> pendingInput;
    std::vector<ParamEvent> events;
};

} // namespace test_hosts
