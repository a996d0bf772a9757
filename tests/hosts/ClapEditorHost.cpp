/*
 * Runs a CLAP plug-in and its X11 editor together on the calling thread. load comes first, since
 * the other steps use its instance; openEditor then embeds the gui, and pump keeps audio, timers,
 * callbacks and window events moving. click, scroll and the key methods pump after their input, so
 * the editor can react before the caller looks. Values queued by setParameter leave with the next
 * block, whose output events land in the log.
 */
#include "tests/hosts/ClapEditorHost.h"

#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace test_hosts {

ClapEditorHost::ClapEditorHost() {
    // Runs inside the plug-in's resize request. Until create has returned, guiCreated is false, so
    // a request made from within it changes only the window's size.
    host.resizeRequested = [this](uint32_t width, uint32_t height) {
        window.resize(width, height);
        if (guiCreated) instance->gui->set_size(instance->plugin, width, height);
        return true;
    };
}

ClapEditorHost::~ClapEditorHost() {
    closeEditor();
    // The plug-in's code lives in the module, so the instance must go before the module is left
    // and closed.
    instance.reset();
    module.reset();
}

bool ClapEditorHost::load(const std::string& modulePath, std::string& error) {
    module = std::make_unique<ClapModule>(modulePath);
    instance = std::make_unique<ClapInstance>(host, *module);
    instance->outEvents.log = &events;
    error = instance->failure();
    return error.empty();
}

bool ClapEditorHost::activate(double rate, uint32_t frames) {
    sampleRate = rate;
    blockFrames = frames;
    // render takes its length from the input buffer, so both buffers hold exactly one block and
    // processBlock makes one process call.
    block = silence(frames);
    blockOut = silence(frames);
    return instance->activate(rate, frames);
}

void ClapEditorHost::setSignal(float peak, float hz) {
    amplitude = peak;
    frequency = hz;
}

void ClapEditorHost::setParameter(uint32_t id, double value) {
    pendingInput.push_back({0, id, value});
}

void ClapEditorHost::processBlock() {
    const double step = 2.0 * M_PI * frequency / sampleRate;
    for (uint32_t i = 0; i < blockFrames; ++i) {
        block.left[i] = block.right[i] = amplitude * float(std::sin(phase));
        phase += step;
    }
    // Wrapping by whole turns keeps the phase small and the sine continuous. At 997 Hz and 48000
    // Hz each frame adds about 0.13 radians.
    phase = std::fmod(phase, 2.0 * M_PI);
    instance->render(block, blockOut, blockFrames, pendingInput.data(), pendingInput.size());
    pendingInput.clear();
}

bool ClapEditorHost::openEditor(std::string& error, double scale) {
    const clap_plugin_gui_t* gui = instance->gui;
    const clap_plugin_t* plugin = instance->plugin;
    // pump calls timerSupport unchecked while a gui exists, so a plug-in without it is refused
    // here.
    if (gui == nullptr || instance->timerSupport == nullptr) {
        error = "the plug-in has no gui or timer extension";
        return false;
    }
    if (!window.connect(error)) return false;
    if (!gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false) || !gui->create(plugin, CLAP_WINDOW_API_X11, false)) {
        error = "gui create failed";
        return false;
    }
    // Set as soon as create succeeds, so that closeEditor also cleans up after a failure further
    // down.
    guiCreated = true;
    if (scale > 0.0) gui->set_scale(plugin, scale);
    uint32_t width = 0, height = 0;
    if (!gui->get_size(plugin, &width, &height)) {
        error = "gui get_size failed";
        return false;
    }
    window.create(width, height, "editor test host");

    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_X11;
    parent.x11 = window.id();
    if (!gui->set_parent(plugin, &parent)) {
        error = "gui set_parent failed";
        return false;
    }
    // With scaling the editor may have changed its size on embedding.
    if (gui->get_size(plugin, &width, &height) && (width != window.width() || height != window.height()))
        window.resize(width, height);
    if (!gui->show(plugin)) {
        error = "gui show failed";
        return false;
    }
    return true;
}

void ClapEditorHost::closeEditor() {
    if (guiCreated) {
        instance->gui->hide(instance->plugin);
        instance->gui->destroy(instance->plugin);
        guiCreated = false;
    }
    window.destroy();
}

void ClapEditorHost::pump(double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    auto next = Clock::now();
    // One pass runs even for 0 seconds. On schedule, pump(0.05) makes four, starting at about 0,
    // 16, 32 and 48 ms.
    do {
        if (instance->isActive()) processBlock();
        if (guiCreated) {
            // Iterates over a copy, because a timer callback may register or unregister timers and
            // so change host.timers.
            const std::vector<ClapHost::Timer> due = host.timers;
            for (const ClapHost::Timer& t : due) instance->timerSupport->on_timer(instance->plugin, t.id);
        }
        // The flag is cleared before the call, so a request made during on_main_thread is kept for
        // the next pass.
        if (host.callbackPending.exchange(false)) instance->plugin->on_main_thread(instance->plugin);
        window.drainEvents();
        next += std::chrono::milliseconds(16);
        std::this_thread::sleep_until(next);
    } while (Clock::now() < end);
}

void ClapEditorHost::click(int x, int y, int button) {
    movePointer(x, y);
    pump(0.05);
    pressButton(button);
    pump(0.05);
    releaseButton(button);
    pump(0.05);
}

void ClapEditorHost::scroll(int x, int y, int steps) {
    movePointer(x, y);
    pump(0.05);
    // X11 reports the wheel as buttons: 4 is one notch up, 5 one notch down.
    const int button = steps > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(steps); ++i) {
        pressButton(button);
        releaseButton(button);
        pump(0.03);
    }
}

void ClapEditorHost::pressKey(unsigned long keysym, bool withShift) {
    if (withShift) window.setKey(XK_Shift_L, true);
    window.setKey(keysym, true);
    window.setKey(keysym, false);
    if (withShift) window.setKey(XK_Shift_L, false);
    pump(0.05);
}

void ClapEditorHost::setKeyDown(unsigned long keysym, bool down) {
    window.setKey(keysym, down);
    pump(0.03);
}

std::string ClapEditorHost::stateValue(const std::string& key) const {
    std::vector<char> saved;
    FrameworkState state;
    // A failed save, unreadable state and a missing key all give the same empty result.
    if (!saveState(*instance, saved) || !parseFrameworkState(saved, state)) return "";
    const auto found = state.states.find(key);
    return found != state.states.end() ? found->second : "";
}

} // namespace test_hosts
