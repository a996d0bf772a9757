#pragma once
// The CLAP test host. It opens a built QuellorVX.clap with dlopen (LoadLibraryW on Windows), finds
// `clap_entry` and drives the plug-in through the factory and the extensions a host uses:
// parameters, audio ports, latency, state, and processing with parameter events and the host
// bypass. It never links our plug-in code. The module, robustness and editor tests build on it;
// the editor's window sits on top of it in ClapEditorHost.h.

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/timer-support.h"
#include "clap/plugin-factory.h"
#include "clap/stream.h"

#include "plugin/ParameterTable.h"
#include "tests/hosts/HostSupport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace test_hosts {

extern const char* const kClapPluginId;

// A module file opened and entered; left again and closed on destruction.
class ClapModule {
public:
    explicit ClapModule(const std::string& path);
    ~ClapModule();

    // Empty once the module is open, entered and gave its plug-in factory; else what failed.
    const std::string& failure() const { return problem; }

    SharedLibrary library;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;

private:
    bool initialised = false;
    std::string problem;
};

// The module this build made, opened once for the whole program, as a host keeps a module open
// while it has instances.
extern const char* const kClapModulePath;
ClapModule& clapModule();

// A parameter value or gesture that the plug-in sent out with a processed block.
struct ParamEvent {
    enum Kind { kBegin, kValue, kEnd };
    Kind kind;
    uint32_t id;
    double value;
};

// The host side. A bare host offers no extension at all, which CLAP allows: every host extension
// is optional. The full one offers parameters, latency, state, thread check, timer support and
// gui, and counts what the plug-in asks of it.
class ClapHost {
public:
    explicit ClapHost(bool bare = false);
    ClapHost(const ClapHost&) = delete;
    ClapHost& operator=(const ClapHost&) = delete;

    clap_host_t host;
    std::thread::id mainThread;
    const bool bare;
    std::atomic<int> restartRequests{0};
    // Set by a callback request, cleared by whoever calls on_main_thread for it.
    std::atomic<bool> callbackPending{false};
    std::atomic<int> latencyChanges{0};
    // Latency "changed" calls made while the plug-in was active, where CLAP does not allow them.
    std::atomic<int> latencyChangesWhileActive{0};
    std::atomic<int> rescans{0};
    // Between a successful activate and the end of deactivate.
    std::atomic<bool> pluginActive{false};

    // The timers the plug-in registered (its editor's). Only the editor host calls them.
    struct Timer {
        clap_id id;
        uint32_t periodMs;
    };
    std::vector<Timer> timers;
    // Answers the editor's resize requests; none refuses them.
    std::function<bool(uint32_t width, uint32_t height)> resizeRequested;

private:
    static const void* getExtension(const clap_host_t* h, const char* id);
    clap_id nextTimerId = 1;
};

// Parameter events for one block, in fixed storage so that processing never allocates. add() is
// false beyond its capacity, and render() then fails rather than drop changes unseen.
class InputEvents {
public:
    InputEvents();
    void clear() { count = 0; }
    bool add(uint32_t time, clap_id id, double value);

    clap_input_events_t list;

private:
    static constexpr uint32_t kCapacity = 512;
    clap_event_param_value_t events[kCapacity];
    uint32_t count = 0;
};

// Takes every event the plug-in sends out; given a log, keeps the values and gestures in order
// (which allocates).
class OutputEvents {
public:
    OutputEvents();
    clap_output_events_t list;
    std::vector<ParamEvent>* log = nullptr;
};

class ClapInstance {
public:
    explicit ClapInstance(ClapHost& host, ClapModule& module = clapModule());
    ~ClapInstance();
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    // Empty when the module and the plug-in with every extension a host uses are there.
    std::string failure() const;

    bool activate(double sampleRate, uint32_t maxFrames);
    void deactivate();
    bool isActive() const { return active; }

    // The value get_value reports; -12345 when it fails.
    double value(clap_id id) const;
    uint32_t latencySamples() const { return latency->get(plugin); }
    // The id a host sends changes of our parameter `ourIndex` with: the index itself.
    clap_id parameterId(uint32_t ourIndex) const { return ourIndex; }

    // Processes `input` in blocks of `blockSize` into `output` (sized by the caller), sending each
    // change at its frame. Allocates nothing; false when a block did not process.
    bool render(const StereoSignal& input, StereoSignal& output, uint32_t blockSize,
                const ParamChange* changes = nullptr, size_t changeCount = 0);
    // One process call over the given channels, with the events queued for it (none outside a
    // render); false when it reports an error.
    bool processBlock(float* in[2], float* out[2], uint32_t frames);

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_audio_ports_t* ports = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timerSupport = nullptr;
    OutputEvents outEvents;

private:
    ClapModule& module;
    ClapHost& host;
    bool active = false;
    int64_t steadyTime = 0;
    InputEvents inEvents;
};

// State streams over a byte vector.
struct OutputStream {
    OutputStream();
    clap_ostream_t stream;
    std::vector<char> bytes;
};

// A positive `chunk` hands over at most that many bytes a read, as CLAP allows; a negative one fails
// every read.
struct InputStream {
    explicit InputStream(const std::vector<char>& source, int chunk = 0);
    clap_istream_t stream;
    std::vector<char> bytes;
    int chunk;
    size_t position = 0;
};

bool saveState(ClapInstance& instance, std::vector<char>& bytes);
bool loadState(ClapInstance& instance, const std::vector<char>& bytes);

std::string describeDescriptor(const clap_plugin_descriptor_t& d);
std::string describeParam(const clap_param_info_t& info);

} // namespace test_hosts
