// The dispatched path against the baseline path on the same material. Only the true-peak sums may
// differ between them (another order of additions, wider vectors, fused multiply-adds), so
// everything ahead of the final limiter is identical, and what follows it differs by float rounding
// at most.
#include "dsp/LimiterEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "tests/dsp/EngineTestSupport.h"

namespace {

using enginetest::Stereo;

// Outputs and readings downstream of the detectors: within 16 float steps of the larger of the
// value and full scale (2^-19 relative). Measured: 4 steps near the ceiling. The delta output is
// the limiter's input less its output, and that input lies up to 18 dB (8 times) above full scale:
// one step of the final gain moves it by a step of the input, so that case is allowed 4 times as
// much (measured: 16 to 19 steps of the output).
constexpr double kRelativeBound = 1.0 / 524288.0;

void expectClose(float want, float got, const char* what, size_t at, double allowance = 1.0) {
    const double scale = std::max(1.0, static_cast<double>(std::fabs(want)));
    ASSERT_LE(std::fabs(static_cast<double>(want) - static_cast<double>(got)), kRelativeBound * scale * allowance)
        << what << " at " << at;
}

struct Case {
    const char* name;
    void (*setUp)(LimiterEngine&);
    Stereo (*material)();
    std::vector<uint32_t> chunks;
    double allowance = 1.0;
};

void defaults(LimiterEngine&) {}

void driven(LimiterEngine& e) {
    e.params[kParamInput] = 24.0f;
    e.params[kParamQuellor] = 100.0f;
    e.params[kParamRelease] = 5.0f;
    for (uint32_t b = 0; b < 3; ++b) {
        e.params[bandParameter(b, kBandDrive)] = 18.0f;
        e.params[bandParameter(b, kBandCharacter)] = 0.0f;
        e.params[bandParameter(b, kBandLink)] = 40.0f * static_cast<float>(b);
    }
}

void loud(LimiterEngine& e) {
    e.params[kParamInput] = 12.0f;
}

// Delta and equal loudness on: the output carries the delta signal, far above full scale.
void deltaAndEqual(LimiterEngine& e) {
    e.params[kParamInput] = 18.0f;
    e.params[kParamDelta] = 1.0f;
    e.params[kParamEqual] = 1.0f;
}

Stereo music() {
    return enginetest::musicLike(48000 * 4, 48000.0, 0.5);
}

Stereo noise() {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Stereo s(48000 * 2);
    for (size_t n = 0; n < s.frames(); ++n) {
        s.l[n] = dist(rng);
        s.r[n] = dist(rng);
    }
    return s;
}

Stereo nonFinite() {
    Stereo s = enginetest::musicLike(48000 * 2, 48000.0, 0.9, 3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    s.l[20000] = nan;
    s.r[30000] = inf;
    s.l[30001] = -inf;
    for (size_t n = 40000; n < 40100; ++n) s.l[n] = s.r[n] = nan;
    s.l[50000] = 1e30f;
    s.r[50001] = -3e38f;
    return s;
}

// Processes in calls of the listed sizes, in turn.
Stereo runInChunks(LimiterEngine& e, const Stereo& in, const std::vector<uint32_t>& chunks) {
    Stereo out(in.frames());
    size_t at = 0;
    for (size_t k = 0; at < in.frames(); ++k) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(chunks[k % chunks.size()], in.frames() - at));
        e.process(&in.l[at], &in.r[at], &out.l[at], &out.r[at], n);
        at += n;
    }
    return out;
}

TEST(SimdPath, DispatchedPathDiffersFromTheBaselineOnlyByTheTruePeakSums) {
    if (widestSimdPath() == SimdPath::Baseline) GTEST_SKIP() << "this processor has only the baseline path";
    const Case cases[] = {
        {"defaults", defaults, music, {256}},
        {"driven, links 0, 40 and 80 %", driven, noise, {256}},
        {"odd call sizes", loud, music, {1, 7, 33, 100, 255, 31, 64, 0, 3}},
        {"samples without a number", loud, nonFinite, {256, 100}},
        {"delta and equal loudness", deltaAndEqual, music, {128, 17}, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto base = std::make_unique<LimiterEngine>();
        auto wide = std::make_unique<LimiterEngine>();
        c.setUp(*base);
        c.setUp(*wide);
        base->useBaselinePath = true;
        ASSERT_TRUE(base->prepare(48000.0));
        ASSERT_TRUE(wide->prepare(48000.0));
        ASSERT_EQ(base->truePeakPath, SimdPath::Baseline);
        ASSERT_EQ(wide->truePeakPath, SimdPath::Avx2Fma);
        const Stereo in = c.material();
        const Stereo a = runInChunks(*base, in, c.chunks);
        const Stereo b = runInChunks(*wide, in, c.chunks);

        // Ahead of the final limiter the arithmetic is fixed: bit for bit the same.
        for (int band = 0; band < 3; ++band) {
            EXPECT_EQ(base->bands[band].reductionAverageDb, wide->bands[band].reductionAverageDb);
            EXPECT_EQ(base->reductionMeter[band], wide->reductionMeter[band]);
            for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(base->bands[band].gain[ch].envelope, wide->bands[band].gain[ch].envelope);
        }
        EXPECT_EQ(base->inputLoudness.integrated, wide->inputLoudness.integrated);
        EXPECT_EQ(base->peakMeter[0], wide->peakMeter[0]);
        EXPECT_EQ(base->peakMeter[1], wide->peakMeter[1]);
        const uint32_t records = base->history.writeCount.load();
        ASSERT_EQ(records, wide->history.writeCount.load());
        for (uint32_t k = 0; k < records && k < kHistoryLength; ++k) {
            ASSERT_EQ(base->history.inputPeak[k], wide->history.inputPeak[k]) << k;
            for (int band = 0; band < 3; ++band) ASSERT_EQ(base->history.bandReduction[band][k], wide->history.bandReduction[band][k]) << k;
        }

        // From the final limiter on: float rounding.
        for (size_t n = 0; n < in.frames(); ++n) {
            expectClose(a.l[n], b.l[n], "left output", n, c.allowance);
            expectClose(a.r[n], b.r[n], "right output", n, c.allowance);
        }
        expectClose(base->truePeakMax, wide->truePeakMax, "true-peak maximum", 0);
        EXPECT_NEAR(base->outputLoudness.integrated, wide->outputLoudness.integrated, 1e-4);
        EXPECT_NEAR(base->reductionMeter[3], wide->reductionMeter[3], 1e-4);
    }
}

// Where the final limiter never acts, nothing downstream of the sums depends on them: the output is
// the same to the bit on both paths, and only the true-peak reading may differ.
TEST(SimdPath, UnlimitedMaterialGivesTheSameOutputOnBothPaths) {
    auto base = std::make_unique<LimiterEngine>();
    auto wide = std::make_unique<LimiterEngine>();
    base->useBaselinePath = true;
    ASSERT_TRUE(base->prepare(48000.0));
    ASSERT_TRUE(wide->prepare(48000.0));
    const Stereo in = enginetest::musicLike(48000 * 2, 48000.0, 0.3);
    const Stereo a = enginetest::run(*base, in, 256);
    const Stereo b = enginetest::run(*wide, in, 256);
    ASSERT_EQ(base->reductionMeter[3], 0.0f);
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.r, b.r);
    expectClose(base->truePeakMax, wide->truePeakMax, "true-peak maximum", 0);
}

} // namespace
