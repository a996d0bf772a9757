#pragma once
// What the CLAP and the VST3 test hosts share: loading a module file, reading the names it
// exports, the framework's saved-state text, test signals and the checks on latency alignment and the
// bypass crossfade.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace module_host {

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

// Names that the module file exports, sorted: the symbols a 64-bit ELF object defines in its
// dynamic symbol table (what dlsym finds), or the named entries of a 64-bit PE file's export
// table (what GetProcAddress finds). False when the file is neither or is malformed.
bool readExportedSymbols(const std::string& path, std::vector<std::string>& names);
std::string joinNames(const std::vector<std::string>& names);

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

// The known signal the output parameters are read against: a 997 Hz sine in both channels, faded
// in over 100 ms so that the crossover rings no onset peak, for four seconds.
StereoSignal knownSignal(float amplitude, double sampleRate);

// What the output parameters read after the known signal. At 0.1 it passes untouched and reads
// -20 LUFS and -20 dBTP with no gain reduction; at full scale under the default -1 dBTP ceiling the
// mid band limiter takes 1 dB off (the tone lies between the crossovers) and the final limiter the
// last 0.1 dB, so the output reads -1.1 LUFS and -1.1 dBTP.
struct KnownSignalReadings {
    float amplitude;
    double peakIn, peakOut, loudness, midReduction, finalReduction;
};
extern const KnownSignalReadings kKnownSignalReadings[2];

// Expects every output parameter, as `reading` gives it by parameter index, to match the case.
void expectKnownSignalReadings(const std::function<double(uint32_t)>& reading, const KnownSignalReadings& expected);

// A host bypass moves the share of the processed signal by a fixed step per frame towards 0 (on)
// or 1 (off). `changes` holds (frame, bypass on) pairs in frame order; the result has one share per
// frame, the value used for that frame.
std::vector<double> expectedProcessedShare(size_t frames, double step,
                                           const std::vector<std::pair<size_t, bool>>& changes);

// Output against processed (an instance that is never bypassed) and dry signal mixed by `share`,
// frame by frame from `begin` to `end`. Prints the first mismatching frame.
::testing::AssertionResult matchesCrossfade(const std::vector<float>& output,
                                            const std::vector<float>& processed,
                                            const std::vector<float>& dry,
                                            const std::vector<double>& share, size_t begin,
                                            size_t end);

// Exactly equal frames from `begin` to `end`; prints the first difference.
::testing::AssertionResult samplesEqual(const std::vector<float>& actual,
                                        const std::vector<float>& expected, size_t begin,
                                        size_t end);

// An impulse at frame `at` that went through the processed path: nothing before at + latency, its
// main peak within a few frames after, and most of its energy kept.
::testing::AssertionResult impulseAlignedAt(const std::vector<float>& output, size_t at,
                                            uint32_t latency, float amplitude);

} // namespace module_host
