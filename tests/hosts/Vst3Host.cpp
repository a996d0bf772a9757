/*
 * Loads a plug-in module, gets its factory and drives the first class in it through the calls a
 * VST3 host makes: create, initialise, activate, process, save or load state, and tear down.
 * Vst3Module owns the library and its entry and exit; Vst3Instance borrows the module's factory,
 * so it has to be released before the module is left. The host's side of each interface is a plain
 * object whose address is passed as the interface pointer and whose function table casts that
 * pointer back. Failures are not thrown: they set an error text and end the step early, and
 * teardown then undoes just what had been reached.
 */
#include "tests/hosts/Vst3Host.h"

#include "travesty/host.h"
#include "travesty/message.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

namespace test_hosts {

// The entry and exit points differ by platform; only Linux passes the library handle.
#ifdef _WIN32
using ModuleEntryFunction = bool (*)();
const char* const kEntryName = "InitDll";
const char* const kExitName = "ExitDll";
const std::vector<std::string> kVst3EntryPoints = {"ExitDll", "GetPluginFactory", "InitDll"};
#else
using ModuleEntryFunction = bool (*)(void*);
const char* const kEntryName = "ModuleEntry";
const char* const kExitName = "ModuleExit";
const std::vector<std::string> kVst3EntryPoints = {"GetPluginFactory", "ModuleEntry", "ModuleExit"};
#endif
using GetPluginFactoryFunction = const void* (*)();

const char* const kVst3ModulePath = QUELLOR_VST3_MODULE_PATH;

// A failed step leaves its text in problem and the object stays usable for leave(). All three
// symbols are looked up before the entry point is called, so a module is not entered unless it can
// also be exited.
Vst3Module::Vst3Module(const std::string& path) : library(path) {
    if (!library.isOpen()) {
        problem = path + ": " + library.error();
        return;
    }
    const auto entry = reinterpret_cast<ModuleEntryFunction>(library.symbol(kEntryName));
    moduleExit = reinterpret_cast<bool (*)()>(library.symbol(kExitName));
    const auto getFactory = reinterpret_cast<GetPluginFactoryFunction>(library.symbol("GetPluginFactory"));
    if (entry == nullptr || moduleExit == nullptr || getFactory == nullptr) {
        problem = std::string(kEntryName) + ", " + kExitName + " or GetPluginFactory missing";
        return;
    }
#ifdef _WIN32
    entered = entry();
#else
    entered = entry(library.handleValue());
#endif
    // With entered still false, leave() will not call the exit function for a module that refused
    // to start.
    if (!entered) {
        problem = std::string(kEntryName) + " failed";
        return;
    }
    // A null factory is an error, but entered stays true, so the exit function is still called
    // later.
    factory = static_cast<v3_plugin_factory**>(const_cast<void*>(getFactory()));
    if (factory == nullptr)
        problem = "GetPluginFactory gave nothing";
}

Vst3Module::~Vst3Module() { leave(); }

// The factory reference goes first, because the exit function may end the code behind it. Both
// members are reset before the exit call, so a second call, such as the destructor's after an
// explicit one, does nothing and returns true. Otherwise the result is the exit function's own
// answer.
bool Vst3Module::leave() {
    if (factory != nullptr) {
        v3_cpp_obj_unref(factory);
        factory = nullptr;
    }
    if (!entered)
        return true;
    entered = false;
    return moduleExit();
}

// The module is loaded at the first call and shared by later callers; it is left when the
// program's static objects are destroyed, unless leave() was called before.
Vst3Module& vst3Module() {
    static Vst3Module instance(kVst3ModulePath);
    return instance;
}

// Stops at the first zero unit or at capacity, so an array without a terminator is fine. Units
// outside 1 to 127 become '?': 0x00E9 gives one '?', and a surrogate pair gives two, since its
// halves are negative as int16_t.
std::string fromUtf16(const int16_t* text, size_t capacity) {
    std::string out;
    for (size_t i = 0; i < capacity && text[i] != 0; ++i)
        out += text[i] > 0 && text[i] < 128 ? char(text[i]) : '?';
    return out;
}

namespace {

// Reads the word from its highest byte down, so 0x44504620 gives "DPF ". Unprintable bytes become
// '.', which keeps the text four characters long.
std::string fourCharText(uint32_t word) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((word >> shift) & 0xff);
        text += (c >= 32 && c < 127) ? c : '.';
    }
    return text;
}

} // namespace

std::string describeClassId(const v3_tuid id) {
    uint32_t words[4];
    std::memcpy(words, id, sizeof words);
    std::ostringstream out;
    for (uint32_t w : words) {
        // "0x" and eight digits take ten characters and a terminator, well within the sixteen.
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", unsigned(w));
        out << hex << " '" << fourCharText(w) << "' ";
    }
    return out.str();
}

// The kind letters are compared with the second word only; the other three words are fixed. The id
// is a byte array, so it is copied into words rather than read through a cast pointer, which could
// be misaligned.
bool classIdIs(const v3_tuid id, char kindA, char kindB, char kindC, char kindD) {
    uint32_t words[4];
    std::memcpy(words, id, sizeof words);
    return words[0] == fourCharCode('D', 'P', 'F', ' ') && words[1] == fourCharCode(kindA, kindB, kindC, kindD) &&
           words[2] == fourCharCode('Q', 'u', 'v', 'x') && words[3] == fourCharCode('B', 'r', 'n', 'k');
}

bool sameId(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

namespace {

// Objects on the host's stack or in its storage: their references are not counted.
uint32_t fixedReference(void*) { return 1; }

// The out pointer is cleared as well, so a caller that looks at it instead of the result sees no
// object.
v3_result noInterface(void*, const v3_tuid, void** obj) {
    *obj = nullptr;
    return V3_NO_INTERFACE;
}

// These casts hold only while the interface pointer handed out is the object's own address.
MemoryStream& streamOf(void* self) { return *static_cast<MemoryStream*>(self); }
ParamQueue& queueOf(void* self) { return *static_cast<ParamQueue*>(self); }
ParamChanges& changesOf(void* self) { return *static_cast<ParamChanges*>(self); }

// The entries are matched to the interface by position alone: query, ref and unref, then read,
// write, seek and tell. Swapping two of the same signature, such as ref and unref, would still
// compile.
const MemoryStream::Table kStreamTable = {
    {
        [](void* self, const v3_tuid iid, void** obj) -> v3_result {
            if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_bstream_iid)) {
                *obj = self;
                return V3_OK;
            }
            *obj = nullptr;
            return V3_NO_INTERFACE;
        },
        &fixedReference,
        &fixedReference,
    },
    {
        [](void* self, void* buffer, int32_t size, int32_t* done) -> v3_result {
            MemoryStream& s = streamOf(self);
            // readChunk picks the stream's behaviour: negative makes each read fail, zero sets no
            // limit, and a positive value caps a single read. With ten bytes left and a cap of 7,
            // reads of 100 give 7, then 3, then 0 bytes.
            if (s.readChunk < 0)
                return V3_INTERNAL_ERR;
            if (s.readChunk > 0)
                size = std::min(size, int32_t(s.readChunk));
            // A negative size counts as zero. At the end of the data the read still answers V3_OK
            // with zero bytes done, so a reader has to look at the count to know when to stop.
            const size_t n = std::min<size_t>(size_t(std::max(size, 0)), s.bytes.size() - s.position);
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (n > 0)
                std::memcpy(buffer, s.bytes.data() + s.position, n);
            s.position += n;
            if (done != nullptr)
                *done = int32_t(n);
            return V3_OK;
        },
        [](void* self, void* buffer, int32_t size, int32_t* done) -> v3_result {
            MemoryStream& s = streamOf(self);
            const char* from = static_cast<const char*>(buffer);
            // Data is appended at the end whatever the position is, and the position does not
            // move.
            s.bytes.insert(s.bytes.end(), from, from + std::max(size, 0));
            if (done != nullptr)
                *done = std::max(size, 0);
            return V3_OK;
        },
        [](void* self, int64_t pos, int32_t mode, int64_t* result) -> v3_result {
            MemoryStream& s = streamOf(self);
            // A mode other than V3_SEEK_SET and V3_SEEK_CUR counts from the end: with ten bytes, a
            // pos of -4 leads to 6.
            const int64_t base = mode == V3_SEEK_SET ? 0 : mode == V3_SEEK_CUR ? int64_t(s.position) : int64_t(s.bytes.size());
            const int64_t target = base + pos;
            // The end itself is a legal target, but nothing past it. This bound keeps position
            // within the data, and the unsigned subtraction in the read function relies on that. A
            // refused seek leaves the position as it was.
            if (target < 0 || target > int64_t(s.bytes.size()))
                return V3_INVALID_ARG;
            s.position = size_t(target);
            if (result != nullptr)
                *result = target;
            return V3_OK;
        },
        [](void* self, int64_t* pos) -> v3_result {
            *pos = int64_t(streamOf(self).position);
            return V3_OK;
        },
    },
};

// This object answers no interface query at all, not even for the base interface; the plug-in gets
// it only through the parameter changes.
const ParamQueue::Table kQueueTable = {
    {&noInterface, &fixedReference, &fixedReference},
    {
        [](void* self) -> v3_param_id { return queueOf(self).id; },
        [](void* self) -> int32_t { return queueOf(self).count; },
        [](void* self, int32_t index, int32_t* offset, double* value) -> v3_result {
            ParamQueue& q = queueOf(self);
            if (index < 0 || index >= q.count)
                return V3_INVALID_ARG;
            *offset = q.offsets[index];
            *value = q.values[index];
            return V3_OK;
        },
        [](void* self, int32_t offset, double value, int32_t* index) -> v3_result {
            ParamQueue& q = queueOf(self);
            // Points are stored in the order they are added, without sorting by offset, and the
            // index given back is the place in that order. A full queue refuses the point and
            // keeps what it has.
            if (q.count == ParamQueue::kCapacity)
                return V3_NOMEM;
            q.offsets[q.count] = offset;
            q.values[q.count] = value;
            if (index != nullptr)
                *index = q.count;
            ++q.count;
            return V3_OK;
        },
    },
};

const ParamChanges::Table kChangesTable = {
    {&noInterface, &fixedReference, &fixedReference},
    {
        [](void* self) -> int32_t { return changesOf(self).count; },
        [](void* self, int32_t index) -> v3_param_value_queue** {
            ParamChanges& c = changesOf(self);
            if (index < 0 || index >= c.count)
                return nullptr;
            return reinterpret_cast<v3_param_value_queue**>(&c.queues[index]);
        },
        [](void* self, v3_param_id* id, int32_t* index) -> v3_param_value_queue** {
            // The plug-in comes here to report a parameter. An id that already has a queue gets
            // the same one again, and the index is worked out from its place in the array. The
            // queue stays the host's property.
            ParamChanges& c = changesOf(self);
            ParamQueue* q = c.queueFor(*id);
            if (q == nullptr)
                return nullptr;
            if (index != nullptr)
                *index = int32_t(q - c.queues);
            return reinterpret_cast<v3_param_value_queue**>(q);
        },
    },
};

} // namespace

MemoryStream::MemoryStream() : table(&kStreamTable) {}
MemoryStream::MemoryStream(std::vector<char> content) : table(&kStreamTable), bytes(std::move(content)) {}

ParamQueue::ParamQueue() : table(&kQueueTable) {}

ParamChanges::ParamChanges() : table(&kChangesTable) {}

// Only the counts are reset; old ids and points stay in the arrays but lie beyond the counts,
// where no lookup reaches them.
void ParamChanges::clear() {
    for (int32_t i = 0; i < count; ++i)
        queues[i].count = 0;
    count = 0;
}

// Finds the queue for this id or opens a new one, so an id has at most one queue. Null means that
// the id is new and all queues are taken.
ParamQueue* ParamChanges::queueFor(v3_param_id id) {
    for (int32_t i = 0; i < count; ++i)
        if (queues[i].id == id)
            return &queues[i];
    if (count == kCapacity)
        return nullptr;
    queues[count].id = id;
    // The slot may hold a count from earlier use, so a newly opened queue is emptied here.
    queues[count].count = 0;
    return &queues[count++];
}

// Turns the change's frame in the whole signal into an offset in the block. With a block starting
// at 512, frame 600 becomes offset 88 and frame 500 becomes 0. The comparison comes before the
// subtraction because an unsigned difference would wrap round. False means that there was no room.
bool ParamChanges::add(const ParamChange& change, size_t blockStart) {
    ParamQueue* q = queueFor(change.id);
    if (q == nullptr || q->count == ParamQueue::kCapacity)
        return false;
    q->offsets[q->count] = change.frame > blockStart ? int32_t(change.frame - blockStart) : 0;
    q->values[q->count] = change.value;
    ++q->count;
    return true;
}

namespace {

// Counts attribute lists and messages. A message adds two, as it creates a list of its own. The
// count is a plain integer, so these objects must be created and freed on one thread.
int32_t liveObjects = 0;

// Attribute lists and messages: what the framework's editor and controller talk through. Each
// starts with its function table, as the interfaces expect, and is freed at its last unref.
struct HostAttributeList {
    using Table = InterfaceTable<v3_attribute_list>;
    const Table* table = &kTable;
    // The first reference belongs to whoever created the object and is passed on when the host
    // application hands it out.
    int32_t refs = 1;
    std::map<std::string, int64_t> ints;
    std::map<std::string, double> floats;
    std::map<std::string, std::vector<int16_t>> strings;
    std::map<std::string, std::vector<uint8_t>> binaries;

    HostAttributeList() { ++liveObjects; }
    ~HostAttributeList() { --liveObjects; }
    v3_attribute_list** handle() { return reinterpret_cast<v3_attribute_list**>(this); }
    static HostAttributeList& of(void* self) { return *static_cast<HostAttributeList*>(self); }
    static const Table kTable;
};

template <class T>
uint32_t refObject(void* self) {
    return uint32_t(++T::of(self).refs);
}

// The object is deleted inside the call that drops the last reference, so nothing may touch it
// after a result of 0.
template <class T>
uint32_t unrefObject(void* self) {
    T& object = T::of(self);
    const int32_t left = --object.refs;
    if (left <= 0) {
        delete &object;
        return 0;
    }
    return uint32_t(left);
}

// A successful query adds a reference, which the caller has to give back with unref. ownIid is a
// template argument, so one function serves all three counted types.
template <class T, const v3_tuid& ownIid>
v3_result queryObject(void* self, const v3_tuid iid, void** obj) {
    if (sameId(iid, v3_funknown_iid) || sameId(iid, ownIid)) {
        ++T::of(self).refs;
        *obj = self;
        return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
}

// The map is chosen by a pointer-to-member template argument, which lets one function serve both
// integers and floats. Setting an id again replaces its value; the same id may exist in both maps.
template <class Number, std::map<std::string, Number> HostAttributeList::*values>
v3_result setNumber(void* self, const char* id, Number value) {
    if (id == nullptr) return V3_INVALID_ARG;
    (HostAttributeList::of(self).*values)[id] = value;
    return V3_OK;
}

template <class Number, std::map<std::string, Number> HostAttributeList::*values>
v3_result getNumber(void* self, const char* id, Number* value) {
    if (id == nullptr || value == nullptr) return V3_INVALID_ARG;
    const auto& m = HostAttributeList::of(self).*values;
    const auto it = m.find(id);
    // An unknown id is answered with V3_FALSE, not an error code, and the caller's value is left
    // untouched.
    if (it == m.end()) return V3_FALSE;
    *value = it->second;
    return V3_OK;
}

const HostAttributeList::Table HostAttributeList::kTable = {
    {
        &queryObject<HostAttributeList, v3_attribute_list_iid>,
        &refObject<HostAttributeList>,
        &unrefObject<HostAttributeList>,
    },
    {
        &setNumber<int64_t, &HostAttributeList::ints>,
        &getNumber<int64_t, &HostAttributeList::ints>,
        &setNumber<double, &HostAttributeList::floats>,
        &getNumber<double, &HostAttributeList::floats>,
        [](void* self, const char* id, const int16_t* text) -> v3_result {
            if (id == nullptr || text == nullptr) return V3_INVALID_ARG;
            std::vector<int16_t> copy;
            for (const int16_t* p = text; *p != 0; ++p) copy.push_back(*p);
            // The terminator is stored too, so a stored string has at least one unit, and the
            // reading function depends on that.
            copy.push_back(0);
            of(self).strings[id] = std::move(copy);
            return V3_OK;
        },
        // The size is in bytes; the copy is cut to fit and always ends in a NUL.
        [](void* self, const char* id, int16_t* text, uint32_t sizeBytes) -> v3_result {
            if (id == nullptr || text == nullptr || sizeBytes < sizeof(int16_t)) return V3_INVALID_ARG;
            const auto& m = of(self).strings;
            const auto it = m.find(id);
            if (it == m.end()) return V3_FALSE;
            // "Gain" is stored as five units. With a sizeBytes of 6 the capacity is 3, three units
            // are copied and the last is overwritten with the NUL, leaving "Ga". Sizes below one
            // unit were refused above, so n is at least 1 and n - 1 cannot wrap.
            const size_t capacity = sizeBytes / sizeof(int16_t);
            const size_t n = std::min(it->second.size(), capacity);
            std::memcpy(text, it->second.data(), n * sizeof(int16_t));
            text[n - 1] = 0;
            return V3_OK;
        },
        [](void* self, const char* id, const void* data, uint32_t size) -> v3_result {
            // Null data is accepted when the size is zero and stores an empty entry, which can be
            // found later, unlike an id that was never set.
            if (id == nullptr || (data == nullptr && size != 0)) return V3_INVALID_ARG;
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            of(self).binaries[id] = std::vector<uint8_t>(bytes, bytes + size);
            return V3_OK;
        },
        [](void* self, const char* id, const void** data, uint32_t* size) -> v3_result {
            // The caller gets a pointer into the list's own storage, not a copy. It holds until
            // the id is set again or the list is freed.
            if (id == nullptr || data == nullptr || size == nullptr) return V3_INVALID_ARG;
            const auto& m = of(self).binaries;
            const auto it = m.find(id);
            if (it == m.end()) return V3_FALSE;
            *data = it->second.data();
            *size = uint32_t(it->second.size());
            return V3_OK;
        },
    },
};

// A message owns one reference to its attribute list for its whole life.
struct HostMessage {
    using Table = InterfaceTable<v3_message>;
    const Table* table = &kTable;
    int32_t refs = 1;
    std::string id;
    HostAttributeList* attributes = new HostAttributeList;

    HostMessage() { ++liveObjects; }
    ~HostMessage() {
        // This drops only the message's own reference. If the plug-in took one on the list, the
        // list outlives the message and stays in the live count.
        unrefObject<HostAttributeList>(attributes);
        --liveObjects;
    }
    static HostMessage& of(void* self) { return *static_cast<HostMessage*>(self); }
    static const Table kTable;
};

const HostMessage::Table HostMessage::kTable = {
    {
        &queryObject<HostMessage, v3_message_iid>,
        &refObject<HostMessage>,
        &unrefObject<HostMessage>,
    },
    {
        [](void* self) -> const char* { return of(self).id.c_str(); },
        [](void* self, const char* id) { of(self).id = id != nullptr ? id : ""; },
        // As in the interface: the list stays the message's, no reference is added.
        [](void* self) -> v3_attribute_list** { return of(self).attributes->handle(); },
    },
};

// One host application for the whole program; plug-in objects keep references to it.
struct HostApplication {
    using Table = InterfaceTable<v3_host_application>;
    const Table* table = &kTable;
    int32_t refs = 1;

    v3_funknown** handle() { return reinterpret_cast<v3_funknown**>(this); }
    static HostApplication& of(void* self) { return *static_cast<HostApplication*>(self); }
    static const Table kTable;
};

// Unref here never deletes, since the object is static; the count it returns is held at 0 or
// above.
const HostApplication::Table HostApplication::kTable = {
    {
        &queryObject<HostApplication, v3_host_application_iid>,
        &refObject<HostApplication>,
        [](void* self) -> uint32_t { return uint32_t(std::max(--of(self).refs, 0)); },
    },
    {
        [](void*, v3_str_128 name) -> v3_result {
            const char* text = "editor test host";
            // The name field has 128 units, so at most 127 are filled and the terminator still
            // fits.
            size_t i = 0;
            for (; text[i] != 0 && i < 127; ++i) name[i] = int16_t(text[i]);
            name[i] = 0;
            return V3_OK;
        },
        [](void*, v3_tuid cid, v3_tuid iid, void** obj) -> v3_result {
            if (obj == nullptr) return V3_INVALID_ARG;
            // Class id and interface id must both name the same type. The new object starts with
            // one reference, which becomes the caller's.
            if (sameId(cid, v3_message_iid) && sameId(iid, v3_message_iid)) {
                *obj = new HostMessage;
                return V3_OK;
            }
            if (sameId(cid, v3_attribute_list_iid) && sameId(iid, v3_attribute_list_iid)) {
                *obj = new HostAttributeList;
                return V3_OK;
            }
            *obj = nullptr;
            return V3_NO_INTERFACE;
        },
    },
};

HostApplication theHostApplication;

} // namespace

v3_funknown** hostApplication() { return theHostApplication.handle(); }

// Back at zero once the messages and attribute lists handed to the plug-in have all been released,
// so it can show a leaked reference.
int32_t liveHostObjects() { return liveObjects; }

// Each step needs the one before it, so the first failure sets problem and returns. Whatever was
// obtained by then stays in the members, where release() finds it and undoes it.
Vst3Instance::Vst3Instance(Vst3Module& module, v3_funknown** context) : module(module) {
    v3_plugin_factory** factory = module.factory;
    // No text is set here; failure() puts the module's own error first.
    if (factory == nullptr)
        return;
    v3_class_info info{};
    if (v3_cpp_obj(factory)->num_classes(factory) < 1 || v3_cpp_obj(factory)->get_class_info(factory, 0, &info) != V3_OK) {
        problem = "no class in the factory";
        return;
    }
    if (v3_cpp_obj(factory)->create_instance(factory, info.class_id, v3_component_iid,
                                             reinterpret_cast<void**>(&component)) != V3_OK ||
        component == nullptr) {
        // Cleared so that release() does not unref a pointer left by a failed call.
        component = nullptr;
        problem = "create_instance of the component failed";
        return;
    }
    // On failure initialised stays false, and the component is later released without being
    // terminated.
    if (v3_cpp_obj_initialize(component, context) != V3_OK) {
        problem = "component initialize failed";
        return;
    }
    initialised = true;
    // A successful query gives a reference of its own, so release() has to unref the processor
    // apart from the component.
    if (v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor) != V3_OK || processor == nullptr) {
        processor = nullptr;
        problem = "no audio processor interface";
        return;
    }
    // The framework may implement the controller on the component itself or as a class of its own.
    if (v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller) != V3_OK || controller == nullptr) {
        controller = nullptr;
        v3_tuid controllerId;
        if (v3_cpp_obj(component)->get_controller_class_id(component, controllerId) != V3_OK ||
            v3_cpp_obj(factory)->create_instance(factory, controllerId, v3_edit_controller_iid,
                                                 reinterpret_cast<void**>(&controller)) != V3_OK ||
            controller == nullptr) {
            controller = nullptr;
            problem = "no edit controller";
            return;
        }
        // Decides who ends the controller: a separate one has to be terminated by us, while one
        // living on the component ends with the component's own terminate.
        separateController = true;
        if (v3_cpp_obj_initialize(controller, context) != V3_OK) {
            // The controller is given up at once; left in the member, it would be terminated by
            // release() without ever having been initialised.
            v3_cpp_obj_unref(controller);
            controller = nullptr;
            problem = "controller initialize failed";
            return;
        }
    }
    if (!findOurParameters())
        problem = std::to_string(controllerParameterCount) + " controller parameters, ours not found as the last " +
                  std::to_string(kParameterCount) + ":\n" + parameterListing;
}

Vst3Instance::~Vst3Instance() {
    std::string ignored;
    release(ignored);
}

std::string Vst3Instance::failure() const { return module.failure().empty() ? problem : module.failure(); }

// The order matters: buses and processing setup are settled while the component is inactive, then
// it is activated, and only then may processing start.
bool Vst3Instance::activate(double rate, int32_t maxBlock) {
    v3_speaker_arrangement stereoIn[1] = {V3_SPEAKER_L | V3_SPEAKER_R};
    v3_speaker_arrangement stereoOut[1] = {V3_SPEAKER_L | V3_SPEAKER_R};
    if (proc()->set_bus_arrangements(processor, stereoIn, 1, stereoOut, 1) != V3_OK) {
        problem = "set_bus_arrangements refused stereo";
        return false;
    }
    comp()->activate_bus(component, V3_AUDIO, V3_INPUT, 0, 1);
    comp()->activate_bus(component, V3_AUDIO, V3_OUTPUT, 0, 1);
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxBlock, rate};
    if (proc()->setup_processing(processor, &setup) != V3_OK) {
        problem = "setup_processing failed";
        return false;
    }
    sampleRate = rate;
    // active is set before processing is started, so if set_processing fails, release() still
    // switches the component off.
    active = comp()->set_active(component, 1) == V3_OK;
    if (!active || proc()->set_processing(processor, 1) != V3_OK) {
        problem = active ? "set_processing failed" : "set_active failed";
        return false;
    }
    return true;
}

// Undoes activate() in reverse order, ignoring the results; release() checks them when it does the
// same. Needs both the component and the processor to be present.
void Vst3Instance::deactivate() {
    proc()->set_processing(processor, 0);
    comp()->set_active(component, 0);
    active = false;
}

// May be called repeatedly: without a component it does nothing and returns true. The reference is
// dropped even when terminate fails, and error is written only in that case.
bool Vst3Instance::releaseComponent(std::string& error) {
    bool ok = true;
    if (component != nullptr) {
        if (initialised && v3_cpp_obj_terminate(component) != V3_OK) {
            error = "component terminate failed";
            ok = false;
        }
        initialised = false;
        v3_cpp_obj_unref(component);
        component = nullptr;
    }
    return ok;
}

// Goes through the whole teardown even when a step fails, and reports the first failure. Members
// are reset on the way, so the destructor's call after an explicit one finds nothing left to do.
bool Vst3Instance::release(std::string& error) {
    bool ok = true;
    // The step is an argument and so has already run before this is entered; an earlier failure
    // stops only the text from being replaced, not the later steps.
    const auto check = [&](bool step, const char* what) {
        if (!step && ok)
            error = what;
        ok = ok && step;
    };
    if (active) {
        check(proc()->set_processing(processor, 0) == V3_OK, "set_processing(0) failed");
        check(comp()->set_active(component, 0) == V3_OK, "set_active(0) failed");
        active = false;
    }
    // Lets a test drop the component ahead of the controller and processor, which keep their own
    // references. The call at the end then finds no component and succeeds.
    if (releaseComponentFirst) {
        std::string what;
        check(releaseComponent(what), "component terminate failed");
    }
    if (controller != nullptr) {
        check(!separateController || v3_cpp_obj_terminate(controller) == V3_OK, "controller terminate failed");
        v3_cpp_obj_unref(controller);
        controller = nullptr;
    }
    if (processor != nullptr) {
        v3_cpp_obj_unref(processor);
        processor = nullptr;
    }
    std::string what;
    check(releaseComponent(what), "component terminate failed");
    return ok;
}

// ourIndex counts our own parameters, not the controller's list; ids translates it. The controller
// stores normalised values, so the current one is read and converted by the plug-in itself.
double Vst3Instance::plain(uint32_t ourIndex) {
    const v3_param_id id = ids[ourIndex];
    return ctrl()->normalised_parameter_to_plain(controller, id, ctrl()->get_parameter_normalised(controller, id));
}

double Vst3Instance::normalized(uint32_t ourIndex, double plainValue) {
    return ctrl()->plain_parameter_to_normalised(controller, ids[ourIndex], plainValue);
}

// Feeds the signal through in blocks: 1000 frames with a block size of 512 make blocks of 512 and
// 488. blockSize must be above zero or the loop would not advance, and output needs at least as
// many frames as input. False means that a process call failed or a block's changes did not fit.
bool Vst3Instance::render(const StereoSignal& input, StereoSignal& output, int32_t blockSize,
                          const ParamChange* changes, size_t changeCount) {
    size_t next = 0;
    for (size_t offset = 0; offset < input.frames(); offset += size_t(blockSize)) {
        const int32_t n = int32_t(std::min<size_t>(size_t(blockSize), input.frames() - offset));
        inChanges.clear();
        outChanges.clear();
        // next only moves forward, so changes must be sorted by frame. With blocks of 512, a
        // change at frame 512 is not below the first block's end and goes to the second at offset
        // 0. Changes past the end of the signal are not sent.
        for (; next < changeCount && changes[next].frame < offset + size_t(n); ++next)
            if (!inChanges.add(changes[next], offset))
                return false;
        // The plug-in reads and writes the signals in place. The bus struct takes only non-const
        // pointers, hence the cast for the input.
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
        // Only the project time is declared valid, besides the sample rate. It counts from 0 in
        // each render() call.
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
        // A null list plays a host that does not collect output parameters.
        data.output_params = passOutputChanges ? outChanges.handle() : nullptr;
        data.ctx = &context;
        if (proc()->process(processor, &data) != V3_OK)
            return false;
    }
    return true;
}

// Delivers parameter changes without audio: the zeroed data leaves no frames and no buses. The
// frames in changes are ignored, and each point is placed at offset 0.
bool Vst3Instance::flush(const ParamChange* changes, size_t changeCount) {
    inChanges.clear();
    outChanges.clear();
    for (size_t i = 0; i < changeCount; ++i)
        if (!inChanges.add({0, changes[i].id, changes[i].value}, 0))
            return false;
    v3_process_data data{};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.input_params = inChanges.handle();
    data.output_params = passOutputChanges ? outChanges.handle() : nullptr;
    return proc()->process(processor, &data) == V3_OK;
}

namespace {

// The indices run through the inputs, then the outputs, then the bypass; an output's name is found
// by its distance from the first output.
std::string expectedTitle(uint32_t i) {
    if (i < kInputParameterCount)
        return kParameterTable[i].name;
    if (i < kBypassParameter)
        return kOutputParameterNames[i - kFirstOutputParameter];
    return "Bypass";
}

} // namespace

// The framework puts its own parameters before ours; ours are the last 48, in order.
bool Vst3Instance::findOurParameters() {
    controllerParameterCount = ctrl()->get_parameter_count(controller);
    std::ostringstream listing;
    std::vector<std::string> titles;
    std::vector<v3_param_id> allIds;
    for (int32_t i = 0; i < controllerParameterCount; ++i) {
        v3_param_info info{};
        ctrl()->get_parameter_info(controller, i, &info);
        titles.push_back(fromUtf16(info.title, 128));
        allIds.push_back(info.param_id);
        // std::hex stays in force on a stream, so std::dec is needed to keep the next row's index
        // and id decimal.
        listing << "  [" << i << "] id " << info.param_id << " \"" << titles.back() << "\" flags 0x" << std::hex
                << info.flags << std::dec << "\n";
    }
    // Stored before the checks can fail, because the constructor puts the listing into its error
    // text.
    parameterListing = listing.str();
    // With 50 controller parameters first is 2, so the controller's index 2 is our 0 and its 49 is
    // our 47. Fewer parameters than ours give a negative value and are refused before any
    // indexing.
    const int32_t first = controllerParameterCount - int32_t(kParameterCount);
    if (first < 0)
        return false;
    for (uint32_t i = 0; i < kParameterCount; ++i) {
        // The titles prove that the order is as expected. After a mismatch ids is only partly
        // filled, so it may be used only when this function returned true.
        if (titles[size_t(first) + i] != expectedTitle(i))
            return false;
        ids[i] = allIds[size_t(first) + i];
    }
    return true;
}

// bytes is replaced even when get_state fails, and then holds whatever had been written up to that
// point.
bool saveState(Vst3Instance& instance, std::vector<char>& bytes) {
    MemoryStream stream;
    const bool ok = instance.comp()->get_state(instance.component, stream.handle()) == V3_OK;
    bytes = stream.bytes;
    return ok;
}

// The result is the component's alone. The controller gets a second stream because the component
// has already moved the first one's position by reading.
v3_result loadState(Vst3Instance& instance, const std::vector<char>& bytes) {
    MemoryStream stream(bytes);
    const v3_result result = instance.comp()->set_state(instance.component, stream.handle());
    // A host hands the same state to the controller; the framework's shared controller ignores it.
    MemoryStream again(bytes);
    instance.ctrl()->set_component_state(instance.controller, again.handle());
    return result;
}

} // namespace test_hosts
