/*
 * Loads a VST3 module and plays the host for its editor, in an X11 window of its own. load and
 * activate bring up the component, processor and controller; createView and attach then put the
 * view into the window, and pump drives it. The plug-in calls back through hand-made function
 * tables: frame and run loop lead back to the Vst3EditorHost, while messages and attribute lists
 * are counted objects on the heap. Nothing here is locked, so calls have to stay on one thread.
 * shutdown takes everything down again, ending with the library.
 */
#include "Vst3EditorHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace {

bool sameId(const v3_tuid a, const v3_tuid b) {
    return std::memcmp(a, b, sizeof(v3_tuid)) == 0;
}

// Counts the messages and attribute lists that still exist, over all hosts in the process. A
// message counts as two, because it creates its own list; the host application is not counted.
int32_t liveObjects = 0;

// Attribute lists and messages: what the framework's editor and controller talk through. Each
// starts with its function table, as the interfaces expect, and is freed at its last unref.
struct HostAttributeList {
    struct Table {
        v3_funknown unknown;
        v3_attribute_list list;
    };
    // Must stay the first member: the plug-in sees the object's address as a pointer to a table
    // pointer, and handle() and of() convert between the two by a plain cast.
    const Table* table = &kTable;
    // The creator owns this first reference, so the host application hands a new object over
    // without adding one.
    int32_t refs = 1;
    std::map<std::string, int64_t> ints;
    std::map<std::string, double> floats;
    std::map<std::string, std::vector<int16_t>> strings;
    std::map<std::string, std::vector<uint8_t>> binaries;

    HostAttributeList() { ++liveObjects; }
    ~HostAttributeList() { --liveObjects; }
    v3_attribute_list** handle() { return reinterpret_cast<v3_attribute_list**>(this); }
    static HostAttributeList& of(void* self) { return *static_cast<HostAttributeList*>(self); }
    static const Table kTable;
};

template <class T>
uint32_t refObject(void* self) {
    return uint32_t(++T::of(self).refs);
}

template <class T>
uint32_t unrefObject(void* self) {
    T& object = T::of(self);
    const int32_t left = --object.refs;
    if (left <= 0) {
        delete &object;
        return 0;
    }
    return uint32_t(left);
}

// Both ids lead to the same address, since the table begins with the v3_funknown functions. The
// caller receives a reference of its own and has to release it; on an unknown id the result
// pointer is cleared.
template <class T>
v3_result queryObject(void* self, const v3_tuid iid, void** obj, const v3_tuid ownIid) {
    if (sameId(iid, v3_funknown_iid) || sameId(iid, ownIid)) {
        ++T::of(self).refs;
        *obj = self;
        return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
}

// The entries are positional and have to follow the order of the struct members. The setters
// overwrite an earlier value of the same id. The getters answer V3_FALSE for an unknown id and
// leave the caller's variables as they were. Each type has its own map, so an integer and a string
// can share an id.
const HostAttributeList::Table HostAttributeList::kTable = {
    {
        [](void* self, const v3_tuid iid, void** obj) {
            return queryObject<HostAttributeList>(self, iid, obj, v3_attribute_list_iid);
        },
        &refObject<HostAttributeList>,
        &unrefObject<HostAttributeList>,
    },
    {
        [](void* self, const char* id, int64_t value) -> v3_result {
            if (id == nullptr) return V3_INVALID_ARG;
            of(self).ints[id] = value;
            return V3_OK;
        },
        [](void* self, const char* id, int64_t* value) -> v3_result {
            if (id == nullptr || value == nullptr) return V3_INVALID_ARG;
            const auto& m = of(self).ints;
            const auto it = m.find(id);
            if (it == m.end()) return V3_FALSE;
            *value = it->second;
            return V3_OK;
        },
        [](void* self, const char* id, double value) -> v3_result {
            if (id == nullptr) return V3_INVALID_ARG;
            of(self).floats[id] = value;
            return V3_OK;
        },
        [](void* self, const char* id, double* value) -> v3_result {
            if (id == nullptr || value == nullptr) return V3_INVALID_ARG;
            const auto& m = of(self).floats;
            const auto it = m.find(id);
            if (it == m.end()) return V3_FALSE;
            *value = it->second;
            return V3_OK;
        },
        [](void* self, const char* id, const int16_t* text) -> v3_result {
            if (id == nullptr || text == nullptr) return V3_INVALID_ARG;
            std::vector<int16_t> copy;
            for (const int16_t* p = text; *p != 0; ++p) copy.push_back(*p);
            // The terminator is stored with the text, so even an empty string has one unit. The
            // getter relies on this when it writes text[n - 1].
            copy.push_back(0);
            of(self).strings[id] = std::move(copy);
            return V3_OK;
        },
        // The size is in bytes; the copy is cut to fit and always ends in a NUL.
        [](void* self, const char* id, int16_t* text, uint32_t sizeBytes) -> v3_result {
            if (id == nullptr || text == nullptr || sizeBytes < sizeof(int16_t)) return V3_INVALID_ARG;
            const auto& m = of(self).strings;
            const auto it = m.find(id);
            if (it == m.end()) return V3_FALSE;
            // A buffer of 7 bytes holds 3 units: "hello", stored as 6, is cut to "he" and the NUL.
            // n is at least 1, given the size check above and the stored terminator.
            const size_t capacity = sizeBytes / sizeof(int16_t);
            const size_t n = std::min(it->second.size(), capacity);
            std::memcpy(text, it->second.data(), n * sizeof(int16_t));
            text[n - 1] = 0;
            return V3_OK;
        },
        [](void* self, const char* id, const void* data, uint32_t size) -> v3_result {
            if (id == nullptr || (data == nullptr && size != 0)) return V3_INVALID_ARG;
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            of(self).binaries[id] = std::vector<uint8_t>(bytes, bytes + size);
            return V3_OK;
        },
        [](void* self, const char* id, const void** data, uint32_t* size) -> v3_result {
            if (id == nullptr || data == nullptr || size == nullptr) return V3_INVALID_ARG;
            // The caller gets a pointer into the stored vector, not a copy. It holds until the
            // same id is set again or the list is freed.
            const auto& m = of(self).binaries;
            const auto it = m.find(id);
            if (it == m.end()) return V3_FALSE;
            *data = it->second.data();
            *size = uint32_t(it->second.size());
            return V3_OK;
        },
    },
};

struct HostMessage {
    struct Table {
        v3_funknown unknown;
        v3_message message;
    };
    const Table* table = &kTable;
    int32_t refs = 1;
    std::string id;
    HostAttributeList* attributes = new HostAttributeList;

    HostMessage() { ++liveObjects; }
    ~HostMessage() {
        // Gives up the message's own reference. A plug-in that took one for itself keeps the list
        // alive beyond the message.
        unrefObject<HostAttributeList>(attributes);
        --liveObjects;
    }
    static HostMessage& of(void* self) { return *static_cast<HostMessage*>(self); }
    static const Table kTable;
};

// The id is handed out as a pointer into the message, good until the id is set again or the
// message is freed. A null id is stored as an empty string.
const HostMessage::Table HostMessage::kTable = {
    {
        [](void* self, const v3_tuid iid, void** obj) {
            return queryObject<HostMessage>(self, iid, obj, v3_message_iid);
        },
        &refObject<HostMessage>,
        &unrefObject<HostMessage>,
    },
    {
        [](void* self) -> const char* { return of(self).id.c_str(); },
        [](void* self, const char* id) { of(self).id = id != nullptr ? id : ""; },
        // As in the interface: the list stays the message's, no reference is added.
        [](void* self) -> v3_attribute_list** { return of(self).attributes->handle(); },
    },
};

// One host application for the whole program; plug-in objects keep references to it.
struct HostApplication {
    struct Table {
        v3_funknown unknown;
        v3_host_application app;
    };
    const Table* table = &kTable;
    int32_t refs = 1;

    v3_funknown** handle() { return reinterpret_cast<v3_funknown**>(this); }
    static HostApplication& of(void* self) { return *static_cast<HostApplication*>(self); }
    static const Table kTable;
};

// Unlike messages and lists, this object is global and must not be deleted, so its unref just
// counts down and reports 0 at the lowest.
const HostApplication::Table HostApplication::kTable = {
    {
        [](void* self, const v3_tuid iid, void** obj) {
            return queryObject<HostApplication>(self, iid, obj, v3_host_application_iid);
        },
        &refObject<HostApplication>,
        [](void* self) -> uint32_t { return uint32_t(std::max(--of(self).refs, 0)); },
    },
    {
        [](void*, v3_str_128 name) -> v3_result {
            const char* text = "editor test host";
            size_t i = 0;
            for (; text[i] != 0 && i < 127; ++i) name[i] = int16_t(text[i]);
            name[i] = 0;
            return V3_OK;
        },
        [](void*, v3_tuid cid, v3_tuid iid, void** obj) -> v3_result {
            if (obj == nullptr) return V3_INVALID_ARG;
            if (sameId(cid, v3_message_iid) && sameId(iid, v3_message_iid)) {
                *obj = new HostMessage;
                return V3_OK;
            }
            if (sameId(cid, v3_attribute_list_iid) && sameId(iid, v3_attribute_list_iid)) {
                *obj = new HostAttributeList;
                return V3_OK;
            }
            *obj = nullptr;
            return V3_NO_INTERFACE;
        },
    },
};

HostApplication hostApplication;

struct FrameTable {
    v3_funknown unknown;
    v3_plugin_frame frame;
};

struct RunLoopTable {
    v3_funknown unknown;
    v3_run_loop loop;
};

// Drops every registration of the handler from a run-loop list, with the reference each one held;
// false when it had none.
template <class Registrations, class Handler>
bool unregister(Registrations& list, Handler** handler) {
    bool found = false;
    // Walks from the end, so an erase does not shift entries that are still to be visited. The
    // test uses i before the decrement, so the body sees size - 1 down to 0.
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].handler == handler) {
            // The entry leaves the list before the reference is released, because the release may
            // destroy the handler.
            list.erase(list.begin() + long(i));
            v3_cpp_obj_unref(handler);
            found = true;
        }
    }
    return found;
}

}  // namespace

int32_t Vst3EditorHost::liveHostObjects() {
    return liveObjects;
}

double Vst3EditorHost::now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Vst3EditorHost* Vst3EditorHost::frameHost(void* self) {
    return static_cast<FrameObject*>(self)->host;
}

Vst3EditorHost* Vst3EditorHost::loopHost(void* self) {
    return static_cast<RunLoopObject*>(self)->host;
}

// The frame answers for the run loop too: that is where the framework's Linux editor looks.
const void* Vst3EditorHost::frameTable() {
    static const FrameTable table = {
        {
            [](void* self, const v3_tuid iid, void** obj) -> v3_result {
                Vst3EditorHost* host = frameHost(self);
                if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_frame_iid)) {
                    host->frameRefs++;
                    *obj = self;
                    return V3_OK;
                }
                if (sameId(iid, v3_run_loop_iid)) {
                    // The result is the run loop object, so the reference is counted there and not
                    // on the frame. Neither count frees anything: both objects are members of the
                    // host and live as long as it does.
                    host->runLoopRefs++;
                    host->runLoopQueries++;
                    *obj = &host->runLoop;
                    return V3_OK;
                }
                *obj = nullptr;
                return V3_NO_INTERFACE;
            },
            [](void* self) -> uint32_t { return uint32_t(++frameHost(self)->frameRefs); },
            [](void* self) -> uint32_t { return uint32_t(std::max(--frameHost(self)->frameRefs, 0)); },
        },
        {
            [](void* self, v3_plugin_view** view, v3_view_rect* rect) -> v3_result {
                Vst3EditorHost* host = frameHost(self);
                if (view == nullptr || rect == nullptr) return V3_INVALID_ARG;
                const int32_t w = rect->right - rect->left;
                const int32_t h = rect->bottom - rect->top;
                if (w <= 0 || h <= 0) return V3_INVALID_ARG;
                // The window changes first and the view is told afterwards, so on_size already
                // finds the new space. The view gets a copy of the rectangle, and its answer goes
                // into resizes; the caller gets V3_OK for a valid rectangle whatever the view
                // answered.
                host->resizeWindow(uint32_t(w), uint32_t(h));
                v3_view_rect given = *rect;
                const v3_result result = v3_cpp_obj(view)->on_size(view, &given);
                host->resizes.push_back({w, h, result});
                return V3_OK;
            },
        },
    };
    return &table;
}

const void* Vst3EditorHost::runLoopTable() {
    static const RunLoopTable table = {
        {
            [](void* self, const v3_tuid iid, void** obj) -> v3_result {
                if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_run_loop_iid)) {
                    loopHost(self)->runLoopRefs++;
                    *obj = self;
                    return V3_OK;
                }
                *obj = nullptr;
                return V3_NO_INTERFACE;
            },
            [](void* self) -> uint32_t { return uint32_t(++loopHost(self)->runLoopRefs); },
            [](void* self) -> uint32_t { return uint32_t(std::max(--loopHost(self)->runLoopRefs, 0)); },
        },
        {
            [](void* self, v3_event_handler** handler, int fd) -> v3_result {
                if (handler == nullptr || fd < 0) return V3_INVALID_ARG;
                // Keeps the handler alive while it is registered; unregister releases this
                // reference. The same handler may be entered for several descriptors, and one
                // unregister call removes them all.
                v3_cpp_obj_ref(handler);
                loopHost(self)->loopHandlers.push_back({handler, fd});
                return V3_OK;
            },
            [](void* self, v3_event_handler** handler) -> v3_result {
                return unregister(loopHost(self)->loopHandlers, handler) ? V3_OK : V3_INVALID_ARG;
            },
            [](void* self, v3_timer_handler** handler, uint64_t ms) -> v3_result {
                if (handler == nullptr) return V3_INVALID_ARG;
                Vst3EditorHost* host = loopHost(self);
                // A zero period would spin the loop; one millisecond is the finest we serve.
                const uint64_t period = std::max<uint64_t>(ms, 1);
                v3_cpp_obj_ref(handler);
                // The first call comes one period from now, not at once: 16 ms registered at 5.000
                // s falls due at 5.016 s.
                host->loopTimers.push_back({handler, period, Vst3EditorHost::now() + double(period) / 1000.0});
                return V3_OK;
            },
            [](void* self, v3_timer_handler** handler) -> v3_result {
                return unregister(loopHost(self)->loopTimers, handler) ? V3_OK : V3_INVALID_ARG;
            },
        },
    };
    return &table;
}

Vst3EditorHost::Vst3EditorHost() : frame{frameTable(), this}, runLoop{runLoopTable(), this} {}

// shutdown comes before the display is closed, because detaching the view destroys the host window
// over that connection. It may have run already: a step that is done clears its pointer or flag,
// so a second run skips it.
Vst3EditorHost::~Vst3EditorHost() {
    std::string ignored;
    shutdown(ignored);
    if (xDisplay != nullptr) XCloseDisplay(xDisplay);
}

// On failure the members keep what was reached so far, and shutdown takes down just that part, so
// a host whose load returned false still has to be shut down or destroyed.
bool Vst3EditorHost::load(const std::string& modulePath, std::string& error) {
    // RTLD_NOW resolves the functions right away, so an unresolved one fails here with a message
    // rather than in the middle of a test. RTLD_LOCAL keeps the module's symbols from serving
    // libraries loaded later.
    library = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        error = std::string("dlopen failed: ") + dlerror();
        return false;
    }
    const auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry"));
    moduleExit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit"));
    const auto getFactory = reinterpret_cast<const void* (*)()>(dlsym(library, "GetPluginFactory"));
    if (entry == nullptr || moduleExit == nullptr || getFactory == nullptr) {
        error = "ModuleEntry, ModuleExit or GetPluginFactory missing";
        return false;
    }
    // Remembered because ModuleExit is due after a successful entry and not otherwise.
    entered = entry(library);
    if (!entered) {
        error = "ModuleEntry failed";
        return false;
    }
    factory = static_cast<v3_plugin_factory**>(const_cast<void*>(getFactory()));
    if (factory == nullptr) {
        error = "GetPluginFactory gave nothing";
        return false;
    }
    v3_class_info info{};
    if (v3_cpp_obj(factory)->num_classes(factory) < 1 || v3_cpp_obj(factory)->get_class_info(factory, 0, &info) != V3_OK) {
        error = "no class in the factory";
        return false;
    }
    if (v3_cpp_obj(factory)->create_instance(factory, info.class_id, v3_component_iid,
                                             reinterpret_cast<void**>(&component)) != V3_OK ||
        component == nullptr) {
        component = nullptr;
        error = "create_instance of the component failed";
        return false;
    }
    if (v3_cpp_obj_initialize(component, hostApplication.handle()) != V3_OK) {
        error = "component initialize failed";
        return false;
    }
    // Tells shutdown that terminate is due; a component whose initialize failed is just released.
    initialised = true;
    if (v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor) != V3_OK || processor == nullptr) {
        processor = nullptr;
        error = "no audio processor interface";
        return false;
    }
    // The framework may implement the controller on the component itself or as a class of its own.
    if (v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller) == V3_OK && controller != nullptr)
        return true;
    controller = nullptr;
    v3_tuid controllerId;
    if (v3_cpp_obj(component)->get_controller_class_id(component, controllerId) != V3_OK ||
        v3_cpp_obj(factory)->create_instance(factory, controllerId, v3_edit_controller_iid,
                                             reinterpret_cast<void**>(&controller)) != V3_OK ||
        controller == nullptr) {
        controller = nullptr;
        error = "no edit controller";
        return false;
    }
    // A controller of its own class has its own life cycle, with initialize here and terminate in
    // shutdown. When the component itself is the controller, the component's calls cover both.
    separateController = true;
    if (v3_cpp_obj_initialize(controller, hostApplication.handle()) != V3_OK) {
        error = "controller initialize failed";
        return false;
    }
    return true;
}

// Needs a successful load. The order is the one VST3 asks for: arrangement, buses and processing
// setup while the component is inactive, then set_active, then set_processing.
bool Vst3EditorHost::activate(double sampleRate, int32_t maxBlock, std::string& error) {
    v3_speaker_arrangement in[1] = {V3_SPEAKER_L | V3_SPEAKER_R};
    v3_speaker_arrangement out[1] = {V3_SPEAKER_L | V3_SPEAKER_R};
    v3_audio_processor* proc = v3_cpp_obj(processor);
    v3_component* comp = v3_cpp_obj(component);
    if (proc->set_bus_arrangements(processor, in, 1, out, 1) != V3_OK) {
        error = "set_bus_arrangements refused stereo";
        return false;
    }
    comp->activate_bus(component, V3_AUDIO, V3_INPUT, 0, 1);
    comp->activate_bus(component, V3_AUDIO, V3_OUTPUT, 0, 1);
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxBlock, sampleRate};
    if (proc->setup_processing(processor, &setup) != V3_OK) {
        error = "setup_processing failed";
        return false;
    }
    if (comp->set_active(component, 1) != V3_OK) {
        error = "set_active failed";
        return false;
    }
    // Set before set_processing, so that shutdown takes the component back to inactive even if
    // that last step fails.
    active = true;
    if (proc->set_processing(processor, 1) != V3_OK) {
        error = "set_processing failed";
        return false;
    }
    return true;
}

v3_plugin_view** Vst3EditorHost::createView() {
    if (controller == nullptr) return nullptr;
    editorView = v3_cpp_obj(controller)->create_view(controller, "editor");
    return editorView;
}

// The size is remembered even without a window, because capture reads width and height. XSync
// waits until the server has dealt with the request, so the view meets a window of the new size.
void Vst3EditorHost::resizeWindow(uint32_t w, uint32_t h) {
    width = w;
    height = h;
    if (xDisplay != nullptr && parent != 0) {
        XResizeWindow(xDisplay, parent, w, h);
        XSync(xDisplay, False);
    }
}

bool Vst3EditorHost::attach(std::string& error) {
    if (editorView == nullptr) {
        error = "no view";
        return false;
    }
    if (xDisplay == nullptr) xDisplay = XOpenDisplay(nullptr);
    if (xDisplay == nullptr) {
        error = "no X display";
        return false;
    }
    v3_plugin_view* v = v3_cpp_obj(editorView);
    v3_view_rect rect{};
    // The view is asked while still detached, since the parent window has to be created at its
    // size.
    if (v->get_size(editorView, &rect) != V3_OK || rect.right - rect.left <= 0 || rect.bottom - rect.top <= 0) {
        error = "get_size failed before attaching";
        return false;
    }
    width = uint32_t(rect.right - rect.left);
    height = uint32_t(rect.bottom - rect.top);

    parent = createHostWindow(xDisplay, width, height, "vst3 editor test host");

    // The frame goes in before attached, because the view may ask it for the run loop or a new
    // size while it embeds itself.
    if (v->set_frame(editorView, reinterpret_cast<v3_plugin_frame**>(&frame)) != V3_OK) {
        error = "set_frame failed";
        return false;
    }
    const v3_result result = v->attached(editorView, reinterpret_cast<void*>(parent), V3_VIEW_PLATFORM_TYPE_X11);
    if (result != V3_OK) {
        error = "attached failed with " + std::to_string(result);
        return false;
    }
    attached = true;
    // The view may have settled on another size while it embedded itself.
    if (v->get_size(editorView, &rect) == V3_OK) {
        const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
        if (w > 0 && h > 0 && (uint32_t(w) != width || uint32_t(h) != height)) resizeWindow(uint32_t(w), uint32_t(h));
    }
    return true;
}

// removed has to come before XDestroyWindow: destroying the parent takes its child windows along,
// and the view would be left with a window that is gone. With nothing attached the result is
// V3_OK.
v3_result Vst3EditorHost::detach() {
    v3_result result = V3_OK;
    if (editorView != nullptr && attached) {
        result = v3_cpp_obj(editorView)->removed(editorView);
        attached = false;
    }
    if (parent != 0) {
        XDestroyWindow(xDisplay, parent);
        XSync(xDisplay, False);
        parent = 0;
    }
    return result;
}

uint32_t Vst3EditorHost::releaseView() {
    if (editorView == nullptr) return 0;
    if (attached) detach();
    // Clearing the frame lets the view drop its reference to this host before it is released. A
    // return value above 0 means that something still holds the view.
    v3_cpp_obj(editorView)->set_frame(editorView, nullptr);
    const uint32_t left = v3_cpp_obj_unref(editorView);
    editorView = nullptr;
    return left;
}

// Carries on after a failed step so that the rest is still released, and reports the first failure
// alone. The plug-in's objects go before ModuleExit, and dlclose comes last, because their release
// functions are code in the library.
bool Vst3EditorHost::shutdown(std::string& error) {
    bool ok = true;
    auto fail = [&](const char* what) {
        if (ok) error = what;
        ok = false;
    };
    if (editorView != nullptr) releaseView();
    if (active) {
        if (v3_cpp_obj(processor)->set_processing(processor, 0) != V3_OK) fail("set_processing(0) failed");
        if (v3_cpp_obj(component)->set_active(component, 0) != V3_OK) fail("set_active(0) failed");
        active = false;
    }
    if (controller != nullptr) {
        if (separateController && v3_cpp_obj_terminate(controller) != V3_OK) fail("controller terminate failed");
        v3_cpp_obj_unref(controller);
        controller = nullptr;
    }
    if (processor != nullptr) {
        v3_cpp_obj_unref(processor);
        processor = nullptr;
    }
    if (component != nullptr) {
        if (initialised && v3_cpp_obj_terminate(component) != V3_OK) fail("component terminate failed");
        initialised = false;
        v3_cpp_obj_unref(component);
        component = nullptr;
    }
    if (factory != nullptr) {
        v3_cpp_obj_unref(factory);
        factory = nullptr;
    }
    if (entered) {
        if (!moduleExit()) fail("ModuleExit failed");
        entered = false;
    }
    if (library != nullptr) {
        dlclose(library);
        library = nullptr;
    }
    return ok;
}

// Runs at least one round, even for 0 seconds. A round waits, serves readable descriptors, then
// due timers, then the X events of the host's own connection.
void Vst3EditorHost::pump(double seconds) {
    const double end = now() + seconds;
    do {
        // Sleep until the next timer falls due or a registered descriptor becomes readable.
        double wake = now() + 0.016;
        // The wait is capped at 16 ms because the host's own X connection is not added to the
        // polled descriptors. A timer that is overdue makes the wait 0.
        for (const Timer& t : loopTimers) wake = std::min(wake, t.due);
        wake = std::min(wake, end);
        const int timeoutMs = std::max(0, int((wake - now()) * 1000.0 + 0.5));
        std::vector<pollfd> fds;
        for (const EventHandler& e : loopHandlers) fds.push_back({e.fd, POLLIN, 0});
        if (fds.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        } else if (poll(fds.data(), fds.size(), timeoutMs) > 0) {
            // A callback may change loopHandlers, so the loop runs over a copy. fds was built from
            // the same list with no callback in between, so index i names the same entry in both.
            const std::vector<EventHandler> handlers = loopHandlers;
            for (size_t i = 0; i < handlers.size(); ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                // A handler that an earlier callback unregistered is not called any more.
                const bool still = std::any_of(loopHandlers.begin(), loopHandlers.end(), [&](const EventHandler& e) {
                    return e.handler == handlers[i].handler && e.fd == handlers[i].fd;
                });
                if (still) v3_cpp_obj(handlers[i].handler)->on_fd_is_set(handlers[i].handler, handlers[i].fd);
            }
        }

        const double t = now();
        const std::vector<Timer> timers = loopTimers;
        for (const Timer& timer : timers) {
            if (timer.due > t) continue;
            // Looks the timer up again, since an earlier callback may have removed it or moved the
            // entries.
            auto it = std::find_if(loopTimers.begin(), loopTimers.end(),
                                   [&](const Timer& x) { return x.handler == timer.handler; });
            if (it == loopTimers.end()) continue;
            // Counting on from the due time keeps the rate steady. After a long stall the skipped
            // calls are dropped: with a 16 ms period, due at 10.000 and served at 10.050, the next
            // would be 10.016, so it becomes 10.066. This happens before on_timer, which may
            // change the list and invalidate the iterator.
            it->due += double(it->periodMs) / 1000.0;
            if (it->due < t) it->due = t + double(it->periodMs) / 1000.0;
            ++timerCallCount;
            v3_cpp_obj(timer.handler)->on_timer(timer.handler);
        }
        drainEvents(xDisplay);
    } while (now() < end);
}

// Tests the condition before pumping and once more at the deadline, so a condition met in the last
// slice counts. With a timeout of 0 nothing is pumped.
bool Vst3EditorHost::pumpUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    const double end = now() + timeoutSeconds;
    while (!condition()) {
        if (now() >= end) return condition();
        pump(0.016);
    }
    return true;
}

Image Vst3EditorHost::capture() {
    // Relies on attach having made the window; the size is the one last set by attach or
    // resizeWindow.
    return captureWindow(xDisplay, parent, width, height);
}
