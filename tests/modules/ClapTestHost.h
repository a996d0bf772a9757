/*
 * Opens a built CLAP module once per program and lets a test act as its host. ClapModule loads the
 * library and obtains the factory; ClapInstance creates one plug-in from it, against a TestHost
 * that counts the requests the plug-in makes. The order is construct, check with REQUIRE_INSTANCE,
 * activate, render, and the destructor winds it all down. During render, parameter changes enter
 * through InputEvents and reported values leave through OutputEvents. Saving and loading state run
 * over in-memory streams and need no activation here. The TestHost must outlive each ClapInstance
 * built on it, because both the instance and the plug-in keep pointing at it.
 */
#pragma once
// A small CLAP host: it opens the built QuellorVX.clap, finds `clap_entry`, and drives the plug-in
// through the factory and the extensions a host uses (parameters, audio ports, latency, state,
// processing with parameter events and the host bypass). Shared by the module tests and the
// robustness tests; include it from one source file of a program.

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/thread-check.h"
#include "clap/ext/timer-support.h"
#include "clap/plugin-factory.h"
#include "clap/stream.h"

#include "plugin/ParameterTable.h"
#ifndef _WIN32
#include "tests/modules/AllocationCounter.h"
#endif
#include "tests/support/TerminalCapture.h"
#include "tests/modules/ModuleHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace module_host;

namespace {

const char* const kModulePath = QUELLOR_CLAP_MODULE_PATH;
const char* const kPluginId = "audio.brenik.quellor-vx";

// ---------------------------------------------------------------------------------------------
// The module, opened once for the whole program as a host keeps it open while it has instances.

struct ClapModule {
    SharedLibrary library{kModulePath};
    // Stays null when the symbol is not found; `factory` stays null unless init succeeded as well,
    // so a test can tell which step failed.
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    bool initialised = false;

    ClapModule() {
        entry = static_cast<const clap_plugin_entry_t*>(library.symbol("clap_entry"));
        // The version is compared before any function of the entry is called, since an
        // incompatible entry may be laid out differently. Returning here leaves `initialised`
        // false, so the destructor skips deinit.
        if (entry == nullptr || !clap_version_is_compatible(entry->clap_version))
            return;
        initialised = entry->init(kModulePath);
        if (initialised)
            factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }
    ~ClapModule() {
        // deinit pairs only with an init that succeeded. It runs in the destructor body, before
        // the member `library` is destroyed, so the module's code is still there to be called.
        if (initialised)
            entry->deinit();
    }
};

// The first call opens the module and later calls return the same object, which lives until the
// program exits. Opening never throws away a failure: the fields keep it for REQUIRE_MODULE to
// report.
inline ClapModule& module() {
    static ClapModule instance;
    return instance;
}

// ---------------------------------------------------------------------------------------------
// Host side.

// A bare host offers no extension at all, which CLAP allows: every host extension is optional.
class TestHost {
public:
    // The constructing thread is recorded as the main thread, so build the host on the thread that
    // will make the main-thread calls. A plug-in that asks the thread-check extension elsewhere
    // gets false.
    explicit TestHost(bool bareHost = false) : mainThread(std::this_thread::get_id()), bare(bareHost) {
        host.clap_version = CLAP_VERSION;
        // The callbacks are plain function pointers without captures, so `of` finds its way back
        // to this object through host_data. The object must therefore stay at one address while a
        // plug-in uses it.
        host.host_data = this;
        host.name = "QUELLOR VX module test host";
        host.vendor = "brenik";
        host.url = "";
        host.version = "1";
        host.get_extension = &TestHost::getExtension;
        // Restart and callback requests are only counted, not carried out; a test that expects a
        // reaction has to perform it itself. The counters are atomic because CLAP lets a plug-in
        // make these requests from any thread.
        host.request_restart = [](const clap_host_t* h) { of(h).restartRequests.fetch_add(1); };
        // Nothing to do, because blocks are processed only when a test calls render.
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t* h) { of(h).callbackRequests.fetch_add(1); };
    }

    clap_host_t host;
    std::thread::id mainThread;
    const bool bare;
    std::atomic<int> restartRequests{0};
    std::atomic<int> callbackRequests{0};
    std::atomic<int> latencyChanges{0};
    // Latency "changed" calls made while the plug-in was active, where CLAP does not allow them.
    std::atomic<int> latencyChangesWhileActive{0};
    std::atomic<int> rescans{0};
    // Between a successful activate and the end of deactivate.
    std::atomic<bool> pluginActive{false};

private:
    static TestHost& of(const clap_host_t* h) { return *static_cast<TestHost*>(h->host_data); }

    // Answers the plug-in's query with a table of function pointers, or null for an extension this
    // host does not have. The tables are static, so the pointers handed out stay valid after the
    // return, and all hosts share them: each callback picks its own host from its argument.
    static const void* getExtension(const clap_host_t* h, const char* id) {
        static const clap_host_params_t params = {
            [](const clap_host_t* h, clap_param_rescan_flags) { of(h).rescans.fetch_add(1); },
            [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [](const clap_host_t*) {},
        };
        static const clap_host_latency_t latency = {
            [](const clap_host_t* h) {
                // Every call is counted here, and those made while `pluginActive` is set are
                // counted a second time below. A latency change announced from inside activate
                // lands only in the first counter, because the flag is set after activate returns.
                of(h).latencyChanges.fetch_add(1);
                if (of(h).pluginActive.load())
                    of(h).latencyChangesWhileActive.fetch_add(1);
            },
        };
        // The two answers have different sources: the main thread is matched by its id, the audio
        // thread by what onAudioThread reports for the calling thread.
        static const clap_host_thread_check_t threadCheck = {
            [](const clap_host_t* h) { return std::this_thread::get_id() == of(h).mainThread; },
            [](const clap_host_t*) { return onAudioThread(); },
        };
        // The editor needs a host timer; these tests never open it, so no timer ever fires.
        static const clap_host_timer_support_t timers = {
            [](const clap_host_t*, uint32_t, clap_id* timerId) {
                *timerId = 1;
                return true;
            },
            [](const clap_host_t*, clap_id) { return true; },
        };
        // Checked before any id is compared, so a bare host refuses even the extensions the tables
        // above could serve.
        if (of(h).bare)
            return nullptr;
        if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
            return &params;
        if (std::strcmp(id, CLAP_EXT_LATENCY) == 0)
            return &latency;
        if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0)
            return &threadCheck;
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
            return &timers;
        return nullptr;
    }
};

// Parameter events for one block, in fixed storage so that processing never allocates.
class InputEvents {
public:
    InputEvents() {
        // The list points back at its own object. A copied InputEvents would still read the events
        // of the original, so it has to stay where it was built.
        list.ctx = this;
        list.size = [](const clap_input_events_t* l) { return static_cast<const InputEvents*>(l->ctx)->count; };
        list.get = [](const clap_input_events_t* l, uint32_t index) -> const clap_event_header_t* {
            const InputEvents* self = static_cast<const InputEvents*>(l->ctx);
            // An index past the end gives null rather than an event left over from an earlier
            // block, since clear only resets the count and leaves the storage as it was.
            return index < self->count ? &self->events[index].header : nullptr;
        };
    }
    void clear() { count = 0; }
    // Appends one parameter value and returns false, changing nothing, once 64 events are held.
    // Events are not sorted here, while CLAP wants them in time order, so the caller must add them
    // with rising `time`, counted in frames from the start of the block.
    bool add(uint32_t time, clap_id id, double value) {
        if (count == kCapacity)
            return false;
        clap_event_param_value_t& e = events[count++];
        // The slot may hold an event of an earlier block, so it is zeroed first. That also leaves
        // the cookie null, which tells the plug-in to look the parameter up by its id.
        e = clap_event_param_value_t{};
        e.header.size = sizeof(clap_event_param_value_t);
        e.header.time = time;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = CLAP_EVENT_PARAM_VALUE;
        e.header.flags = 0;
        e.param_id = id;
        // In CLAP -1 is the wildcard for note, port, channel and key, so the value applies to the
        // parameter as a whole and not to a single voice.
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = value;
        return true;
    }

    clap_input_events_t list;

private:
    static constexpr uint32_t kCapacity = 64;
    clap_event_param_value_t events[kCapacity];
    uint32_t count = 0;
};

// Keeps the last value the plug-in reported for each parameter.
class OutputEvents {
public:
    OutputEvents() {
        list.ctx = this;
        list.try_push = [](const clap_output_events_t* l, const clap_event_header_t* event) {
            OutputEvents* self = static_cast<OutputEvents*>(l->ctx);
            // Both type and size are checked before the cast, because the header is all that is
            // known of an event until then. Other events are accepted and ignored.
            if (event->type == CLAP_EVENT_PARAM_VALUE && event->size == sizeof(clap_event_param_value_t)) {
                const auto* value = reinterpret_cast<const clap_event_param_value_t*>(event);
                // The id serves directly as the index into `last`, so the bound keeps an unknown
                // id from writing past the array. Such an event still adds to `pushes`.
                if (value->param_id < kParameterCount)
                    self->last[value->param_id] = value->value;
                ++self->pushes;
            }
            // Reports the event as taken in every case, so the plug-in never sees a full queue.
            return true;
        };
        // A parameter that was never reported reads 0.0, the same as one reported as zero;
        // `pushes` tells whether anything arrived at all.
        std::fill(std::begin(last), std::end(last), 0.0);
    }
    clap_output_events_t list;
    double last[kParameterCount];
    uint32_t pushes = 0;
};

struct ParamChange {
    // Counted from the start of the render call that receives the change, not from the start of a
    // block.
    size_t frame;
    clap_id id;
    double value;
};

class ClapInstance {
public:
    // Creates and initialises the plug-in, then fetches the extensions, in that order because CLAP
    // allows get_extension only after init has begun. A failure leaves `ready` false instead of
    // stopping the test here. When init fails, `plugin` stays set so that the destructor can still
    // destroy it.
    explicit ClapInstance(TestHost& host) : host(host) {
        const clap_plugin_factory_t* factory = module().factory;
        if (factory == nullptr)
            return;
        plugin = factory->create_plugin(factory, &host.host, kPluginId);
        if (plugin == nullptr || !plugin->init(plugin))
            return;
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        ports = static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
        latency = static_cast<const clap_plugin_latency_t*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY));
        state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        ready = params != nullptr && ports != nullptr && latency != nullptr && state != nullptr;
    }
    ~ClapInstance() {
        // CLAP wants a plug-in deactivated before it is destroyed, so a test may leave an instance
        // active and let it go out of scope.
        if (active)
            deactivate();
        if (plugin != nullptr)
            plugin->destroy(plugin);
    }
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    bool activate(double sampleRate, uint32_t maxFrames) {
        // Blocks of 1 to `maxFrames` frames are promised to the plug-in, so the shorter last block
        // of a render is allowed, but a render with a larger block size than this is not.
        active = plugin->activate(plugin, sampleRate, 1, maxFrames);
        host.pluginActive = active;
        active = active && plugin->start_processing(plugin);
        return active;
    }
    void deactivate() {
        // Processing has to stop before the plug-in is deactivated. The host's flag drops only
        // afterwards, so a latency change announced from within deactivate still counts as made
        // while active.
        plugin->stop_processing(plugin);
        plugin->deactivate(plugin);
        host.pluginActive = false;
        active = false;
    }

    double value(clap_id id) const {
        // The number marks a failed read: it is returned when get_value reports false, whatever
        // that call may have written to `v`.
        double v = -12345.0;
        return params->get_value(plugin, id, &v) ? v : -12345.0;
    }

    // Processes `input` in blocks of `blockSize` into `output` (sized by the caller), sending each
    // change at its frame. Allocates nothing; false when a block did not process.
    bool render(const StereoSignal& input, StereoSignal& output, uint32_t blockSize,
                const ParamChange* changes = nullptr, size_t changeCount = 0) {
        size_t next = 0;
        for (size_t offset = 0; offset < input.frames(); offset += blockSize) {
            // The last block takes what is left: 1000 frames in blocks of 256 give 256, 256, 256
            // and 232. `blockSize` must not be 0, or the offset would never advance.
            const uint32_t n = uint32_t(std::min<size_t>(blockSize, input.frames() - offset));
            inEvents.clear();
            // Takes the changes that fall before the end of this block, so `changes` must be in
            // frame order: a later one in front would hold back those behind it. Changes at or
            // past the end of the input are not sent.
            while (next < changeCount && changes[next].frame < offset + n) {
                // Turns the frame into a time within the block. With blocks of 256, a change at
                // frame 300 goes into the second block at 300 - 256 = 44. One whose frame already
                // lies behind the block start is sent at 0.
                const size_t at = changes[next].frame > offset ? changes[next].frame - offset : 0;
                inEvents.add(uint32_t(at), changes[next].id, changes[next].value);
                ++next;
            }
            // CLAP's buffer type has no const samples, hence the casts; the input is meant to be
            // read only. The pointer arrays live on the stack, which keeps the loop free of
            // allocations.
            float* in[2] = {const_cast<float*>(input.left.data() + offset),
                            const_cast<float*>(input.right.data() + offset)};
            float* out[2] = {output.left.data() + offset, output.right.data() + offset};
            clap_audio_buffer_t inBuffer{in, nullptr, 2, 0, 0};
            clap_audio_buffer_t outBuffer{out, nullptr, 2, 0, 0};
            clap_process_t process{};
            process.steady_time = steadyTime;
            process.frames_count = n;
            process.transport = nullptr;
            process.audio_inputs = &inBuffer;
            process.audio_outputs = &outBuffer;
            process.audio_inputs_count = 1;
            process.audio_outputs_count = 1;
            process.in_events = &inEvents.list;
            process.out_events = &outEvents.list;
            if (plugin->process(plugin, &process) == CLAP_PROCESS_ERROR)
                return false;
            // Moves on only after a block that processed, and carries over to the next render, so
            // several renders look like one unbroken stream to the plug-in.
            steadyTime += n;
        }
        return true;
    }

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_audio_ports_t* ports = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_state_t* state = nullptr;
    bool ready = false;
    OutputEvents outEvents;

private:
    TestHost& host;
    bool active = false;
    int64_t steadyTime = 0;
    InputEvents inEvents;
};

// State streams over a byte vector.
struct OutputStream {
    OutputStream() {
        stream.ctx = this;
        stream.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
            auto* self = static_cast<OutputStream*>(s->ctx);
            const char* bytes = static_cast<const char*>(buffer);
            // Takes the whole buffer at once and reports its full size, so the plug-in never has
            // to retry a partial write.
            self->bytes.insert(self->bytes.end(), bytes, bytes + size);
            return int64_t(size);
        };
    }
    clap_ostream_t stream;
    std::vector<char> bytes;
};

// A positive `chunk` hands over at most that many bytes a read, as CLAP allows; a negative one fails
// every read.
struct InputStream {
    // Copies the source, so the caller's vector need not outlive the stream. With the default
    // `chunk` of 0 a read is limited only by what is left.
    explicit InputStream(const std::vector<char>& source, int chunk = 0) : bytes(source), chunk(chunk) {
        stream.ctx = this;
        stream.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
            auto* self = static_cast<InputStream*>(s->ctx);
            if (self->chunk < 0)
                return -1;
            if (self->chunk > 0)
                size = std::min<uint64_t>(size, uint64_t(self->chunk));
            // Never hands out more than remains, and gives 0 at the end, which is how CLAP marks
            // the end of a stream. Ten bytes with a chunk of 4 are read as 4, 4, 2 and then 0.
            const size_t n = std::min<size_t>(size, self->bytes.size() - self->position);
            if (n > 0)
                std::memcpy(buffer, self->bytes.data() + self->position, n);
            self->position += n;
            return int64_t(n);
        };
    }
    clap_istream_t stream;
    std::vector<char> bytes;
    int chunk;
    size_t position = 0;
};

// Needs an instance that is `ready`. `bytes` is replaced even when saving fails, then holding
// whatever was written up to that point, so check the result before using it.
inline bool saveState(ClapInstance& instance, std::vector<char>& bytes) {
    OutputStream out;
    const bool ok = instance.state->save(instance.plugin, &out.stream);
    bytes = out.bytes;
    return ok;
}

inline bool loadState(ClapInstance& instance, const std::vector<char>& bytes) {
    InputStream in(bytes);
    return instance.state->load(instance.plugin, &in.stream);
}

inline std::string describeDescriptor(const clap_plugin_descriptor_t& d) {
    // Streaming a null `const char*` is undefined, and descriptor fields are pointers, so null is
    // printed as (null) without quotes. That keeps it apart from an empty string, printed as "".
    const auto text = [](const char* s) { return s == nullptr ? std::string("(null)") : "\"" + std::string(s) + "\""; };
    std::ostringstream out;
    out << "id " << text(d.id) << ", name " << text(d.name) << ", vendor " << text(d.vendor) << ", url "
        << text(d.url) << ", manual_url " << text(d.manual_url) << ", support_url " << text(d.support_url)
        << ", version " << text(d.version) << ", description " << text(d.description) << ", features [";
    // The feature list ends with a null pointer. A missing list prints as empty brackets, just
    // like one without entries.
    for (const char* const* f = d.features; f != nullptr && *f != nullptr; ++f)
        out << (f == d.features ? "" : ", ") << text(*f);
    out << "]";
    return out.str();
}

inline std::string describeParam(const clap_param_info_t& info) {
    std::ostringstream out;
    // Name and module are arrays inside the struct, not pointers, so unlike the descriptor's texts
    // they need no null check.
    out << "id " << info.id << ", name \"" << info.name << "\", module \"" << info.module << "\", flags 0x"
        << std::hex << info.flags << std::dec << ", min " << info.min_value << ", max " << info.max_value
        << ", default " << info.default_value;
    return out.str();
}

// A failed ASSERT returns from the function it stands in, so this works only in functions
// returning void. The checks follow the order of opening, so the first failure names the step that
// went wrong.
#define REQUIRE_MODULE()                                                                          \
    do {                                                                                          \
        ASSERT_TRUE(module().library.isOpen()) << kModulePath << ": " << module().library.error(); \
        ASSERT_NE(module().entry, nullptr) << "no clap_entry in " << kModulePath;                \
        ASSERT_TRUE(module().initialised) << "clap_entry.init failed";                           \
        ASSERT_NE(module().factory, nullptr) << "no plug-in factory";                            \
    } while (0)

// Checks the module first, because without a factory the instance is empty for that reason alone.
// Use it before any call on the instance: activate, render and value use their pointers unchecked.
#define REQUIRE_INSTANCE(instance)                                                   \
    do {                                                                             \
        REQUIRE_MODULE();                                                            \
        ASSERT_NE((instance).plugin, nullptr) << "create_plugin or init failed";     \
        ASSERT_TRUE((instance).ready) << "a host extension of the plug-in is missing"; \
    } while (0)


} // namespace
