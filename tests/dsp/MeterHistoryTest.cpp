// Peak and gain-reduction meters, the true-peak maximum and the history rings, through the engine.
#include "dsp/LimiterEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/dsp/EngineTestSupport.h"

namespace {

using enginetest::Stereo;

void process(LimiterEngine& e, Stereo& s, size_t off, uint32_t frames) {
    e.process(&s.l[off], &s.r[off], &s.l[off], &s.r[off], frames);
}

TEST(Meters, PeaksFallCallByCallAndAZeroFrameCallOnlyClearsTheReductions) {
    const double rate = 48000.0;
    auto e = enginetest::preparedEngine(rate);
    e->params[kParamInput] = 12.0f;
    Stereo loud = enginetest::musicLike(4800, rate, 1.0);
    loud.l[4799] = 1.0f;
    process(*e, loud, 0, 4800);
    ASSERT_EQ(e->peakMeter[0], 1.0f);
    for (int b = 0; b < 4; ++b) ASSERT_GT(e->reductionMeter[b], 0.0f) << b;

    const float peaks[4] = {e->peakMeter[0], e->peakMeter[1], e->peakMeter[2], e->peakMeter[3]};
    const uint32_t counted = e->historyCount;
    process(*e, loud, 0, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e->peakMeter[i], peaks[i]) << i;
        EXPECT_EQ(e->reductionMeter[i], 0.0f) << i;
    }
    EXPECT_EQ(e->historyCount, counted);

    // Silent calls of 256 frames: the input meter falls by exp(-3.333.. x 256 / rate) each time.
    Stereo silence(256);
    for (int call = 1; call <= 3; ++call) {
        process(*e, silence, 0, 256);
        EXPECT_NEAR(e->peakMeter[0], std::exp(-3.3333333333333335 * 256.0 * call / rate), 2e-6) << call;
    }
    EXPECT_NEAR(std::exp(-3.3333333333333335 * 256.0 / rate), 0.982, 0.001);
}

// A host block of 512 arrives as two calls of 256: the reductions then show the second call
// alone, the peaks both. 256 is a whole number of control blocks, so both ways process alike.
TEST(Meters, ReductionsShowTheLatestCallPeaksHoldAcrossCalls) {
    const double rate = 48000.0;
    Stereo in(512);
    for (size_t n = 0; n < 256; ++n) in.l[n] = in.r[n] = (n % 16 < 8) ? 0.99f : -0.99f;
    for (size_t n = 256; n < 512; ++n) in.l[n] = in.r[n] = 0.05f * static_cast<float>(std::sin(0.01 * n));

    auto whole = enginetest::preparedEngine(rate);
    auto halves = enginetest::preparedEngine(rate);
    whole->params[kParamInput] = halves->params[kParamInput] = 12.0f;
    Stereo a = in, b = in;
    // Warm up both alike so that the limiters are busy when the 512 frames arrive.
    Stereo warm = enginetest::musicLike(4096, rate, 1.0);
    Stereo warm2 = warm;
    process(*whole, warm, 0, 4096);
    process(*halves, warm2, 0, 4096);

    process(*whole, a, 0, 512);
    process(*halves, b, 0, 256);
    const float firstHalfFinal = halves->reductionMeter[3];
    const float firstHalfPeak = halves->peakMeter[0];
    process(*halves, b, 256, 256);
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(whole->reductionMeter[3], std::max(firstHalfFinal, halves->reductionMeter[3]));
    EXPECT_LT(halves->reductionMeter[3], whole->reductionMeter[3]);
    const float decayed = firstHalfPeak * std::pow(halves->meterDecay, 256.0f);
    EXPECT_EQ(halves->peakMeter[0], std::max(decayed, enginetest::peakOf(in.l, 256)));
    EXPECT_GT(halves->peakMeter[0], 0.9f);
}

// A clip ratio far below 1e-6 (a sample of 1e30 against a clip threshold near 1) reads the floor:
// 120 dB, never more.
TEST(Meters, ReductionIsCappedAt120Db) {
    auto e = enginetest::preparedEngine(48000.0);
    Stereo in(64);
    in.l[10] = 1e30f;
    process(*e, in, 0, 64);
    EXPECT_NEAR(e->reductionMeter[0], 120.0f, 1e-3f);
    EXPECT_NEAR(e->historyBandReduction[0], 120.0f, 1e-3f);
    EXPECT_LT(e->reductionMeter[3], 120.0f);
}

// historyCount carries over between calls: exactly one record per historyStep samples, whatever
// the call sizes.
TEST(History, RecordsFollowTheSampleCountNotTheCalls) {
    const std::vector<std::vector<uint32_t>> patterns = {{4800}, {479, 1, 4320}, {1, 7, 256, 100, 4436}, {33, 33, 33}};
    for (const auto& pattern : patterns) {
        auto e = enginetest::preparedEngine(48000.0);
        Stereo s(4800);
        size_t off = 0;
        uint32_t total = 0;
        for (uint32_t n : pattern) {
            process(*e, s, off, n);
            off += n;
            total += n;
            EXPECT_EQ(e->history.writeCount.load(), total / 480) << "after " << total;
            EXPECT_EQ(e->historyCount, total % 480);
        }
    }
    auto e = enginetest::preparedEngine(48000.0);
    Stereo s(479);
    process(*e, s, 0, 479);
    EXPECT_EQ(e->history.writeCount.load(), 0u);
}

// Each record holds the maxima of its own samples; record k lives in slot k AND 2047, and the
// counter's wrap keeps that.
TEST(History, SlotsAfter2049RecordsAndAcrossTheCounterWrap) {
    const double rate = 8000.0;  // 80 samples per record
    auto e = enginetest::preparedEngine(rate);
    ASSERT_EQ(e->historyStep, 80u);
    const uint32_t records = 2049;
    Stereo in(records * 80);
    for (uint32_t k = 0; k < records; ++k) {
        const float level = static_cast<float>(k % 1000 + 1) * 1e-4f;
        in.l[k * 80 + (k * 37) % 80] = level;                // the record's input peak, left
        in.r[k * 80 + (k * 11) % 80] = -0.5f * level;
    }
    Stereo copy = in;
    for (size_t off = 0; off < in.frames(); off += 333) {
        process(*e, copy, off, static_cast<uint32_t>(std::min<size_t>(333, in.frames() - off)));
    }
    EXPECT_EQ(e->history.writeCount.load(), 2049u);
    EXPECT_EQ(e->history.inputPeak[0], static_cast<float>(2048 % 1000 + 1) * 1e-4f);
    for (uint32_t slot = 1; slot < kHistoryLength; ++slot) {
        ASSERT_EQ(e->history.inputPeak[slot], static_cast<float>(slot % 1000 + 1) * 1e-4f) << slot;
        ASSERT_EQ(e->history.bandReduction[1][slot], 0.0f) << slot;
    }

    e->history.writeCount.store(0xFFFFFFFFu);
    Stereo more(160);
    more.l[5] = 0.25f;
    more.l[85] = 0.125f;
    process(*e, more, 0, 160);
    EXPECT_EQ(e->history.writeCount.load(), 1u);
    EXPECT_EQ(e->history.inputPeak[2047], 0.25f);
    EXPECT_EQ(e->history.inputPeak[0], 0.125f);
}

// Records of a limited passage: reductions are 0 or positive, the output peak stays within the
// ceiling, and the band entries include the clipper (they are at least the limiter's share).
TEST(History, RecordsOfALimitedPassage) {
    const double rate = 48000.0;
    auto e = enginetest::preparedEngine(rate);
    e->params[kParamInput] = 18.0f;
    e->params[bandParameter(1, kBandDrive)] = 12.0f;
    const Stereo in = enginetest::musicLike(48000, rate, 0.7);
    enginetest::run(*e, in, 256);
    ASSERT_EQ(e->history.writeCount.load(), 100u);
    const float ceiling = e->ceilingTarget;
    for (uint32_t k = 1; k < 100; ++k) {
        ASSERT_GT(e->history.inputPeak[k], 0.1f) << k;
        ASSERT_LE(e->history.outputPeak[k], ceiling) << k;
        ASSERT_GT(e->history.outputPeak[k], 0.5f * ceiling) << k;
        ASSERT_GT(e->history.bandReduction[1][k], 6.0f) << k;
        ASSERT_GE(e->history.finalReduction[k], 0.0f) << k;
        ASSERT_GE(e->history.bandReduction[2][k], 0.0f) << k;
    }
    EXPECT_LE(e->truePeakMax, ceiling * 1.012f);
    EXPECT_GT(e->truePeakMax, 0.9f * ceiling);
}

} // namespace
