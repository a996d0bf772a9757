// What a mastering engineer checks first: a tone below the threshold comes out at its level with
// nothing added, at every rate a host may offer and with the lowest crossover; the limiters come
// all the way back to unity after they have worked; and the loudness reading agrees with an
// independent meter where the K-weighting's poles sit closest to z = 1.
#include "dsp/LimiterEngine.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "tests/dsp/EngineTestSupport.h"

namespace {

using enginetest::kPi;
using enginetest::Stereo;

const double kMinus6 = std::pow(10.0, -6.0 / 20.0);

struct SineFit {
    double amplitude;
    // Power of what the sine leaves over its power, in dB: noise and distortion together.
    double restDb;
};

// Least-squares fit of a sin + b cos + c at the known frequency over y[from .. to).
SineFit fitSine(const std::vector<float>& y, size_t from, size_t to, double hz, double rate) {
    double m[3][4] = {};
    for (size_t n = from; n < to; ++n) {
        const double w = 2.0 * kPi * hz * static_cast<double>(n) / rate;
        const double basis[3] = {std::sin(w), std::cos(w), 1.0};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i][j] += basis[i] * basis[j];
            m[i][3] += basis[i] * static_cast<double>(y[n]);
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int k = i + 1; k < 3; ++k) {
            const double f = m[k][i] / m[i][i];
            for (int j = i; j < 4; ++j) m[k][j] -= f * m[i][j];
        }
    double x[3];
    for (int i = 2; i >= 0; --i) {
        double s = m[i][3];
        for (int j = i + 1; j < 3; ++j) s -= m[i][j] * x[j];
        x[i] = s / m[i][i];
    }
    double rest = 0.0;
    for (size_t n = from; n < to; ++n) {
        const double w = 2.0 * kPi * hz * static_cast<double>(n) / rate;
        const double e = static_cast<double>(y[n]) - (x[0] * std::sin(w) + x[1] * std::cos(w) + x[2]);
        rest += e * e;
    }
    const double amplitude = std::hypot(x[0], x[1]);
    return {amplitude, 10.0 * std::log10(rest / (0.5 * amplitude * amplitude * static_cast<double>(to - from)))};
}

// Processes as the processor does: chunks of 256 frames with denormals flushed.
Stereo render(LimiterEngine& e, const Stereo& in) {
#if defined(__SSE__)
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040u);
#endif
    Stereo out = enginetest::run(e, in, 256);
#if defined(__SSE__)
    _mm_setcsr(saved);
#endif
    return out;
}

const double kRates[] = {44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 768000.0};

// Low tones through a low crossover at a high rate meet sections whose poles lie within 1e-3 of
// z = 1, where the rounding of their states is amplified most. A float output allows a rest about
// 146 dB below a -6 dBFS tone.
TEST(CleanPath, TonesBelowTheThresholdPassAtTheirLevelWithNothingAdded) {
    for (double rate : kRates) {
        for (float xlow : {120.0f, 30.0f}) {
            for (double hz : {25.0, 40.0, 1000.0}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, crossover " << xlow << " Hz, tone " << hz << " Hz");
                auto e = std::make_unique<LimiterEngine>();
                e->params[kParamXoverLow] = xlow;
                ASSERT_TRUE(e->prepare(rate));
                const size_t frames = static_cast<size_t>(2.0 * rate);
                const Stereo out = render(*e, enginetest::sine(frames, hz, rate, kMinus6));
                // The second second, long after the filters have settled.
                const SineFit fit = fitSine(out.l, frames / 2, frames, hz, rate);
                EXPECT_NEAR(20.0 * std::log10(fit.amplitude / kMinus6), 0.0, 0.01);
                EXPECT_LT(fit.restDb, -140.0);
                EXPECT_EQ(e->reductionMeter[3], 0.0f);
            }
        }
    }
}

// A limited burst, then the same tone well below the threshold, every release at 1000 ms with
// automatic release: once the releases have run their course the gains are unity again, and the
// tone comes out at its level, not a hair below it for good.
TEST(CleanPath, LimitersReturnToUnityAfterAReduction) {
    for (double rate : {48000.0, 192000.0, 768000.0}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        auto e = std::make_unique<LimiterEngine>();
        e->params[kParamRelease] = 1000.0f;
        for (uint32_t b = 0; b < 3; ++b) e->params[bandParameter(b, kBandRelease)] = 1000.0f;
        ASSERT_TRUE(e->prepare(rate));
        const size_t frames = static_cast<size_t>(11.0 * rate);
        const size_t burst = static_cast<size_t>(0.5 * rate);
        Stereo in = enginetest::sine(frames, 1000.0, rate, kMinus6);
        const Stereo loud = enginetest::sine(burst, 1000.0, rate, std::pow(10.0, 6.0 / 20.0));
        std::copy(loud.l.begin(), loud.l.end(), in.l.begin());
        std::copy(loud.r.begin(), loud.r.end(), in.r.begin());
        const Stereo out = render(*e, in);
        // The burst was limited by several dB (the history's records of its half second).
        float deepest = 0.0f;
        for (uint32_t k = 0; k < 50; ++k)
            for (const float* ring : {e->history.bandReduction[0], e->history.bandReduction[1], e->history.bandReduction[2],
                                      e->history.finalReduction})
                deepest = std::max(deepest, ring[k]);
        EXPECT_GT(deepest, 5.0f);
        // Ten seconds on, the last second of the tone.
        const SineFit fit = fitSine(out.l, static_cast<size_t>(10.0 * rate), frames, 1000.0, rate);
        EXPECT_NEAR(20.0 * std::log10(fit.amplitude / kMinus6), 0.0, 0.001);
        EXPECT_EQ(e->reductionMeter[3], 0.0f);
    }
}

// At 768 kHz the K-weighting high-pass has its poles about 3e-4 from z = 1: the meter must still
// weigh low tones as BS.1770 does, which Debian's libebur128 does in double precision.
TEST(CleanPath, LoudnessAt768kHzAgreesWithTheReference) {
    const double rate = 768000.0;
    for (double hz : {25.0, 40.0}) {
        SCOPED_TRACE(testing::Message() << "tone " << hz << " Hz");
        auto e = std::make_unique<LimiterEngine>();
        ASSERT_TRUE(e->prepare(rate));
        const Stereo out = render(*e, enginetest::sine(static_cast<size_t>(4.0 * rate), hz, rate, kMinus6));
        ebur128_state* ref = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I);
        ASSERT_NE(ref, nullptr);
        std::vector<float> interleaved(2 * out.frames());
        for (size_t n = 0; n < out.frames(); ++n) {
            interleaved[2 * n] = out.l[n];
            interleaved[2 * n + 1] = out.r[n];
        }
        ebur128_add_frames_float(ref, interleaved.data(), out.frames());
        double integrated = 0.0;
        ebur128_loudness_global(ref, &integrated);
        ebur128_destroy(&ref);
        // A 25 Hz tone lies 11 dB down the K-weighting: a meter without it would read far louder.
        ASSERT_LT(integrated, -5.0);
        EXPECT_NEAR(e->outputLoudness.integrated, integrated, 0.1);
    }
}

} // namespace
