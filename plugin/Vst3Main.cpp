// The VST3 module's main translation unit: the framework's wrapper, plus the brand word of the class
// identifiers. The wrapper fills words 0 to 2 ("DPF ", kind, unique id) and leaves the last one 0;
// its identifier arrays are file-scope in the wrapper source included here, so we complete them
// before any host can ask for them.
//
// The module's entry points are our own and forward to the framework's. Ours wrap the factory so
// that every component it creates gets some functions of our own in its function tables, which the
// wrapper keeps per object. They mend what the wrapper gets wrong with hosts other than its
// author's, as the format allows them to behave:
// - state: the wrapper's parser mis-reads a stream that arrives in short reads (a VST3 stream may
//   return fewer bytes than asked) and drops values silently; we restore from memory;
// - with direct access (our editor reads the engine) the wrapper's controller ignores values set
//   through it, and a process call with 0 frames, which hosts use to flush parameter changes,
//   returns before it reads them: both now reach the processor;
// - the wrapper's buffers for missing channels exist only after the host set up processing and
//   hold only the announced block: it gets them at initialisation, and every call is cut into
//   blocks it has room for, its channel lists checked first;
// - a process call without an output parameter list, which the format allows, gets a list that
//   takes and drops what the wrapper reports, and input changes for an unknown id no longer stop
//   the wrapper from reading the changes after them.

#include "src/DistrhoDefines.h"

// The framework's entry points stay in the module under other names, exported by nobody.
#undef DISTRHO_PLUGIN_EXPORT
#define DISTRHO_PLUGIN_EXPORT extern "C"
#define GetPluginFactory quellorFrameworkGetPluginFactory
#if defined(DISTRHO_OS_WINDOWS)
#define InitDll quellorFrameworkInitDll
#define ExitDll quellorFrameworkExitDll
#elif !defined(DISTRHO_OS_MAC)
#define ModuleEntry quellorFrameworkModuleEntry
#define ModuleExit quellorFrameworkModuleExit
#endif
#include "DistrhoPluginMain.cpp"
#undef GetPluginFactory
#undef InitDll
#undef ExitDll
#undef ModuleEntry
#undef ModuleExit

#include "plugin/ParameterTable.h"
#include "plugin/StateBytes.h"

namespace {

struct BrandIdWord {
    BrandIdWord() {
        constexpr uint32_t brand = d_cconst('B', 'r', 'n', 'k');
        DISTRHO_NAMESPACE::dpf_tuid_class[3] = brand;
        DISTRHO_NAMESPACE::dpf_tuid_component[3] = brand;
        DISTRHO_NAMESPACE::dpf_tuid_controller[3] = brand;
        DISTRHO_NAMESPACE::dpf_tuid_processor[3] = brand;
        DISTRHO_NAMESPACE::dpf_tuid_view[3] = brand;
    }
};

const BrandIdWord sBrandIdWord;

using DISTRHO_NAMESPACE::dpf_component;
using DISTRHO_NAMESPACE::dpf_factory;

// A read-only stream over bytes in memory: every read is full unless the end is near.
struct MemoryReads {
    struct Table {
        v3_funknown unknown;
        v3_bstream stream;
    };
    const Table* table = &kTable;
    const StateBytes& bytes;
    size_t position = 0;

    explicit MemoryReads(const StateBytes& source) : bytes(source) {}
    v3_bstream** handle() { return reinterpret_cast<v3_bstream**>(this); }
    static MemoryReads& of(void* self) { return *static_cast<MemoryReads*>(self); }
    static const Table kTable;
};

const MemoryReads::Table MemoryReads::kTable = {
    {
        [](void* self, const v3_tuid iid, void** obj) -> v3_result {
            if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_bstream_iid)) {
                *obj = self;
                return V3_OK;
            }
            *obj = nullptr;
            return V3_NO_INTERFACE;
        },
        // Lives on the stack of one set_state call; nobody keeps it.
        [](void*) -> uint32_t { return 1; },
        [](void*) -> uint32_t { return 1; },
    },
    {
        [](void* self, void* buffer, int32_t size, int32_t* done) -> v3_result {
            MemoryReads& s = of(self);
            const size_t n = s.bytes.copyOut(s.position, buffer, size > 0 ? size_t(size) : 0);
            if (done != nullptr)
                *done = int32_t(n);
            return V3_OK;
        },
        [](void*, void*, int32_t, int32_t* done) -> v3_result {
            if (done != nullptr)
                *done = 0;
            return V3_NOT_IMPLEMENTED;
        },
        [](void* self, int64_t pos, int32_t mode, int64_t* result) -> v3_result {
            MemoryReads& s = of(self);
            const int64_t base = mode == V3_SEEK_SET ? 0 : mode == V3_SEEK_CUR ? int64_t(s.position) : int64_t(s.bytes.size);
            const int64_t target = base + pos;
            if (target < 0 || target > int64_t(s.bytes.size))
                return V3_INVALID_ARG;
            s.position = size_t(target);
            if (result != nullptr)
                *result = target;
            return V3_OK;
        },
        [](void* self, int64_t* pos) -> v3_result {
            if (pos != nullptr)
                *pos = int64_t(of(self).position);
            return V3_OK;
        },
    },
};

constexpr char kStateEnd = '\xfe';

// The answers stay the framework's: an empty stream, or one without the end mark, is an error
// (what stands complete before a missing end mark is still restored, as the framework does). A
// stream that fails before it delivered anything, or runs past the bound, restores nothing.
v3_result V3_API setComponentState(void* self, v3_bstream** stream) {
    if (stream == nullptr || *stream == nullptr)
        return V3_INVALID_ARG;
    StateBytes bytes;
    v3_result failure = V3_OK;
    const bool whole = bytes.readAll([stream, &failure](char* to, size_t room) -> int64_t {
        const int32_t ask = room < size_t(1) << 30 ? int32_t(room) : int32_t(1) << 30;
        int32_t got = 0;
        const v3_result result = v3_cpp_obj(stream)->read(stream, to, ask, &got);
        if (result != V3_OK) {
            // Some hosts end a stream with an error code rather than an empty read.
            failure = result;
            return 0;
        }
        return got > 0 ? int64_t(got) : 0;
    });
    if (!whole)
        return V3_INTERNAL_ERR;
    if (bytes.size == 0)
        return failure != V3_OK ? failure : V3_INTERNAL_ERR;
    // The parser sees an end mark only where a key would start; one more at the very end keeps it
    // from running into the end of the bytes (and complaining there) when the last one is missing
    // or sits inside a value.
    const bool terminated = bytes.contains(kStateEnd);
    if (!bytes.append(kStateEnd))
        return V3_INTERNAL_ERR;
    MemoryReads reads(bytes);
    const v3_result result = dpf_component::set_state(self, reads.handle());
    return terminated ? result : V3_INTERNAL_ERR;
}

// ---------------------------------------------------------------------------------------------
// Parameters set through the controller and in calls without audio.

using DISTRHO_NAMESPACE::PluginVst3;
using DISTRHO_NAMESPACE::dpf_audio_processor;
using DISTRHO_NAMESPACE::dpf_edit_controller;
constexpr v3_param_id kFirstPluginId = DISTRHO_NAMESPACE::kVst3InternalParameterCount;

// Our parameter index for a controller id, or false for the framework's own ids, ids past ours and
// the output parameters, which nobody but the processor writes.
bool writableParameter(v3_param_id id, uint32_t& index) {
    if (id < kFirstPluginId || id - kFirstPluginId >= kParameterCount)
        return false;
    index = id - kFirstPluginId;
    return index < kFirstOutputParameter || index >= kFirstOutputParameter + kOutputParameterCount;
}

// One normalized value into the processor and the wrapper's record of it, which the controller's
// read-back and the wrapper's change test use. The wrapper's own path, so the host bypass still
// crossfades.
void applyNormalized(PluginVst3& vst3, uint32_t index, double normalized) {
    if (!(normalized >= 0.0))
        normalized = 0.0;
    vst3._setNormalizedPluginParameterValue(index, normalized < 1.0 ? normalized : 1.0);
}

// The plug-in is one object in this module, processor and controller alike: a value the host sets
// through the controller is the processor's value too, as it is when the host then sends it with
// the audio.
v3_result V3_API setParameterNormalised(void* self, v3_param_id id, double normalized) {
    PluginVst3* vst3 = (*static_cast<dpf_edit_controller**>(self))->vst3;
    if (vst3 == nullptr)
        return V3_NOT_INITIALIZED;
    if (!(normalized >= 0.0 && normalized <= 1.0))
        return V3_INVALID_ARG;
    uint32_t index = 0;
    if (!writableParameter(id, index))
        return dpf_edit_controller::set_parameter_normalised(self, id, normalized);
    applyNormalized(*vst3, index, normalized);
    return V3_OK;
}

v3_param_id queueId(v3_param_value_queue** queue) { return v3_cpp_obj(queue)->get_param_id(queue); }

// A call without audio has no time for its changes to wait for: the last point of each counts.
void applyChangesNow(PluginVst3& vst3, v3_param_changes** changes) {
    if (changes == nullptr)
        return;
    const int32_t count = v3_cpp_obj(changes)->get_param_count(changes);
    for (int32_t i = 0; i < count; ++i) {
        v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, i);
        uint32_t index = 0;
        if (queue == nullptr || !writableParameter(queueId(queue), index))
            continue;
        const int32_t points = v3_cpp_obj(queue)->get_point_count(queue);
        int32_t offset = 0;
        double value = 0.0;
        if (points > 0 && v3_cpp_obj(queue)->get_point(queue, points - 1, &offset, &value) == V3_OK)
            applyNormalized(vst3, index, value);
    }
}

// The objects below live on the audio thread's stack for one process call: nobody may keep them,
// and they answer no query.
v3_result V3_API noInterface(void*, const v3_tuid, void** obj) {
    *obj = nullptr;
    return V3_NO_INTERFACE;
}
uint32_t V3_API callLocalReference(void*) { return 1; }
constexpr v3_funknown kCallLocalUnknown = {noInterface, callLocalReference, callLocalReference};

// The host's input changes without the queues the wrapper would stop at (an id that is not a
// parameter, or a missing queue); the rest keep their order. Fixed storage.
struct KnownChanges {
    struct Table {
        v3_funknown unknown;
        v3_param_changes changes;
    };
    static constexpr int32_t kCapacity = 64;
    const Table* table = &kTable;
    v3_param_changes** host = nullptr;
    int32_t count = 0;
    int32_t hostIndex[kCapacity] = {};

    // The host's own list when every queue is fine, or when there are more than this can hold.
    v3_param_changes** filter(v3_param_changes** changes) {
        host = changes;
        if (changes == nullptr)
            return nullptr;
        const int32_t hostCount = v3_cpp_obj(changes)->get_param_count(changes);
        if (hostCount > kCapacity)
            return changes;
        count = 0;
        for (int32_t i = 0; i < hostCount; ++i) {
            v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, i);
            if (queue != nullptr && queueId(queue) < kFirstPluginId + kParameterCount)
                hostIndex[count++] = i;
        }
        return count == hostCount ? changes : reinterpret_cast<v3_param_changes**>(this);
    }

    static KnownChanges& of(void* self) { return *static_cast<KnownChanges*>(self); }
    static const Table kTable;
};

const KnownChanges::Table KnownChanges::kTable = {
    kCallLocalUnknown,
    {
        [](void* self) -> int32_t { return of(self).count; },
        [](void* self, int32_t index) -> v3_param_value_queue** {
            KnownChanges& c = of(self);
            return index >= 0 && index < c.count ? v3_cpp_obj(c.host)->get_param_data(c.host, c.hostIndex[index]) : nullptr;
        },
        [](void*, v3_param_id*, int32_t*) -> v3_param_value_queue** { return nullptr; },
    },
};

// Where the wrapper's reports go when the host passed no output parameter list: taken and dropped.
struct DroppedQueue {
    struct Table {
        v3_funknown unknown;
        v3_param_value_queue queue;
    };
    const Table* table = &kTable;
    static const Table kTable;
};

struct DroppedChanges {
    struct Table {
        v3_funknown unknown;
        v3_param_changes changes;
    };
    const Table* table = &kTable;
    DroppedQueue queue;

    v3_param_changes** handle() { return reinterpret_cast<v3_param_changes**>(this); }
    static const Table kTable;
};

const DroppedQueue::Table DroppedQueue::kTable = {
    kCallLocalUnknown,
    {
        [](void*) -> v3_param_id { return 0; },
        [](void*) -> int32_t { return 0; },
        [](void*, int32_t, int32_t*, double*) -> v3_result { return V3_INVALID_ARG; },
        [](void*, int32_t, double, int32_t* index) -> v3_result {
            if (index != nullptr)
                *index = 0;
            return V3_OK;
        },
    },
};

const DroppedChanges::Table DroppedChanges::kTable = {
    kCallLocalUnknown,
    {
        [](void*) -> int32_t { return 0; },
        [](void*, int32_t) -> v3_param_value_queue** { return nullptr; },
        [](void* self, v3_param_id*, int32_t* index) -> v3_param_value_queue** {
            if (index != nullptr)
                *index = 0;
            return reinterpret_cast<v3_param_value_queue**>(&static_cast<DroppedChanges*>(self)->queue);
        },
    },
};

// ---------------------------------------------------------------------------------------------
// Processing within the wrapper's buffers.

// The wrapper's buffer for missing channels holds one block of this size; hosts' longer blocks
// are handed over in pieces of at most this many frames.
constexpr int32_t kWrapperBlock = 4096;

// One bus of the host's, with at most our two channels, its channels advanced by `offset`. A bus or
// channel list that is missing counts as no channels, and the list ends at its first missing
// channel: the wrapper fills what is left with its own silent buffer.
struct BusView {
    v3_audio_bus_buffers bus{};
    float* channels[2] = {};

    v3_audio_bus_buffers* view(const v3_audio_bus_buffers* buses, int32_t busCount, int32_t offset) {
        bus = v3_audio_bus_buffers{};
        bus.channel_buffers_32 = channels;
        if (buses == nullptr || busCount < 1)
            return nullptr;
        bus.channel_silence_bitset = buses->channel_silence_bitset;
        if (buses->channel_buffers_32 == nullptr)
            return &bus;
        int32_t n = 0;
        while (n < buses->num_channels && n < 2 && buses->channel_buffers_32[n] != nullptr) {
            channels[n] = buses->channel_buffers_32[n] + offset;
            ++n;
        }
        bus.num_channels = n;
        return &bus;
    }
};

v3_result V3_API setupProcessing(void* self, v3_process_setup* setup) {
    if (setup == nullptr)
        return V3_INVALID_ARG;
    // The wrapper sizes its buffer by the block announced here: it always gets the one it can
    // serve every call with, whatever the host announced (even 0 or a negative size).
    v3_process_setup ours = *setup;
    ours.max_block_size = kWrapperBlock;
    return dpf_audio_processor::setup_processing(self, &ours);
}

v3_result V3_API process(void* self, v3_process_data* data) {
    PluginVst3* vst3 = (*static_cast<dpf_audio_processor**>(self))->vst3;
    if (vst3 == nullptr)
        return V3_NOT_INITIALIZED;
    if (data == nullptr || data->symbolic_sample_size != V3_SAMPLE_32)
        return V3_INVALID_ARG;

    DroppedChanges dropped;
    v3_param_changes** const outputChanges = data->output_params != nullptr ? data->output_params : dropped.handle();
    KnownChanges known;
    v3_param_changes** const inputChanges = known.filter(data->input_params);
    BusView inputs, outputs;
    v3_process_data piece = *data;
    piece.output_params = outputChanges;

    if (data->nframes <= 0) {
        applyChangesNow(*vst3, inputChanges);
        piece.nframes = 0;
        piece.input_params = nullptr;
        return dpf_audio_processor::process(self, &piece);
    }
    for (int32_t offset = 0; offset < data->nframes; offset += kWrapperBlock) {
        const int32_t left = data->nframes - offset;
        piece.nframes = left < kWrapperBlock ? left : kWrapperBlock;
        piece.inputs = inputs.view(data->inputs, data->num_input_buses, offset);
        piece.outputs = outputs.view(data->outputs, data->num_output_buses, offset);
        piece.num_input_buses = piece.inputs != nullptr ? 1 : 0;
        piece.num_output_buses = piece.outputs != nullptr ? 1 : 0;
        // Changes come with the first piece; the wrapper reports readings after the last one.
        piece.input_params = offset == 0 ? inputChanges : nullptr;
        piece.output_params = left <= kWrapperBlock ? outputChanges : dropped.handle();
        const v3_result result = dpf_audio_processor::process(self, &piece);
        if (result != V3_OK)
            return result;
    }
    return V3_OK;
}

// ---------------------------------------------------------------------------------------------
// Our functions into each new component, and into its processor and controller when they appear.

v3_result V3_API queryComponent(void* self, const v3_tuid iid, void** iface) {
    const v3_result result = dpf_component::query_interface_component(self, iid, iface);
    dpf_component* component = *static_cast<dpf_component**>(self);
    if (dpf_audio_processor* processor = component->processor) {
        processor->proc.setup_processing = setupProcessing;
        processor->proc.process = process;
    }
    if (dpf_edit_controller* controller = component->controller)
        controller->ctrl.set_parameter_normalised = setParameterNormalised;
    return result;
}

// The wrapper's buffer for missing channels is made when processing is set up; a host may process
// without that step, so the instance is set up at once, at the rate it was created with.
v3_result V3_API initializeComponent(void* self, v3_funknown** context) {
    const v3_result result = dpf_component::initialize(self, context);
    PluginVst3* vst3 = (*static_cast<dpf_component**>(self))->vst3;
    if (result == V3_OK && vst3 != nullptr) {
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, kWrapperBlock, vst3->getSampleRate()};
        vst3->setupProcessing(&setup);
    }
    return result;
}

v3_result V3_API createInstance(void* self, const v3_tuid classId, const v3_tuid iid, void** instance) {
    const v3_result result = dpf_factory::create_instance(self, classId, iid, instance);
    // The framework makes a component, and nothing else, for the plug-in's class identifier.
    if (result == V3_OK && instance != nullptr && *instance != nullptr &&
        v3_tuid_match(classId, *reinterpret_cast<const v3_tuid*>(&DISTRHO_NAMESPACE::dpf_tuid_class))) {
        dpf_component* component = *static_cast<dpf_component**>(*instance);
        component->query_interface = queryComponent;
        component->base.initialize = initializeComponent;
        component->comp.set_state = setComponentState;
    }
    return result;
}

} // namespace

#if defined(DISTRHO_OS_WINDOWS)
#define QUELLOR_VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define QUELLOR_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QUELLOR_VST3_EXPORT const void* GetPluginFactory(void) {
    const void* factory = quellorFrameworkGetPluginFactory();
    if (factory != nullptr)
        (*static_cast<dpf_factory* const*>(factory))->v1.create_instance = createInstance;
    return factory;
}

#if defined(DISTRHO_OS_WINDOWS)
QUELLOR_VST3_EXPORT bool InitDll(void) { return quellorFrameworkInitDll(); }
QUELLOR_VST3_EXPORT bool ExitDll(void) { return quellorFrameworkExitDll(); }
#elif !defined(DISTRHO_OS_MAC)
QUELLOR_VST3_EXPORT bool ModuleEntry(void* handle) { return quellorFrameworkModuleEntry(handle); }
QUELLOR_VST3_EXPORT bool ModuleExit(void) { return quellorFrameworkModuleExit(); }
#endif
