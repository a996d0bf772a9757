/*
 * Exercises the engine's life cycle: construction, prepare, process, and recovery after an
 * allocation fails. A test typically builds an engine, writes to params and calls prepare, which
 * turns parameters and sample rate into targets, coefficients and buffer lengths; it then runs
 * process and reads the engine's members directly. Parameters go in before prepare because that is
 * where the smoothers are set to their starting values. Many comparisons are exact, so the
 * expressions here have to round in float just as the engine's do. The memory tests share the
 * global countdown gHeapBufferFailAfter and set it back to 0 once the failure has been provoked.
 */
#include "dsp/LimiterEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "dsp/FloatBuffer.h"
#include "tests/dsp/EngineTestSupport.h"

namespace {

// Leaves the engine unprepared, so that a test can still set parameters that prepare will read.
std::unique_ptr<LimiterEngine> makeEngine() {
    return std::make_unique<LimiterEngine>();
}

// Loudness values start at kNoReading rather than 0, because 0 would be a valid and very loud
// reading; the range is a difference and starts at 0. The sample rate of 0 and the null ring show
// that construction allocates nothing for the band limiters.
TEST(LimiterEngineRecord, ConstructedStateIsZeroWithDefaultParameters) {
    auto e = makeEngine();
    for (uint32_t i = 0; i < kInputParameterCount; ++i) EXPECT_EQ(e->params[i], kParameterTable[i].def) << i;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e->peakMeter[i], 0.0f);
        EXPECT_EQ(e->reductionMeter[i], 0.0f);
    }
    EXPECT_EQ(e->truePeakMax, 0.0f);
    for (const LoudnessMeter* m : {&e->outputLoudness, &e->inputLoudness}) {
        EXPECT_EQ(m->momentary, kNoReading);
        EXPECT_EQ(m->shortTerm, kNoReading);
        EXPECT_EQ(m->integrated, kNoReading);
        EXPECT_EQ(m->range, 0.0f);
    }
    EXPECT_EQ(e->history.writeCount.load(), 0u);
    for (uint32_t k = 0; k < kHistoryLength; ++k) {
        ASSERT_EQ(e->history.inputPeak[k], 0.0f);
        ASSERT_EQ(e->history.bandReduction[2][k], 0.0f);
        ASSERT_EQ(e->history.finalReduction[k], 0.0f);
    }
    EXPECT_EQ(e->latency, 0u);
    EXPECT_EQ(e->sampleRate, 0.0);
    EXPECT_EQ(e->crossover[1][8].b0, 0.0f);
    EXPECT_EQ(e->bands[2].gain[1].boxRing.data, nullptr);
}

TEST(LimiterEngineRecord, UnpreparedEngineOutputsSilence) {
    auto e = makeEngine();
    std::vector<float> l(64, 0.5f), r(64, -0.5f);
    e->process(l.data(), r.data(), l.data(), r.data(), 64);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(l[i] + r[i], 0.0f);
}

// One row of expectations: the rate handed to prepare, the rate the engine keeps, and the lengths
// that follow from the kept one. All lengths are in samples.
struct Lengths {
    double rate;
    double keptRate;
    uint32_t nb, nf, latency, bandDeque, bandRing, finalDeque, outputRing, historyStep, meterBlock;
};

// A rate of 1000 Hz or less, or one that is not finite, is replaced by 48 kHz, while 1000.5 is
// kept. The rejected rows therefore repeat the 48 kHz lengths in full.
TEST(LimiterEnginePrepare, LengthsAtCommonAndOddRates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The lookaheads are 0.5 ms and 1 ms, rounded, but at least 2 samples, as the 1000.5 Hz row
    // shows. Deques and delay rings are powers of two. A delay ring has to be longer than its
    // delay: at 1000.5 Hz the output delay is 2 + 30 = 32, so the ring takes 64, not 32. History
    // steps and meter blocks are 10 ms and 100 ms, cut to whole samples: 100.05 gives 100.
    const Lengths cases[] = {
        {44100.0, 44100.0, 22, 44, 95, 32, 32, 64, 128, 441, 4410},
        {48000.0, 48000.0, 24, 48, 101, 32, 32, 64, 128, 480, 4800},
        {88200.0, 88200.0, 44, 88, 161, 64, 64, 128, 128, 882, 8820},
        {96000.0, 96000.0, 48, 96, 173, 64, 64, 128, 128, 960, 9600},
        {192000.0, 192000.0, 96, 192, 317, 128, 128, 256, 256, 1920, 19200},
        {1000.5, 1000.5, 2, 2, 33, 16, 16, 16, 64, 10, 100},
        {1000.0, 48000.0, 24, 48, 101, 32, 32, 64, 128, 480, 4800},
        {0.0, 48000.0, 24, 48, 101, 32, 32, 64, 128, 480, 4800},
        {-44100.0, 48000.0, 24, 48, 101, 32, 32, 64, 128, 480, 4800},
        {nan, 48000.0, 24, 48, 101, 32, 32, 64, 128, 480, 4800},
        {inf, 48000.0, 24, 48, 101, 32, 32, 64, 128, 480, 4800},
        // Halves round away from zero: 0.0005 x 45000 = 22.5.
        {45000.0, 45000.0, 23, 45, 97, 32, 32, 64, 128, 450, 4500},
    };
    for (const Lengths& c : cases) {
        auto e = makeEngine();
        ASSERT_TRUE(e->prepare(c.rate)) << c.rate;
        EXPECT_EQ(e->sampleRate, c.keptRate) << c.rate;
        EXPECT_EQ(e->bandLookahead, c.nb) << c.rate;
        EXPECT_EQ(e->finalLookahead, c.nf) << c.rate;
        EXPECT_EQ(e->latency, c.latency) << c.rate;
        for (const BandLimiter& band : e->bands) {
            for (int ch = 0; ch < 2; ++ch) {
                EXPECT_EQ(band.gain[ch].window, c.nb);
                EXPECT_EQ(band.gain[ch].boxRing.size, c.nb);
                EXPECT_EQ(band.gain[ch].dequeValues.size, c.bandDeque) << c.rate;
                EXPECT_EQ(band.clippedDelay[ch].buffer.size, c.bandRing) << c.rate;
                EXPECT_EQ(band.preClipDelay[ch].buffer.size, c.bandRing);
                // This delay and the nf + 30 of the output lines add up to the reported latency:
                // at 48 kHz 23 + 78 = 101. Changing either one without the latency would make the
                // host compensate by the wrong amount.
                EXPECT_EQ(band.clippedDelay[ch].delay, c.nb - 1);
            }
        }
        EXPECT_EQ(e->finalGain.window, c.nf);
        EXPECT_EQ(e->finalGain.dequeValues.size, c.finalDeque) << c.rate;
        for (int ch = 0; ch < 2; ++ch) {
            for (const DelayLine* d : {&e->limiterDelay[ch], &e->deltaDelay[ch], &e->sumDelay[ch]}) {
                EXPECT_EQ(d->buffer.size, c.outputRing) << c.rate;
                EXPECT_EQ(d->delay, c.nf + 30);
            }
        }
        EXPECT_EQ(e->historyStep, c.historyStep) << c.rate;
        EXPECT_EQ(e->outputLoudness.blockLength, c.meterBlock) << c.rate;
        EXPECT_EQ(e->inputLoudness.blockLength, c.meterBlock) << c.rate;
    }
}

// Each pole is exp(-1 / (time x rate)), written with the reciprocal of the time: 33.33 stands for
// 30 ms, 2 for 500 ms, 50 for 20 ms and 3.33 for 300 ms. The exponential is taken in double and
// rounded to float once, which the exact comparisons depend on.
TEST(LimiterEnginePrepare, PolesFollowTheRate) {
    auto e = makeEngine();
    ASSERT_TRUE(e->prepare(48000.0));
    EXPECT_EQ(e->inputGain.coefficient, static_cast<float>(std::exp(-33.333333333333336 / 48000.0)));
    EXPECT_EQ(e->bands[1].character.coefficient, static_cast<float>(std::exp(-33.333333333333336 / 48000.0)));
    EXPECT_EQ(e->eqGain.coefficient, static_cast<float>(std::exp(-2.0 / 48000.0)));
    EXPECT_EQ(e->delta.coefficient, static_cast<float>(std::exp(-50.0 / 48000.0)));
    // The crossover smoothers step once per 32 frames, not once per sample, so their rate is 32 x
    // 33.33 = 1066.67 for the same 30 ms.
    EXPECT_EQ(e->logCrossoverHigh.coefficient, static_cast<float>(std::exp(-1066.6666666666667 / 48000.0)));
    EXPECT_EQ(e->reductionAverageCoef, static_cast<float>(std::exp(-1.0 / 48000.0)));
    EXPECT_EQ(e->meterDecay, static_cast<float>(std::exp(-3.3333333333333335 / 48000.0)));
    // Default final release 60 ms with auto on and no reduction yet: 0.4 x 60 ms.
    EXPECT_EQ(e->finalReleaseCoef, static_cast<float>(std::exp(-1000.0 / (static_cast<double>(60.0f * 0.4f) * 48000.0))));
}

// With current equal to target after prepare, the first block already plays at the set levels
// instead of gliding there from zero or from the values of an earlier run.
TEST(LimiterEnginePrepare, SmoothersStartAtTheirTargets) {
    auto e = makeEngine();
    e->params[kParamQuellor] = 50.0f;
    e->params[kParamInput] = 3.0f;
    e->params[kParamCeiling] = -2.0f;
    e->params[kParamDelta] = 1.0f;
    e->params[kParamEqual] = 1.0f;
    e->params[bandParameter(0, kBandDrive)] = 6.0f;
    e->params[bandParameter(1, kBandBypass)] = 1.0f;
    e->params[bandParameter(2, kBandLevel)] = -6.0f;
    e->params[bandParameter(2, kBandCharacter)] = 100.0f;
    ASSERT_TRUE(e->prepare(44100.0));
    // 50 on this parameter counts as 6 dB, and with the 3 dB of input gain the sum is 9 dB, a
    // factor of about 2.82. The constant 2.3025851 is ln 10, so exp(dB x 0.05 x ln 10) equals
    // 10^(dB/20).
    EXPECT_EQ(e->inputGainTarget, std::exp((6.0f + 3.0f) * 0.05f * 2.3025851f));
    EXPECT_EQ(e->ceilingTarget, std::exp(-2.0f * 0.05f * 2.3025851f));
    EXPECT_EQ(e->inputGain.current, e->inputGainTarget);
    EXPECT_EQ(e->ceiling.current, e->ceilingTarget);
    EXPECT_EQ(e->delta.current, 1.0f);
    EXPECT_EQ(e->equalOn.current, 1.0f);
    // The equal-loudness gain starts at unity even with the switch on, as there are no loudness
    // readings yet from which to derive another value.
    EXPECT_EQ(e->eqGain.current, 1.0f);
    EXPECT_EQ(e->eqGainTarget, 1.0f);
    // The brackets matter: the band gains multiply by 0.05 first, and a different grouping can
    // change the last bit of the float and fail the exact comparison.
    EXPECT_EQ(e->bands[0].drive.current, std::exp((0.05f * 6.0f) * 2.3025851f));
    EXPECT_EQ(e->bands[1].active.current, 0.0f);
    EXPECT_EQ(e->bands[0].active.current, 1.0f);
    EXPECT_EQ(e->bands[2].level.current, std::exp((0.05f * -6.0f) * 2.3025851f));
    EXPECT_EQ(e->bands[2].character.current, 1.0f);
    // Character runs from 0 to 100 percent and falls exponentially from 10^0.6, about 3.98, to 1.
    // The default of 30 gives 10^(0.7 x 0.6) = 10^0.42, about 2.63.
    EXPECT_EQ(e->bands[0].character.current, std::exp(((1.0f - 30.0f * 0.01f) * 0.6f) * 2.3025851f));
    for (const BandLimiter& b : e->bands) {
        EXPECT_EQ(b.active.current, b.activeTarget);
        EXPECT_EQ(b.level.current, b.levelTarget);
        EXPECT_EQ(b.drive.current, b.driveTarget);
        EXPECT_EQ(b.character.current, b.characterTarget);
        EXPECT_EQ(b.link, 1.0f);
    }
}

// Covers the edges of the control ranges. The ceiling is held between -3 and 0 dB, the Quellor
// contribution between -12 and +12 dB, and a switch counts as on only above 0.5, so exactly 0.5 is
// still off.
TEST(LimiterEnginePrepare, ControlTargetsFollowTheirRules) {
    struct Case {
        uint32_t index;
        float value;
        // A pointer to member lets a single loop check a different target in each row.
        float LimiterEngine::*target;
        float want;
    } cases[] = {
        {kParamCeiling, 0.0f, &LimiterEngine::ceilingTarget, 1.0f},
        {kParamCeiling, 2.0f, &LimiterEngine::ceilingTarget, 1.0f},
        {kParamCeiling, -3.0f, &LimiterEngine::ceilingTarget, std::exp(-3.0f * 0.05f * 2.3025851f)},
        {kParamCeiling, -9.0f, &LimiterEngine::ceilingTarget, std::exp(-3.0f * 0.05f * 2.3025851f)},
        {kParamQuellor, 100.0f, &LimiterEngine::inputGainTarget, std::exp(12.0f * 0.05f * 2.3025851f)},
        {kParamQuellor, -150.0f, &LimiterEngine::inputGainTarget, std::exp(-12.0f * 0.05f * 2.3025851f)},
        {kParamDelta, 0.5f, &LimiterEngine::deltaTarget, 0.0f},
        {kParamDelta, 0.51f, &LimiterEngine::deltaTarget, 1.0f},
        {kParamEqual, 1.0f, &LimiterEngine::equalOnTarget, 1.0f},
    };
    for (const Case& c : cases) {
        auto e = makeEngine();
        e->params[c.index] = c.value;
        ASSERT_TRUE(e->prepare(48000.0));
        EXPECT_EQ((*e).*(c.target), c.want) << c.index << " = " << c.value;
    }
    auto e = makeEngine();
    e->params[kParamQuellor] = 100.0f;
    e->params[kParamInput] = 24.0f;
    e->params[bandParameter(1, kBandSolo)] = 1.0f;
    e->params[bandParameter(0, kBandLink)] = 0.0f;
    e->params[bandParameter(1, kBandLink)] = 40.0f;
    e->params[bandParameter(2, kBandLink)] = 130.0f;
    e->params[bandParameter(0, kBandCharacter)] = -5.0f;
    e->params[bandParameter(1, kBandRelease)] = 1.0f;
    ASSERT_TRUE(e->prepare(48000.0));
    // The two gains add in dB: 12 + 24 = 36, a factor of about 63.1. The tolerance is relative
    // because pow in this line and exp in the engine need not round alike.
    EXPECT_NEAR(e->inputGainTarget, std::pow(10.0f, 36.0f / 20.0f), 1e-3f * std::pow(10.0f, 36.0f / 20.0f));
    // Solo works through the level targets: with only band 1 soloed, the other two go to 0 while
    // band 1 keeps its own level.
    EXPECT_EQ(e->bands[0].levelTarget, 0.0f);
    EXPECT_EQ(e->bands[1].levelTarget, 1.0f);
    EXPECT_EQ(e->bands[2].levelTarget, 0.0f);
    EXPECT_EQ(e->bands[0].link, 0.0f);
    // Link is a percentage turned into a fraction and limited to 0..1, so the 130 given to band 2
    // ends at 1.
    EXPECT_EQ(e->bands[1].link, 40.0f * 0.01f);
    EXPECT_EQ(e->bands[2].link, 1.0f);
    EXPECT_EQ(e->bands[0].characterTarget, std::exp(0.6f * 2.3025851f));
    // 1 ms with auto release and no reduction is 0.4 ms, raised to the 0.5 ms floor.
    EXPECT_EQ(e->bands[1].releaseCoef, static_cast<float>(std::exp(-1000.0 / (0.5 * 48000.0))));
}

// Comparisons with NaN are false, so a clamp written without care would let it through to the
// targets. Here odd parameter indices get NaN and even ones infinity, and what prepare derives
// from them still has to be finite.
TEST(LimiterEnginePrepare, ParametersWithoutANumberGetDefinedTargets) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto e = makeEngine();
    for (uint32_t i = 0; i < kInputParameterCount; ++i) e->params[i] = (i % 2) ? nan : inf;
    ASSERT_TRUE(e->prepare(48000.0));
    const float targets[] = {e->inputGainTarget, e->ceilingTarget, e->finalReleaseCoef, e->deltaTarget, e->equalOnTarget,
                             e->logCrossoverLow.current, e->logCrossoverHigh.current};
    for (float t : targets) EXPECT_TRUE(std::isfinite(t));
    for (const BandLimiter& b : e->bands) {
        for (float t : {b.activeTarget, b.levelTarget, b.driveTarget, b.characterTarget, b.link, b.releaseCoef})
            EXPECT_TRUE(std::isfinite(t));
    }
    for (const auto& channel : e->crossover)
        for (const Biquad& s : channel) EXPECT_TRUE(std::isfinite(s.b0) && std::isfinite(s.a1) && std::isfinite(s.a2));
    // A NaN that enters a recursive filter stays in its state for good. The 512 frames are longer
    // than the latency of 101, so processed signal, not just the initial silence, reaches the
    // check.
    std::vector<float> l(512, 0.25f), r(512, 0.25f);
    e->process(l.data(), r.data(), l.data(), r.data(), 512);
    for (float x : l) ASSERT_TRUE(std::isfinite(x));
}

TEST(LimiterEnginePrepare, MetersReadNothingAfterPrepare) {
    auto e = makeEngine();
    ASSERT_TRUE(e->prepare(48000.0));
    std::vector<float> l(48000 * 4), r(48000 * 4);
    // 0.1309 radians per sample is a tone of about 1000 Hz at 48 kHz.
    for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.5f * static_cast<float>(std::sin(0.1309 * static_cast<double>(i)));
    for (size_t off = 0; off < l.size(); off += 256) e->process(&l[off], &r[off], &l[off], &r[off], 256);
    // Proves that there was something to clear; without readings from the first run, the checks
    // after the second prepare would pass even if it reset nothing.
    ASSERT_NE(e->outputLoudness.integrated, kNoReading);
    ASSERT_GT(e->peakMeter[0], 0.0f);
    // Planted by hand, since a half-scale tone does not make the final limiter work and its
    // reduction would be zero anyway.
    e->truePeakMax = 0.7f;
    e->reductionMeter[3] = 3.0f;
    ASSERT_TRUE(e->prepare(48000.0));
    for (const LoudnessMeter* m : {&e->outputLoudness, &e->inputLoudness}) {
        EXPECT_EQ(m->momentary, kNoReading);
        EXPECT_EQ(m->shortTerm, kNoReading);
        EXPECT_EQ(m->integrated, kNoReading);
        EXPECT_EQ(m->range, 0.0f);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e->peakMeter[i], 0.0f);
        EXPECT_EQ(e->reductionMeter[i], 0.0f);
    }
    EXPECT_EQ(e->truePeakMax, 0.0f);
}

// Finished history records and their write count survive a new prepare, even at another rate. The
// record still being gathered is dropped: its frame count belongs to the old rate's step, 480
// frames at 48 kHz against 960 at 96 kHz.
TEST(LimiterEnginePrepare, HistoryIsKeptAcrossPrepare) {
    auto e = makeEngine();
    ASSERT_TRUE(e->prepare(48000.0));
    e->history.inputPeak[5] = 0.5f;
    e->history.finalReduction[2047] = 3.0f;
    e->history.writeCount.store(1234u);
    e->historyCount = 77;
    e->historyInputPeak = 0.9f;
    ASSERT_TRUE(e->prepare(96000.0));
    EXPECT_EQ(e->history.inputPeak[5], 0.5f);
    EXPECT_EQ(e->history.finalReduction[2047], 3.0f);
    EXPECT_EQ(e->history.writeCount.load(), 1234u);
    EXPECT_EQ(e->historyCount, 0u);
    EXPECT_EQ(e->historyInputPeak, 0.0f);
}

TEST(LimiterEnginePrepare, ShrinksFrom192kTo44k) {
    auto e = makeEngine();
    ASSERT_TRUE(e->prepare(192000.0));
    // 4096 frames go several times round the longest ring at 192 kHz, 256 samples, so old contents
    // are there to be heard if prepare fails to clear them.
    std::vector<float> l(4096, 0.3f), r(4096, -0.3f);
    e->process(l.data(), r.data(), l.data(), r.data(), 4096);
    ASSERT_TRUE(e->prepare(44100.0));
    auto fresh = makeEngine();
    ASSERT_TRUE(fresh->prepare(44100.0));
    EXPECT_EQ(e->latency, 95u);
    for (int b = 0; b < 3; ++b) {
        for (int c = 0; c < 2; ++c) {
            // Buffers keep storage that is large enough, so what has to shrink is the size in use.
            // A ring still wrapping at its old length would give a wrong delay or window.
            EXPECT_EQ(e->bands[b].gain[c].boxRing.size, 22u);
            EXPECT_EQ(e->bands[b].gain[c].dequeValues.size, 32u);
            EXPECT_EQ(e->bands[b].clippedDelay[c].buffer.size, 32u);
        }
    }
    EXPECT_EQ(e->finalGain.dequeValues.size, 64u);
    EXPECT_EQ(e->sumDelay[0].buffer.size, 128u);
    // Contents reset: the same output as an engine that was never at 192 kHz.
    std::vector<float> a(2048), b(2048), c(2048), d(2048);
    for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = c[i] = d[i] = static_cast<float>(i % 50) * 0.01f;
    e->process(a.data(), b.data(), a.data(), b.data(), 2048);
    fresh->process(c.data(), d.data(), c.data(), d.data(), 2048);
    // Exact equality, not a tolerance: a leftover sample, filter state or smoother value from the
    // 192 kHz run would show.
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
}

// A quiet signal meets no clipping and no limiting: the engine is then the linear path of an
// independent double-precision model, silent for exactly the latency, whatever the call sizes and
// with outputs written over the inputs.
TEST(LimiterEngineProcess, QuietSignalTakesTheLinearPathAfterExactlyTheLatency) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        auto e = makeEngine();
        ASSERT_TRUE(e->prepare(rate));
        const enginetest::Stereo in = enginetest::musicLike(6000, rate, 0.3);
        std::vector<float> wantL, wantR, sum;
        const enginetest::LinearPath model(rate);
        // The model works out its delay on its own from the rate. If the two disagreed, the
        // sample-by-sample comparison below would be out of step.
        ASSERT_EQ(model.delay, e->latency);
        model.run(in.l, wantL, sum);
        model.run(in.r, wantR, sum);

        // The engine overwrites these copies, while the untouched input feeds the model.
        std::vector<float> l = in.l, r = in.r;
        uint32_t off = 0;
        const uint32_t n = static_cast<uint32_t>(l.size());
        for (uint32_t len : {0u, 1u, 31u, 100u, 256u, 7u}) {
            for (; off + len <= n && len > 0; off += len) e->process(&l[off], &r[off], &l[off], &r[off], len);
            e->process(&l[off], &r[off], &l[off], &r[off], 0);
        }
        if (off < n) e->process(&l[off], &r[off], &l[off], &r[off], n - off);
        for (uint32_t i = 0; i < e->latency; ++i) ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << rate << " " << i;
        // The partials start at different phases, so the first input sample is not zero and the
        // output has to leave silence on exactly this sample. Together with the loop above, this
        // pins the latency from both sides.
        EXPECT_NE(l[e->latency], 0.0f) << rate;
        // The sections run in double like the model's: what is left is the rounding of the float
        // signals between the stages. A wrong delay or a lost band would be off by a tenth.
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_NEAR(l[i], wantL[i], 1e-6) << rate << " " << i;
            ASSERT_NEAR(r[i], wantR[i], 1e-6) << rate << " " << i;
        }
        // Exactly zero, not merely small: no gain computer may dip below unity on a signal this
        // quiet.
        for (float g : e->reductionMeter) EXPECT_EQ(g, 0.0f);
    }
}

TEST(LimiterEngineProcess, FeedsBothLoudnessMetersAndThePeaks) {
    auto e = makeEngine();
    ASSERT_TRUE(e->prepare(48000.0));
    const uint32_t n = 48000 * 4;
    std::vector<float> l(n), r(n, 0.0f);
    // Half scale passes the limiters untouched: both meters read it alike.
    for (uint32_t i = 0; i < n; ++i) l[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * 997.0 * i / 48000.0));
    for (uint32_t off = 0; off < n; off += 256) e->process(&l[off], &r[off], &l[off], &r[off], 256);
    // A full-scale sine near 1 kHz in one channel reads -3.01 LUFS under BS.1770, and half the
    // amplitude takes off another 6.02 dB. The silent right channel adds nothing; the same tone in
    // both would read 3 dB higher.
    EXPECT_NEAR(e->inputLoudness.momentary, -9.03f, 0.02f);
    EXPECT_NEAR(e->outputLoudness.momentary, -9.03f, 0.02f);
    EXPECT_NEAR(e->outputLoudness.shortTerm, -9.03f, 0.02f);
    EXPECT_NEAR(e->peakMeter[0], 0.5f, 1e-3f);
    EXPECT_EQ(e->peakMeter[1], 0.0f);
    EXPECT_NEAR(e->peakMeter[2], 0.5f, 1e-3f);
    // 256 silent frames: the peak falls by the per-sample factor over the call.
    const float before = e->peakMeter[0];
    std::vector<float> silence(256, 0.0f);
    e->process(silence.data(), silence.data(), silence.data(), silence.data(), 256);
    // The exponent is -0.0178, so the peak falls from about 0.5 to 0.491. The decay follows the
    // number of frames, not the number of calls.
    EXPECT_NEAR(e->peakMeter[0], before * std::exp(-3.3333333333333335 * 256.0 / 48000.0), 1e-5);
    const float held = e->peakMeter[0];
    // A call with no frames covers no time, so the peak may not fall.
    e->process(silence.data(), silence.data(), silence.data(), silence.data(), 0);
    EXPECT_EQ(e->peakMeter[0], held);
}

// States that fade toward zero would end as denormals, which are slow on many processors. The
// cutoff lies between 5e-21 and 2e-20 in magnitude: the smaller values are cleared whatever their
// sign, the larger one has to survive untouched.
TEST(LimiterEngineProcess, FlushesTinyFilterStatesAfterEveryCall) {
    auto e = makeEngine();
    ASSERT_TRUE(e->prepare(48000.0));
    e->crossover[0][3].s1 = 5e-21f;
    e->crossover[1][8].s2 = -2e-20f;
    e->sumLowPass[1][1].s1 = -5e-21f;
    e->outputLoudness.kWeighting[1][0].s2 = 5e-21f;
    e->inputLoudness.kWeighting[0][1].s1 = 5e-21f;
    float x = 0.0f;
    // With zero frames no filter runs, so only the flush at the end of the call can have changed
    // the planted states.
    e->process(&x, &x, &x, &x, 0);
    EXPECT_EQ(e->crossover[0][3].s1, 0.0f);
    EXPECT_EQ(e->crossover[1][8].s2, -2e-20f);
    EXPECT_EQ(e->sumLowPass[1][1].s1, 0.0f);
    EXPECT_EQ(e->outputLoudness.kWeighting[1][0].s2, 0.0f);
    EXPECT_EQ(e->inputLoudness.kWeighting[0][1].s1, 0.0f);
}

// Makes the n-th allocation of a prepare fail, for every n the prepare performs. The engine starts
// from storage sized for a smaller rate, so that every ring of the larger one is new.
TEST(LimiterEngineMemory, FailedAllocationLeavesASilentEngineWithItsLatency) {
    auto probe = makeEngine();
    int allocations = 0;
    for (;;) {
        auto e = makeEngine();
        // Lookaheads are 11 and 22 samples here against 24 and 48 at 48 kHz. Resizing reuses
        // storage that fits, so starting from a higher rate would skip allocations and upset the
        // count at the end.
        ASSERT_TRUE(e->prepare(22050.0));
        // A value of n makes the n-th allocation from here fail, and 0 turns this off. The loop
        // ends when n exceeds what prepare needs; that last run succeeds with the countdown still
        // armed, hence the reset straight after the call.
        gHeapBufferFailAfter.store(allocations + 1);
        const bool ok = e->prepare(48000.0);
        gHeapBufferFailAfter.store(0);
        if (ok) break;
        ++allocations;
        // Lengths and latency are those of the new rate although its storage is missing, so the
        // host's delay compensation stays right.
        EXPECT_EQ(e->latency, 101u);
        EXPECT_EQ(e->bandLookahead, 24u);
        // Buffers early and late in the structure are checked because one failure has to empty
        // them all, including those already allocated when it struck.
        EXPECT_EQ(e->bands[0].gain[0].boxRing.data, nullptr);
        EXPECT_EQ(e->bands[2].preClipDelay[1].buffer.data, nullptr);
        EXPECT_EQ(e->finalGain.dequeStamps.data, nullptr);
        EXPECT_EQ(e->sumDelay[1].buffer.data, nullptr);
        // 300 frames reach well past the latency of 101, so the silence cannot be just the usual
        // initial delay.
        std::vector<float> l(300, 0.5f), r(300, 0.5f);
        e->process(l.data(), r.data(), l.data(), r.data(), 300);
        for (size_t i = 0; i < l.size(); ++i) ASSERT_EQ(l[i] + r[i], 0.0f) << allocations;
        // Once memory is back, preparing again gives a working engine.
        ASSERT_TRUE(e->prepare(48000.0));
        std::vector<float> m(300), n(300);
        for (size_t i = 0; i < m.size(); ++i) m[i] = n[i] = 0.001f * static_cast<float>(i);
        e->process(m.data(), n.data(), m.data(), n.data(), 300);
        // The ramp is zero at sample 0, so the first audible input is sample 1, and it comes out
        // at 1 + 101 = 102.
        for (size_t i = 0; i < m.size(); ++i) ASSERT_EQ(m[i] != 0.0f, i > 101) << i;
    }
    // Three rings per band gain computer, two delay lines per band and channel, the final gain
    // computer and six output delays.
    EXPECT_EQ(allocations, 3 * 2 * (3 + 2) + 3 + 6);
}

// Resizing within the capacity keeps the pointer but clears the contents, and shrinking does not
// give capacity away. A failed resize does not fall back on the old storage: the buffer ends up
// empty with pointer, size and capacity all zero, and it can be resized again later.
TEST(LimiterEngineMemory, FloatBufferResizeKeepsFittingStorageAndFailsEmpty) {
    FloatBuffer b;
    ASSERT_TRUE(b.resize(100));
    EXPECT_EQ(b.size, 100u);
    for (uint32_t i = 0; i < b.size; ++i) ASSERT_EQ(b.data[i], 0.0f);
    b.data[7] = 3.0f;
    float* storage = b.data;
    ASSERT_TRUE(b.resize(40));
    EXPECT_EQ(b.data, storage);
    EXPECT_EQ(b.size, 40u);
    // Index 7 held 3 before the call, so a zero here shows that kept storage is cleared too.
    EXPECT_EQ(b.data[7], 0.0f);
    // Growing back to 100 still fits the first allocation, so the address may not change.
    ASSERT_TRUE(b.resize(100));
    EXPECT_EQ(b.data, storage);
    gHeapBufferFailAfter.store(1);
    EXPECT_FALSE(b.resize(1000));
    gHeapBufferFailAfter.store(0);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.size, 0u);
    EXPECT_EQ(b.capacity, 0u);
    ASSERT_TRUE(b.resize(1000));
    EXPECT_EQ(b.size, 1000u);
}

} // namespace
