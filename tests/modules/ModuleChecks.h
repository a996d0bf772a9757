#pragma once
// The module tests' checks, the same for both formats: the known signal that the output
// parameters are read against, latency alignment and the host bypass crossfade.

#include "tests/hosts/HostSupport.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace module_checks {

using test_hosts::StereoSignal;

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

// An impulse at frame `at` that went through the processed path: nothing before at + latency, its
// main peak within a few frames after, and most of its energy kept.
::testing::AssertionResult impulseAlignedAt(const std::vector<float>& output, size_t at,
                                            uint32_t latency, float amplitude);

} // namespace module_checks
