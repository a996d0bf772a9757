/*
 * Plays the host's part of the CLAP C interface. A ClapModule opens and enters the library, a
 * ClapInstance creates the plug-in from its factory, and a ClapHost answers what the plug-in asks
 * in return. The C callbacks find their C++ object through a pointer stored in the struct they are
 * handed, so those objects must stay at one address while the plug-in can call them. render cuts a
 * signal into blocks and queues the changes due in each, and processBlock hands both to the
 * plug-in. Failures are kept as text or returned as false rather than thrown.
 */
#include "tests/hosts/ClapHost.h"

#include "clap/ext/thread-check.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>

namespace test_hosts {

const char* const kClapPluginId = "audio.brenik.quellor-vx";
const char* const kClapModulePath = QUELLOR_CLAP_MODULE_PATH;

// Goes through open, entry lookup, init and factory in turn, and stops at the first failure with
// its text in problem. A null factory is what tells ClapInstance not to create anything.
ClapModule::ClapModule(const std::string& path) : library(path) {
    if (!library.isOpen()) {
        problem = path + ": " + library.error();
        return;
    }
    entry = static_cast<const clap_plugin_entry_t*>(library.symbol("clap_entry"));
    if (entry == nullptr || !clap_version_is_compatible(entry->clap_version)) {
        // Reset, so that an entry with an incompatible version is not left for callers to use.
        entry = nullptr;
        problem = "no compatible clap_entry in " + path;
        return;
    }
    initialised = entry->init(path.c_str());
    if (!initialised) {
        problem = "clap_entry.init failed";
        return;
    }
    factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr)
        problem = "no plug-in factory";
}

ClapModule::~ClapModule() {
    // deinit may only follow a successful init. The library member is destroyed after this body,
    // so the module's code is still loaded for the call.
    if (initialised)
        entry->deinit();
}

ClapModule& clapModule() {
    // Opened on the first call and kept until the program exits; a failure is kept too and shows
    // up in each instance's failure().
    static ClapModule instance(kClapModulePath);
    return instance;
}

namespace {

// Relies on the constructor having put the ClapHost's own address in host_data.
ClapHost& hostOf(const clap_host_t* h) { return *static_cast<ClapHost*>(h->host_data); }

} // namespace

// The thread that constructs the host counts as the main thread in the thread check below.
ClapHost::ClapHost(bool bareHost) : mainThread(std::this_thread::get_id()), bare(bareHost) {
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "QUELLOR VX test host";
    host.vendor = "brenik";
    host.url = "";
    host.version = "1";
    host.get_extension = &ClapHost::getExtension;
    // CLAP lets the plug-in make these requests from any thread, so they only touch atomics.
    host.request_restart = [](const clap_host_t* h) { hostOf(h).restartRequests.fetch_add(1); };
    host.request_process = [](const clap_host_t*) {};
    host.request_callback = [](const clap_host_t* h) { hostOf(h).callbackPending = true; };
}

// The tables are static and shared by all hosts, so their functions reach the state of one host
// through h. The entries of each table must keep the order of the fields in the CLAP struct.
const void* ClapHost::getExtension(const clap_host_t* h, const char* id) {
    static const clap_host_params_t params = {
        [](const clap_host_t* h, clap_param_rescan_flags) { hostOf(h).rescans.fetch_add(1); },
        [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [](const clap_host_t*) {},
    };
    static const clap_host_latency_t latency = {
        [](const clap_host_t* h) {
            hostOf(h).latencyChanges.fetch_add(1);
            // pluginActive turns true only after the plug-in's activate has returned, so a change
            // reported from inside activate is not counted here.
            if (hostOf(h).pluginActive.load())
                hostOf(h).latencyChangesWhileActive.fetch_add(1);
        },
    };
    static const clap_host_state_t state = {[](const clap_host_t*) {}};
    static const clap_host_thread_check_t threadCheck = {
        [](const clap_host_t* h) { return std::this_thread::get_id() == hostOf(h).mainThread; },
        [](const clap_host_t*) { return onAudioThread(); },
    };
    static const clap_host_timer_support_t timers = {
        [](const clap_host_t* h, uint32_t periodMs, clap_id* timerId) {
            ClapHost& self = hostOf(h);
            *timerId = self.nextTimerId++;
            // Ids count up from 1 and are not reused after an unregister. The period is only
            // recorded; nothing here schedules by it.
            self.timers.push_back({*timerId, periodMs});
            return true;
        },
        [](const clap_host_t* h, clap_id timerId) {
            std::vector<Timer>& list = hostOf(h).timers;
            const auto it = std::find_if(list.begin(), list.end(), [timerId](const Timer& t) { return t.id == timerId; });
            if (it == list.end())
                return false;
            list.erase(it);
            return true;
        },
    };
    static const clap_host_gui_t gui = {
        [](const clap_host_t*) {},
        [](const clap_host_t* h, uint32_t width, uint32_t height) {
            const ClapHost& self = hostOf(h);
            // With no handler installed the request is refused, which is what a host without an
            // editor window wants.
            return self.resizeRequested ? self.resizeRequested(width, height) : false;
        },
        [](const clap_host_t*) { return true; },
        [](const clap_host_t*) { return true; },
        [](const clap_host_t*, bool) {},
    };
    static const struct {
        const char* id;
        const void* extension;
    } offered[] = {{CLAP_EXT_PARAMS, &params},        {CLAP_EXT_LATENCY, &latency},
                   {CLAP_EXT_STATE, &state},          {CLAP_EXT_THREAD_CHECK, &threadCheck},
                   {CLAP_EXT_TIMER_SUPPORT, &timers}, {CLAP_EXT_GUI, &gui}};
    // Checked before the lookup, so a bare host gives null for every id.
    if (hostOf(h).bare)
        return nullptr;
    for (const auto& e : offered)
        if (std::strcmp(id, e.id) == 0)
            return e.extension;
    return nullptr;
}

// The list points back at this object, and the plug-in reads the events in place without a copy.
// An index past the count gives null.
InputEvents::InputEvents() {
    list.ctx = this;
    list.size = [](const clap_input_events_t* l) { return static_cast<const InputEvents*>(l->ctx)->count; };
    list.get = [](const clap_input_events_t* l, uint32_t index) -> const clap_event_header_t* {
        const InputEvents* self = static_cast<const InputEvents*>(l->ctx);
        return index < self->count ? &self->events[index].header : nullptr;
    };
}

bool InputEvents::add(uint32_t time, clap_id id, double value) {
    // With 512 slots, the 513th event before a clear is refused and the queue stays as it was.
    if (count == kCapacity)
        return false;
    clap_event_param_value_t& e = events[count++];
    e = clap_event_param_value_t{};
    e.header.size = sizeof(clap_event_param_value_t);
    e.header.time = time;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.header.flags = 0;
    e.param_id = id;
    // In CLAP, -1 is the wildcard for note, port, channel and key, so the value applies to the
    // whole parameter and not to a single voice.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return true;
}

// Accepts whatever is pushed, so the plug-in never sees a full queue. Without a log, or for events
// outside the core space, it only says yes; other core event types are accepted but not recorded.
OutputEvents::OutputEvents() {
    list.ctx = this;
    list.try_push = [](const clap_output_events_t* l, const clap_event_header_t* event) {
        std::vector<ParamEvent>* log = static_cast<OutputEvents*>(l->ctx)->log;
        if (log == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID)
            return true;
        // The size is compared before the cast, so a value event of another layout is not read as
        // this struct.
        if (event->type == CLAP_EVENT_PARAM_VALUE && event->size == sizeof(clap_event_param_value_t)) {
            const auto* value = reinterpret_cast<const clap_event_param_value_t*>(event);
            log->push_back({ParamEvent::kValue, value->param_id, value->value});
        } else if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END) {
            const auto* gesture = reinterpret_cast<const clap_event_param_gesture_t*>(event);
            // Gestures carry no value, so 0.0 fills the field.
            log->push_back({event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? ParamEvent::kBegin : ParamEvent::kEnd,
                            gesture->param_id, 0.0});
        }
        return true;
    };
}

// Leaves plugin null when the factory is missing, creation fails or init fails, and failure()
// reports that later. Callers must check it before using the instance, since the other methods use
// the pointers unchecked.
ClapInstance::ClapInstance(ClapHost& host, ClapModule& module) : module(module), host(host) {
    const clap_plugin_factory_t* factory = module.factory;
    if (factory == nullptr)
        return;
    plugin = factory->create_plugin(factory, &host.host, kClapPluginId);
    if (plugin == nullptr)
        return;
    if (!plugin->init(plugin)) {
        // CLAP requires the host to destroy a plug-in whose init failed; clearing the pointer
        // keeps the destructor from doing it twice.
        plugin->destroy(plugin);
        plugin = nullptr;
        return;
    }
    // CLAP allows get_extension only once init has succeeded. An extension the plug-in lacks stays
    // null.
    const auto extension = [this](const char* id) { return plugin->get_extension(plugin, id); };
    params = static_cast<const clap_plugin_params_t*>(extension(CLAP_EXT_PARAMS));
    ports = static_cast<const clap_plugin_audio_ports_t*>(extension(CLAP_EXT_AUDIO_PORTS));
    latency = static_cast<const clap_plugin_latency_t*>(extension(CLAP_EXT_LATENCY));
    state = static_cast<const clap_plugin_state_t*>(extension(CLAP_EXT_STATE));
    gui = static_cast<const clap_plugin_gui_t*>(extension(CLAP_EXT_GUI));
    timerSupport = static_cast<const clap_plugin_timer_support_t*>(extension(CLAP_EXT_TIMER_SUPPORT));
}

ClapInstance::~ClapInstance() {
    if (active)
        deactivate();
    if (plugin != nullptr)
        plugin->destroy(plugin);
}

std::string ClapInstance::failure() const {
    // The module's text comes first because a module failure also leaves plugin null, and it names
    // the real cause.
    if (!module.failure().empty())
        return module.failure();
    if (plugin == nullptr)
        return "create_plugin or init failed";
    // gui and timerSupport are not required here; only the editor host needs them, and it checks
    // them itself.
    if (params == nullptr || ports == nullptr || latency == nullptr || state == nullptr)
        return "an extension of the plug-in that a host uses is missing";
    return "";
}

bool ClapInstance::activate(double sampleRate, uint32_t maxFrames) {
    // Blocks may hold from 1 to maxFrames frames, which allows the short last block that render
    // can produce.
    active = plugin->activate(plugin, sampleRate, 1, maxFrames);
    host.pluginActive = active;
    active = active && plugin->start_processing(plugin);
    return active;
}

void ClapInstance::deactivate() {
    // The reverse of activate. pluginActive is cleared only after the plug-in's deactivate
    // returns, so latency changes reported from inside it still count as made while active.
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    host.pluginActive = false;
    active = false;
}

double ClapInstance::value(clap_id id) const {
    double v = -12345.0;
    return params->get_value(plugin, id, &v) ? v : -12345.0;
}

// Changes must be sorted by frame, and blockSize must be above 0 for the loop to advance. With
// 1000 input frames and blocks of 512, the blocks hold 512 and 488 frames, and a change at frame
// 600 reaches the second at time 88. Changes at or beyond the end of the input are not sent.
bool ClapInstance::render(const StereoSignal& input, StereoSignal& output, uint32_t blockSize,
                          const ParamChange* changes, size_t changeCount) {
    size_t next = 0;
    for (size_t offset = 0; offset < input.frames(); offset += blockSize) {
        const uint32_t n = uint32_t(std::min<size_t>(blockSize, input.frames() - offset));
        while (next < changeCount && changes[next].frame < offset + n) {
            const size_t at = changes[next].frame > offset ? changes[next].frame - offset : 0;
            // A change that does not fit is a fault of the test, not something to drop unseen.
            if (!inEvents.add(uint32_t(at), changes[next].id, changes[next].value))
                return false;
            ++next;
        }
        // The CLAP buffer struct has no const form for input channels, hence the cast; the samples
        // are input only.
        float* in[2] = {const_cast<float*>(input.left.data() + offset),
                        const_cast<float*>(input.right.data() + offset)};
        float* out[2] = {output.left.data() + offset, output.right.data() + offset};
        if (!processBlock(in, out, n))
            return false;
    }
    return true;
}

bool ClapInstance::processBlock(float* in[2], float* out[2], uint32_t frames) {
    clap_audio_buffer_t inBuffer{in, nullptr, 2, 0, 0};
    clap_audio_buffer_t outBuffer{out, nullptr, 2, 0, 0};
    clap_process_t process{};
    process.steady_time = steadyTime;
    process.frames_count = frames;
    // A null transport tells the plug-in that the host is free-running, with no tempo or song
    // position.
    process.transport = nullptr;
    process.audio_inputs = &inBuffer;
    process.audio_outputs = &outBuffer;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &inEvents.list;
    process.out_events = &outEvents.list;
    const bool processed = plugin->process(plugin, &process) != CLAP_PROCESS_ERROR;
    // The plug-in reads the queue during process, so it is emptied only afterwards, and also after
    // an error, so that no event is sent twice.
    inEvents.clear();
    steadyTime += frames;
    return processed;
}

OutputStream::OutputStream() {
    stream.ctx = this;
    stream.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
        auto* self = static_cast<OutputStream*>(s->ctx);
        const char* bytes = static_cast<const char*>(buffer);
        // Takes each write whole and reports its full size, so the plug-in never has to retry a
        // partial write.
        self->bytes.insert(self->bytes.end(), bytes, bytes + size);
        return int64_t(size);
    };
}

InputStream::InputStream(const std::vector<char>& source, int chunk) : bytes(source), chunk(chunk) {
    stream.ctx = this;
    stream.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
        auto* self = static_cast<InputStream*>(s->ctx);
        if (self->chunk < 0)
            return -1;
        if (self->chunk > 0)
            size = std::min<uint64_t>(size, uint64_t(self->chunk));
        // At the end n is 0, which CLAP reads as end of stream. Ten bytes with a chunk of 4 come
        // out as 4, 4, 2 and then 0.
        const size_t n = std::min<size_t>(size, self->bytes.size() - self->position);
        if (n > 0)
            std::memcpy(buffer, self->bytes.data() + self->position, n);
        self->position += n;
        return int64_t(n);
    };
}

bool saveState(ClapInstance& instance, std::vector<char>& bytes) {
    OutputStream out;
    const bool ok = instance.state->save(instance.plugin, &out.stream);
    // Copied even when save fails, so bytes then holds whatever was written up to that point.
    bytes = out.bytes;
    return ok;
}

bool loadState(ClapInstance& instance, const std::vector<char>& bytes) {
    InputStream in(bytes);
    return instance.state->load(instance.plugin, &in.stream);
}

std::string describeDescriptor(const clap_plugin_descriptor_t& d) {
    // A null pointer prints as (null) without quotes, which keeps it apart from an empty string,
    // printed as a quoted pair.
    const auto text = [](const char* s) { return s == nullptr ? std::string("(null)") : "\"" + std::string(s) + "\""; };
    std::ostringstream out;
    out << "id " << text(d.id) << ", name " << text(d.name) << ", vendor " << text(d.vendor) << ", url "
        << text(d.url) << ", manual_url " << text(d.manual_url) << ", support_url " << text(d.support_url)
        << ", version " << text(d.version) << ", description " << text(d.description) << ", features [";
    // The feature list ends with a null pointer; a missing list prints as empty brackets.
    for (const char* const* f = d.features; f != nullptr && *f != nullptr; ++f)
        out << (f == d.features ? "" : ", ") << text(*f);
    out << "]";
    return out.str();
}

// name and module are arrays inside the struct, so unlike the descriptor's strings they cannot be
// null.
std::string describeParam(const clap_param_info_t& info) {
    std::ostringstream out;
    out << "id " << info.id << ", name \"" << info.name << "\", module \"" << info.module << "\", flags 0x"
        << std::hex << info.flags << std::dec << ", min " << info.min_value << ", max " << info.max_value
        << ", default " << info.default_value;
    return out.str();
}

} // namespace test_hosts
