// The CLAP module's main translation unit: the framework's CLAP wrapper around our processor, behind
// an entry record and a plug-in record of our own. The host only ever holds our records; they
// mend what the wrapper gets wrong with hosts other than the framework author's:
// - the state loader mis-parses a stream that arrives in short reads, which CLAP allows, and
//   silently drops values: we read the whole stream first and then feed the wrapper full reads;
// - the wrapper's last-known latency starts at 0, so its first process call asks the host for a
//   restart, and later it calls the host's latency extension without checking that the host has
//   one (every host extension is optional): we keep that record equal to the latency after every
//   activation, and tell the host ourselves, while it is being activated, when the latency changed;
// - the descriptor's version is empty and the ports carry no port type;
// - the factory accepts any plug-in id.

#include "src/DistrhoDefines.h"
#include "src/clap/entry.h"

// The framework's entry record stays in the module under another name, exported by nobody.
#undef DISTRHO_PLUGIN_EXPORT
#define DISTRHO_PLUGIN_EXPORT extern "C"
#define clap_entry quellor_framework_clap_entry
#include "DistrhoPluginMain.cpp"
#undef clap_entry

#include "plugin/StateBytes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

namespace framework = DISTRHO_NAMESPACE;
using framework::PluginCLAP;

// The wrapper keeps the last latency it reported in a private member. An explicit instantiation may
// name a private member (access is not checked there), which is the one well-defined way to reach it
// from outside without changing the framework's source.
using LatencyMember = uint32_t PluginCLAP::*;
LatencyMember lastKnownLatencyMember();
template <LatencyMember member>
struct LastKnownLatencyAccess {
    friend LatencyMember lastKnownLatencyMember() { return member; }
};
template struct LastKnownLatencyAccess<&PluginCLAP::fLastKnownLatency>;

PluginCLAP& wrapperOf(const clap_plugin_t* plugin) { return *static_cast<PluginCLAP*>(plugin->plugin_data); }

// What the host holds: a copy of the wrapper's plug-in record (the wrapper's functions find their
// instance through plugin_data, so they work on the copy) with some entries replaced by ours, and
// what those need to know about the instance.
struct Instance {
    clap_plugin_t plugin;                 // first: the host's pointer is a pointer to this record
    const clap_plugin_t* frameworkRecord; // the wrapper's own, freed by its destroy
    const clap_host_t* host;
    bool activatedBefore;                 // the host has seen a latency of this instance
};

Instance& instanceOf(const clap_plugin_t* plugin) {
    return *reinterpret_cast<Instance*>(const_cast<clap_plugin_t*>(plugin));
}

const clap_plugin_factory_t* frameworkFactory() {
    return static_cast<const clap_plugin_factory_t*>(
        quellor_framework_clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// ---------------------------------------------------------------------------------------------
// Descriptor: the wrapper's, with the version that the VST3 module also reports.

// Null until the entry has been initialised: the wrapper's descriptor reads the plug-in's texts.
const clap_plugin_descriptor_t* descriptor() {
    if (framework::sPlugin == nullptr)
        return nullptr;
    struct Described {
        char version[32];
        clap_plugin_descriptor_t record;
        Described() : version(), record() {
            const clap_plugin_factory_t* factory = frameworkFactory();
            const clap_plugin_descriptor_t* wrapper =
                factory != nullptr ? factory->get_plugin_descriptor(factory, 0) : nullptr;
            if (wrapper != nullptr)
                record = *wrapper;
            const uint32_t packed = framework::sPlugin->getVersion();
            std::snprintf(version, sizeof version, "%u.%u.%u", unsigned((packed >> 16) & 0xff),
                          unsigned((packed >> 8) & 0xff), unsigned(packed & 0xff));
            record.version = version;
        }
    };
    static const Described described;
    return described.record.id != nullptr ? &described.record : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Activation and latency.

bool CLAP_ABI activate(const clap_plugin_t* plugin, double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
    Instance& instance = instanceOf(plugin);
    if (!framework::clap_plugin_activate(plugin, sampleRate, minFrames, maxFrames))
        return false;
    // Preparing the engine for this rate set the latency. The host reads it now, while it activates
    // us; a host that saw another latency before is told that it changed.
    PluginCLAP& wrapper = wrapperOf(plugin);
    uint32_t& known = wrapper.*lastKnownLatencyMember();
    const uint32_t latency = wrapper.getLatency();
    const bool changed = latency != known;
    known = latency;
    if (changed && instance.activatedBefore) {
        const auto* hostLatency = static_cast<const clap_host_latency_t*>(
            instance.host->get_extension(instance.host, CLAP_EXT_LATENCY));
        if (hostLatency != nullptr && hostLatency->changed != nullptr)
            hostLatency->changed(instance.host);
    }
    instance.activatedBefore = true;
    return true;
}

void CLAP_ABI destroy(const clap_plugin_t* plugin) {
    Instance* instance = &instanceOf(plugin);
    framework::clap_plugin_destroy(instance->frameworkRecord);
    std::free(instance);
}

// ---------------------------------------------------------------------------------------------
// State: read whole, then handed to the wrapper in full reads.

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
    return stream != nullptr && stream->write != nullptr && framework::clap_plugin_state.save(plugin, stream);
}

// A stream that fails, or runs past the bound, restores nothing: no half-read project.
bool CLAP_ABI loadState(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    if (stream == nullptr || stream->read == nullptr)
        return false;
    StateBytes bytes;
    const bool whole = bytes.readAll([stream](char* to, size_t room) { return stream->read(stream, to, room); });
    if (!whole)
        return false;
    FullReads reads(bytes);
    return framework::clap_plugin_state.load(plugin, &reads.stream);
}

const clap_plugin_state_t kState = {saveState, loadState};

// ---------------------------------------------------------------------------------------------
// Audio ports: both are the framework's stereo group.

bool CLAP_ABI portInfo(const clap_plugin_t* plugin, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    if (info == nullptr || !framework::clap_plugin_audio_ports.get(plugin, index, isInput, info))
        return false;
    if (info->channel_count == 2)
        info->port_type = CLAP_PORT_STEREO;
    return true;
}

const clap_plugin_audio_ports_t kAudioPorts = {framework::clap_plugin_audio_ports.count, portInfo};

const void* CLAP_ABI getExtension(const clap_plugin_t* plugin, const char* id) {
    if (id == nullptr)
        return nullptr;
    const void* extension = framework::clap_plugin_get_extension(plugin, id);
    if (extension == &framework::clap_plugin_state)
        return &kState;
    if (extension == &framework::clap_plugin_audio_ports)
        return &kAudioPorts;
    return extension;
}

// ---------------------------------------------------------------------------------------------
// Factory and entry.

uint32_t CLAP_ABI pluginCount(const clap_plugin_factory_t*) { return descriptor() != nullptr ? 1 : 0; }

const clap_plugin_descriptor_t* CLAP_ABI pluginDescriptor(const clap_plugin_factory_t*, uint32_t index) {
    return index == 0 ? descriptor() : nullptr;
}

const clap_plugin_t* CLAP_ABI createPlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    const clap_plugin_factory_t* factory = frameworkFactory();
    const clap_plugin_descriptor_t* desc = descriptor();
    if (factory == nullptr || desc == nullptr || host == nullptr || host->get_extension == nullptr || id == nullptr ||
        std::strcmp(id, DISTRHO_PLUGIN_CLAP_ID) != 0)
        return nullptr;
    Instance* instance = static_cast<Instance*>(std::calloc(1, sizeof(Instance)));
    if (instance == nullptr)
        return nullptr;
    const clap_plugin_t* record = factory->create_plugin(factory, host, id);
    if (record == nullptr) {
        std::free(instance);
        return nullptr;
    }
    instance->plugin = *record;
    instance->plugin.desc = desc;
    instance->plugin.activate = activate;
    instance->plugin.destroy = destroy;
    instance->plugin.get_extension = getExtension;
    instance->frameworkRecord = record;
    instance->host = host;
    // Construction prepared the engine and set a latency; nothing has changed since.
    PluginCLAP& wrapper = wrapperOf(record);
    wrapper.*lastKnownLatencyMember() = wrapper.getLatency();
    return &instance->plugin;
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
