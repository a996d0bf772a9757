#pragma once
// What the CLAP and the VST3 test hosts share: opening a module file, reading the names it
// exports, the framework's saved-state text, the audio thread, stereo signals and the parameter
// changes a render sends.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace test_hosts {

// A module opened with dlopen (LoadLibraryW on Windows), closed again on destruction.
class SharedLibrary {
public:
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool isOpen() const { return handle != nullptr; }
    const std::string& error() const { return loadError; }
    void* handleValue() const { return handle; }
    void* symbol(const char* name) const;

private:
    void* handle = nullptr;
    std::string loadError;
};

// The module file exports exactly these names, sorted: the symbols a 64-bit ELF object defines in
// its dynamic symbol table (what dlsym finds), or the named entries of a 64-bit PE file's export
// table (what GetProcAddress finds). Fails too when the file is neither or is malformed.
::testing::AssertionResult exportsExactly(const std::string& path, const std::vector<std::string>& expected);

// The framework's state text: NUL-separated keys and values in a states section and a parameters
// section, closed by the byte 0xFE.
struct FrameworkState {
    std::map<std::string, std::string> states;
    std::map<std::string, std::string> parameters;
};
bool parseFrameworkState(const std::vector<char>& bytes, FrameworkState& state);
std::vector<char> serializeFrameworkState(const FrameworkState& state);
std::string describeFrameworkState(const FrameworkState& state);

// Runs the function on a thread of its own that the hosts treat as their audio thread, and waits.
void runOnAudioThread(const std::function<void()>& work);
bool onAudioThread();

struct StereoSignal {
    std::vector<float> left;
    std::vector<float> right;
    size_t frames() const { return left.size(); }
};

StereoSignal silence(size_t frames);
// No sample is a NaN or infinite.
bool allFinite(const StereoSignal& s);
StereoSignal impulse(size_t frames, size_t at, float amplitudeLeft, float amplitudeRight);
StereoSignal sine(size_t frames, double frequency, double sampleRate, float amplitude);
// The input as the dry path must play it: delayed by the latency, zeros first.
StereoSignal delayed(const StereoSignal& input, uint32_t latency);

// Exactly equal frames from `begin` to `end`; prints the first difference.
::testing::AssertionResult samplesEqual(const std::vector<float>& actual,
                                        const std::vector<float>& expected, size_t begin,
                                        size_t end);

// A parameter change that a render sends with the block holding `frame`: a CLAP parameter id and
// plain value, or a VST3 controller id and normalised value.
struct ParamChange {
    size_t frame;
    uint32_t id;
    double value;
};

} // namespace test_hosts

// A test stops when a module or an instance is not usable, saying why: both hosts' modules and
// instances describe what failed in `failure()`, empty when nothing did.
#define REQUIRE_USABLE(object) ASSERT_EQ((object).failure(), std::string())
