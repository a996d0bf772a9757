/*
 * Hosts a VST3 plugin's editor in an X11 window and drives it from a single-threaded loop. The
 * expected order is load, activate if audio is wanted, createView, attach, pump, then shutdown,
 * which undoes the rest in reverse. The plugin calls back through two hand-built interface
 * objects, a frame for resizing and a run loop for descriptors and timers, whose functions find
 * the host through the object they are called on. Registrations made there fill the lists that
 * pump serves.
 */
#include "tests/hosts/Vst3EditorHost.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace test_hosts {

namespace {

using FrameTable = InterfaceTable<v3_plugin_frame>;
using RunLoopTable = InterfaceTable<v3_run_loop>;

// Drops every registration of the handler from a run-loop list, with the reference each one held;
// false when it had none.
template <class Registrations, class Handler>
bool unregister(Registrations& list, Handler** handler) {
    bool found = false;
    // Walking backwards keeps the indexes still to be visited valid after an erase. The entry is
    // removed before its reference is dropped, because that may destroy the handler.
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].handler == handler) {
            list.erase(list.begin() + long(i));
            v3_cpp_obj_unref(handler);
            found = true;
        }
    }
    return found;
}

}  // namespace

double Vst3EditorHost::now() {
    // The steady clock does not jump when the system time is changed, so timer deadlines stay
    // valid.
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
    // One table serves every host, since the functions capture nothing and reach their host
    // through self. Their order must match the interface's slots: query, add reference, release,
    // then the interface's own functions.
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
                    // The reference is counted on the run loop, because that is the object handed
                    // out and later released.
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
                // Our window takes the new size before the view is told of it. The view gets a
                // copy of the rectangle, so it cannot change the caller's. Its answer is recorded
                // with the size, while the request itself reports success whatever that answer
                // was.
                host->window.resize(uint32_t(w), uint32_t(h));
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
                // The list owns one reference per registration, so the handler stays alive until
                // it is unregistered. Registering it twice makes two entries, and one unregister
                // call removes both.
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
                // The first call falls due one full period from now: 20 ms gives a deadline 0.02
                // seconds ahead.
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

Vst3EditorHost::~Vst3EditorHost() {
    std::string ignored;
    // After an explicit shutdown this finds every pointer null and does nothing.
    shutdown(ignored);
}

bool Vst3EditorHost::load(const std::string& modulePath, std::string& error) {
    module = std::make_unique<Vst3Module>(modulePath);
    instance = std::make_unique<Vst3Instance>(*module, hostApplication());
    error = instance->failure();
    return error.empty();
}

bool Vst3EditorHost::activate(double sampleRate, int32_t maxBlock, std::string& error) {
    if (instance->activate(sampleRate, maxBlock)) return true;
    error = instance->failure();
    return false;
}

v3_plugin_view** Vst3EditorHost::createView() {
    // Without an instance or a controller there is nothing to ask for an editor, and the caller
    // gets null. The pointer kept here is what attach, detach and releaseView work on.
    if (instance == nullptr || instance->controller == nullptr) return nullptr;
    editorView = instance->ctrl()->create_view(instance->controller, "editor");
    return editorView;
}

bool Vst3EditorHost::attach(std::string& error) {
    if (editorView == nullptr) {
        error = "no view";
        return false;
    }
    if (!window.connect(error)) return false;
    v3_plugin_view* v = v3_cpp_obj(editorView);
    // The size is asked for before attaching so that the parent window can be created to fit the
    // view.
    v3_view_rect rect{};
    if (v->get_size(editorView, &rect) != V3_OK || rect.right - rect.left <= 0 || rect.bottom - rect.top <= 0) {
        error = "get_size failed before attaching";
        return false;
    }
    window.create(uint32_t(rect.right - rect.left), uint32_t(rect.bottom - rect.top), "vst3 editor test host");

    // The frame is set before the view is attached, so the view can already ask for the run loop
    // or a resize while it embeds itself.
    if (v->set_frame(editorView, reinterpret_cast<v3_plugin_frame**>(&frame)) != V3_OK) {
        error = "set_frame failed";
        return false;
    }
    const v3_result result = v->attached(editorView, reinterpret_cast<void*>(window.id()), V3_VIEW_PLATFORM_TYPE_X11);
    if (result != V3_OK) {
        error = "attached failed with " + std::to_string(result);
        return false;
    }
    attached = true;
    // The view may have settled on another size while it embedded itself.
    if (v->get_size(editorView, &rect) == V3_OK) {
        const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
        if (w > 0 && h > 0 && (uint32_t(w) != window.width() || uint32_t(h) != window.height()))
            window.resize(uint32_t(w), uint32_t(h));
    }
    return true;
}

v3_result Vst3EditorHost::detach() {
    v3_result result = V3_OK;
    if (editorView != nullptr && attached) {
        // The view is removed while its parent window still exists; the window is destroyed only
        // afterwards. The flag keeps a second call from removing the view again.
        result = v3_cpp_obj(editorView)->removed(editorView);
        attached = false;
    }
    window.destroy();
    return result;
}

uint32_t Vst3EditorHost::releaseView() {
    if (editorView == nullptr) return 0;
    if (attached) detach();
    // Clearing the frame lets the view give up its hold on the host's objects before our reference
    // goes. The returned count shows whether someone else still holds the view.
    v3_cpp_obj(editorView)->set_frame(editorView, nullptr);
    const uint32_t left = v3_cpp_obj_unref(editorView);
    editorView = nullptr;
    return left;
}

bool Vst3EditorHost::shutdown(std::string& error) {
    if (editorView != nullptr) releaseView();
    bool ok = instance == nullptr || instance->release(error);
    instance.reset();
    // leave() comes before ok in the condition, so it runs even when releasing the instance
    // failed. The first error is then kept instead of being overwritten.
    if (module != nullptr && !module->leave() && ok) {
        error = "leaving the module failed";
        ok = false;
    }
    module.reset();
    return ok;
}

void Vst3EditorHost::pump(double seconds) {
    const double end = now() + seconds;
    // The body runs at least once, so even zero seconds serves what is already due.
    do {
        // Sleep until the next timer falls due or a registered descriptor becomes readable.
        double wake = now() + 0.016;
        for (const Timer& t : loopTimers) wake = std::min(wake, t.due);
        wake = std::min(wake, end);
        // An overdue timer would give a negative timeout, which poll takes as waiting without
        // limit, so it is raised to zero. Adding 0.5 rounds to the nearest millisecond.
        const int timeoutMs = std::max(0, int((wake - now()) * 1000.0 + 0.5));
        std::vector<pollfd> fds;
        for (const EventHandler& e : loopHandlers) fds.push_back({e.fd, POLLIN, 0});
        if (fds.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        } else if (poll(fds.data(), fds.size(), timeoutMs) > 0) {
            // Callbacks may register or unregister handlers, so the loop walks a copy. No callback
            // runs between building the descriptor list and this copy, so index i means the same
            // entry in both.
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
        // A copy again, because timer callbacks can change the list. Each due timer is looked up
        // in the live list first, and one that has been unregistered is skipped.
        const std::vector<Timer> timers = loopTimers;
        for (const Timer& timer : timers) {
            if (timer.due > t) continue;
            auto it = std::find_if(loopTimers.begin(), loopTimers.end(),
                                   [&](const Timer& x) { return x.handler == timer.handler; });
            if (it == loopTimers.end()) continue;
            // Adding the period to the old deadline keeps a steady beat. If that is still in the
            // past, the missed calls are dropped: a 10 ms timer due at 100 and served at 135 moves
            // to 110, then to 145. This is done before the callback, which may erase the entry.
            it->due += double(it->periodMs) / 1000.0;
            if (it->due < t) it->due = t + double(it->periodMs) / 1000.0;
            ++timerCallCount;
            v3_cpp_obj(timer.handler)->on_timer(timer.handler);
        }
        window.drainEvents();
    } while (now() < end);
}

} // namespace test_hosts
