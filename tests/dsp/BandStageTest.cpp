// The control blocks and the band stage of LimiterEngine::process, through the engine itself.
#include "dsp/LimiterEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/dsp/EngineTestSupport.h"

namespace {

using enginetest::LinearPath;
using enginetest::preparedEngine;
using enginetest::Stereo;

// The low/mid crossover smoother steps once per control block, so its value after a call tells
// how many blocks the call was cut into: 32 frames each, counted from the call's first frame.
TEST(ControlBlocks, EveryCallCutsItsOwnGridOf32Frames) {
    const struct {
        uint32_t frames, blocks;
    } cases[] = {{0, 0}, {1, 1}, {32, 1}, {33, 2}, {100, 4}, {256, 8}};
    for (const auto& c : cases) {
        auto e = preparedEngine(48000.0);
        e->params[kParamXoverLow] = 800.0f;
        e->params[kParamInput] = 6.0f;
        Smoother expected = e->logCrossoverLow;
        for (uint32_t b = 0; b < c.blocks; ++b) expected.tick(std::log(800.0f));
        const Stereo in(c.frames);
        Stereo out(c.frames);
        e->process(in.l.data(), in.r.data(), out.l.data(), out.r.data(), c.frames);
        EXPECT_EQ(e->logCrossoverLow.current, expected.current) << c.frames << " frames";
        // The first block reads the parameters before its first sample.
        EXPECT_EQ(e->inputGainTarget, c.frames == 0 ? 1.0f : enginetest::dbToGain(6.0f)) << c.frames;
    }
}

struct LinearCase {
    const char* name;
    double rate;
    std::vector<std::pair<uint32_t, float>> params;
    double inputGain;
    double level[3];
};

// While nothing clips or limits, each setting must give the model's linear path: input gain and
// macro, band level, solo (a band that is also bypassed still plays), bypass with a drive that
// then must not act, and drive 0 dB, which passes the band untouched apart from its delay.
TEST(BandStage, QuietSignalFollowsTheLinearPath) {
    const float minus6 = enginetest::dbToGain(-6.0f);
    const LinearCase cases[] = {
        {"defaults", 48000.0, {}, 1.0, {1, 1, 1}},
        {"input and macro", 48000.0, {{kParamInput, 9.0f}, {kParamQuellor, -25.0f}}, enginetest::dbToGain(6.0f), {1, 1, 1}},
        {"band levels", 44100.0,
         {{bandParameter(0, kBandLevel), -6.0f}, {bandParameter(2, kBandLevel), 6.0f}},
         1.0, {minus6, 1, enginetest::dbToGain(6.0f)}},
        {"mid solo", 48000.0, {{bandParameter(1, kBandSolo), 1.0f}}, 1.0, {0, 1, 0}},
        {"solo on a bypassed band", 96000.0,
         {{bandParameter(2, kBandSolo), 1.0f}, {bandParameter(2, kBandBypass), 1.0f}, {bandParameter(2, kBandDrive), 18.0f},
          {bandParameter(2, kBandCharacter), 100.0f}},
         1.0, {0, 0, 1}},
        {"bypass ignores drive", 48000.0,
         {{bandParameter(0, kBandBypass), 1.0f}, {bandParameter(0, kBandDrive), 18.0f}, {bandParameter(1, kBandBypass), 1.0f},
          {bandParameter(1, kBandDrive), 12.0f}},
         1.0, {1, 1, 1}},
    };
    for (const LinearCase& c : cases) {
        auto e = std::make_unique<LimiterEngine>();
        for (const auto& p : c.params) e->params[p.first] = p.second;
        ASSERT_TRUE(e->prepare(c.rate));
        const Stereo in = enginetest::musicLike(12000, c.rate, 0.25);
        LinearPath model(c.rate);
        model.inputGain = c.inputGain;
        for (int b = 0; b < 3; ++b) model.level[b] = c.level[b];
        std::vector<float> wantL, wantR, sum;
        model.run(in.l, wantL, sum);
        model.run(in.r, wantR, sum);
        const Stereo out = enginetest::run(*e, in, 256);
        for (size_t i = 0; i < in.frames(); ++i) {
            ASSERT_NEAR(out.l[i], wantL[i], 1e-6) << c.name << " frame " << i;
            ASSERT_NEAR(out.r[i], wantR[i], 1e-6) << c.name << " frame " << i;
        }
        for (float g : e->reductionMeter) EXPECT_EQ(g, 0.0f) << c.name;
    }
}

// Turning bypass on fades the drive out over 30 ms; afterwards the band is the plain band signal.
TEST(BandStage, BypassFadesTheDriveOut) {
    const double rate = 48000.0;
    auto e = std::make_unique<LimiterEngine>();
    e->params[bandParameter(0, kBandDrive)] = 12.0f;
    ASSERT_TRUE(e->prepare(rate));
    const Stereo in = enginetest::musicLike(48000, rate, 0.2);
    LinearPath driven(rate), plain(rate);
    driven.level[0] = enginetest::dbToGain(12.0f);
    std::vector<float> wantDriven, wantPlain, sum;
    driven.run(in.l, wantDriven, sum);
    plain.run(in.l, wantPlain, sum);

    Stereo out(in.frames());
    const size_t half = 24000;
    for (size_t off = 0; off < in.frames(); off += 240) {
        if (off == half) e->params[bandParameter(0, kBandBypass)] = 1.0f;
        e->process(&in.l[off], &in.r[off], &out.l[off], &out.r[off], 240);
    }
    for (size_t i = 0; i < half; ++i) ASSERT_NEAR(out.l[i], wantDriven[i], 3e-4) << i;
    // 0.3 s (ten time constants) after the change the fade is complete.
    for (size_t i = half + 14400; i < in.frames(); ++i) ASSERT_NEAR(out.l[i], wantPlain[i], 3e-4) << i;
    // Halfway through the fade the drive has partly gone.
    const size_t mid = half + e->latency + 1440;
    EXPECT_LT(enginetest::peakOf(out.l, mid, mid + 960), 0.95f * enginetest::peakOf(wantDriven, mid, mid + 960));
    EXPECT_GT(enginetest::peakOf(out.l, mid, mid + 960), 1.05f * enginetest::peakOf(wantPlain, mid, mid + 960));
}

// A low tone far above the ceiling on the left, a quiet one on the right: the linked limiter gives
// the right channel the left's gain, the unlinked one leaves it alone.
TEST(BandStage, StereoLinkSharesTheRequiredGain) {
    for (float link : {100.0f, 0.0f, 50.0f}) {
        auto e = std::make_unique<LimiterEngine>();
        e->params[bandParameter(0, kBandLink)] = link;
        ASSERT_TRUE(e->prepare(48000.0));
        Stereo in = enginetest::sine(9600, 50.0, 48000.0, 2.0);
        for (float& x : in.r) x *= 0.01f;
        double leftMin = 1.0, rightMin = 1.0;
        for (size_t off = 0; off < in.frames(); off += 32) {
            Stereo out(32);
            e->process(&in.l[off], &in.r[off], out.l.data(), out.r.data(), 32);
            leftMin = std::min(leftMin, e->bands[0].gain[0].envelope);
            rightMin = std::min(rightMin, e->bands[0].gain[1].envelope);
            if (link == 100.0f) {
                ASSERT_EQ(e->bands[0].gain[1].envelope, e->bands[0].gain[0].envelope) << off;
            }
        }
        EXPECT_LT(leftMin, 0.6f) << link;
        if (link == 0.0f) {
            EXPECT_EQ(rightMin, 1.0f);
        } else if (link == 50.0f) {
            EXPECT_NEAR(rightMin, 0.5 * (1.0 + leftMin), 1e-5);
        }
        EXPECT_GT(e->reductionMeter[0], 3.0f) << link;
    }
}

TEST(ReleaseRule, AutoScalesFrom0Point4To3TimesWithAFloorOfHalfAMillisecond) {
    const struct {
        float release;
        bool autoOn;
        float average;
        double effectiveMs;
    } cases[] = {
        {100.0f, false, 10.0f, 100.0},
        {100.0f, true, 0.0f, 100.0f * 0.4f},
        {100.0f, true, 3.0f, 100.0f * (3.0f * 0.43333334f + 0.4f)},
        {100.0f, true, 5.999f, 100.0f * (5.999f * 0.43333334f + 0.4f)},
        {100.0f, true, 6.0f, 300.0},
        {100.0f, true, 40.0f, 300.0},
        {1.0f, true, 0.0f, 0.5},
        {0.2f, false, 0.0f, 0.5},
        {-5.0f, false, 0.0f, 0.5},
    };
    for (const auto& c : cases) {
        for (double rate : {44100.0, 96000.0}) {
            const float want = static_cast<float>(std::exp(-1000.0 / (c.effectiveMs * rate)));
            EXPECT_FLOAT_EQ(releaseCoefficient(c.release, c.autoOn, c.average, rate), want)
                << c.release << " ms, auto " << c.autoOn << ", " << c.average << " dB at " << rate;
        }
    }
}

// Under steady heavy limiting the 1-second averages pass 6 dB and auto release triples the
// release; the poles in use are those of the averages at the last control block.
TEST(ReleaseRule, EngineUsesTheRunningReductionAverages) {
    auto e = std::make_unique<LimiterEngine>();
    e->params[kParamInput] = 24.0f;
    ASSERT_TRUE(e->prepare(48000.0));
    EXPECT_EQ(e->bands[0].releaseCoef, releaseCoefficient(120.0f, true, 0.0f, 48000.0));
    const Stereo in = enginetest::sine(48000 * 4, 60.0, 48000.0, 1.0);
    enginetest::run(*e, in, 256);
    EXPECT_GT(e->bands[0].reductionAverageDb, 6.0f);
    EXPECT_EQ(e->bands[0].releaseCoef, static_cast<float>(std::exp(-1000.0 / (360.0 * 48000.0))));
    EXPECT_GT(e->finalReductionAverageDb, 0.0f);
    // The average has moved on a little since the last block started.
    EXPECT_NEAR(e->finalReleaseCoef, releaseCoefficient(60.0f, true, e->finalReductionAverageDb, 48000.0), 1e-7);
    // Nothing reaches the high band: its average stays at no reduction.
    EXPECT_EQ(e->bands[2].releaseCoef, releaseCoefficient(50.0f, true, e->bands[2].reductionAverageDb, 48000.0));
    EXPECT_LT(e->bands[2].reductionAverageDb, 0.01f);
}

} // namespace
