// A long offline run at 48000 Hz with random automation inside and beyond the declared ranges at
// random block sizes of 1 to 4096 frames. Throughout: finite output within the ceiling and no
// allocation on the processing thread. At the end: the running box sums equal an exact
// recomputation, and the loudness readings agree with libebur128 fed the same output.
//
// CI runs a few minutes of audio; QUELLOR_SOAK_SECONDS sets the length (scripts/soak.sh: 1800),
// QUELLOR_SOAK_SEED the random sequence.

#include "tests/hosts/AllocationCounter.h"
#include "dsp/LoudnessMeter.h"
#include "tests/robust/RobustSupport.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace robust;

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kMaxBlock = 4096;

uint64_t environmentNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    return std::strtoull(text, nullptr, 10);
}

// Programme-like input: passages of random length and level, tones and noise, silence now and
// then, and rare spikes far above full scale.
class Programme {
public:
    explicit Programme(uint64_t seed) : random(seed) { nextPassage(); }

    void fill(float* left, float* right, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            if (left_ == 0)
                nextPassage();
            --left_;
            phaseA += stepA;
            phaseB += stepB;
            const double noise = random.between(-1.0, 1.0);
            double l = gain * (0.6 * std::sin(phaseA) + 0.3 * std::sin(phaseB) + noiseShare * noise);
            double r = gain * (0.5 * std::sin(phaseA * 1.01) + 0.4 * std::sin(phaseB) - noiseShare * noise);
            if (random.below(200000) == 0)
                l = r = (random.below(2) ? 1.0 : -1.0) * random.between(10.0, 1000.0);
            left[i] = float(l);
            right[i] = float(r);
        }
    }

private:
    void nextPassage() {
        left_ = uint64_t(random.between(0.2, 8.0) * kRate);
        const bool silent = random.below(10) == 0;
        gain = silent ? 0.0 : std::pow(10.0, random.between(-50.0, 14.0) / 20.0);
        stepA = 2 * M_PI * std::exp(random.between(std::log(25.0), std::log(15000.0))) / kRate;
        stepB = 2 * M_PI * std::exp(random.between(std::log(25.0), std::log(15000.0))) / kRate;
        noiseShare = random.between(0.0, 0.5);
    }

    Random random;
    uint64_t left_ = 0;
    double gain = 0, stepA = 0, stepB = 0, noiseShare = 0, phaseA = 0, phaseB = 0;
};

double exactBoxSum(const LookaheadGain& g) {
    double sum = 0.0;
    for (uint32_t i = 0; i < g.window; ++i)
        sum += double(g.boxRing.data[i]);
    return sum;
}

TEST(RobustSoak, LongRunStaysFiniteUnderTheCeilingAndConsistent) {
    const uint64_t seconds = environmentNumber("QUELLOR_SOAK_SECONDS", 150);
    const uint64_t seed = environmentNumber("QUELLOR_SOAK_SEED", 20261221);
    // Whole 100 ms loudness blocks, so that the momentary and short-term windows line up at the end.
    const uint64_t total = (seconds * uint64_t(kRate) / 4800) * 4800;
    std::printf("soak: %llu s of audio at 48000 Hz, seed %llu\n", (unsigned long long)(total / 48000),
                (unsigned long long)seed);

    Processor processor(kRate);
    processor.exporter->activate();
    DISTRHO::QuellorPlugin& plugin = processor.plugin();
    LimiterEngine& engine = plugin.engine;

    ebur128_state* reference = ebur128_init(2, unsigned(kRate), EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I |
                                                                    EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM);
    ASSERT_NE(reference, nullptr);

    std::vector<float> inL(kMaxBlock), inR(kMaxBlock), outL(kMaxBlock), outR(kMaxBlock), interleaved(2 * kMaxBlock);
    // A meter of our own that sees the output from the start and nothing else.
    LoudnessMeter fresh;
    fresh.prepare(kRate);
    Programme programme(seed);
    Random random(seed * 3 + 1);
    uint64_t allocations = 0, faults = 0, changes = 0;
    double worstOver = 0.0;

    for (uint64_t done = 0; done < total;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(1 + random.below(kMaxBlock), total - done));
        programme.fill(inL.data(), inR.data(), n);

        // Delta and equal loudness are listening modes that play more than the limited signal;
        // they stay off so that the ceiling can be checked on every sample.
        uint32_t indices[3] = {0, 0, 0};
        float values[3] = {0, 0, 0};
        uint32_t count = random.below(4) == 0 ? 1 + random.below(3) : 0;
        for (uint32_t c = 0; c < count; ++c) {
            uint32_t index;
            do
                index = random.below(kInputParameterCount);
            while (index == kParamDelta || index == kParamEqual);
            indices[c] = index;
            values[c] = parameterValue(random, index, random.below(6) == 0);
        }
        changes += count;

        const float ceilingBefore = engine.ceiling.current;
        allocations += allocation_counter::allocationsDuring([&] {
            for (uint32_t c = 0; c < count; ++c)
                processor.exporter->setParameterValue(indices[c], values[c]);
            processor.run(inL.data(), inR.data(), outL.data(), outR.data(), n);
        });
        // Within a call the ceiling glides from where it was towards one target.
        const float bound = std::max(ceilingBefore, engine.ceiling.current);

        for (uint32_t i = 0; i < n; ++i) {
            const float l = outL[i], r = outR[i];
            const float m = std::max(std::fabs(l), std::fabs(r));
            if (!(m <= bound) || !(m <= 1.0f)) {
                if (faults++ < 5)
                    std::printf("frame %llu: output %g / %g above the ceiling %g\n",
                                (unsigned long long)(done + i), l, r, bound);
                worstOver = std::max(worstOver, std::isfinite(m) ? double(m - bound) : 1e30);
            }
            interleaved[2 * i] = l;
            interleaved[2 * i + 1] = r;
        }
        ASSERT_EQ(ebur128_add_frames_float(reference, interleaved.data(), n), EBUR128_SUCCESS);
        for (uint32_t i = 0; i < n; ++i)
            fresh.addSample(outL[i], outR[i]);
        done += n;
    }

    EXPECT_EQ(faults, 0u) << "samples not finite or above the ceiling; worst excess " << worstOver;
    EXPECT_EQ(allocations, 0u) << "allocations on the processing thread";
    EXPECT_GT(changes, total / 4096 / 4) << "the automation ran";

    // The running box averages, against a sum over their rings made now.
    for (int b = 0; b < 3; ++b)
        for (int c = 0; c < 2; ++c) {
            const LookaheadGain& g = engine.bands[b].gain[c];
            EXPECT_NEAR(g.boxSum, exactBoxSum(g), 1e-9 * g.window) << "band " << b << " channel " << c;
        }
    EXPECT_NEAR(engine.finalGain.boxSum, exactBoxSum(engine.finalGain), 1e-9 * engine.finalGain.window) << "final";

    double m = 0, s = 0, i = 0, lra = 0;
    ASSERT_EQ(ebur128_loudness_momentary(reference, &m), EBUR128_SUCCESS);
    ASSERT_EQ(ebur128_loudness_shortterm(reference, &s), EBUR128_SUCCESS);
    ASSERT_EQ(ebur128_loudness_global(reference, &i), EBUR128_SUCCESS);
    ASSERT_EQ(ebur128_loudness_range(reference, &lra), EBUR128_SUCCESS);
    ebur128_destroy(&reference);
    const auto reading = [&](uint32_t index) { return double(processor.exporter->getParameterValue(index)); };
    std::printf("loudness: M %.3f (ref %.3f), S %.3f (ref %.3f), I %.3f (ref %.3f), LRA %.3f (ref %.3f)\n",
                reading(kParamLufsM), m, reading(kParamLufsS), s, reading(kParamLufsI), i, reading(kParamLra), lra);

    // After the whole run the engine's meter agrees with one that measured the same output alone.
    EXPECT_EQ(reading(kParamLufsM), fresh.momentary) << "momentary";
    EXPECT_EQ(reading(kParamLufsS), fresh.shortTerm) << "short-term";
    EXPECT_EQ(reading(kParamLufsI), fresh.integrated) << "integrated";
    EXPECT_EQ(reading(kParamLra), fresh.range) << "loudness range";

    // And with libebur128. Below -70 LUFS a meter has no reading: ours says -100, libebur128
    // minus infinity. libebur128 takes a short-term value for the range once a second where ours
    // takes one every 100 ms, so on programme this changeable the ranges differ by up to about 2 LU.
    const auto loudness = [](double v) { return std::isfinite(v) && v > -70.0 ? v : -100.0; };
    EXPECT_NEAR(reading(kParamLufsM), loudness(m), 0.05) << "momentary";
    EXPECT_NEAR(reading(kParamLufsS), loudness(s), 0.05) << "short-term";
    EXPECT_NEAR(reading(kParamLufsI), loudness(i), 0.1) << "integrated";
    EXPECT_NEAR(reading(kParamLra), lra, 2.0) << "loudness range";
}

} // namespace
