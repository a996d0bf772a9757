#pragma once
// The VST3 test host, over the framework's own C interface headers. It opens the built bundle's
// library with dlopen (LoadLibraryW on Windows), calls the platform's entry point (ModuleEntry on
// Linux, InitDll on Windows) and GetPluginFactory as a host does, and drives the component, its
// audio processor and its edit controller. It never links our plug-in code. The module,
// robustness and editor tests build on it; the editor's window, frame and run loop sit on top of
// it in Vst3EditorHost.h.

#include "travesty/audio_processor.h"
#include "travesty/base.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"

#include "plugin/ParameterTable.h"
#include "tests/hosts/HostSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test_hosts {

// The entry points a module exports on this platform, sorted.
extern const std::vector<std::string> kVst3EntryPoints;

// A module file opened and entered; left again and closed on destruction.
class Vst3Module {
public:
    explicit Vst3Module(const std::string& path);
    ~Vst3Module();

    // Releases the factory and calls the exit point; false when the exit point reports failure.
    bool leave();
    // Empty once the module is open, entered and gave its factory; else what failed.
    const std::string& failure() const { return problem; }

    SharedLibrary library;
    v3_plugin_factory** factory = nullptr;

private:
    bool (*moduleExit)() = nullptr;
    bool entered = false;
    std::string problem;
};

// The module this build made, entered once for the whole program.
extern const char* const kVst3ModulePath;
Vst3Module& vst3Module();

std::string fromUtf16(const int16_t* text, size_t capacity);
std::string describeClassId(const v3_tuid id);
// The class identifier as four 32-bit words, each with its first character in the top byte.
bool classIdIs(const v3_tuid id, char kindA, char kindB, char kindC, char kindD);
bool sameId(const v3_tuid a, const v3_tuid b);

// Host-side objects. Each starts with a pointer to its function table, as the interfaces expect.
template <class Interface>
struct InterfaceTable {
    v3_funknown unknown;
    Interface methods;
};

struct MemoryStream {
    using Table = InterfaceTable<v3_bstream>;
    const Table* table;
    std::vector<char> bytes;
    size_t position = 0;
    // A positive value hands over at most that many bytes a read, as a VST3 stream may; a negative
    // one fails every read.
    int readChunk = 0;

    MemoryStream();
    explicit MemoryStream(std::vector<char> content);
    v3_bstream** handle() { return reinterpret_cast<v3_bstream**>(this); }
};

// One parameter's points for one block, fixed storage.
struct ParamQueue {
    using Table = InterfaceTable<v3_param_value_queue>;
    static constexpr int32_t kCapacity = 8;
    const Table* table;
    v3_param_id id = 0;
    int32_t count = 0;
    int32_t offsets[kCapacity] = {};
    double values[kCapacity] = {};

    ParamQueue();
};

// A block's parameter changes, in or out; fixed storage, so processing allocates nothing here.
struct ParamChanges {
    using Table = InterfaceTable<v3_param_changes>;
    static constexpr int32_t kCapacity = 80;
    const Table* table;
    int32_t count = 0;
    ParamQueue queues[kCapacity];

    ParamChanges();
    v3_param_changes** handle() { return reinterpret_cast<v3_param_changes**>(this); }
    void clear();
    ParamQueue* queueFor(v3_param_id id);
    // Adds a point at the frame's offset from `blockStart`; false when the storage is full.
    bool add(const ParamChange& change, size_t blockStart);
};

// A host application for the whole program, which makes the messages and attribute lists that the
// framework's editor and controller talk through.
v3_funknown** hostApplication();
// Messages and attribute lists that it made and that are still alive.
int32_t liveHostObjects();

class Vst3Instance {
public:
    // The component of the factory's first class and its edit controller, initialised with the
    // given host context (none by default, as a bare host does).
    explicit Vst3Instance(Vst3Module& module = vst3Module(), v3_funknown** context = nullptr);
    ~Vst3Instance();
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    // Empty when the module, the component with its processor and controller, and our parameters
    // as the controller's last ones are there; else what is missing or which step failed.
    std::string failure() const;

    v3_audio_processor* proc() { return v3_cpp_obj(processor); }
    v3_edit_controller* ctrl() { return v3_cpp_obj(controller); }
    v3_component* comp() { return v3_cpp_obj(component); }

    bool activate(double sampleRate, int32_t maxBlock);
    void deactivate();
    // Deactivates, terminates and lets go of everything, in a host's order; false when a step
    // reported failure, which `error` names.
    bool release(std::string& error);

    double plain(uint32_t ourIndex);
    double normalized(uint32_t ourIndex, double plainValue);
    uint32_t latencySamples() { return proc()->get_latency_samples(processor); }
    // The controller id a host sends changes of our parameter `ourIndex` with.
    v3_param_id parameterId(uint32_t ourIndex) const { return ids[ourIndex]; }

    // Processes `input` in blocks into `output` (sized by the caller), sending each change with
    // the block that holds its frame. Allocates nothing.
    bool render(const StereoSignal& input, StereoSignal& output, int32_t blockSize,
                const ParamChange* changes = nullptr, size_t changeCount = 0);
    // A call with parameter changes and no audio, as hosts flush changes while nothing plays.
    bool flush(const ParamChange* changes, size_t changeCount);

    v3_component** component = nullptr;
    v3_audio_processor** processor = nullptr;
    v3_edit_controller** controller = nullptr;
    bool separateController = false;
    // Process without an output parameter list, which the format allows.
    bool passOutputChanges = true;
    // Some hosts let the component go before its controller; the format does not fix the order.
    bool releaseComponentFirst = false;
    // Controller parameter ids of our 48 parameters, in our index order.
    v3_param_id ids[kParameterCount] = {};
    int32_t controllerParameterCount = 0;
    std::string parameterListing;

private:
    bool findOurParameters();
    bool releaseComponent(std::string& error);

    Vst3Module& module;
    std::string problem;
    bool initialised = false;
    bool active = false;
    double sampleRate = 48000;
    ParamChanges inChanges;
    ParamChanges outChanges;
};

bool saveState(Vst3Instance& instance, std::vector<char>& bytes);
v3_result loadState(Vst3Instance& instance, const std::vector<char>& bytes);

} // namespace test_hosts
