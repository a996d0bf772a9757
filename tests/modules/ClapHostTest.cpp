// A small CLAP host: it opens the built QuellorVX.clap, finds `clap_entry`, and drives the plug-in
// through the factory and the extensions a host uses (parameters, audio ports, latency, state,
// processing with parameter events and the host bypass).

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
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    bool initialised = false;

    ClapModule() {
        entry = static_cast<const clap_plugin_entry_t*>(library.symbol("clap_entry"));
        if (entry == nullptr || !clap_version_is_compatible(entry->clap_version))
            return;
        initialised = entry->init(kModulePath);
        if (initialised)
            factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }
    ~ClapModule() {
        if (initialised)
            entry->deinit();
    }
};

ClapModule& module() {
    static ClapModule instance;
    return instance;
}

// ---------------------------------------------------------------------------------------------
// Host side.

class TestHost {
public:
    TestHost() : mainThread(std::this_thread::get_id()) {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "QUELLOR VX module test host";
        host.vendor = "brenik";
        host.url = "";
        host.version = "1";
        host.get_extension = &TestHost::getExtension;
        host.request_restart = [](const clap_host_t* h) { of(h).restartRequests.fetch_add(1); };
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t* h) { of(h).callbackRequests.fetch_add(1); };
    }

    clap_host_t host;
    std::thread::id mainThread;
    std::atomic<int> restartRequests{0};
    std::atomic<int> callbackRequests{0};
    std::atomic<int> latencyChanges{0};
    std::atomic<int> rescans{0};

private:
    static TestHost& of(const clap_host_t* h) { return *static_cast<TestHost*>(h->host_data); }

    static const void* getExtension(const clap_host_t*, const char* id) {
        static const clap_host_params_t params = {
            [](const clap_host_t* h, clap_param_rescan_flags) { of(h).rescans.fetch_add(1); },
            [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [](const clap_host_t*) {},
        };
        static const clap_host_latency_t latency = {
            [](const clap_host_t* h) { of(h).latencyChanges.fetch_add(1); },
        };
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
        list.ctx = this;
        list.size = [](const clap_input_events_t* l) { return static_cast<const InputEvents*>(l->ctx)->count; };
        list.get = [](const clap_input_events_t* l, uint32_t index) -> const clap_event_header_t* {
            const InputEvents* self = static_cast<const InputEvents*>(l->ctx);
            return index < self->count ? &self->events[index].header : nullptr;
        };
    }
    void clear() { count = 0; }
    bool add(uint32_t time, clap_id id, double value) {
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
            if (event->type == CLAP_EVENT_PARAM_VALUE && event->size == sizeof(clap_event_param_value_t)) {
                const auto* value = reinterpret_cast<const clap_event_param_value_t*>(event);
                if (value->param_id < kParameterCount)
                    self->last[value->param_id] = value->value;
                ++self->pushes;
            }
            return true;
        };
        std::fill(std::begin(last), std::end(last), 0.0);
    }
    clap_output_events_t list;
    double last[kParameterCount];
    uint32_t pushes = 0;
};

struct ParamChange {
    size_t frame;
    clap_id id;
    double value;
};

class ClapInstance {
public:
    explicit ClapInstance(TestHost& host) {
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
        if (active)
            deactivate();
        if (plugin != nullptr)
            plugin->destroy(plugin);
    }
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    bool activate(double sampleRate, uint32_t maxFrames) {
        active = plugin->activate(plugin, sampleRate, 1, maxFrames) && plugin->start_processing(plugin);
        return active;
    }
    void deactivate() {
        plugin->stop_processing(plugin);
        plugin->deactivate(plugin);
        active = false;
    }

    double value(clap_id id) const {
        double v = -12345.0;
        return params->get_value(plugin, id, &v) ? v : -12345.0;
    }

    // Processes `input` in blocks of `blockSize` into `output` (sized by the caller), sending each
    // change at its frame. Allocates nothing; false when a block did not process.
    bool render(const StereoSignal& input, StereoSignal& output, uint32_t blockSize,
                const ParamChange* changes = nullptr, size_t changeCount = 0) {
        size_t next = 0;
        for (size_t offset = 0; offset < input.frames(); offset += blockSize) {
            const uint32_t n = uint32_t(std::min<size_t>(blockSize, input.frames() - offset));
            inEvents.clear();
            while (next < changeCount && changes[next].frame < offset + n) {
                const size_t at = changes[next].frame > offset ? changes[next].frame - offset : 0;
                inEvents.add(uint32_t(at), changes[next].id, changes[next].value);
                ++next;
            }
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
            self->bytes.insert(self->bytes.end(), bytes, bytes + size);
            return int64_t(size);
        };
    }
    clap_ostream_t stream;
    std::vector<char> bytes;
};

struct InputStream {
    explicit InputStream(const std::vector<char>& source) : bytes(source) {
        stream.ctx = this;
        stream.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
            auto* self = static_cast<InputStream*>(s->ctx);
            const size_t n = std::min<size_t>(size, self->bytes.size() - self->position);
            if (n > 0)
                std::memcpy(buffer, self->bytes.data() + self->position, n);
            self->position += n;
            return int64_t(n);
        };
    }
    clap_istream_t stream;
    std::vector<char> bytes;
    size_t position = 0;
};

bool saveState(ClapInstance& instance, std::vector<char>& bytes) {
    OutputStream out;
    const bool ok = instance.state->save(instance.plugin, &out.stream);
    bytes = out.bytes;
    return ok;
}

bool loadState(ClapInstance& instance, const std::vector<char>& bytes) {
    InputStream in(bytes);
    return instance.state->load(instance.plugin, &in.stream);
}

std::string describeDescriptor(const clap_plugin_descriptor_t& d) {
    const auto text = [](const char* s) { return s == nullptr ? std::string("(null)") : "\"" + std::string(s) + "\""; };
    std::ostringstream out;
    out << "id " << text(d.id) << ", name " << text(d.name) << ", vendor " << text(d.vendor) << ", url "
        << text(d.url) << ", manual_url " << text(d.manual_url) << ", support_url " << text(d.support_url)
        << ", version " << text(d.version) << ", description " << text(d.description) << ", features [";
    for (const char* const* f = d.features; f != nullptr && *f != nullptr; ++f)
        out << (f == d.features ? "" : ", ") << text(*f);
    out << "]";
    return out.str();
}

std::string describeParam(const clap_param_info_t& info) {
    std::ostringstream out;
    out << "id " << info.id << ", name \"" << info.name << "\", module \"" << info.module << "\", flags 0x"
        << std::hex << info.flags << std::dec << ", min " << info.min_value << ", max " << info.max_value
        << ", default " << info.default_value;
    return out.str();
}

#define REQUIRE_MODULE()                                                                          \
    do {                                                                                          \
        ASSERT_TRUE(module().library.isOpen()) << kModulePath << ": " << module().library.error(); \
        ASSERT_NE(module().entry, nullptr) << "no clap_entry in " << kModulePath;                \
        ASSERT_TRUE(module().initialised) << "clap_entry.init failed";                           \
        ASSERT_NE(module().factory, nullptr) << "no plug-in factory";                            \
    } while (0)

#define REQUIRE_INSTANCE(instance)                                                   \
    do {                                                                             \
        REQUIRE_MODULE();                                                            \
        ASSERT_NE((instance).plugin, nullptr) << "create_plugin or init failed";     \
        ASSERT_TRUE((instance).ready) << "a host extension of the plug-in is missing"; \
    } while (0)

// ---------------------------------------------------------------------------------------------

TEST(ClapModule, ExportsOnlyTheEntryRecord) {
    std::vector<std::string> names;
    ASSERT_TRUE(readExportedSymbols(kModulePath, names)) << "cannot read " << kModulePath;
    EXPECT_EQ(names, std::vector<std::string>{"clap_entry"}) << "exported: " << joinNames(names);
}

TEST(ClapModule, FactoryDescribesThePlugin) {
    REQUIRE_MODULE();
    EXPECT_EQ(module().entry->get_factory("no.such.factory"), nullptr);
    ASSERT_EQ(module().factory->get_plugin_count(module().factory), 1u);
    const clap_plugin_descriptor_t* d = module().factory->get_plugin_descriptor(module().factory, 0);
    ASSERT_NE(d, nullptr);
    const std::string all = describeDescriptor(*d);
    // This framework version leaves these four empty; shown so that a change is noticed.
    std::printf("descriptor url \"%s\", manual_url \"%s\", support_url \"%s\", version \"%s\"\n",
                d->url ? d->url : "(null)", d->manual_url ? d->manual_url : "(null)",
                d->support_url ? d->support_url : "(null)", d->version ? d->version : "(null)");

    EXPECT_TRUE(clap_version_is_compatible(d->clap_version)) << all;
    EXPECT_STREQ(d->id, kPluginId) << all;
    EXPECT_STREQ(d->name, "QUELLOR VX") << all;
    EXPECT_STREQ(d->vendor, "brenik") << all;
    EXPECT_STREQ(d->description, "Three-band limiter and loudness maximizer with a true-peak ceiling") << all;
    std::vector<std::string> features;
    for (const char* const* f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "limiter", "mastering", "stereo"})) << all;
}

TEST(ClapModule, ParametersDescribeTheTable) {
    TestHost host;
    ClapInstance instance(host);
    REQUIRE_INSTANCE(instance);
    ASSERT_EQ(instance.params->count(instance.plugin), kParameterCount);

    for (uint32_t i = 0; i < kParameterCount; ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(instance.params->get_info(instance.plugin, i, &info)) << "index " << i;
        const std::string row = describeParam(info);
        EXPECT_EQ(info.id, i) << row;

        std::string name, symbol;
        double min = 0, max = 0, def = 0;
        uint32_t flags = 0;
        if (i < kInputParameterCount) {
            const ParameterInfo& p = kParameterTable[i];
            name = p.name;
            symbol = p.symbol;
            min = p.min;
            max = p.max;
            def = p.def;
            flags = CLAP_PARAM_IS_AUTOMATABLE | (p.curve == kCurveToggle ? uint32_t(CLAP_PARAM_IS_STEPPED) : 0u);
        } else if (i < kBypassParameter) {
            const uint32_t k = i - kFirstOutputParameter;
            name = kOutputParameterNames[k];
            symbol = kOutputParameterSymbols[k];
            min = kOutputParameterRanges[k].min;
            max = kOutputParameterRanges[k].max;
            def = kOutputParameterRanges[k].def;
            flags = CLAP_PARAM_IS_READONLY;
        } else {
            name = "Bypass";
            symbol = "dpf_bypass";
            min = 0;
            max = 1;
            def = 0;
            flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_AUTOMATABLE;
        }
        EXPECT_EQ(info.name, name) << row;
        EXPECT_EQ(info.module, symbol) << row;
        EXPECT_EQ(info.flags, flags) << row;
        EXPECT_EQ(info.min_value, min) << row;
        EXPECT_EQ(info.max_value, max) << row;
        EXPECT_EQ(info.default_value, def) << row;
        // Before any audio the values are the defaults, the readings included (-100: no reading).
        EXPECT_EQ(instance.value(i), def) << row;
    }
}

TEST(ClapModule, OneStereoInputAndOutputPort) {
    TestHost host;
    ClapInstance instance(host);
    REQUIRE_INSTANCE(instance);
    for (bool isInput : {true, false}) {
        ASSERT_EQ(instance.ports->count(instance.plugin, isInput), 1u) << (isInput ? "inputs" : "outputs");
        clap_audio_port_info_t info{};
        ASSERT_TRUE(instance.ports->get(instance.plugin, 0, isInput, &info));
        const std::string row = std::string(isInput ? "input" : "output") + " port \"" + info.name +
                                "\", type " + (info.port_type ? info.port_type : "(none)");
        std::printf("%s\n", row.c_str());
        EXPECT_EQ(info.channel_count, 2u) << row;
        EXPECT_TRUE(info.flags & CLAP_AUDIO_PORT_IS_MAIN) << row;
        // Without a port group the framework names no port type; a named one must be stereo.
        if (info.port_type != nullptr) {
            EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO) << row;
        }
    }
}

TEST(ClapModule, LatencyAfterActivationFollowsTheRate) {
    TestHost host;
    ClapInstance instance(host);
    REQUIRE_INSTANCE(instance);
    const struct {
        double rate;
        uint32_t latency;
    } cases[] = {{48000, 101}, {44100, 95}, {88200, 161}, {96000, 173}, {192000, 317}, {48000, 101}};
    for (const auto& c : cases) {
        ASSERT_TRUE(instance.activate(c.rate, 2048)) << c.rate;
        EXPECT_EQ(instance.latency->get(instance.plugin), c.latency) << "at " << c.rate << " Hz";
        instance.deactivate();
    }
}

TEST(ClapModule, ProcessedAudioArrivesAfterExactlyTheLatency) {
    const struct {
        double rate;
        uint32_t block;
    } cases[] = {{48000, 1000}, {44100, 37}, {48000, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
        TestHost host;
        ClapInstance instance(host);
        REQUIRE_INSTANCE(instance);
        ASSERT_TRUE(instance.activate(c.rate, c.block));
        const uint32_t latency = instance.latency->get(instance.plugin);
        const StereoSignal input = impulse(8192, 300, 0.25f, -0.125f);
        StereoSignal output = silence(input.frames());
        ASSERT_TRUE(instance.render(input, output, c.block));
        EXPECT_TRUE(impulseAlignedAt(output.left, 300, latency, 0.25f)) << "left";
        EXPECT_TRUE(impulseAlignedAt(output.right, 300, latency, 0.125f)) << "right";
    }
}

TEST(ClapModule, HostBypassFadesToTheDelayedDryInputAndBack) {
    const double rate = 48000;
    TestHost host;
    ClapInstance bypassed(host);
    ClapInstance reference(host);
    REQUIRE_INSTANCE(bypassed);
    REQUIRE_INSTANCE(reference);
    ASSERT_TRUE(bypassed.activate(rate, 240));
    ASSERT_TRUE(reference.activate(rate, 240));
    const uint32_t latency = bypassed.latency->get(bypassed.plugin);
    ASSERT_EQ(latency, 101u);

    // Louder than the ceiling, so that once the limiter works its output differs from the dry
    // input and the fade between them shows.
    const StereoSignal input = sine(12000, 997.0, rate, 0.99f);
    const StereoSignal dry = delayed(input, latency);
    // On, off, then on and off again before the fade ends: it turns round where it is.
    const ParamChange changes[] = {
        {2400, kBypassParameter, 1.0}, {6000, kBypassParameter, 0.0},
        {8400, kBypassParameter, 1.0}, {8640, kBypassParameter, 0.0}};
    StereoSignal out = silence(input.frames());
    StereoSignal processed = silence(input.frames());
    ASSERT_TRUE(bypassed.render(input, out, 240, changes, 4));
    ASSERT_TRUE(reference.render(input, processed, 240));

    const std::vector<double> share =
        expectedProcessedShare(input.frames(), 50.0 / rate, {{2400, true}, {6000, false}, {8400, true}, {8640, false}});
    ASSERT_DOUBLE_EQ(share[2400 + 959], 0.0) << "a bypass fades over 960 frames at 48000 Hz";
    EXPECT_TRUE(matchesCrossfade(out.left, processed.left, dry.left, share, 0, input.frames())) << "left";
    EXPECT_TRUE(matchesCrossfade(out.right, processed.right, dry.right, share, 0, input.frames())) << "right";
    // Fully bypassed: the input delayed by exactly the latency, bit for bit.
    EXPECT_TRUE(samplesEqual(out.left, dry.left, 2400 + 970, 6000)) << "left";
    EXPECT_TRUE(samplesEqual(out.right, dry.right, 2400 + 970, 6000)) << "right";
    EXPECT_EQ(bypassed.value(kBypassParameter), 0.0);
}

TEST(ClapModule, StateRoundTripCarriesParametersAndPreset) {
    TestHost host;
    std::vector<char> saved;
    {
        ClapInstance source(host);
        REQUIRE_INSTANCE(source);
        ASSERT_TRUE(source.activate(48000, 256));
        const ParamChange changes[] = {
            {0, kParamCeiling, -2.5}, {0, bandParameter(0, kBandRelease), 250.0}, {0, kParamEqual, 1.0}};
        const StereoSignal input = silence(512);
        StereoSignal output = silence(512);
        ASSERT_TRUE(source.render(input, output, 256, changes, 3));
        ASSERT_TRUE(saveState(source, saved));
    }
    FrameworkState state;
    ASSERT_TRUE(parseFrameworkState(saved, state)) << "unreadable state of " << saved.size() << " bytes";
    const std::string savedText = describeFrameworkState(state);
    EXPECT_EQ(state.states.size(), 2u) << savedText;
    EXPECT_EQ(state.states["preset"], "Init") << savedText;
    EXPECT_EQ(state.states["meter_reset"], "0") << savedText;
    // Every input and the bypass are saved, the meter readings are not.
    EXPECT_EQ(state.parameters.size(), size_t(kInputParameterCount) + 1) << savedText;
    EXPECT_EQ(state.parameters.count("dpf_bypass"), 1u) << savedText;
    EXPECT_EQ(state.parameters.count("tp_max"), 0u) << savedText;
    EXPECT_EQ(std::atof(state.parameters["ceiling"].c_str()), -2.5) << savedText;

    // The project was saved with a user preset chosen in the editor.
    state.states["preset"] = "user:Night Master";
    ClapInstance restored(host);
    REQUIRE_INSTANCE(restored);
    const int rescansBefore = host.rescans.load();
    ASSERT_TRUE(loadState(restored, serializeFrameworkState(state)));
    EXPECT_GT(host.rescans.load(), rescansBefore) << "the host is told to read the values again";
    for (uint32_t i = 0; i < kInputParameterCount; ++i) {
        double expected = kParameterTable[i].def;
        if (i == kParamCeiling)
            expected = -2.5;
        else if (i == bandParameter(0, kBandRelease))
            expected = 250.0;
        else if (i == kParamEqual)
            expected = 1.0;
        EXPECT_EQ(restored.value(i), expected) << kParameterTable[i].symbol;
    }

    std::vector<char> again;
    ASSERT_TRUE(saveState(restored, again));
    FrameworkState reread;
    ASSERT_TRUE(parseFrameworkState(again, reread));
    EXPECT_EQ(reread.states["preset"], "user:Night Master") << describeFrameworkState(reread);
    EXPECT_EQ(reread.parameters, state.parameters) << "saved:\n" << savedText << "\nafter restore:\n"
                                                   << describeFrameworkState(reread);
}

TEST(ClapModule, RestoreIgnoresWhatItDoesNotKnowAndKeepsTheRest) {
    TestHost host;
    ClapInstance instance(host);
    REQUIRE_INSTANCE(instance);

    // An empty stream changes nothing.
    EXPECT_TRUE(loadState(instance, {}));
    EXPECT_EQ(instance.value(kParamCeiling), kParameterTable[kParamCeiling].def);

    FrameworkState state;
    state.states["preset"] = "Loud Master";
    state.states["colour"] = "blue";
    state.parameters["ceiling"] = "-2";
    state.parameters["no_such_parameter"] = "7";
    state.parameters["in_l"] = "3"; // a meter reading: not the host's to set
    ASSERT_TRUE(loadState(instance, serializeFrameworkState(state)));
    EXPECT_EQ(instance.value(kParamCeiling), -2.0);
    EXPECT_EQ(instance.value(kFirstOutputParameter), 0.0);
    EXPECT_EQ(instance.value(kParamInput), kParameterTable[kParamInput].def);

    std::vector<char> saved;
    ASSERT_TRUE(saveState(instance, saved));
    FrameworkState reread;
    ASSERT_TRUE(parseFrameworkState(saved, reread));
    const std::string text = describeFrameworkState(reread);
    EXPECT_EQ(reread.states["preset"], "Loud Master") << text;
    EXPECT_EQ(reread.states.count("colour"), 0u) << text;
    EXPECT_EQ(reread.parameters.count("no_such_parameter"), 0u) << text;
    EXPECT_EQ(reread.parameters.size(), size_t(kInputParameterCount) + 1) << text;
}

// ---------------------------------------------------------------------------------------------
// One render of a fixed signal and setting that two builds of the module (Linux and Windows) must
// agree on. A build writes its render to the file named by QUELLOR_CLAP_RENDER_OUT and compares
// with the file named by QUELLOR_CLAP_REFERENCE.

struct Render {
    uint32_t latency = 0;
    double readings[kOutputParameterCount] = {};
    StereoSignal output;
};

const uint32_t kRenderMagic = fourCharCode('Q', 'V', 'X', 'R');
const uint32_t kRenderVersion = 1;

// Three seconds: tones in each band with a noise floor, quiet, then driven far past the ceiling,
// then moderate, so that the band limiters, the final limiter and every meter take part. The noise
// comes from integer arithmetic, identical on every platform.
StereoSignal referenceSignal(double rate) {
    const size_t frames = size_t(3 * rate);
    StereoSignal s = silence(frames);
    const double pi = 3.14159265358979323846;
    uint32_t noise = 12345u;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double level = t < 1.0 ? 0.1 : t < 2.0 ? 2.5 : 0.6;
        noise = noise * 1664525u + 1013904223u;
        const double white = double(int32_t(noise >> 8) - (1 << 23)) / double(1 << 23);
        const double tones = 0.5 * std::sin(2 * pi * 55.0 * t) + 0.3 * std::sin(2 * pi * 997.0 * t) +
                             0.2 * std::sin(2 * pi * 7040.0 * t);
        s.left[i] = float(level * (tones + 0.05 * white));
        s.right[i] = float(level * (0.8 * tones - 0.05 * white + 0.1 * std::sin(2 * pi * 3000.0 * t)));
    }
    return s;
}

bool renderReference(Render& render) {
    const double rate = 48000;
    TestHost host;
    ClapInstance instance(host);
    if (instance.plugin == nullptr || !instance.ready || !instance.activate(rate, 256))
        return false;
    render.latency = instance.latency->get(instance.plugin);
    const ParamChange changes[] = {
        {0, kParamInput, 3.0},
        {0, kParamQuellor, 40.0},
        {0, bandParameter(0, kBandDrive), 6.0},
        {0, bandParameter(1, kBandCharacter), 70.0},
        {0, bandParameter(2, kBandDrive), 3.0},
        {0, bandParameter(2, kBandLink), 50.0},
        {size_t(1.5 * rate), kParamCeiling, -2.0},
    };
    const StereoSignal input = referenceSignal(rate);
    render.output = silence(input.frames());
    if (!instance.render(input, render.output, 256, changes, sizeof changes / sizeof changes[0]))
        return false;
    for (uint32_t k = 0; k < kOutputParameterCount; ++k)
        render.readings[k] = instance.value(kFirstOutputParameter + k);
    return true;
}

bool writeRender(const std::string& path, const Render& render) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const uint32_t frames = uint32_t(render.output.frames());
    const uint32_t header[4] = {kRenderMagic, kRenderVersion, render.latency, frames};
    bool ok = std::fwrite(header, sizeof header, 1, file) == 1 &&
              std::fwrite(render.readings, sizeof render.readings, 1, file) == 1 &&
              std::fwrite(render.output.left.data(), sizeof(float), frames, file) == frames &&
              std::fwrite(render.output.right.data(), sizeof(float), frames, file) == frames;
    return std::fclose(file) == 0 && ok;
}

bool readRender(const std::string& path, Render& render) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    uint32_t header[4] = {};
    bool ok = std::fread(header, sizeof header, 1, file) == 1 && header[0] == kRenderMagic &&
              header[1] == kRenderVersion && header[3] <= (1u << 24);
    if (ok) {
        render.latency = header[2];
        render.output = silence(header[3]);
        ok = std::fread(render.readings, sizeof render.readings, 1, file) == 1 &&
             std::fread(render.output.left.data(), sizeof(float), header[3], file) == header[3] &&
             std::fread(render.output.right.data(), sizeof(float), header[3], file) == header[3] &&
             std::fgetc(file) == EOF;
    }
    std::fclose(file);
    return ok;
}

// The two builds use different maths libraries (single- and double-precision exp, log, pow, tanh,
// sin), whose results may differ in the last bit. Such differences stay tiny through the stable
// filters and limiters (a few 1e-6 measured): samples must agree within 1e-4 of full scale
// (-80 dBFS), readings within 0.005 dB, LU or linear units.
const double kSampleTolerance = 1e-4;
const double kReadingTolerance = 5e-3;

::testing::AssertionResult rendersAgree(const Render& actual, const Render& reference) {
    if (actual.latency != reference.latency)
        return ::testing::AssertionFailure() << "latency " << actual.latency << ", reference " << reference.latency;
    if (actual.output.frames() != reference.output.frames())
        return ::testing::AssertionFailure() << actual.output.frames() << " frames, reference "
                                             << reference.output.frames();
    double largest = 0.0;
    size_t at = 0;
    for (size_t i = 0; i < actual.output.frames(); ++i) {
        const double d = std::max(std::fabs(double(actual.output.left[i]) - reference.output.left[i]),
                                  std::fabs(double(actual.output.right[i]) - reference.output.right[i]));
        if (!(d <= largest))  // also catches a NaN
            largest = d, at = i;
    }
    std::ostringstream readings;
    bool readingsAgree = true;
    for (uint32_t k = 0; k < kOutputParameterCount; ++k) {
        readingsAgree = readingsAgree && std::fabs(actual.readings[k] - reference.readings[k]) <= kReadingTolerance;
        readings << "\n  " << kOutputParameterSymbols[k] << " " << actual.readings[k] << ", reference "
                 << reference.readings[k];
    }
    if (!(largest <= kSampleTolerance) || !readingsAgree)
        return ::testing::AssertionFailure() << "largest sample difference " << largest << " at frame " << at << ": "
                                             << actual.output.left[at] << " / " << actual.output.right[at]
                                             << ", reference " << reference.output.left[at] << " / "
                                             << reference.output.right[at] << "; readings:" << readings.str();
    return ::testing::AssertionSuccess();
}

TEST(ClapModule, RenderMatchesTheReferenceBuild) {
    REQUIRE_MODULE();
    Render render;
    ASSERT_TRUE(renderReference(render));

    // Whatever the reference: the render repeats bit for bit in a fresh instance, stays under
    // the ceiling (-1 dBTP, then -2 dBTP once the change at 1.5 s has glided in) and was metered.
    Render again;
    ASSERT_TRUE(renderReference(again));
    EXPECT_TRUE(samplesEqual(again.output.left, render.output.left, 0, render.output.frames())) << "left";
    EXPECT_TRUE(samplesEqual(again.output.right, render.output.right, 0, render.output.frames())) << "right";
    const size_t change = size_t(1.5 * 48000) + render.latency;
    const size_t settled = change + 48000 / 20;
    float peakBefore = 0.0f, peakAfter = 0.0f;
    for (size_t i = 0; i < render.output.frames(); ++i) {
        const float peak = std::max(std::fabs(render.output.left[i]), std::fabs(render.output.right[i]));
        if (i < change)
            peakBefore = std::max(peakBefore, peak);
        else if (i >= settled)
            peakAfter = std::max(peakAfter, peak);
    }
    EXPECT_LE(peakBefore, std::pow(10.0f, -1.0f / 20.0f));
    EXPECT_LE(peakAfter, std::pow(10.0f, -2.0f / 20.0f));
    for (uint32_t k = 0; k < kOutputParameterCount; ++k) {
        const std::string symbol = kOutputParameterSymbols[k];
        if (symbol == "lufs_i" || symbol == "tp_max" || symbol == "gr_final") {
            EXPECT_GT(render.readings[k], symbol == "gr_final" ? 0.0 : -30.0) << symbol;
        }
    }

    if (const char* out = std::getenv("QUELLOR_CLAP_RENDER_OUT")) {
        ASSERT_TRUE(writeRender(out, render)) << "cannot write " << out;
    }
    if (const char* reference = std::getenv("QUELLOR_CLAP_REFERENCE")) {
        Render expected;
        ASSERT_TRUE(readRender(reference, expected)) << "cannot read the reference render " << reference;
        EXPECT_TRUE(rendersAgree(render, expected));
    }
}

// Output parameters after a known signal: a 997 Hz sine in both channels, faded in over 100 ms so
// that the crossover rings no onset peak. At 0.1 it passes untouched and reads -20 LUFS and
// -20 dBTP with no gain reduction; at full scale under the default -1 dBTP ceiling the mid band
// limiter takes 1 dB off (the tone lies between the crossovers) and the final limiter the last
// 0.1 dB, so the output reads -1.1 LUFS and -1.1 dBTP.
TEST(ClapModule, OutputParametersReadAKnownSignal) {
    const double rate = 48000;
    const struct {
        float amplitude;
        double peakIn, peakOut, loudness, midReduction, finalReduction;
    } cases[] = {{0.1f, 0.1, 0.1, -20.0, 0.0, 0.0}, {1.0f, 1.0, 0.8811, -1.1, 0.99, 0.12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "997 Hz at " << c.amplitude);
        TestHost host;
        ClapInstance instance(host);
        REQUIRE_INSTANCE(instance);
        ASSERT_TRUE(instance.activate(rate, 512));
    StereoSignal input = silence(size_t(4 * rate));
    for (size_t n = 0; n < input.frames(); ++n) {
        const double fade = std::min(1.0, double(n) / (0.1 * rate));
        input.left[n] = input.right[n] = float(c.amplitude * fade * std::sin(2.0 * 3.141592653589793 * 997.0 * double(n) / rate));
    }
    StereoSignal output = silence(input.frames());
        ASSERT_TRUE(instance.render(input, output, 512));
        const auto reading = [&](uint32_t index) { return instance.value(index); };
        EXPECT_NEAR(reading(34), c.peakIn, 2e-3) << "in_l";
        EXPECT_NEAR(reading(35), c.peakIn, 2e-3) << "in_r";
        EXPECT_NEAR(reading(36), c.peakOut, 3e-3) << "out_l";
        EXPECT_NEAR(reading(37), c.peakOut, 3e-3) << "out_r";
        EXPECT_NEAR(reading(38), 0.0, 0.01) << "gr_lo";
        EXPECT_NEAR(reading(39), c.midReduction, 0.05) << "gr_mid";
        EXPECT_NEAR(reading(40), 0.0, 0.01) << "gr_hi";
        EXPECT_NEAR(reading(41), c.finalReduction, 0.05) << "gr_final";
        EXPECT_NEAR(reading(42), c.loudness, 0.05) << "lufs_m";
        EXPECT_NEAR(reading(43), c.loudness, 0.05) << "lufs_s";
        EXPECT_NEAR(reading(44), c.loudness, 0.05) << "lufs_i";
        EXPECT_NEAR(reading(45), 0.0, 0.1) << "lra";
        EXPECT_NEAR(reading(46), c.loudness, 0.05) << "tp_max";
    }
}

#ifndef _WIN32
// A Windows module allocates through its own statically linked runtime, which a host cannot
// count; the Linux build covers the processing code, which is the same.
TEST(ClapModule, ProcessingAllocatesNothingOnTheAudioThread) {
    TestHost host;
    ClapInstance instance(host);
    REQUIRE_INSTANCE(instance);
    ASSERT_TRUE(instance.activate(48000, 256));

    const StereoSignal input = sine(256 * 200, 440.0, 48000, 0.9f);
    StereoSignal output = silence(input.frames());
    const ParamChange changes[] = {
        {256 * 10, kParamCeiling, -2.0},        {256 * 20, kParamXoverLow, 300.0},
        {256 * 30, kParamInput, 12.0},          {256 * 40, kParamQuellor, 80.0},
        {256 * 50, kBypassParameter, 1.0},      {256 * 60, bandParameter(1, kBandSolo), 1.0},
        {256 * 70, kBypassParameter, 0.0},      {256 * 80, kParamDelta, 1.0},
        {256 * 90, kParamEqual, 1.0},           {256 * 100, bandParameter(2, kBandDrive), 12.0},
        {256 * 110, kParamAutoRelease, 0.0},    {256 * 120, kParamXoverHigh, 2000.0},
    };
    std::vector<char> stateBytes;
    stateBytes.reserve(1 << 16);

    uint64_t selfCheck = 0, moduleCheck = 0, whileProcessing = 0;
    bool processed = false;
    runOnAudioThread([&] {
        // The counter counts this thread's own allocations...
        uint64_t before = allocation_counter::count();
        {
            allocation_counter::ScopedCounting counting;
            void* volatile p = std::malloc(24);
            std::free(p);
            void* volatile q = ::operator new(40);
            ::operator delete(q);
        }
        selfCheck = allocation_counter::count() - before;

        // ...and those the module makes: saving a state builds strings.
        OutputStream out;
        out.bytes.reserve(1 << 16);
        before = allocation_counter::count();
        {
            allocation_counter::ScopedCounting counting;
            instance.state->save(instance.plugin, &out.stream);
        }
        moduleCheck = allocation_counter::count() - before;

        before = allocation_counter::count();
        {
            allocation_counter::ScopedCounting counting;
            processed = instance.render(input, output, 256, changes, sizeof changes / sizeof changes[0]);
        }
        whileProcessing = allocation_counter::count() - before;
    });
    ASSERT_GE(selfCheck, 2u) << "the allocation counter does not see this thread's allocations";
    ASSERT_GT(moduleCheck, 0u) << "the module's allocations do not reach the counter";
    ASSERT_TRUE(processed);
    EXPECT_EQ(whileProcessing, 0u) << "allocations while processing 200 blocks";
}

#endif

} // namespace
