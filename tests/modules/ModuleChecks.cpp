/*
 * Holds the parts of the module checks that do not depend on a plug-in format: they work on sample
 * vectors, parameter indices and callbacks. One group builds references, namely the declared
 * parameters, the test tone with its expected readings, and the bypass ramp. The other compares a
 * module's output with them. The ramp from expectedProcessedShare is the `share` that
 * matchesCrossfade mixes by, so both must count frames from the same start.
 */
#include "tests/modules/ModuleChecks.h"

#include "plugin/ParameterTable.h"

#ifndef _WIN32
#include "tests/hosts/AllocationCounter.h"
#endif

#include <algorithm>
#include <cmath>
#include <sstream>

namespace module_checks {

using namespace test_hosts;

// Sorts the index into three consecutive ranges: inputs, then outputs, then the bypass.
// Subtracting kFirstOutputParameter relies on the outputs starting right after the inputs. An
// index beyond the bypass is not rejected but described as the bypass too.
DeclaredParameter declaredParameter(uint32_t index) {
    if (index < kInputParameterCount) {
        const ParameterInfo& p = kParameterTable[index];
        return {DeclaredParameter::kInput, p.name, p.symbol, p.unit, p.min, p.max, p.def, p.curve == kCurveToggle};
    }
    if (index < kBypassParameter) {
        const uint32_t k = index - kFirstOutputParameter;
        const OutputParameterRange& r = kOutputParameterRanges[k];
        return {DeclaredParameter::kOutput, kOutputParameterNames[k], kOutputParameterSymbols[k], r.unit, r.min, r.max,
                r.def, false};
    }
    return {DeclaredParameter::kBypass, "Bypass", "dpf_bypass", "", 0.0, 1.0, 0.0, true};
}

StereoSignal knownSignal(float amplitude, double sampleRate) {
    StereoSignal input = silence(size_t(4 * sampleRate));
    for (size_t n = 0; n < input.frames(); ++n) {
        // Rises linearly from 0 to 1 and then stays there. At 48000 Hz the fade covers 4800
        // frames, so frame 2400 has half the amplitude.
        const double fade = std::min(1.0, double(n) / (0.1 * sampleRate));
        input.left[n] = input.right[n] =
            float(amplitude * fade * std::sin(2.0 * 3.141592653589793 * 997.0 * double(n) / sampleRate));
    }
    return input;
}

// Peaks are linear while loudness is in decibels, and the two agree: 10^(-1.1 / 20) is about
// 0.881. The reductions of the second case, 0.99 and 0.12 dB, add up to that same 1.1 dB.
const KnownSignalReadings kKnownSignalReadings[2] = {{0.1f, 0.1, 0.1, -20.0, 0.0, 0.0},
                                                     {1.0f, 1.0, 0.8811, -1.1, 0.99, 0.12}};

void expectKnownSignalReadings(const std::function<double(uint32_t)>& reading, const KnownSignalReadings& c) {
    EXPECT_NEAR(reading(kParamInL), c.peakIn, 2e-3) << "in_l";
    EXPECT_NEAR(reading(kParamInR), c.peakIn, 2e-3) << "in_r";
    EXPECT_NEAR(reading(kParamOutL), c.peakOut, 3e-3) << "out_l";
    EXPECT_NEAR(reading(kParamOutR), c.peakOut, 3e-3) << "out_r";
    EXPECT_NEAR(reading(kParamGrLo), 0.0, 0.01) << "gr_lo";
    EXPECT_NEAR(reading(kParamGrMid), c.midReduction, 0.05) << "gr_mid";
    EXPECT_NEAR(reading(kParamGrHi), 0.0, 0.01) << "gr_hi";
    EXPECT_NEAR(reading(kParamGrFinal), c.finalReduction, 0.05) << "gr_final";
    EXPECT_NEAR(reading(kParamLufsM), c.loudness, 0.05) << "lufs_m";
    EXPECT_NEAR(reading(kParamLufsS), c.loudness, 0.05) << "lufs_s";
    EXPECT_NEAR(reading(kParamLufsI), c.loudness, 0.05) << "lufs_i";
    EXPECT_NEAR(reading(kParamLra), 0.0, 0.1) << "lra";
    // The true peak is compared with the loudness figure because both read the same number for
    // this tone in two equal channels. A different test signal would need a field of its own.
    EXPECT_NEAR(reading(kParamTpMax), c.loudness, 0.05) << "tp_max";
}

// Models the ramp frame by frame, starting fully processed. With a step of 1/960 and bypass
// switched on at frame 1000, that frame already has 959/960 and frame 1959 reaches 0.
std::vector<double> expectedProcessedShare(size_t frames, double step,
                                           const std::vector<std::pair<size_t, bool>>& changes) {
    std::vector<double> share(frames, 1.0);
    double current = 1.0;
    double target = 1.0;
    size_t next = 0;
    for (size_t i = 0; i < frames; ++i) {
        // Several changes at the same frame are all consumed, and the last one decides. The list
        // must be in frame order.
        while (next < changes.size() && changes[next].first <= i) {
            target = changes[next].second ? 0.0 : 1.0;
            ++next;
        }
        // Moves one step towards the target and clamps there, so the share does not overshoot. A
        // switch in the middle of a fade turns round from the current value instead of jumping.
        current = target > current ? std::min(current + step, target) : std::max(current - step, target);
        share[i] = current;
    }
    return share;
}

::testing::AssertionResult matchesCrossfade(const std::vector<float>& output,
                                            const std::vector<float>& processed,
                                            const std::vector<float>& dry,
                                            const std::vector<double>& share, size_t begin,
                                            size_t end) {
    for (size_t i = begin; i < end; ++i) {
        // A share of 1 gives the processed sample and 0 the dry one. The tolerance grows with
        // their distance: 0.9 against 0.5 allows 2e-3 * 0.4 + 1e-6 = 0.000801, while equal samples
        // allow only 1e-6. All four vectors must reach up to `end`.
        const double expected = dry[i] + share[i] * (double(processed[i]) - dry[i]);
        // The processor accumulates the share in single precision over up to a few thousand steps.
        const double tolerance = 2e-3 * std::fabs(double(processed[i]) - dry[i]) + 1e-6;
        if (std::fabs(output[i] - expected) > tolerance) {
            return ::testing::AssertionFailure()
                   << "frame " << i << ": output " << output[i] << ", expected " << expected
                   << " (processed " << processed[i] << ", dry " << dry[i] << ", processed share "
                   << share[i] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult impulseAlignedAt(const std::vector<float>& output, size_t at,
                                            uint32_t latency, float amplitude) {
    // An impulse at frame 300 with a latency of 101 has to arrive at frame 401. Ending the check
    // when that lies outside the signal also keeps the reads of `output[arrival]` below in range.
    const size_t arrival = at + latency;
    if (arrival >= output.size())
        return ::testing::AssertionFailure() << "signal too short for latency " << latency;
    for (size_t i = 0; i < arrival; ++i) {
        // Compared with exact zero, so even a tiny sample ahead of the arrival counts as a path
        // shorter than the reported latency.
        if (output[i] != 0.0f) {
            return ::testing::AssertionFailure()
                   << "output " << output[i] << " at frame " << i << ", before the impulse at " << at
                   << " plus the latency " << latency << " could arrive";
        }
    }
    size_t peak = arrival;
    double energy = 0.0;
    for (size_t i = arrival; i < output.size(); ++i) {
        energy += double(output[i]) * output[i];
        // Strictly greater, so among equal peaks the earliest one counts.
        if (std::fabs(output[i]) > std::fabs(output[peak]))
            peak = i;
    }
    // Crossover all-passes and the band-sum low-pass smear an impulse a little: its first frame
    // keeps a clear share of it, its main peak stays within a few frames and its energy is kept.
    // A path one frame longer than the latency leaves the first frame silent.
    const size_t kPeakSlack = 8;
    const double inputEnergy = double(amplitude) * amplitude;
    // For an amplitude of 0.25 the first frame needs at least 0.005, and the energy must lie
    // between 0.03125 and 0.09375. `amplitude` is a magnitude: a negative impulse is checked with
    // its positive size, and the sign of the output is not compared.
    if (std::fabs(output[arrival]) < 0.02 * amplitude || peak > arrival + kPeakSlack ||
        energy < 0.5 * inputEnergy || energy > 1.5 * inputEnergy) {
        std::ostringstream head;
        for (size_t i = arrival; i < std::min(output.size(), arrival + 12); ++i)
            head << " " << output[i];
        return ::testing::AssertionFailure()
               << "impulse of " << amplitude << " at frame " << at << " with latency " << latency
               << ": peak at frame " << peak << " (" << output[peak] << "), energy " << energy
               << " against " << inputEnergy << "; frames from " << arrival << ":" << head.str();
    }
    return ::testing::AssertionSuccess();
}

#ifndef _WIN32
void expectProcessingAllocatesNothing(const std::function<void()>& ownAllocations,
                                      const std::function<void()>& moduleAllocates,
                                      const std::function<bool()>& process) {
    uint64_t own = 0, module = 0, whileProcessing = 0;
    bool processed = false;
    // The lambda writes to locals by reference, so runOnAudioThread must return only after it has
    // finished. The checks come afterwards, on the calling thread.
    runOnAudioThread([&] {
        own = allocation_counter::allocationsDuring(ownAllocations);
        module = allocation_counter::allocationsDuring(moduleAllocates);
        whileProcessing = allocation_counter::allocationsDuring([&] { processed = process(); });
    });
    // These two checks come first because a count of zero proves nothing if the counter is blind
    // to this thread or to the module.
    ASSERT_GE(own, 2u) << "the allocation counter does not see this thread's allocations";
    ASSERT_GT(module, 0u) << "the module's allocations do not reach the counter";
    // A process call that gave up early might also allocate nothing, so its success is required
    // before the count is judged.
    ASSERT_TRUE(processed);
    EXPECT_EQ(whileProcessing, 0u) << "allocations while processing";
}
#endif

} // namespace module_checks
