// The CLAP module under a careless or hostile host: states in short reads, broken and huge states,
// odd block sizes and sample rates, activation in a loop, values far outside their ranges, and
// many instances processing at once. Nothing may crash, allocate on the audio thread or put out a
// sample without a number.

#include "tests/hosts/AllocationCounter.h"
#include "tests/hosts/ClapHost.h"

#include "tests/robust/AbuseSupport.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace test_hosts;

namespace {

// One block of 0 or 1 frames of silence, without events.
bool processShortBlock(ClapInstance& instance, uint32_t frames) {
    float inL = 0.0f, inR = 0.0f, outL = 0.0f, outR = 0.0f;
    float* in[2] = {&inL, &inR};
    float* out[2] = {&outL, &outR};
    return instance.processBlock(in, out, frames) && std::isfinite(outL) && std::isfinite(outR);
}

TEST(ClapAbuse, StateInShortReadsRestoresEveryValue) {
    const FrameworkState state = stateWithEveryValueChanged();
    const std::vector<char> bytes = serializeFrameworkState(state);
    for (int chunk = 1; chunk <= 7; ++chunk) {
        SCOPED_TRACE(testing::Message() << chunk << " bytes per read");
        ClapHost host;
        ClapInstance instance(host);
        REQUIRE_USABLE(instance);
        InputStream in(bytes, chunk);
        ASSERT_TRUE(instance.state->load(instance.plugin, &in.stream));
        for (uint32_t i = 0; i < kInputParameterCount; ++i)
            EXPECT_EQ(instance.value(i), changedValue(i)) << kParameterTable[i].symbol;
        const FrameworkState again = savedState(instance);
        EXPECT_EQ(again.states, state.states) << describeFrameworkState(again);
    }
}

TEST(ClapAbuse, HostileStatesLoseNothingAndCrashNothing) {
    for (const StateCase& c : hostileStates()) {
        SCOPED_TRACE(c.name);
        ClapHost host;
        ClapInstance instance(host);
        REQUIRE_USABLE(instance);
        ASSERT_TRUE(instance.activate(48000, 512));
        InputStream in(c.bytes, c.failingStream ? -1 : 4096);
        const bool loaded = instance.state->load(instance.plugin, &in.stream);
        if (c.failingStream || c.oversized) {
            EXPECT_FALSE(loaded) << "a failed or oversized stream is reported";
            EXPECT_EQ(instance.value(kParamCeiling), kParameterTable[kParamCeiling].def) << "nothing restored";
        }
        if (c.expectedPreset != nullptr) {
            EXPECT_TRUE(loaded);
            EXPECT_EQ(savedState(instance).states["preset"], c.expectedPreset);
        }
        if (c.hugePreset) {
            EXPECT_TRUE(loaded);
            EXPECT_EQ(savedState(instance).states["preset"].size(), kHugeValueBytes) << "kept whole";
        }
        // Whatever was restored, the instance processes.
        expectRendersFinite(instance, 4096, 512, 0.9f);
    }
}

TEST(ClapAbuse, UnknownPluginIdsAndExtensionsGiveNothing) {
    REQUIRE_USABLE(clapModule());
    ClapHost host;
    const clap_plugin_factory_t* factory = clapModule().factory;
    EXPECT_EQ(factory->create_plugin(factory, &host.host, "org.example.other"), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, &host.host, nullptr), nullptr);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    ClapInstance instance(host);
    REQUIRE_USABLE(instance);
    EXPECT_EQ(instance.plugin->get_extension(instance.plugin, "clap.no-such-extension"), nullptr);
    EXPECT_EQ(instance.plugin->get_extension(instance.plugin, nullptr), nullptr);
}

// Odd rates and block sizes, activation in a loop, and values no host should send, all on the
// host's audio thread with the allocation counter watching.
TEST(ClapAbuse, OddRatesBlocksAndValuesStayFiniteWithoutAllocating) {
    ClapHost host;
    ClapInstance instance(host);
    REQUIRE_USABLE(instance);
    ASSERT_NO_FATAL_FAILURE(activateInALoop(instance));

    for (double rate : kOddRates) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        ASSERT_TRUE(instance.activate(rate, 8192));
        std::vector<ParamChange> changes = wildChanges(instance, kBypassParameter + 1, {1e6, -1e6});
        changes.push_back({changes.size() * 7, kBypassParameter, 0.0});
        const StereoSignal input = sine(16384 + 8192, 997.0, signalRateFor(rate), 1.5f);
        StereoSignal output = silence(input.frames());
        StereoSignal bypassed = silence(input.frames());
        const ParamChange bypassOnOff[] = {{0, instance.parameterId(kBypassParameter), 1.0},
                                           {12288, instance.parameterId(kBypassParameter), 0.0}};
        uint64_t allocations = 0;
        bool processed = true;
        runOnAudioThread([&] {
            allocations = allocation_counter::allocationsDuring([&] {
                // Blocks of 0 and 1 frames, then the rest of the changes, then one of 8192 frames.
                processed = processed && processShortBlock(instance, 0) && processShortBlock(instance, 1);
                processed = processed && instance.render(input, output, 8192, changes.data(), changes.size());
                // Then the host's bypass on and off again, which fade at a step that the rate sets.
                processed = processed && instance.render(input, bypassed, 4096, bypassOnOff, 2);
            });
        });
        EXPECT_TRUE(processed);
        EXPECT_EQ(allocations, 0u);
        EXPECT_TRUE(allFinite(output));
        EXPECT_TRUE(allFinite(bypassed));
        for (uint32_t k = kFirstOutputParameter; k < kBypassParameter; ++k) {
            const double v = instance.value(k);
            EXPECT_TRUE(std::isfinite(v)) << kOutputParameterSymbols[k - kFirstOutputParameter] << " " << v;
        }
        instance.deactivate();
    }
}

TEST(ClapAbuse, EightInstancesProcessingAtOnceAgreeWithOne) {
    constexpr int kInstances = 8;
    const StereoSignal input = sine(48000, 211.0, 48000, 1.8f);
    const ParamChange changes[] = {{0, kParamInput, 6.0}, {0, bandParameter(1, kBandDrive), 9.0},
                                   {12000, kParamCeiling, -2.5}};
    ClapHost host;
    std::vector<std::unique_ptr<ClapInstance>> instances;
    for (int i = 0; i < kInstances; ++i) {
        instances.push_back(std::make_unique<ClapInstance>(host));
        REQUIRE_USABLE(*instances.back());
        ASSERT_TRUE(instances.back()->activate(48000, 300));
    }
    std::vector<StereoSignal> outputs(kInstances, silence(input.frames()));
    // One whole byte per thread: a vector of bool would pack them into shared words.
    std::vector<char> ok(kInstances, 0);
    std::atomic<int> waiting{kInstances};
    std::vector<std::thread> threads;
    for (int i = 0; i < kInstances; ++i)
        threads.emplace_back([&, i] {
            waiting.fetch_sub(1);
            while (waiting.load() != 0)
                std::this_thread::yield();
            ok[size_t(i)] = instances[size_t(i)]->render(input, outputs[size_t(i)], 300, changes, 3);
        });
    for (auto& t : threads)
        t.join();

    ClapInstance single(host);
    REQUIRE_USABLE(single);
    ASSERT_TRUE(single.activate(48000, 300));
    StereoSignal expected = silence(input.frames());
    ASSERT_TRUE(single.render(input, expected, 300, changes, 3));
    for (int i = 0; i < kInstances; ++i) {
        EXPECT_TRUE(ok[size_t(i)]) << "instance " << i;
        EXPECT_TRUE(samplesEqual(outputs[size_t(i)].left, expected.left, 0, input.frames())) << "instance " << i;
        EXPECT_TRUE(samplesEqual(outputs[size_t(i)].right, expected.right, 0, input.frames())) << "instance " << i;
    }
}

} // namespace
