// The VST3 module under a careless or hostile host: states in short reads, broken and huge states,
// processing before activation, odd block sizes and sample rates, activation in a loop and
// normalised values outside 0..1. Nothing may crash, allocate on the audio thread or put out a
// sample without a number.

#include "tests/hosts/AllocationCounter.h"
#include "tests/hosts/Vst3Host.h"

#include "tests/robust/AbuseSupport.h"

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace test_hosts;

namespace {

// Feeds the bytes to the component's set_state through a stream whose chunk setting governs the
// reads, and hands back the raw result so that callers can expect success or refusal. A chunk of
// -1 is passed for the cases marked as a failing stream.
v3_result loadInChunks(Vst3Instance& instance, const std::vector<char>& bytes, int chunk) {
    MemoryStream stream(bytes);
    stream.readChunk = chunk;
    return instance.comp()->set_state(instance.component, stream.handle());
}

// Restores the state, saves it again and compares the two, so a value lost at a read boundary
// shows up as a difference.
TEST(Vst3Abuse, StateInShortReadsRestoresEveryValue) {
    const FrameworkState state = stateWithEveryValueChanged();
    const std::vector<char> bytes = serializeFrameworkState(state);
    for (int chunk = 1; chunk <= 7; ++chunk) {
        SCOPED_TRACE(testing::Message() << chunk << " bytes per read");
        // A new instance for each chunk size: values left from an earlier pass would hide a loss.
        Vst3Instance instance;
        REQUIRE_USABLE(instance);
        ASSERT_EQ(loadInChunks(instance, bytes, chunk), V3_OK);
        FrameworkState again = savedState(instance);
        EXPECT_EQ(again.states, state.states) << describeFrameworkState(again);
        // Parameters come back as text and are parsed to numbers, hence the tolerance; the states
        // above must match exactly.
        for (uint32_t i = 0; i < kInputParameterCount; ++i)
            EXPECT_NEAR(std::atof(again.parameters[kParameterTable[i].symbol].c_str()), changedValue(i), 1e-4)
                << kParameterTable[i].symbol;
    }
}

// The flags of a case choose which expectations apply, and more than one may hold at once. The
// render at the end applies to all cases.
TEST(Vst3Abuse, HostileStatesLoseNothingAndCrashNothing) {
    for (const StateCase& c : hostileStates()) {
        SCOPED_TRACE(c.name);
        Vst3Instance instance;
        REQUIRE_USABLE(instance);
        ASSERT_TRUE(instance.activate(48000, 512));
        const v3_result result = loadInChunks(instance, c.bytes, c.failingStream ? -1 : 4096);
        if (c.failingStream || c.oversized || c.bytes.empty() || c.unterminated) {
            EXPECT_NE(result, V3_OK) << "a failed, empty, cut-off or oversized stream is reported";
        }
        // An empty or cut-off state only has to be reported. For these two kinds the ceiling must
        // also still be at its default.
        if (c.failingStream || c.oversized) {
            EXPECT_NEAR(instance.plain(kParamCeiling), kParameterTable[kParamCeiling].def, 1e-5) << "nothing restored";
        }
        if (c.expectedPreset != nullptr) {
            EXPECT_EQ(result, V3_OK);
            EXPECT_EQ(savedState(instance).states["preset"], c.expectedPreset);
        }
        if (c.hugePreset) {
            EXPECT_EQ(result, V3_OK);
            EXPECT_EQ(savedState(instance).states["preset"].size(), kHugeValueBytes) << "kept whole";
        }
        // Whatever set_state returned, the instance must go on processing, here in blocks of the
        // 512 frames it was activated with.
        expectRendersFinite(instance, 4096, 512, 0.9f);
    }
}

TEST(Vst3Abuse, ProcessingBeforeActivationWorks) {
    Vst3Instance instance;
    REQUIRE_USABLE(instance);
    // Buses and processing set-up as VST3 requires, but no set_active and no set_processing: the
    // framework activates the plug-in at its first block.
    v3_speaker_arrangement stereoIn[1] = {V3_SPEAKER_L | V3_SPEAKER_R};
    v3_speaker_arrangement stereoOut[1] = {V3_SPEAKER_L | V3_SPEAKER_R};
    ASSERT_EQ(instance.proc()->set_bus_arrangements(instance.processor, stereoIn, 1, stereoOut, 1), V3_OK);
    // The 256 frames announced here are the block size used for rendering below.
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 256, 48000};
    ASSERT_EQ(instance.proc()->setup_processing(instance.processor, &setup), V3_OK);
    expectRendersFinite(instance, 2048, 256, 0.5f);
}

TEST(Vst3Abuse, OddRatesBlocksAndValuesStayFiniteWithoutAllocating) {
    Vst3Instance instance;
    REQUIRE_USABLE(instance);
    ASSERT_NO_FATAL_FAILURE(activateInALoop(instance));
    for (double rate : kOddRates) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        ASSERT_TRUE(instance.activate(rate, 8192));
        // Normalised values outside 0..1.
        const std::vector<ParamChange> changes = wildChanges(instance, kInputParameterCount, {5.0, -5.0});
        const StereoSignal input = sine(16384 + 8192, 997.0, signalRateFor(rate), 1.5f);
        StereoSignal output = silence(input.frames());
        StereoSignal bypassed = silence(input.frames());
        const ParamChange bypassOnOff[] = {{0, instance.parameterId(kBypassParameter), 1.0},
                                           {12288, instance.parameterId(kBypassParameter), 0.0}};
        StereoSignal one = silence(1), oneOut = silence(1);
        uint64_t allocations = 0;
        bool processed = false;
        runOnAudioThread([&] {
            allocations = allocation_counter::allocationsDuring([&] {
                processed = instance.render(one, oneOut, 1) &&
                            instance.render(input, output, 8192, changes.data(), changes.size());
                // Then the host's bypass on and off again, which fade at a step that the rate sets.
                processed = processed && instance.render(input, bypassed, 4096, bypassOnOff, 2);
            });
        });
        EXPECT_TRUE(processed);
        EXPECT_EQ(allocations, 0u);
        EXPECT_TRUE(allFinite(output));
        EXPECT_TRUE(allFinite(bypassed));
        EXPECT_TRUE(allFinite(oneOut));
        instance.deactivate();
    }
}

} // namespace
