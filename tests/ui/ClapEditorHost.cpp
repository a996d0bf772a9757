/*
 * Plays the host for a CLAP plug-in loaded into the test process and embeds its editor in an X11
 * window, so that tests can operate the editor and look at its pixels. load comes first, as it
 * fetches the interfaces the other calls use; activate then starts audio and openEditor shows the
 * window. Nothing advances by itself: pump runs the audio blocks, timers and requested callbacks
 * on the calling thread, and clicks, wheel steps and keys pump too, so that the editor can react.
 * The plug-in calls back through static functions that find the object again and record events,
 * timers and requests in its members.
 */
#include "ClapEditorHost.h"

#include <X11/Xlib.h>

#include "PngWriter.h"

#include "clap/ext/latency.h"
#include "clap/ext/state.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// Works for calls that carry the host struct; the event lists carry the object in their ctx
// instead.
ClapEditorHost* self(const clap_host_t* host) {
    return static_cast<ClapEditorHost*>(host->host_data);
}

// Latency changes and dirty marks are accepted and ignored, so these two tables need no object
// behind them.
const clap_host_latency_t kHostLatency = {[](const clap_host_t*) {}};
const clap_host_state_t kHostState = {[](const clap_host_t*) {}};

using Clock = std::chrono::steady_clock;

}  // namespace

// Outside the image each channel is -1, a value no stored byte can have, so a miss can't be taken
// for black. Rows are packed without padding: at a width of 100, pixel (2, 1) starts at byte (1 *
// 100 + 2) * 3 = 306.
Rgb Image::at(int x, int y) const {
    if (x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height) return {-1, -1, -1};
    const uint8_t* p = rgb.data() + (size_t(y) * width + size_t(x)) * 3;
    return {p[0], p[1], p[2]};
}

bool Image::save(const std::string& path) const {
    return writePng(path, width, height, rgb);
}

// Fills the tables before load passes their address to the plug-in. The plug-in keeps that pointer
// and host_data points back here, so the object must not move while the plug-in exists.
ClapEditorHost::ClapEditorHost() {
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "editor test host";
    host.vendor = "brenik";
    host.url = "";
    host.version = "1";
    host.get_extension = &ClapEditorHost::hostGetExtension;
    host.request_restart = &ClapEditorHost::hostRequestRestart;
    host.request_process = &ClapEditorHost::hostRequestProcess;
    host.request_callback = &ClapEditorHost::hostRequestCallback;

    hostGui.resize_hints_changed = [](const clap_host_t*) {};
    hostGui.request_resize = &ClapEditorHost::hostRequestResize;
    // Requests to show or hide are acknowledged without changing the window.
    hostGui.request_show = [](const clap_host_t*) { return true; };
    hostGui.request_hide = [](const clap_host_t*) { return true; };
    hostGui.closed = [](const clap_host_t*, bool) {};

    hostTimer.register_timer = &ClapEditorHost::hostRegisterTimer;
    hostTimer.unregister_timer = &ClapEditorHost::hostUnregisterTimer;

    // parameterValue asks the plug-in each time, so a rescan has no stored values to refresh.
    hostParams.rescan = [](const clap_host_t*, clap_param_rescan_flags) {};
    hostParams.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
    hostParams.request_flush = [](const clap_host_t*) {};
}

// Takes things down in the reverse order of their making: the editor before its plug-in,
// processing before activation, the plug-in before its entry, and the library after the last call
// into its code. The display closes last because closeEditor uses it. Each step checks its own
// member, so this also cleans up after a load or activate that stopped halfway.
ClapEditorHost::~ClapEditorHost() {
    closeEditor();
    if (plugin != nullptr) {
        if (processing) plugin->stop_processing(plugin);
        if (activated) plugin->deactivate(plugin);
        plugin->destroy(plugin);
    }
    if (entryInitialised) entry->deinit();
    if (library != nullptr) dlclose(library);
    if (xDisplay != nullptr) XCloseDisplay(xDisplay);
}

// The tables live in this object or in static constants, so the pointers hold for the plug-in's
// whole life. Null tells the plug-in that an extension is not offered.
const void* ClapEditorHost::hostGetExtension(const clap_host_t* host, const char* id) {
    ClapEditorHost* h = self(host);
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &h->hostGui;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &h->hostTimer;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &h->hostParams;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kHostLatency;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kHostState;
    return nullptr;
}

// Just notes the request. pump makes the on_main_thread call later, so the plug-in isn't entered
// again from within its own call.
void ClapEditorHost::hostRequestCallback(const clap_host_t* host) {
    self(host)->callbackRequested = true;
}

// The period is stored, but pump doesn't consult it: a registered timer fires once in each pass,
// about every 16 ms. Ids come from a running counter, so removing a timer doesn't free its id for
// the next one.
bool ClapEditorHost::hostRegisterTimer(const clap_host_t* host, uint32_t periodMs, clap_id* timerId) {
    ClapEditorHost* h = self(host);
    const clap_id id = h->nextTimerId++;
    h->timers.push_back({id, periodMs});
    *timerId = id;
    return true;
}

// May be called from within on_timer, because pump walks a copy of the list. An unknown id gives
// false.
bool ClapEditorHost::hostUnregisterTimer(const clap_host_t* host, clap_id timerId) {
    ClapEditorHost* h = self(host);
    for (size_t i = 0; i < h->timers.size(); ++i) {
        if (h->timers[i].id == timerId) {
            h->timers.erase(h->timers.begin() + long(i));
            return true;
        }
    }
    return false;
}

// Grants the size at once: the host window changes first, then the plug-in is told through
// set_size, still inside its own request. A request made during gui->create doesn't reach
// set_size, since openEditor sets guiCreated after create has returned.
bool ClapEditorHost::hostRequestResize(const clap_host_t* host, uint32_t w, uint32_t h) {
    ClapEditorHost* x = self(host);
    x->width = w;
    x->height = h;
    if (x->xDisplay != nullptr && x->parent != 0) XResizeWindow(x->xDisplay, x->parent, w, h);
    if (x->gui != nullptr && x->guiCreated) x->gui->set_size(x->plugin, w, h);
    return true;
}

// Called by the plug-in during process. The fields are copied because the event need not outlive
// the call. Event types have a meaning only within their space, so events of other spaces are
// accepted but not read, and the casts below rely on that check.
bool ClapEditorHost::outTryPush(const clap_output_events_t* list, const clap_event_header_t* event) {
    ClapEditorHost* h = static_cast<ClapEditorHost*>(list->ctx);
    if (event->space_id != CLAP_CORE_EVENT_SPACE_ID) return true;
    if (event->type == CLAP_EVENT_PARAM_VALUE) {
        const auto* e = reinterpret_cast<const clap_event_param_value_t*>(event);
        h->events.push_back({ParamEvent::kValue, e->param_id, e->value});
    } else if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END) {
        const auto* e = reinterpret_cast<const clap_event_param_gesture_t*>(event);
        h->events.push_back(
            {event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? ParamEvent::kBegin : ParamEvent::kEnd, e->param_id, 0.0});
    }
    return true;
}

uint32_t ClapEditorHost::inSize(const clap_input_events_t* list) {
    return uint32_t(static_cast<ClapEditorHost*>(list->ctx)->pendingInput.size());
}

// Points into pendingInput, so the result holds until the vector grows or processBlock clears it.
// An index past the end gives null.
const clap_event_header_t* ClapEditorHost::inGet(const clap_input_events_t* list, uint32_t index) {
    ClapEditorHost* h = static_cast<ClapEditorHost*>(list->ctx);
    if (index >= h->pendingInput.size()) return nullptr;
    return &h->pendingInput[index].header;
}

// Goes through the CLAP start-up sequence, where each step needs the one before. On failure it
// fills error and leaves what was opened in the members for the destructor to release.
bool ClapEditorHost::load(const std::string& modulePath, std::string& error) {
    // RTLD_NOW makes a missing symbol fail here, with a message from dlerror, instead of at some
    // later call. RTLD_LOCAL keeps the module's symbols from resolving those of libraries loaded
    // later.
    library = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        error = std::string("dlopen failed: ") + dlerror();
        return false;
    }
    entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
    if (entry == nullptr) {
        error = "no clap_entry";
        return false;
    }
    if (!entry->init(modulePath.c_str())) {
        error = "clap_entry init failed";
        return false;
    }
    // Set after init has succeeded, because CLAP forbids deinit on an entry whose init failed.
    entryInitialised = true;
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr || factory->get_plugin_count(factory) < 1) {
        error = "no plug-in in the factory";
        return false;
    }
    const clap_plugin_descriptor_t* descriptor = factory->get_plugin_descriptor(factory, 0);
    plugin = factory->create_plugin(factory, &host, descriptor->id);
    if (plugin == nullptr || !plugin->init(plugin)) {
        error = "create_plugin or init failed";
        return false;
    }
    // CLAP allows these queries only once plugin->init has been called. Each may give null:
    // openEditor checks gui and pluginTimer, parameterValue checks params.
    gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    pluginTimer = static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
    params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    return true;
}

// Minimum and maximum block size are both frames, so processBlock must send exactly that many. If
// start_processing fails, activated stays set and the destructor still deactivates.
bool ClapEditorHost::activate(double rate, uint32_t frames) {
    sampleRate = rate;
    blockFrames = frames;
    inLeft.assign(frames, 0.0f);
    inRight.assign(frames, 0.0f);
    outLeft.assign(frames, 0.0f);
    outRight.assign(frames, 0.0f);
    activated = plugin->activate(plugin, rate, frames, frames);
    if (!activated) return false;
    processing = plugin->start_processing(plugin);
    return processing;
}

// Holds from the next block on. The phase is kept, so a new frequency continues the wave without a
// jump in phase.
void ClapEditorHost::setSignal(float peak, float hz) {
    amplitude = peak;
    frequency = hz;
}

// Queues the change for the next processBlock; until a block has run, parameterValue can still
// give the old value.
void ClapEditorHost::setParameter(uint32_t id, double value) {
    clap_event_param_value_t e{};
    e.header.size = sizeof(e);
    e.header.time = 0;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.header.flags = 0;
    e.param_id = id;
    e.cookie = nullptr;
    // In CLAP -1 matches any note, port, channel or key, so the change applies to the parameter as
    // a whole.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    pendingInput.push_back(e);
}

// Gives 0 when the plug-in has no params extension.
double ClapEditorHost::parameterValue(uint32_t id) const {
    double value = 0.0;
    if (params != nullptr) params->get_value(plugin, id, &value);
    return value;
}

// Sends one block with the same sine in both channels, together with the queued parameter changes,
// and collects the plug-in's events through outTryPush.
void ClapEditorHost::processBlock() {
    // Radians per sample: 1000 Hz at 48000 Hz gives 2 pi / 48, about 0.131, so a cycle takes 48
    // samples.
    const double step = 2.0 * M_PI * frequency / sampleRate;
    for (uint32_t i = 0; i < blockFrames; ++i) {
        const float s = amplitude * float(std::sin(phase));
        phase += step;
        inLeft[i] = s;
        inRight[i] = s;
    }
    // The sine repeats every 2 pi, so wrapping leaves the signal as it is and keeps the phase
    // small enough to stay precise in long runs.
    phase = std::fmod(phase, 2.0 * M_PI);

    float* inputs[2] = {inLeft.data(), inRight.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    clap_audio_buffer_t in{};
    in.data32 = inputs;
    in.channel_count = 2;
    clap_audio_buffer_t out{};
    out.data32 = outputs;
    out.channel_count = 2;

    // Both lists carry this object as ctx, which their callbacks cast back. They live on the stack
    // and are valid for this one process call.
    clap_input_events_t inEvents{this, &ClapEditorHost::inSize, &ClapEditorHost::inGet};
    clap_output_events_t outEvents{this, &ClapEditorHost::outTryPush};

    clap_process_t process{};
    process.steady_time = int64_t(steadyTime);
    process.frames_count = blockFrames;
    process.transport = nullptr;
    process.audio_inputs = &in;
    process.audio_outputs = &out;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &inEvents;
    process.out_events = &outEvents;
    plugin->process(plugin, &process);
    // Cleared after the call so that each change is delivered once, and not earlier because inGet
    // hands out pointers into it.
    pendingInput.clear();
    steadyTime += blockFrames;
}

// The order matters: create, then scale, then size, since the host window is made in the size the
// editor reports, and only then embedding and showing. After a failure, closeEditor or the
// destructor removes what was already made.
bool ClapEditorHost::openEditor(std::string& error, double scale) {
    if (gui == nullptr || pluginTimer == nullptr) {
        error = "the plug-in has no gui or timer extension";
        return false;
    }
    // The connection outlives closeEditor and is used again when the editor is reopened.
    if (xDisplay == nullptr) xDisplay = XOpenDisplay(nullptr);
    if (xDisplay == nullptr) {
        error = "no X display";
        return false;
    }
    // false asks for an embedded window rather than a floating one, which is the kind set_parent
    // needs.
    if (!gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false) || !gui->create(plugin, CLAP_WINDOW_API_X11, false)) {
        error = "gui create failed";
        return false;
    }
    // Set before the steps that can still fail, so that closeEditor destroys the editor after any
    // of them.
    guiCreated = true;
    if (scale > 0.0) gui->set_scale(plugin, scale);
    if (!gui->get_size(plugin, &width, &height)) {
        error = "gui get_size failed";
        return false;
    }
    parent = createHostWindow(xDisplay, width, height, "editor test host");

    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    if (!gui->set_parent(plugin, &window)) {
        error = "gui set_parent failed";
        return false;
    }
    // With scaling the editor may have changed its size on embedding.
    uint32_t w = width, h = height;
    if (gui->get_size(plugin, &w, &h) && (w != width || h != height)) {
        width = w;
        height = h;
        XResizeWindow(xDisplay, parent, w, h);
    }
    if (!gui->show(plugin)) {
        error = "gui show failed";
        return false;
    }
    return true;
}

// The editor goes first, while its parent window still exists; destroying the parent would take
// the child windows with it. Both halves check their own state, so a second call does nothing.
void ClapEditorHost::closeEditor() {
    if (guiCreated) {
        gui->hide(plugin);
        gui->destroy(plugin);
        guiCreated = false;
    }
    if (parent != 0) {
        XDestroyWindow(xDisplay, parent);
        // Waits until the server has carried out the destruction.
        XSync(xDisplay, False);
        parent = 0;
    }
}

// The editor's window is taken to be the first child of the host window. The result is 0 before
// embedding or when there is no child.
XWindowId ClapEditorHost::editorWindow() const {
    if (xDisplay == nullptr || parent == 0) return 0;
    Window root = 0, parentOfParent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(xDisplay, parent, &root, &parentOfParent, &children, &count) && count > 0) found = children[0];
    // Xlib allocates the child list and leaves it to the caller to free.
    if (children != nullptr) XFree(children);
    return found;
}

std::string ClapEditorHost::editorClassName() const {
    const Window w = editorWindow();
    if (w == 0) return "";
    XClassHint hint{};
    if (!XGetClassHint(xDisplay, w, &hint)) return "";
    // Copied before the hint's strings are freed, as both belong to the caller and must be
    // released one by one.
    std::string name = hint.res_class != nullptr ? hint.res_class : "";
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return name;
}

// Throws the events away, since the host reacts to none of them and the queue would otherwise
// grow. XSync first brings in what earlier requests have caused.
void drainEvents(_XDisplay* xDisplay) {
    if (xDisplay == nullptr) return;
    XSync(xDisplay, False);
    while (XPending(xDisplay) > 0) {
        XEvent event;
        XNextEvent(xDisplay, &event);
    }
}

void ClapEditorHost::pump(double seconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    auto next = Clock::now();
    do {
        if (processing) processBlock();
        if (guiCreated) {
            // A copy, because on_timer may register or unregister timers and so change the vector
            // during the loop.
            const std::vector<Timer> due = timers;
            for (const Timer& t : due) pluginTimer->on_timer(plugin, t.id);
        }
        if (callbackRequested) {
            // Cleared before the call, so that a request made inside on_main_thread survives for
            // the next pass.
            callbackRequested = false;
            plugin->on_main_thread(plugin);
        }
        drainEvents(xDisplay);
        // Steps from the previous deadline and not from the current time, so a slow pass is made
        // up by shorter sleeps.
        next += std::chrono::milliseconds(16);
        std::this_thread::sleep_until(next);
    } while (Clock::now() < end);
}

// Tests the condition before pumping, so one that already holds costs no time, and once more at
// the deadline.
bool ClapEditorHost::pumpUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    while (!condition()) {
        if (Clock::now() >= end) return condition();
        // 0.016 s amounts to one pass, so the condition is looked at after each block and round of
        // timers.
        pump(0.016);
    }
    return true;
}

// Uses the stored size, which openEditor and hostRequestResize keep in step with the window.
Image ClapEditorHost::capture() {
    return captureWindow(xDisplay, parent, width, height);
}

XWindowId createHostWindow(_XDisplay* xDisplay, uint32_t width, uint32_t height, const char* name) {
    const int screen = DefaultScreen(xDisplay);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(xDisplay, screen);
    // Keeps the window manager from framing, moving or delaying the window. It has to be set
    // before mapping to have an effect.
    attributes.override_redirect = True;
    const Window window = XCreateWindow(xDisplay, RootWindow(xDisplay, screen), 0, 0, width, height, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XStoreName(xDisplay, window, name);
    XMapRaised(xDisplay, window);
    XSync(xDisplay, False);
    return window;
}

// Gives an untouched Image when there is no display or window, or when the server returns no
// picture. The window must be mapped and on the screen, since XGetImage refuses others.
Image captureWindow(_XDisplay* xDisplay, XWindowId window, uint32_t width, uint32_t height) {
    Image image;
    if (xDisplay == nullptr || window == 0) return image;
    XSync(xDisplay, False);
    XImage* x = XGetImage(xDisplay, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (x == nullptr) return image;
    image.width = width;
    image.height = height;
    image.rgb.resize(size_t(width) * height * 3);
    // Scales one colour channel of any width to 0..255. With mask 0xF800 and pixel 0x8410 the
    // shift is 11 and the mask becomes 31; the value 16 gives 16 * 255 / 31 = 131. An 8-bit
    // channel comes through unchanged, and an empty mask gives 0 without dividing by zero.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return uint8_t(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t xx = 0; xx < width; ++xx) {
            const unsigned long pixel = XGetPixel(x, int(xx), int(y));
            uint8_t* p = image.rgb.data() + (size_t(y) * width + xx) * 3;
            p[0] = channel(pixel, x->red_mask);
            p[1] = channel(pixel, x->green_mask);
            p[2] = channel(pixel, x->blue_mask);
        }
    }
    XDestroyImage(x);
    return image;
}

// XTest places the pointer in root coordinates, while tests give positions relative to the host
// window.
void ClapEditorHost::toRoot(int x, int y, int& rx, int& ry) const {
    Window child = 0;
    XTranslateCoordinates(xDisplay, parent, DefaultRootWindow(xDisplay), x, y, &rx, &ry, &child);
}

void ClapEditorHost::movePointer(int x, int y) {
    int rx = x, ry = y;
    toRoot(x, y, rx, ry);
    XTestFakeMotionEvent(xDisplay, DefaultScreen(xDisplay), rx, ry, CurrentTime);
    XFlush(xDisplay);
}

// Acts wherever the pointer is, so movePointer comes first. The button stays down until
// releaseButton, which lets a test drag by moving and pumping in between.
void ClapEditorHost::pressButton(int button) {
    XTestFakeButtonEvent(xDisplay, unsigned(button), True, CurrentTime);
    XFlush(xDisplay);
}

void ClapEditorHost::releaseButton(int button) {
    XTestFakeButtonEvent(xDisplay, unsigned(button), False, CurrentTime);
    XFlush(xDisplay);
}

// Pumps after each step so that the editor has handled the move before the press, and the press
// before the release.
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
    // X reports the wheel as buttons 4 (up) and 5 (down), one press and release per notch: steps =
    // -3 gives three clicks of button 5, and 0 just moves the pointer.
    const int button = steps > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(steps); ++i) {
        pressButton(button);
        releaseButton(button);
        pump(0.03);
    }
}

// Shift encloses the key and is released again, or it would affect later input. A key code names a
// key and not its shifted symbol, so a capital letter needs withShift.
void ClapEditorHost::pressKey(unsigned long keysym, bool withShift) {
    const KeyCode shift = XKeysymToKeycode(xDisplay, XK_Shift_L);
    const KeyCode code = XKeysymToKeycode(xDisplay, keysym);
    if (withShift) XTestFakeKeyEvent(xDisplay, shift, True, CurrentTime);
    XTestFakeKeyEvent(xDisplay, code, True, CurrentTime);
    XTestFakeKeyEvent(xDisplay, code, False, CurrentTime);
    if (withShift) XTestFakeKeyEvent(xDisplay, shift, False, CurrentTime);
    XFlush(xDisplay);
    pump(0.05);
}

// The server keeps the key in this state across calls, for instance a modifier held during a drag,
// so a press needs a matching call with down = false.
void ClapEditorHost::setKeyDown(unsigned long keysym, bool down) {
    XTestFakeKeyEvent(xDisplay, XKeysymToKeycode(xDisplay, keysym), down ? True : False, CurrentTime);
    XFlush(xDisplay);
    pump(0.03);
}

// Has the plug-in save its state now and looks the key up in the result. An empty string can mean
// no state extension, a failed save, an unknown key or an empty value.
std::string ClapEditorHost::stateValue(const std::string& key) const {
    const auto* state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    if (state == nullptr) return "";
    std::string saved;
    clap_ostream_t stream{&saved, [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
                              // Takes the whole buffer at once and reports it as written. The
                              // explicit size matters because the data contains zero bytes.
                              static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(buffer), size);
                              return int64_t(size);
                          }};
    if (!state->save(plugin, &stream)) return "";
    // The framework's format: fields ended by zero bytes, the states as key, value pairs between
    // "__dpf_state_begin__" and "__dpf_state_end__".
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t i = 0; i < saved.size(); ++i) {
        // A field counts once its zero byte is found; bytes after the last one are dropped.
        if (saved[i] == '\0') {
            fields.push_back(saved.substr(start, i - start));
            start = i + 1;
        }
    }
    bool inStates = false;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i] == "__dpf_state_begin__") {
            inStates = true;
        } else if (fields[i] == "__dpf_state_end__") {
            inStates = false;
        } else if (inStates && i + 1 < fields.size()) {
            if (fields[i] == key) return fields[i + 1];
            // Steps over the value, so that a value with the same text as the key isn't taken for
            // it. For the fields a, b, b, 2 the key b gives 2.
            ++i;
        }
    }
    return "";
}
