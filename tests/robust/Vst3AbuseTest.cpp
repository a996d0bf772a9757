// The VST3 module under a careless or hostile host: states in short reads, broken and huge states,
// processing before activation, odd block sizes and sample rates, activation in a loop and
// normalised values outside 0..1. Nothing may crash, allocate on the audio thread or put out a
// sample without a number.

#include "tests/modules/Vst3TestHost.h"

#include "tests/robust/StateCases.h"

namespace {

// Delivers at most `chunk` bytes per read, as a VST3 stream may; a negative chunk fails every read.
struct ChunkedStream {
    struct Table {
        v3_funknown unknown;
        v3_bstream stream;
    };
    const Table* table = &kTable;
    const std::vector<char>& bytes;
    int chunk;
    size_t position = 0;

    ChunkedStream(const std::vector<char>& source, int chunk) : bytes(source), chunk(chunk) {}
    v3_bstream** handle() { return reinterpret_cast<v3_bstream**>(this); }
    static ChunkedStream& of(void* self) { return *static_cast<ChunkedStream*>(self); }
    static const Table kTable;
};

const ChunkedStream::Table ChunkedStream::kTable = {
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
            ChunkedStream& s = of(self);
            if (s.chunk < 0)
                return V3_INTERNAL_ERR;
            const size_t n = std::min<size_t>({size_t(std::max(size, 0)), size_t(s.chunk), s.bytes.size() - s.position});
            if (n > 0)
                std::memcpy(buffer, s.bytes.data() + s.position, n);
            s.position += n;
            if (done != nullptr)
                *done = int32_t(n);
            return V3_OK;
        },
        [](void*, void*, int32_t, int32_t*) -> v3_result { return V3_NOT_IMPLEMENTED; },
        [](void*, int64_t, int32_t, int64_t*) -> v3_result { return V3_NOT_IMPLEMENTED; },
        [](void* self, int64_t* pos) -> v3_result {
            *pos = int64_t(of(self).position);
            return V3_OK;
        },
    },
};

v3_result loadInChunks(Vst3Instance& instance, const std::vector<char>& bytes, int chunk) {
    ChunkedStream stream(bytes, chunk);
    return instance.comp()->set_state(instance.component, stream.handle());
}

FrameworkState savedState(Vst3Instance& instance) {
    std::vector<char> bytes;
    FrameworkState state;
    EXPECT_TRUE(saveState(instance, bytes));
    EXPECT_TRUE(parseFrameworkState(bytes, state));
    return state;
}

bool allFinite(const StereoSignal& s) {
    for (size_t i = 0; i < s.frames(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
            return false;
    return true;
}

TEST(Vst3Abuse, StateInShortReadsRestoresEveryValue) {
    const FrameworkState state = stateWithEveryValueChanged();
    const std::vector<char> bytes = serializeFrameworkState(state);
    for (int chunk = 1; chunk <= 7; ++chunk) {
        SCOPED_TRACE(testing::Message() << chunk << " bytes per read");
        Vst3Instance instance;
        REQUIRE_INSTANCE(instance);
        ASSERT_EQ(loadInChunks(instance, bytes, chunk), V3_OK);
        FrameworkState again = savedState(instance);
        EXPECT_EQ(again.states, state.states) << describeFrameworkState(again);
        for (uint32_t i = 0; i < kInputParameterCount; ++i)
            EXPECT_NEAR(std::atof(again.parameters[kParameterTable[i].symbol].c_str()), changedValue(i), 1e-4)
                << kParameterTable[i].symbol;
    }
}

TEST(Vst3Abuse, HostileStatesLoseNothingAndCrashNothing) {
    for (const StateCase& c : hostileStates()) {
        SCOPED_TRACE(c.name);
        Vst3Instance instance;
        REQUIRE_INSTANCE(instance);
        ASSERT_TRUE(instance.activate(48000, 512));
        const v3_result result = loadInChunks(instance, c.bytes, c.failingStream ? -1 : 4096);
        if (c.failingStream || c.oversized || c.bytes.empty() || c.unterminated) {
            EXPECT_NE(result, V3_OK) << "a failed, empty, cut-off or oversized stream is reported";
        }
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
        const StereoSignal input = sine(4096, 440.0, 48000, 0.9f);
        StereoSignal output = silence(input.frames());
        ASSERT_TRUE(instance.render(input, output, 512));
        EXPECT_TRUE(allFinite(output));
    }
}

TEST(Vst3Abuse, ProcessingBeforeActivationWorks) {
    Vst3Instance instance;
    REQUIRE_INSTANCE(instance);
    // Buses and processing set-up as VST3 requires, but no set_active and no set_processing: the
    // framework activates the plug-in at its first block.
    v3_speaker_arrangement stereoIn[1] = {V3_SPEAKER_L | V3_SPEAKER_R};
    v3_speaker_arrangement stereoOut[1] = {V3_SPEAKER_L | V3_SPEAKER_R};
    ASSERT_EQ(instance.proc()->set_bus_arrangements(instance.processor, stereoIn, 1, stereoOut, 1), V3_OK);
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 256, 48000};
    ASSERT_EQ(instance.proc()->setup_processing(instance.processor, &setup), V3_OK);
    const StereoSignal input = sine(2048, 440.0, 48000, 0.5f);
    StereoSignal output = silence(input.frames());
    ASSERT_TRUE(instance.render(input, output, 256));
    EXPECT_TRUE(allFinite(output));
}

TEST(Vst3Abuse, OddRatesBlocksAndValuesStayFiniteWithoutAllocating) {
    Vst3Instance instance;
    REQUIRE_INSTANCE(instance);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(instance.activate(i % 2 ? 44100 : 96000, 64 + 37 * i));
        instance.deactivate();
    }
    const double rates[] = {8000, 22050, 384000, 768000, 48000};
    const double wild[] = {std::nan(""), INFINITY, -INFINITY, 1e30, -1e30, 5.0, -5.0};
    for (double rate : rates) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        ASSERT_TRUE(instance.activate(rate, 8192));
        std::vector<ParamChange> changes;
        size_t frame = 0;
        for (uint32_t k = 0; k < kInputParameterCount; ++k)
            for (double v : wild)
                changes.push_back({frame++ * 7, instance.ids[k], v});
        const StereoSignal input = sine(16384 + 8192, 997.0, rate, 1.5f);
        StereoSignal output = silence(input.frames());
        StereoSignal one = silence(1), oneOut = silence(1);
        uint64_t allocations = 0;
        bool processed = false;
        runOnAudioThread([&] {
            const uint64_t before = allocation_counter::count();
            allocation_counter::ScopedCounting counting;
            processed = instance.render(one, oneOut, 1) && instance.render(input, output, 8192, changes.data(), changes.size());
            allocations = allocation_counter::count() - before;
        });
        EXPECT_TRUE(processed);
        EXPECT_EQ(allocations, 0u);
        EXPECT_TRUE(allFinite(output));
        EXPECT_TRUE(allFinite(oneOut));
        instance.deactivate();
    }
}

} // namespace
