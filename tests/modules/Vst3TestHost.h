/*
 * Enters the module on first use, then builds each instance from the factory's first class, finds
 * its processor and controller and maps our parameter indices to controller ids. Parameter changes
 * go from render or flush into fixed queues that the processor reads through hand-built function
 * tables, and state bytes pass through a memory stream made the same way. Construction reports no
 * error by itself, so one of the REQUIRE macros has to pass before the module or an instance is
 * used. Audio normally runs between activate and deactivate, and the destructor deactivates where
 * that was left out.
 */
#pragma once
// A small VST3 host over the framework's own C interface headers: it opens the built bundle's
// library, calls the platform's entry point (ModuleEntry on Linux, InitDll on Windows) and
// GetPluginFactory as a host does, and drives the component, its audio processor and its edit
// controller. Shared by the module tests and the robustness tests; include it from one source
// file of a program.

#include "travesty/audio_processor.h"
#include "travesty/base.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"

#include "plugin/ParameterTable.h"
#ifndef _WIN32
#include "tests/modules/AllocationCounter.h"
#endif
#include "tests/support/TerminalCapture.h"
#include "tests/modules/ModuleHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace module_host;

namespace {

// The build has to define this macro as the path of the module's library file.
const char* const kModulePath = QUELLOR_VST3_MODULE_PATH;

// The entry and exit points differ by platform; only Linux passes the library handle.
#ifdef _WIN32
using ModuleEntryFunction = bool (*)();
const char* const kEntryName = "InitDll";
const char* const kExitName = "ExitDll";
// Kept in alphabetical order, as readExportedSymbols returns its names sorted.
const std::vector<std::string> kEntryPoints = {"ExitDll", "GetPluginFactory", "InitDll"};
#else
using ModuleEntryFunction = bool (*)(void*);
const char* const kEntryName = "ModuleEntry";
const char* const kExitName = "ModuleExit";
const std::vector<std::string> kEntryPoints = {"GetPluginFactory", "ModuleEntry", "ModuleExit"};
#endif
using ModuleExitFunction = bool (*)();
using GetPluginFactoryFunction = const void* (*)();

// ---------------------------------------------------------------------------------------------
// The module, entered once for the whole program.

struct Vst3Module {
    // A member is destroyed after the destructor's body has run, so the module's code is still
    // loaded while the body calls into it.
    SharedLibrary library{kModulePath};
    ModuleExitFunction moduleExit = nullptr;
    v3_plugin_factory** factory = nullptr;
    // Set only when the entry function reported success, and so tells the destructor whether the
    // exit function is due.
    bool entered = false;

    // Any failure leaves the factory null and the program running; REQUIRE_MODULE turns it into a
    // message.
    Vst3Module() {
        const auto entry = reinterpret_cast<ModuleEntryFunction>(library.symbol(kEntryName));
        moduleExit = reinterpret_cast<ModuleExitFunction>(library.symbol(kExitName));
        const auto getFactory = reinterpret_cast<GetPluginFactoryFunction>(library.symbol("GetPluginFactory"));
        // All three functions are required before the first is called, so the module is not
        // entered without a way to leave it.
        if (entry == nullptr || moduleExit == nullptr || getFactory == nullptr)
            return;
#ifdef _WIN32
        entered = entry();
#else
        entered = entry(library.handleValue());
#endif
        // The factory may be asked for only after a successful entry. The reference received is
        // released in the destructor.
        if (entered)
            factory = static_cast<v3_plugin_factory**>(const_cast<void*>(getFactory()));
    }
    // The reverse of construction: the factory reference goes first, then the module is left, and
    // the library closes with its member.
    ~Vst3Module() {
        if (factory != nullptr)
            v3_cpp_obj_unref(factory);
        if (entered)
            moduleExit();
    }
};

// Built on the first call and kept until the program ends, so a failed load is not tried again.
// Instances use its factory and have to be gone before then.
inline Vst3Module& module() {
    static Vst3Module instance;
    return instance;
}

// Stops at the terminating zero or at the capacity, so a text that fills its whole field is read
// correctly. Anything outside ASCII becomes a question mark; a character stored as a surrogate
// pair gives two.
inline std::string fromUtf16(const int16_t* text, size_t capacity) {
    std::string out;
    for (size_t i = 0; i < capacity && text[i] != 0; ++i)
        out += text[i] > 0 && text[i] < 128 ? char(text[i]) : '?';
    return out;
}

// Takes the top byte first, so 0x6374726C reads "ctrl". Bytes that cannot be printed show as dots.
inline std::string fourCharText(uint32_t word) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((word >> shift) & 0xff);
        text += (c >= 32 && c < 127) ? c : '.';
    }
    return text;
}

inline std::string describeClassId(const v3_tuid id) {
    uint32_t words[4];
    // Copied rather than cast, since an id is a plain byte array without the alignment of a 32-bit
    // word. The words come out in the machine's own byte order.
    std::memcpy(words, id, sizeof words);
    std::ostringstream out;
    for (uint32_t w : words) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", unsigned(w));
        out << hex << " '" << fourCharText(w) << "' ";
    }
    return out.str();
}

// The class identifier as four 32-bit words, each with its first character in the top byte.
inline bool classIdIs(const v3_tuid id, char kindA, char kindB, char kindC, char kindD) {
    uint32_t words[4];
    std::memcpy(words, id, sizeof words);
    // Only the second word varies between our classes: "clas" for the component and "ctrl" for the
    // controller.
    return words[0] == fourCharCode('D', 'P', 'F', ' ') && words[1] == fourCharCode(kindA, kindB, kindC, kindD) &&
           words[2] == fourCharCode('Q', 'u', 'v', 'x') && words[3] == fourCharCode('B', 'r', 'n', 'k');
}

// ---------------------------------------------------------------------------------------------
// Host-side objects. Each starts with a pointer to its function table, as the interfaces expect.

inline bool sameId(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

// A stream the plug-in can read or write, backed by a vector. handle() passes the address of the
// object itself as the interface pointer, and of() turns it back inside the table's functions.
struct MemoryStream {
    struct Table {
        v3_funknown unknown;
        v3_bstream stream;
    };
    // Has to stay the first member, and the struct has to stay free of virtual functions.
    // Otherwise the plug-in would not find the table at the object's address.
    const Table* table;
    std::vector<char> bytes;
    // Where the next read starts. Writing appends at the end and does not move it.
    size_t position = 0;
    // A positive value hands over at most that many bytes a read, as a VST3 stream may; a negative
    // one fails every read.
    int readChunk = 0;

    MemoryStream() : table(&kTable) {}
    explicit MemoryStream(std::vector<char> content) : table(&kTable), bytes(std::move(content)) {}
    v3_bstream** handle() { return reinterpret_cast<v3_bstream**>(this); }

    static MemoryStream& of(void* self) { return *static_cast<MemoryStream*>(self); }
    static const Table kTable;
};

// The entries follow the order of the interfaces: query, ref and unref, then read, write, seek and
// tell. The count is always reported as 1 and releasing frees nothing, because the host code owns
// the object.
const MemoryStream::Table MemoryStream::kTable = {
    {
        [](void* self, const v3_tuid iid, void** obj) -> v3_result {
            if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_bstream_iid)) {
                *obj = self;
                return V3_OK;
            }
            *obj = nullptr;
            return V3_NO_INTERFACE;
        },
        [](void*) -> uint32_t { return 1; },
        [](void*) -> uint32_t { return 1; },
    },
    {
        [](void* self, void* buffer, int32_t size, int32_t* done) -> v3_result {
            MemoryStream& s = of(self);
            if (s.readChunk < 0)
                return V3_INTERNAL_ERR;
            if (s.readChunk > 0)
                size = std::min(size, int32_t(s.readChunk));
            // Gives what is left when more is asked for: with 10 bytes, position 8 and a request
            // for 100, it is 2. The subtraction cannot wrap, as seeking never puts the position
            // past the end. A negative size counts as 0.
            const size_t n = std::min<size_t>(size_t(std::max(size, 0)), s.bytes.size() - s.position);
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for 0 bytes.
            if (n > 0)
                std::memcpy(buffer, s.bytes.data() + s.position, n);
            s.position += n;
            if (done != nullptr)
                *done = int32_t(n);
            // The end of the stream is no error: the read succeeds with a count of 0, which is how
            // a reader knows to stop.
            return V3_OK;
        },
        [](void* self, void* buffer, int32_t size, int32_t* done) -> v3_result {
            MemoryStream& s = of(self);
            const char* from = static_cast<const char*>(buffer);
            // A negative size is taken as 0, so the end of the range never lies before its start.
            s.bytes.insert(s.bytes.end(), from, from + std::max(size, 0));
            if (done != nullptr)
                *done = std::max(size, 0);
            return V3_OK;
        },
        [](void* self, int64_t pos, int32_t mode, int64_t* result) -> v3_result {
            MemoryStream& s = of(self);
            // Any mode other than the two named counts from the end. With 10 bytes, an offset of
            // -4 then leads to position 6.
            const int64_t base = mode == V3_SEEK_SET ? 0 : mode == V3_SEEK_CUR ? int64_t(s.position) : int64_t(s.bytes.size());
            const int64_t target = base + pos;
            // The end itself is a valid target, anything beyond it is not. The read function
            // relies on this limit.
            if (target < 0 || target > int64_t(s.bytes.size()))
                return V3_INVALID_ARG;
            s.position = size_t(target);
            if (result != nullptr)
                *result = target;
            return V3_OK;
        },
        [](void* self, int64_t* pos) -> v3_result {
            *pos = int64_t(of(self).position);
            return V3_OK;
        },
    },
};

// One parameter's points for one block, fixed storage.
struct ParamQueue {
    struct Table {
        v3_funknown unknown;
        v3_param_value_queue queue;
    };
    // Points a parameter can have in one block. With 8 stored, the plug-in's next one gets
    // V3_NOMEM, and render and flush give up with false.
    static constexpr int32_t kCapacity = 8;
    const Table* table = &kTable;
    v3_param_id id = 0;
    int32_t count = 0;
    // Runs in parallel with values; only the first count entries of both are valid.
    int32_t offsets[kCapacity] = {};
    double values[kCapacity] = {};

    static ParamQueue& of(void* self) { return *static_cast<ParamQueue*>(self); }
    static const Table kTable;
};

// The plug-in gets a queue as a ready interface pointer from ParamChanges, so queries for other
// interfaces are refused, the base interface included.
const ParamQueue::Table ParamQueue::kTable = {
    {
        [](void*, const v3_tuid, void** obj) -> v3_result {
            *obj = nullptr;
            return V3_NO_INTERFACE;
        },
        [](void*) -> uint32_t { return 1; },
        [](void*) -> uint32_t { return 1; },
    },
    {
        [](void* self) -> v3_param_id { return of(self).id; },
        [](void* self) -> int32_t { return of(self).count; },
        [](void* self, int32_t index, int32_t* offset, double* value) -> v3_result {
            ParamQueue& q = of(self);
            if (index < 0 || index >= q.count)
                return V3_INVALID_ARG;
            *offset = q.offsets[index];
            *value = q.values[index];
            return V3_OK;
        },
        [](void* self, int32_t offset, double value, int32_t* index) -> v3_result {
            ParamQueue& q = of(self);
            if (q.count == kCapacity)
                return V3_NOMEM;
            // Points are kept in the order they arrive and are not sorted by offset. The index
            // reported is that of the new point, taken before the count goes up.
            q.offsets[q.count] = offset;
            q.values[q.count] = value;
            if (index != nullptr)
                *index = q.count;
            ++q.count;
            return V3_OK;
        },
    },
};

// A block's parameter changes, in or out; fixed storage, so processing allocates nothing here.
struct ParamChanges {
    struct Table {
        v3_funknown unknown;
        v3_param_changes changes;
    };
    // Different ids that fit in one block. Our 48 parameters leave 32 queues for the framework's
    // own and for unknown ids.
    static constexpr int32_t kCapacity = 80;
    const Table* table = &kTable;
    int32_t count = 0;
    ParamQueue queues[kCapacity];

    v3_param_changes** handle() { return reinterpret_cast<v3_param_changes**>(this); }
    // Empties just the queues in use, which keeps the work small for each block. Old ids stay
    // behind but cannot be found, since searches stop at count.
    void clear() {
        for (int32_t i = 0; i < count; ++i)
            queues[i].count = 0;
        count = 0;
    }
    // Returns the queue that already holds this id or takes the next free one, so a parameter has
    // one queue per block however many points it gets. Null means that all queues are taken.
    ParamQueue* queueFor(v3_param_id id) {
        for (int32_t i = 0; i < count; ++i)
            if (queues[i].id == id)
                return &queues[i];
        if (count == kCapacity)
            return nullptr;
        // The slot may still hold an id from an earlier block, so it is set up again before it is
        // counted as used.
        queues[count].id = id;
        queues[count].count = 0;
        return &queues[count++];
    }

    static ParamChanges& of(void* self) { return *static_cast<ParamChanges*>(self); }
    static const Table kTable;
};

const ParamChanges::Table ParamChanges::kTable = {
    {
        [](void*, const v3_tuid, void** obj) -> v3_result {
            *obj = nullptr;
            return V3_NO_INTERFACE;
        },
        [](void*) -> uint32_t { return 1; },
        [](void*) -> uint32_t { return 1; },
    },
    {
        [](void* self) -> int32_t { return of(self).count; },
        [](void* self, int32_t index) -> v3_param_value_queue** {
            ParamChanges& c = of(self);
            if (index < 0 || index >= c.count)
                return nullptr;
            return reinterpret_cast<v3_param_value_queue**>(&c.queues[index]);
        },
        [](void* self, v3_param_id* id, int32_t* index) -> v3_param_value_queue** {
            ParamChanges& c = of(self);
            // The plug-in's reports go through the same search as the host's changes, so adding an
            // id twice gives the same queue again.
            ParamQueue* q = c.queueFor(*id);
            if (q == nullptr)
                return nullptr;
            if (index != nullptr)
                *index = int32_t(q - c.queues);
            return reinterpret_cast<v3_param_value_queue**>(q);
        },
    },
};

// The frame counts from the start of the signal. render turns it into an offset within a block and
// needs its list in frame order; flush ignores it.
struct ParamChange {
    size_t frame;
    v3_param_id id;
    double normalized;
};

// ---------------------------------------------------------------------------------------------

class Vst3Instance {
public:
    // Stops at the first step that fails and leaves the remaining members at their defaults. The
    // destructor copes with any such partial state, and REQUIRE_INSTANCE names what is missing.
    Vst3Instance() {
        v3_plugin_factory** factory = module().factory;
        if (factory == nullptr)
            return;
        v3_class_info info{};
        if (v3_cpp_obj(factory)->get_class_info(factory, 0, &info) != V3_OK)
            return;
        if (v3_cpp_obj(factory)->create_instance(factory, info.class_id, v3_component_iid,
                                                 reinterpret_cast<void**>(&component)) != V3_OK ||
            component == nullptr)
            return;
        if (v3_cpp_obj_initialize(component, nullptr) != V3_OK)
            return;
        // Noted at once, because the destructor may terminate only a component whose
        // initialization succeeded.
        initialised = true;
        // Cleared on failure, so that the destructor does not release an interface that was never
        // received.
        if (v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor) != V3_OK)
            processor = nullptr;

        // The framework may implement the controller on the component itself or as a class of its own.
        if (v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller) != V3_OK || controller == nullptr) {
            controller = nullptr;
            v3_tuid controllerId;
            if (v3_cpp_obj(component)->get_controller_class_id(component, controllerId) == V3_OK &&
                v3_cpp_obj(factory)->create_instance(factory, controllerId, v3_edit_controller_iid,
                                                     reinterpret_cast<void**>(&controller)) == V3_OK &&
                controller != nullptr) {
                // A controller of its own has its own initialize and terminate. One that shares
                // the component's object must not be terminated a second time.
                separateController = true;
                if (v3_cpp_obj_initialize(controller, nullptr) != V3_OK) {
                    // Released here without a terminate, as its initialization failed. The null
                    // pointer keeps the destructor away from it.
                    v3_cpp_obj_unref(controller);
                    controller = nullptr;
                }
            } else {
                controller = nullptr;
            }
        }
        // The search for our parameters calls the controller, so it has to come after both null
        // checks.
        ready = processor != nullptr && controller != nullptr && findOurParameters();
    }

    // Each interface received is a reference of its own, even when several belong to one object,
    // so each is released separately. Processing is stopped first, while all the pointers are
    // still valid.
    ~Vst3Instance() {
        if (active)
            deactivate();
        // Some hosts let the component go before its controller; the format does not fix the order.
        if (releaseComponentFirst && component != nullptr) {
            if (initialised)
                v3_cpp_obj_terminate(component);
            v3_cpp_obj_unref(component);
            // Keeps the last step below from terminating and releasing the component again.
            component = nullptr;
        }
        if (controller != nullptr) {
            if (separateController)
                v3_cpp_obj_terminate(controller);
            v3_cpp_obj_unref(controller);
        }
        if (processor != nullptr)
            v3_cpp_obj_unref(processor);
        if (component != nullptr) {
            if (initialised)
                v3_cpp_obj_terminate(component);
            v3_cpp_obj_unref(component);
        }
    }
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    // These give the function table behind an interface pointer; the object itself is passed again
    // as the first argument of a call. The pointer must not be null, which REQUIRE_INSTANCE
    // checks.
    v3_audio_processor* proc() { return v3_cpp_obj(processor); }
    v3_edit_controller* ctrl() { return v3_cpp_obj(controller); }
    v3_component* comp() { return v3_cpp_obj(component); }

    // Follows the order a VST3 host keeps: arrangement and buses, then the set-up, then active,
    // then processing. To change the rate or block size, call deactivate first.
    bool activate(double sampleRate, int32_t maxBlock) {
        v3_speaker_arrangement stereo[1] = {V3_SPEAKER_L | V3_SPEAKER_R};
        v3_speaker_arrangement stereoOut[1] = {V3_SPEAKER_L | V3_SPEAKER_R};
        if (proc()->set_bus_arrangements(processor, stereo, 1, stereoOut, 1) != V3_OK)
            return false;
        comp()->activate_bus(component, V3_AUDIO, V3_INPUT, 0, 1);
        comp()->activate_bus(component, V3_AUDIO, V3_OUTPUT, 0, 1);
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxBlock, sampleRate};
        if (proc()->setup_processing(processor, &setup) != V3_OK)
            return false;
        active = comp()->set_active(component, 1) == V3_OK && proc()->set_processing(processor, 1) == V3_OK;
        // Kept for the process context that render fills in for each block.
        this->sampleRate = sampleRate;
        return active;
    }
    // Undoes activate in reverse: processing stops before the component goes inactive.
    void deactivate() {
        proc()->set_processing(processor, 0);
        comp()->set_active(component, 0);
        active = false;
    }

    // Reads the current value and has the controller convert it, so tests compare in dB or Hz and
    // not in the 0 to 1 range.
    double plain(uint32_t ourIndex) {
        const v3_param_id id = ids[ourIndex];
        return ctrl()->normalised_parameter_to_plain(controller, id, ctrl()->get_parameter_normalised(controller, id));
    }
    double normalized(uint32_t ourIndex, double plainValue) {
        return ctrl()->plain_parameter_to_normalised(controller, ids[ourIndex], plainValue);
    }

    // Processes `input` in blocks into `output` (sized by the caller), sending each change with
    // the block that starts at or after its frame. Allocates nothing.
    bool render(const StereoSignal& input, StereoSignal& output, int32_t blockSize,
                const ParamChange* changes = nullptr, size_t changeCount = 0) {
        // Moves through the list once for all blocks together and never goes back, which is why
        // the changes have to be sorted by frame.
        size_t next = 0;
        for (size_t offset = 0; offset < input.frames(); offset += size_t(blockSize)) {
            // The last block takes what is left: 1000 frames in blocks of 480 run as 480, 480 and
            // 40.
            const int32_t n = int32_t(std::min<size_t>(size_t(blockSize), input.frames() - offset));
            inChanges.clear();
            outChanges.clear();
            while (next < changeCount && changes[next].frame < offset + size_t(n)) {
                ParamQueue* q = inChanges.queueFor(changes[next].id);
                // Running out of room fails the call, since a silently dropped change would make a
                // test check the wrong thing.
                if (q == nullptr || q->count == ParamQueue::kCapacity)
                    return false;
                // With blocks of 256, a change at frame 300 goes into the second block at offset
                // 44. A frame before the block gets 0, as the unsigned subtraction would wrap.
                q->offsets[q->count] = changes[next].frame > offset ? int32_t(changes[next].frame - offset) : 0;
                q->values[q->count] = changes[next].normalized;
                ++q->count;
                ++next;
            }
            // The interface has one buffer type for both directions, so const has to be cast away
            // for the input.
            float* in[2] = {const_cast<float*>(input.left.data() + offset),
                            const_cast<float*>(input.right.data() + offset)};
            float* out[2] = {output.left.data() + offset, output.right.data() + offset};
            v3_audio_bus_buffers inBus{};
            inBus.num_channels = 2;
            inBus.channel_buffers_32 = in;
            v3_audio_bus_buffers outBus{};
            outBus.num_channels = 2;
            outBus.channel_buffers_32 = out;
            v3_process_context context{};
            context.sample_rate = sampleRate;
            context.project_time_in_samples = int64_t(offset);
            // Marks the song position as given; tempo and the other optional fields are not
            // offered.
            context.state = V3_PROCESS_CTX_PROJECT_TIME_VALID;
            v3_process_data data{};
            data.process_mode = V3_REALTIME;
            data.symbolic_sample_size = V3_SAMPLE_32;
            data.nframes = n;
            data.num_input_buses = 1;
            data.num_output_buses = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.input_params = inChanges.handle();
            data.output_params = passOutputChanges ? outChanges.handle() : nullptr;
            data.ctx = &context;
            if (proc()->process(processor, &data) != V3_OK)
                return false;
        }
        return true;
    }

    // A call with parameter changes and no audio, as hosts flush changes while nothing plays.
    bool flush(const ParamChange* changes, size_t changeCount) {
        inChanges.clear();
        outChanges.clear();
        for (size_t i = 0; i < changeCount; ++i) {
            ParamQueue* q = inChanges.queueFor(changes[i].id);
            if (q == nullptr || q->count == ParamQueue::kCapacity)
                return false;
            // A call without frames has no later position, so every change applies at its start.
            q->offsets[q->count] = 0;
            q->values[q->count] = changes[i].normalized;
            ++q->count;
        }
        // Zero initialization supplies the rest of the call: 0 frames, 0 buses and no bus records
        // or context.
        v3_process_data data{};
        data.process_mode = V3_REALTIME;
        data.symbolic_sample_size = V3_SAMPLE_32;
        data.input_params = inChanges.handle();
        data.output_params = passOutputChanges ? outChanges.handle() : nullptr;
        return proc()->process(processor, &data) == V3_OK;
    }

    v3_component** component = nullptr;
    v3_audio_processor** processor = nullptr;
    v3_edit_controller** controller = nullptr;
    bool separateController = false;
    bool initialised = false;
    bool ready = false;
    // Process without an output parameter list, which the format allows.
    bool passOutputChanges = true;
    // Read only by the destructor, so a test can set it at any time in the instance's life.
    bool releaseComponentFirst = false;
    // Controller parameter ids of our 48 parameters, in our index order.
    v3_param_id ids[kParameterCount] = {};
    int32_t controllerParameterCount = 0;
    std::string parameterListing;

private:
    // Names what should stand at each of our indices: the inputs first, then the outputs, and the
    // bypass last.
    static std::string expectedTitle(uint32_t i) {
        if (i < kInputParameterCount)
            return kParameterTable[i].name;
        if (i < kBypassParameter)
            return kOutputParameterNames[i - kFirstOutputParameter];
        return "Bypass";
    }

    // The framework puts its own parameters before ours; ours are the last 48, in order.
    bool findOurParameters() {
        controllerParameterCount = ctrl()->get_parameter_count(controller);
        std::ostringstream listing;
        std::vector<std::string> titles;
        std::vector<v3_param_id> allIds;
        for (int32_t i = 0; i < controllerParameterCount; ++i) {
            // Zeroed, so that a failed call leaves an empty title, which then fails the comparison
            // below.
            v3_param_info info{};
            ctrl()->get_parameter_info(controller, i, &info);
            titles.push_back(fromUtf16(info.title, 128));
            allIds.push_back(info.param_id);
            listing << "  [" << i << "] id " << info.param_id << " \"" << titles.back() << "\" flags 0x" << std::hex
                    << info.flags << std::dec << "\n";
        }
        // Stored before either failure exit, because REQUIRE_INSTANCE prints it when the search
        // fails.
        parameterListing = listing.str();
        // Signed on purpose: a controller with fewer parameters than ours gives a negative number
        // here and not a huge index.
        const int32_t first = controllerParameterCount - int32_t(kParameterCount);
        if (first < 0)
            return false;
        for (uint32_t i = 0; i < kParameterCount; ++i) {
            // Checks the order by title and not just the count, so a reordered parameter is caught
            // here instead of making tests drive the wrong one.
            if (titles[size_t(first) + i] != expectedTitle(i))
                return false;
            ids[i] = allIds[size_t(first) + i];
        }
        return true;
    }

    bool active = false;
    // Used by render even when activate was never called, so this default is what the context then
    // reports.
    double sampleRate = 48000;
    // Members rather than locals, as each holds 80 queues in place, close to 9 KB on a 64-bit
    // build.
    ParamChanges inChanges;
    ParamChanges outChanges;
};

// A macro because a fatal assertion returns from the function it stands in, which here has to be
// the test itself. The loop makes it a single statement.
#define REQUIRE_MODULE()                                                                          \
    do {                                                                                          \
        ASSERT_TRUE(module().library.isOpen()) << kModulePath << ": " << module().library.error(); \
        ASSERT_TRUE(module().entered) << kEntryName << " missing or failed";                      \
        ASSERT_NE(module().factory, nullptr) << "GetPluginFactory gave nothing";                 \
    } while (0)

// Checks in the order of construction, so the first message names the earliest step that failed.
#define REQUIRE_INSTANCE(instance)                                                                    \
    do {                                                                                              \
        REQUIRE_MODULE();                                                                             \
        ASSERT_TRUE((instance).initialised) << "component not created or not initialised";            \
        ASSERT_NE((instance).processor, nullptr) << "no audio processor interface";                   \
        ASSERT_NE((instance).controller, nullptr) << "no edit controller";                            \
        ASSERT_TRUE((instance).ready) << (instance).controllerParameterCount                          \
                                      << " controller parameters, ours not found as the last 48:\n"   \
                                      << (instance).parameterListing;                                 \
    } while (0)

inline bool saveState(Vst3Instance& instance, std::vector<char>& bytes) {
    MemoryStream stream;
    const bool ok = instance.comp()->get_state(instance.component, stream.handle()) == V3_OK;
    // Copied whether or not the call succeeded; the caller has to look at the result before using
    // the bytes.
    bytes = stream.bytes;
    return ok;
}

inline v3_result loadState(Vst3Instance& instance, const std::vector<char>& bytes) {
    MemoryStream stream(bytes);
    const v3_result result = instance.comp()->set_state(instance.component, stream.handle());
    // A host hands the same state to the controller; the framework's shared controller ignores it.
    MemoryStream again(bytes);
    // Given a stream of its own, because reading has moved the position of the first one. The
    // result that counts is the component's, so this one is dropped.
    instance.ctrl()->set_component_state(instance.controller, again.handle());
    return result;
}


} // namespace
