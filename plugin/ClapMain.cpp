// The CLAP module's main translation unit: the framework's CLAP wrapper around our processor, behind
// an entry record of our own. The wrapper's state loader mis-parses a stream that arrives in short
// reads, which CLAP allows, and silently drops values; so every plug-in our factory creates gets a
// state extension that reads the whole stream first and then feeds the wrapper full reads. The
// factory also refuses plug-in ids other than ours, which the wrapper would accept.

#include "src/DistrhoDefines.h"
#include "src/clap/entry.h"

// The framework's entry record stays in the module under another name, exported by nobody.
#undef DISTRHO_PLUGIN_EXPORT
#define DISTRHO_PLUGIN_EXPORT extern "C"
#define clap_entry quellor_framework_clap_entry
#include "DistrhoPluginMain.cpp"
#undef clap_entry

#include "plugin/StateBytes.h"

#include <atomic>
#include <cstring>

namespace {

using GetExtension = const void*(CLAP_ABI*)(const clap_plugin_t*, const char*);

// The wrapper's get_extension: one function for every instance, noted when the first is created.
std::atomic<GetExtension> gFrameworkGetExtension{nullptr};

const clap_plugin_factory_t* frameworkFactory() {
    return static_cast<const clap_plugin_factory_t*>(
        quellor_framework_clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
}

const clap_plugin_state_t* frameworkState(const clap_plugin_t* plugin) {
    const GetExtension get = gFrameworkGetExtension.load(std::memory_order_acquire);
    return get != nullptr ? static_cast<const clap_plugin_state_t*>(get(plugin, CLAP_EXT_STATE)) : nullptr;
}

struct FullReads {
    explicit FullReads(const StateBytes& source) : bytes(source) {
        stream.ctx = this;
        stream.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
            FullReads& self = *static_cast<FullReads*>(s->ctx);
            return int64_t(self.bytes.copyOut(self.position, buffer, size_t(size)));
        };
    }
    const StateBytes& bytes;
    size_t position = 0;
    clap_istream_t stream;
};

bool CLAP_ABI saveState(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    const clap_plugin_state_t* state = frameworkState(plugin);
    return state != nullptr && stream != nullptr && state->save(plugin, stream);
}

// A stream that fails, or runs past the bound, restores nothing: no half-read project.
bool CLAP_ABI loadState(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    const clap_plugin_state_t* state = frameworkState(plugin);
    if (state == nullptr || stream == nullptr || stream->read == nullptr)
        return false;
    StateBytes bytes;
    const bool whole = bytes.readAll([stream](char* to, size_t room) { return stream->read(stream, to, room); });
    if (!whole)
        return false;
    FullReads reads(bytes);
    return state->load(plugin, &reads.stream);
}

const clap_plugin_state_t kState = {saveState, loadState};

const void* CLAP_ABI getExtension(const clap_plugin_t* plugin, const char* id) {
    const GetExtension get = gFrameworkGetExtension.load(std::memory_order_acquire);
    if (id == nullptr || get == nullptr)
        return nullptr;
    const void* extension = get(plugin, id);
    if (extension != nullptr && std::strcmp(id, CLAP_EXT_STATE) == 0)
        return &kState;
    return extension;
}

uint32_t CLAP_ABI pluginCount(const clap_plugin_factory_t*) {
    const clap_plugin_factory_t* factory = frameworkFactory();
    return factory != nullptr ? factory->get_plugin_count(factory) : 0;
}

const clap_plugin_descriptor_t* CLAP_ABI pluginDescriptor(const clap_plugin_factory_t*, uint32_t index) {
    const clap_plugin_factory_t* factory = frameworkFactory();
    return factory != nullptr && index < factory->get_plugin_count(factory)
               ? factory->get_plugin_descriptor(factory, index)
               : nullptr;
}

const clap_plugin_t* CLAP_ABI createPlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    const clap_plugin_factory_t* factory = frameworkFactory();
    if (factory == nullptr || host == nullptr || id == nullptr || std::strcmp(id, DISTRHO_PLUGIN_CLAP_ID) != 0)
        return nullptr;
    const clap_plugin_t* plugin = factory->create_plugin(factory, host, id);
    if (plugin == nullptr)
        return nullptr;
    gFrameworkGetExtension.store(plugin->get_extension, std::memory_order_release);
    // The wrapper allocates a writable record for every instance and hands it out as const.
    const_cast<clap_plugin_t*>(plugin)->get_extension = getExtension;
    return plugin;
}

const clap_plugin_factory_t kFactory = {pluginCount, pluginDescriptor, createPlugin};

bool CLAP_ABI entryInit(const char* path) {
    return path != nullptr && quellor_framework_clap_entry.init(path);
}

void CLAP_ABI entryDeinit() { quellor_framework_clap_entry.deinit(); }

const void* CLAP_ABI entryFactory(const char* id) {
    if (id == nullptr || std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) != 0 || frameworkFactory() == nullptr)
        return nullptr;
    return &kFactory;
}

} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entryInit, entryDeinit,
                                                               entryFactory};
