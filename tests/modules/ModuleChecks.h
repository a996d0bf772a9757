#pragma once
// The module tests' checks, the same for both formats: the known signal that the output
// parameters are read against, latency alignment and the host bypass crossfade.

#include "plugin/ParameterTable.h"
#include "tests/hosts/HostSupport.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <utility>
#include <vector>

namespace module_checks {

using test_hosts::StereoSignal;

// What our parameter `index` declares: an input from the parameter table, a reading with its
// output range, or the host bypass (a toggle from 0 to 1, off by default).
struct DeclaredParameter {
    enum Kind { kInput, kOutput, kBypass };
    Kind kind;
    std::string name, symbol, unit;
    double min, max, def;
    bool toggle;
};
DeclaredParameter declaredParameter(uint32_t index);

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

#ifndef _WIN32
// On the audio thread with the allocation counter watching: `ownAllocations` must be counted (two
// or more), `moduleAllocates` must make the module allocate where the counter sees it, and then
// `process` must succeed without a single allocation.
void expectProcessingAllocatesNothing(const std::function<void()>& ownAllocations,
                                      const std::function<void()>& moduleAllocates,
                                      const std::function<bool()>& process);
#endif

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

// An impulse at frame `at` that went through the processed path: nothing before at + latency, its
// main peak within a few frames after, and most of its energy kept.
::testing::AssertionResult impulseAlignedAt(const std::vector<float>& output, size_t at,
                                            uint32_t latency, float amplitude);

// For each case: a fresh instance from `make`, activated at 48 kHz, renders the known signal in
// blocks of 512; `reading(instance, index)` then reads each output parameter.
template <class Make, class Reading>
void expectEveryKnownSignalCase(Make make, Reading reading) {
    const double rate = 48000;
    for (const KnownSignalReadings& c : kKnownSignalReadings) {
        SCOPED_TRACE(testing::Message() << "997 Hz at " << c.amplitude);
        const auto instance = make();
        REQUIRE_USABLE(*instance);
        ASSERT_TRUE(instance->activate(rate, 512));
        const StereoSignal input = knownSignal(c.amplitude, rate);
        StereoSignal output = test_hosts::silence(input.frames());
        ASSERT_TRUE(instance->render(input, output, 512));
        expectKnownSignalReadings([&](uint32_t index) { return reading(*instance, index); }, c);
    }
}

// A fresh instance from `make`, activated at the rate for blocks of `block`: an impulse in both
// channels comes out exactly the reported latency later.
template <class Make>
void expectImpulseAfterTheLatency(Make make, double rate, uint32_t block) {
    SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block);
    const auto instance = make();
    REQUIRE_USABLE(*instance);
    ASSERT_TRUE(instance->activate(rate, block));
    const uint32_t latency = instance->latencySamples();
    const StereoSignal input = test_hosts::impulse(8192, 300, 0.25f, -0.125f);
    StereoSignal output = test_hosts::silence(input.frames());
    ASSERT_TRUE(instance->render(input, output, block));
    EXPECT_TRUE(impulseAlignedAt(output.left, 300, latency, 0.25f)) << "left";
    EXPECT_TRUE(impulseAlignedAt(output.right, 300, latency, 0.125f)) << "right";
}

// A sine louder than the ceiling, at 48 kHz in blocks of `block`, through `bypassed` with the host
// bypass switched on, off, on... at the given frames, and through `reference` never bypassed. The
// output follows the crossfade between the processed and the delayed dry signal, and between the
// first two switches, once faded, is the input delayed by exactly the latency, bit for bit.
template <class Instance>
void expectBypassCrossfade(Instance& bypassed, Instance& reference, uint32_t block, size_t frames,
                           const std::vector<size_t>& switches) {
    const double rate = 48000;
    REQUIRE_USABLE(bypassed);
    REQUIRE_USABLE(reference);
    ASSERT_TRUE(bypassed.activate(rate, block));
    ASSERT_TRUE(reference.activate(rate, block));
    const uint32_t latency = bypassed.latencySamples();
    ASSERT_EQ(latency, 101u);

    // Louder than the ceiling, so that once the limiter works its output differs from the dry
    // input and the fade between them shows.
    const StereoSignal input = test_hosts::sine(frames, 997.0, rate, 0.99f);
    const StereoSignal dry = test_hosts::delayed(input, latency);
    std::vector<test_hosts::ParamChange> changes;
    std::vector<std::pair<size_t, bool>> schedule;
    for (size_t i = 0; i < switches.size(); ++i) {
        const bool on = i % 2 == 0;
        changes.push_back({switches[i], bypassed.parameterId(kBypassParameter), on ? 1.0 : 0.0});
        schedule.push_back({switches[i], on});
    }
    StereoSignal out = test_hosts::silence(frames);
    StereoSignal processed = test_hosts::silence(frames);
    ASSERT_TRUE(bypassed.render(input, out, block, changes.data(), changes.size()));
    ASSERT_TRUE(reference.render(input, processed, block));

    const std::vector<double> share = expectedProcessedShare(frames, 50.0 / rate, schedule);
    ASSERT_DOUBLE_EQ(share[switches[0] + 959], 0.0) << "a bypass fades over 960 frames at 48000 Hz";
    EXPECT_TRUE(matchesCrossfade(out.left, processed.left, dry.left, share, 0, frames)) << "left";
    EXPECT_TRUE(matchesCrossfade(out.right, processed.right, dry.right, share, 0, frames)) << "right";
    EXPECT_TRUE(test_hosts::samplesEqual(out.left, dry.left, switches[0] + 970, switches[1])) << "left";
    EXPECT_TRUE(test_hosts::samplesEqual(out.right, dry.right, switches[0] + 970, switches[1])) << "right";
}

// The state that `source`, activated at 48 kHz, saves after a render of silence that sends `changes`.
template <class Instance>
test_hosts::FrameworkState savedAfter(Instance& source, const std::vector<test_hosts::ParamChange>& changes) {
    test_hosts::FrameworkState state;
    std::vector<char> saved;
    const StereoSignal input = test_hosts::silence(512);
    StereoSignal output = test_hosts::silence(512);
    if (!source.activate(48000, 256) || !source.render(input, output, 256, changes.data(), changes.size()) ||
        !saveState(source, saved)) {
        ADD_FAILURE() << "activating, rendering or saving failed";
        return state;
    }
    EXPECT_TRUE(test_hosts::parseFrameworkState(saved, state)) << "unreadable state of " << saved.size() << " bytes";
    return state;
}

// What `restored` saves after `state` was loaded into it: the same preset and parameters.
template <class Instance>
void expectSavesTheRestoredState(Instance& restored, const test_hosts::FrameworkState& state) {
    std::vector<char> again;
    ASSERT_TRUE(saveState(restored, again));
    test_hosts::FrameworkState reread;
    ASSERT_TRUE(test_hosts::parseFrameworkState(again, reread));
    const std::string text = test_hosts::describeFrameworkState(reread);
    EXPECT_EQ(reread.states.at("preset"), state.states.at("preset")) << text;
    EXPECT_EQ(reread.parameters, state.parameters) << "loaded:\n"
                                                   << test_hosts::describeFrameworkState(state)
                                                   << "\nsaved after that:\n" << text;
}

} // namespace module_checks
