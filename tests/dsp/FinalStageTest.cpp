// The final limiter, the delta and equal-loudness output mix, through the engine itself.
#include "dsp/LimiterEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/dsp/EngineTestSupport.h"

namespace {

using enginetest::LinearPath;
using enginetest::Stereo;

std::unique_ptr<LimiterEngine> engineWith(double rate, std::initializer_list<std::pair<uint32_t, float>> params) {
    auto e = std::make_unique<LimiterEngine>();
    for (const auto& p : params) e->params[p.first] = p.second;
    e->prepare(rate);
    return e;
}

// Two tones in different bands, each well inside its band limiter, add up to peaks of 1.2 in the
// band sum: only the final limiter acts, and it aims at 0.9886 of the 0 dBTP ceiling.
TEST(FinalLimiter, SumPeakingAt1Point2IsBroughtUnderTheCeiling) {
    const double rate = 48000.0;
    auto e = engineWith(rate, {{kParamCeiling, 0.0f}});
    Stereo in(256 * 188);
    for (size_t n = 0; n < in.frames(); ++n) {
        const double t = static_cast<double>(n) / rate;
        in.l[n] = in.r[n] = static_cast<float>(0.6 * std::sin(2.0 * enginetest::kPi * 60.0 * t) +
                                               0.6 * std::sin(2.0 * enginetest::kPi * 1000.0 * t));
    }
    std::vector<float> unlimited, sum;
    LinearPath(rate).run(in.l, unlimited, sum);
    const float peak = enginetest::peakOf(unlimited, 24000);
    ASSERT_NEAR(peak, 1.2f, 0.01f);

    Stereo out(in.frames());
    float largestReduction = 0.0f;
    for (size_t off = 0; off < in.frames(); off += 256) {
        e->process(&in.l[off], &in.r[off], &out.l[off], &out.r[off], 256);
        largestReduction = std::max(largestReduction, e->reductionMeter[3]);
    }
    EXPECT_LE(enginetest::peakOf(out.l), 1.0f);
    EXPECT_LE(enginetest::peakOf(out.r), 1.0f);
    EXPECT_NEAR(enginetest::peakOf(out.l, 24000), 0.9886f, 0.003f);
    EXPECT_NEAR(largestReduction, 20.0f * std::log10(peak / 0.9886f), 0.03f);
    for (int b = 0; b < 3; ++b) EXPECT_EQ(e->reductionMeter[b], 0.0f) << b;
}

// Delta plays what the chain took off. With delta on and off side by side the two outputs add up
// to the delayed band sum before any clipping or limiting: level x driven band signal.
TEST(OutputMix, DeltaIsTheDrivenSumMinusTheLimitedSignal) {
    const double rate = 48000.0;
    const struct {
        const char* name;
        float input, lowDrive, amplitude;
    } cases[] = {{"nothing limited", 0.0f, 0.0f, 0.25f}, {"driven into the limiters", 12.0f, 6.0f, 0.5f}};
    for (const auto& c : cases) {
        auto off = engineWith(rate, {{kParamInput, c.input}, {bandParameter(0, kBandDrive), c.lowDrive}});
        auto on = engineWith(rate, {{kParamInput, c.input}, {bandParameter(0, kBandDrive), c.lowDrive}, {kParamDelta, 1.0f}});
        const Stereo in = enginetest::musicLike(24000, rate, c.amplitude);
        const Stereo limited = enginetest::run(*off, in, 256);
        const Stereo delta = enginetest::run(*on, in, 256);
        LinearPath model(rate);
        model.inputGain = enginetest::dbToGain(c.input);
        model.level[0] = enginetest::dbToGain(c.lowDrive);
        std::vector<float> filtered, driven;
        model.run(in.l, filtered, driven);
        double limitedEnergy = 0.0;
        for (size_t i = 0; i < in.frames(); ++i) {
            ASSERT_NEAR(delta.l[i] + limited.l[i], driven[i], 2e-3 * c.amplitude * model.inputGain) << c.name << " " << i;
            limitedEnergy += static_cast<double>(limited.l[i]) * limited.l[i];
        }
        // Nothing limited: the delta is only what the 0.47 fs low-pass changed, small but not zero.
        if (c.input == 0.0f) {
            double deltaEnergy = 0.0;
            for (size_t i = 0; i < in.frames(); ++i) {
                ASSERT_NEAR(delta.l[i], driven[i] - filtered[i], 1e-6) << i;
                deltaEnergy += static_cast<double>(delta.l[i]) * delta.l[i];
            }
            EXPECT_GT(deltaEnergy, 0.0);
            EXPECT_LT(deltaEnergy, 0.02 * limitedEnergy);
        }
        // The meters keep measuring the limited signal, whatever is played.
        EXPECT_EQ(on->peakMeter[2], off->peakMeter[2]) << c.name;
        EXPECT_EQ(on->truePeakMax, off->truePeakMax) << c.name;
        EXPECT_EQ(on->reductionMeter[3], off->reductionMeter[3]) << c.name;
        EXPECT_EQ(on->outputLoudness.momentary, off->outputLoudness.momentary) << c.name;
        const uint32_t last = (on->history.writeCount.load() - 1) & (kHistoryLength - 1);
        EXPECT_EQ(on->history.outputPeak[last], off->history.outputPeak[last]) << c.name;
    }
}

// The equal-loudness factor scales the mix, delta included: at a gain of exactly one half every
// output sample is exactly half the unscaled one.
TEST(OutputMix, EqualLoudnessScalesTheDeltaToo) {
    const double rate = 44100.0;
    for (bool deltaOn : {false, true}) {
        auto plain = engineWith(rate, {{kParamDelta, deltaOn ? 1.0f : 0.0f}, {kParamInput, 9.0f}});
        auto equal = engineWith(rate, {{kParamDelta, deltaOn ? 1.0f : 0.0f}, {kParamInput, 9.0f}, {kParamEqual, 1.0f}});
        equal->eqGainTarget = 0.5f;
        equal->eqGain.current = 0.5f;
        const Stereo in = enginetest::musicLike(44100, rate, 0.5);
        const Stereo a = enginetest::run(*plain, in, 256);
        const Stereo b = enginetest::run(*equal, in, 256);
        for (size_t i = 0; i < in.frames(); ++i) {
            ASSERT_EQ(b.l[i], 0.5f * a.l[i]) << deltaOn << " " << i;
            ASSERT_EQ(b.r[i], 0.5f * a.r[i]) << deltaOn << " " << i;
        }
    }
}

// The target follows inS - outS once both short-term readings are above -60 LUFS, within -24 and
// +6 dB, and holds while either is not.
TEST(OutputMix, EqualLoudnessTarget) {
    const float held = 0.8f;
    const struct {
        float in, out, target;
    } cases[] = {
        {-10.0f, -4.0f, enginetest::dbToGain(-6.0f)},
        {-4.0f, -10.0f, enginetest::dbToGain(6.0f) /* d = 6 exactly: the upper limit */},
        {-1.0f, -20.0f, 1.9952624f},
        {-12.0f, -12.0f, 1.0f},
        {-50.0f, -5.0f, enginetest::dbToGain(-24.0f)},
        {-59.9f, -35.9f, enginetest::dbToGain(-24.0f)},
        {-10.0f, -60.0f, held},
        {kNoReading, -4.0f, held},
        {-10.0f, kNoReading, held},
    };
    for (const auto& c : cases) {
        auto e = engineWith(48000.0, {});
        e->eqGainTarget = held;
        // A block of silence changes no short-term reading: the meters close blocks of 4800.
        e->inputLoudness.shortTerm = c.in;
        e->outputLoudness.shortTerm = c.out;
        const Stereo in(32);
        Stereo out(32);
        e->process(in.l.data(), in.r.data(), out.l.data(), out.r.data(), 32);
        if (c.in - c.out == 6.0f) {
            EXPECT_EQ(e->eqGainTarget, 1.9952624f);
        } else {
            EXPECT_FLOAT_EQ(e->eqGainTarget, c.target) << c.in << " " << c.out;
        }
    }
}

// With real signals the gain glides toward the loudness of the raw input: it takes back the input
// gain less what the limiting took away.
TEST(OutputMix, EqualLoudnessMatchesTheInputLoudness) {
    const double rate = 48000.0;
    auto e = engineWith(rate, {{kParamEqual, 1.0f}, {kParamInput, 9.0f}});
    const Stereo in = enginetest::musicLike(48000 * 8, rate, 0.5);
    const Stereo out = enginetest::run(*e, in, 256);
    const float d = e->inputLoudness.shortTerm - e->outputLoudness.shortTerm;
    ASSERT_LT(d, -1.0f);
    ASSERT_GT(d, -9.0f);
    EXPECT_FLOAT_EQ(e->eqGainTarget, enginetest::dbToGain(d));
    // 500 ms glide: after 5 s of readings the gain has arrived.
    EXPECT_NEAR(e->eqGain.current, e->eqGainTarget, 0.01f * e->eqGainTarget);
}

} // namespace
