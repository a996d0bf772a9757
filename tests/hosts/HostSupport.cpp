/*
 * Gives plugin host tests their common tools: loading a module, checking its exported names,
 * converting saved state, marking an audio thread, and building and comparing stereo signals. An
 * export check reads the whole file into memory, picks the PE or ELF reader by the first two
 * bytes, and compares the sorted names with the expected list, without loading the module. The
 * state parser and serializer share the same marker words, so text written by one can be read by
 * the other. The signal builders give both channels the same length, which the code that walks a
 * signal by its frame count relies on.
 */
#include "tests/hosts/HostSupport.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace test_hosts {

#ifdef _WIN32

namespace {

// The module path in UTF-16 with Windows separators; the build hands it over with forward ones.
std::wstring windowsPath(const std::string& path) {
    // The first call has no output buffer and only returns the number of UTF-16 units needed; the
    // second fills the string. The byte count is passed explicitly, so no terminator is counted.
    // An empty path or a failed conversion leaves the string empty.
    std::wstring wide;
    const int length = MultiByteToWideChar(CP_UTF8, 0, path.data(), int(path.size()), nullptr, 0);
    if (length > 0) {
        wide.resize(size_t(length));
        MultiByteToWideChar(CP_UTF8, 0, path.data(), int(path.size()), &wide[0], length);
    }
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
}

} // namespace

SharedLibrary::SharedLibrary(const std::string& path) {
    handle = LoadLibraryW(windowsPath(path).c_str());
    // The error code is turned into text at once, because a later Windows call on this thread can
    // overwrite it.
    if (handle == nullptr)
        loadError = "LoadLibraryW failed with error " + std::to_string(GetLastError());
}

SharedLibrary::~SharedLibrary() {
    if (handle != nullptr)
        FreeLibrary(static_cast<HMODULE>(handle));
}

void* SharedLibrary::symbol(const char* name) const {
    if (handle == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

#else

SharedLibrary::SharedLibrary(const std::string& path) {
    // RTLD_NOW resolves the module's undefined symbols here, so a missing function fails the load
    // instead of a later call. RTLD_LOCAL keeps its names from resolving references in libraries
    // loaded afterwards.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears the pending message when it returns it, so it is called once and its
        // pointer tested. The text is copied because a later dl call may reuse the buffer.
        const char* message = dlerror();
        loadError = message != nullptr ? message : "dlopen failed";
    }
}

SharedLibrary::~SharedLibrary() {
    if (handle != nullptr)
        dlclose(handle);
}

void* SharedLibrary::symbol(const char* name) const {
    return handle != nullptr ? dlsym(handle, name) : nullptr;
}

#endif

namespace {

// Little-endian fields of a file image, read with bounds checks.
struct FileBytes {
    // A reference, not a copy: the byte vector must outlive this reader. The u16 and u32 readers
    // do no checking of their own, so has() must have covered their range first.
    const std::vector<char>& bytes;
    bool has(uint64_t offset, uint64_t size) const {
        // Subtracting after the first comparison avoids the overflow that offset + size could
        // have. With 100 bytes, offset 90 and size 20 fail because 20 exceeds the remaining 10.
        return offset <= bytes.size() && size <= bytes.size() - offset;
    }
    uint32_t u16(uint64_t offset) const {
        // The cast to uint8_t stops a byte of 0x80 or more from being sign-extended into the upper
        // bits. The bytes 4D 5A give 0x5A4D.
        return uint32_t(uint8_t(bytes[offset])) | uint32_t(uint8_t(bytes[offset + 1])) << 8;
    }
    uint32_t u32(uint64_t offset) const { return u16(offset) | u16(offset + 2) << 16; }
};

// The PE32+ export table: the name pointer table lists every entry exported by name.
bool readPeExports(const std::vector<char>& image, std::vector<std::string>& names) {
    const FileBytes file{image};
    if (!file.has(0, 0x40) || file.u16(0) != 0x5A4D)  // "MZ"
        return false;
    const uint64_t pe = file.u32(0x3C);
    // 24 bytes cover the four-byte signature and the 20-byte COFF header, which holds the section
    // count and the optional header's size read below.
    if (!file.has(pe, 24) || file.u32(pe) != 0x00004550)  // "PE\0\0"
        return false;
    const uint64_t sectionCount = file.u16(pe + 6);
    const uint64_t optionalSize = file.u16(pe + 20);
    const uint64_t optional = pe + 24;
    // In PE32+ the data directories start at byte 112 of the optional header and take eight bytes
    // each. The export table is the first one, so 120 bytes are the least that can hold it.
    if (!file.has(optional, optionalSize) || optionalSize < 120 || file.u16(optional) != 0x20B)  // PE32+
        return false;
    if (file.u32(optional + 108) < 1)  // no data directories, so no export table
        return false;
    const uint32_t exportRva = file.u32(optional + 112);
    // The section headers, 40 bytes each, follow the optional header directly. Its stated size is
    // used to find them, since the number of data directories varies.
    const uint64_t sections = optional + optionalSize;
    if (!file.has(sections, sectionCount * 40))
        return false;

    // Turns an address in the loaded image into a file offset through the section that contains
    // it. With a section at address 0x1000 and raw offset 0x400, address 0x1010 becomes offset
    // 0x410. The result may still lie beyond the end of the file, so each caller checks it with
    // has().
    const auto offsetOf = [&](uint32_t rva, uint64_t& offset) {
        for (uint64_t i = 0; i < sectionCount; ++i) {
            const uint64_t header = sections + i * 40;
            const uint32_t virtualSize = file.u32(header + 8);
            const uint32_t address = file.u32(header + 12);
            const uint32_t rawSize = file.u32(header + 16);
            const uint32_t rawOffset = file.u32(header + 20);
            if (rva >= address && rva - address < std::max(virtualSize, rawSize)) {
                offset = uint64_t(rva - address) + rawOffset;
                return true;
            }
        }
        return false;
    };

    uint64_t directory = 0;
    // A zero address means the module has no export table. That is a valid answer with no names,
    // unlike the malformed cases, which return false.
    if (exportRva == 0) {
        names.clear();
        return true;
    }
    if (!offsetOf(exportRva, directory) || !file.has(directory, 40))
        return false;
    const uint32_t nameCount = file.u32(directory + 24);
    uint64_t nameTable = 0;
    // The name table is looked up only when there are names, because its address need not be valid
    // otherwise. Each entry is a four-byte address of a string, hence the factor of 4.
    if (nameCount > 0 && (!offsetOf(file.u32(directory + 32), nameTable) || !file.has(nameTable, uint64_t(nameCount) * 4)))
        return false;
    for (uint32_t k = 0; k < nameCount; ++k) {
        uint64_t text = 0;
        if (!offsetOf(file.u32(nameTable + uint64_t(k) * 4), text) || !file.has(text, 1))
            return false;
        const char* begin = image.data() + text;
        // The length is bounded by the end of the file, so a name without a terminator cannot be
        // read past the buffer.
        names.emplace_back(begin, strnlen(begin, image.size() - text));
    }
    std::sort(names.begin(), names.end());
    return true;
}

#ifndef _WIN32
bool readElfDynamicSymbols(const std::vector<char>& bytes, std::vector<std::string>& names) {
    // The size is tested first, so that the magic and class bytes can be read from a short file
    // without leaving the buffer.
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
        bytes[EI_CLASS] != ELFCLASS64)
        return false;
    Elf64_Ehdr header;
    // Headers and symbols are copied out with memcpy because their offsets in the byte buffer need
    // not be aligned for the ELF structures.
    std::memcpy(&header, bytes.data(), sizeof header);
    const auto sectionAt = [&](size_t index, Elf64_Shdr& section) {
        const size_t offset = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (offset + sizeof(Elf64_Shdr) > bytes.size())
            return false;
        std::memcpy(&section, bytes.data() + offset, sizeof section);
        return true;
    };

    for (size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr symbols;
        if (!sectionAt(i, symbols))
            return false;
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        Elf64_Shdr strings;
        // The sh_link field of a dynamic symbol table is the index of the section holding its
        // strings.
        if (!sectionAt(symbols.sh_link, strings) || symbols.sh_offset + symbols.sh_size > bytes.size() ||
            strings.sh_offset + strings.sh_size > bytes.size())
            return false;
        const size_t count = symbols.sh_size / sizeof(Elf64_Sym);
        // Entry 0 of an ELF symbol table is reserved and names nothing, so the walk starts at 1.
        for (size_t k = 1; k < count; ++k) {
            Elf64_Sym entry;
            std::memcpy(&entry, bytes.data() + symbols.sh_offset + k * sizeof(Elf64_Sym), sizeof entry);
            const unsigned binding = ELF64_ST_BIND(entry.st_info);
            // An undefined entry is something the module imports, and a local one is not visible
            // to dlsym. Neither is an export.
            if (entry.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            if (entry.st_name >= strings.sh_size)
                return false;
            const char* name = bytes.data() + strings.sh_offset + entry.st_name;
            names.emplace_back(name, strnlen(name, strings.sh_size - entry.st_name));
        }
        std::sort(names.begin(), names.end());
        return true;
    }
    // An object without a dynamic symbol table counts as unreadable, not as one with an empty
    // export list.
    return false;
}

#endif

} // namespace

namespace {

bool readExportedSymbols(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z')
        return readPeExports(bytes, names);
#ifndef _WIN32
    return readElfDynamicSymbols(bytes, names);
#else
    return false;
#endif
}

} // namespace

::testing::AssertionResult exportsExactly(const std::string& path, const std::vector<std::string>& expected) {
    std::vector<std::string> names;
    if (!readExportedSymbols(path, names))
        return ::testing::AssertionFailure() << "cannot read the exports of " << path;
    // The comparison depends on order, and the readers sort by byte value, so the expected list
    // must be sorted the same way: upper-case letters come before lower-case ones.
    if (names == expected)
        return ::testing::AssertionSuccess();
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return ::testing::AssertionFailure() << path << " exports {" << text << "}";
}

namespace {

const char* const kStateBegin = "__dpf_state_begin__";
const char* const kStateEnd = "__dpf_state_end__";
const char* const kParametersBegin = "__dpf_parameters_begin__";
const char* const kParametersEnd = "__dpf_parameters_end__";

} // namespace

bool parseFrameworkState(const std::vector<char>& bytes, FrameworkState& state) {
    state = FrameworkState();
    // Only the part before the first 0xFE byte is parsed. What follows it, such as the NUL the
    // serializer adds, is ignored.
    const auto terminator = std::find(bytes.begin(), bytes.end(), '\xfe');
    if (terminator == bytes.end())
        return false;
    std::vector<std::string> words;
    std::string word;
    for (auto it = bytes.begin(); it != terminator; ++it) {
        if (*it == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += *it;
        }
    }
    // Leftover characters mean the last word had no NUL before the terminator, so the text is cut
    // short or malformed.
    if (!word.empty())
        return false;

    // Points at the map that receives the current pairs and is null between sections, which makes
    // a key outside a section an error. The sections may come in either order.
    std::map<std::string, std::string>* section = nullptr;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == kStateBegin) {
            section = &state.states;
        } else if (w == kParametersBegin) {
            section = &state.parameters;
        } else if (w == kStateEnd || w == kParametersEnd) {
            section = nullptr;
        } else {
            // The next word is taken as the value without being compared with the markers, and the
            // extra increment steps over it. A repeated key keeps its last value. On failure,
            // pairs read earlier stay in the state.
            if (section == nullptr || i + 1 >= words.size())
                return false;
            (*section)[w] = words[i + 1];
            ++i;
        }
    }
    return true;
}

std::vector<char> serializeFrameworkState(const FrameworkState& state) {
    std::vector<char> bytes;
    // The NUL is added after each word, even an empty one, so an empty value survives a round
    // trip. A NUL inside a key or value would split it in two.
    const auto add = [&bytes](const std::string& word) {
        bytes.insert(bytes.end(), word.begin(), word.end());
        bytes.push_back('\0');
    };
    add(kStateBegin);
    for (const auto& entry : state.states) {
        add(entry.first);
        add(entry.second);
    }
    add(kStateEnd);
    add(kParametersBegin);
    for (const auto& entry : state.parameters) {
        add(entry.first);
        add(entry.second);
    }
    add(kParametersEnd);
    bytes.push_back('\xfe');
    bytes.push_back('\0');
    return bytes;
}

std::string describeFrameworkState(const FrameworkState& state) {
    std::ostringstream text;
    text << "states:";
    for (const auto& entry : state.states)
        text << " " << entry.first << "=\"" << entry.second << "\"";
    text << "\nparameters:";
    for (const auto& entry : state.parameters)
        text << " " << entry.first << "=" << entry.second;
    return text.str();
}

namespace {
// Each thread has its own copy, so setting it on the audio thread leaves the answer false on the
// thread that waits.
thread_local bool tOnAudioThread = false;
}

void runOnAudioThread(const std::function<void()>& work) {
    // Capturing by reference is sound because the join below keeps the caller's function alive
    // until the thread ends. An exception that escapes the work terminates the program instead of
    // reaching the caller.
    std::thread audio([&work] {
        tOnAudioThread = true;
        work();
    });
    audio.join();
}

bool onAudioThread() { return tOnAudioThread; }

StereoSignal silence(size_t frames) {
    StereoSignal s;
    s.left.assign(frames, 0.0f);
    s.right.assign(frames, 0.0f);
    return s;
}

bool allFinite(const StereoSignal& s) {
    for (size_t i = 0; i < s.frames(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
            return false;
    return true;
}

StereoSignal impulse(size_t frames, size_t at, float amplitudeLeft, float amplitudeRight) {
    StereoSignal s = silence(frames);
    // The position must be less than the frame count; it is not checked.
    s.left[at] = amplitudeLeft;
    s.right[at] = amplitudeRight;
    return s;
}

StereoSignal sine(size_t frames, double frequency, double sampleRate, float amplitude) {
    StereoSignal s = silence(frames);
    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < frames; ++i) {
        // The phase is computed from the frame index instead of being accumulated, so rounding
        // errors do not build up. At 12000 Hz and a rate of 48000, frame 1 has a phase of pi/2:
        // the left sample is the amplitude and the right one is about zero.
        const double phase = 2.0 * pi * frequency * double(i) / sampleRate;
        s.left[i] = float(amplitude * std::sin(phase));
        // A different right channel catches swapped or shared channels.
        s.right[i] = float(0.5 * amplitude * std::cos(phase));
    }
    return s;
}

StereoSignal delayed(const StereoSignal& input, uint32_t latency) {
    StereoSignal s = silence(input.frames());
    // With a latency of 3, output frame 3 holds input frame 0. The length stays the same, so the
    // last 3 input frames drop out, and a latency of the whole length or more leaves silence.
    for (size_t i = latency; i < input.frames(); ++i) {
        s.left[i] = input.left[i - latency];
        s.right[i] = input.right[i - latency];
    }
    return s;
}

::testing::AssertionResult samplesEqual(const std::vector<float>& actual,
                                        const std::vector<float>& expected, size_t begin,
                                        size_t end) {
    // The end is exclusive and both vectors must reach it. An empty range succeeds, and a NaN
    // differs from everything, itself included.
    for (size_t i = begin; i < end; ++i) {
        if (actual[i] != expected[i]) {
            return ::testing::AssertionFailure() << "frame " << i << ": " << actual[i] << " instead of "
                                                 << expected[i];
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace test_hosts
