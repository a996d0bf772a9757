// The VST3 module's main translation unit: the framework's wrapper, plus the brand word of the class
// identifiers. The wrapper fills words 0 to 2 ("DPF ", kind, unique id) and leaves the last one 0;
// its identifier arrays are file-scope in the wrapper source included here, so we complete them
// before any host can ask for them.
//
// The module's entry points are our own and forward to the framework's. Ours wrap the factory so
// that every component restores its state from memory: the wrapper's parser mis-reads a stream that
// arrives in short reads (a VST3 stream may return fewer bytes than asked) and drops values
// silently.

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

v3_result V3_API createInstance(void* self, const v3_tuid classId, const v3_tuid iid, void** instance) {
    const v3_result result = dpf_factory::create_instance(self, classId, iid, instance);
    // The framework makes a component, and nothing else, for the plug-in's class identifier.
    if (result == V3_OK && instance != nullptr && *instance != nullptr &&
        v3_tuid_match(classId, *reinterpret_cast<const v3_tuid*>(&DISTRHO_NAMESPACE::dpf_tuid_class))) {
        dpf_component* component = *static_cast<dpf_component**>(*instance);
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
