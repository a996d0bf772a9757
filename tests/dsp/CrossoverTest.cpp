#include "dsp/LimiterEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "tests/dsp/TestSupport.h"

namespace {

using testsupport::responseDb;
using testsupport::sectionDb;

constexpr double kD = 0.7071067811865475;

std::unique_ptr<LimiterEngine> prepared(double rate, float xlow, float xhigh) {
    auto e = std::make_unique<LimiterEngine>();
    e->params[kParamXoverLow] = xlow;
    e->params[kParamXoverHigh] = xhigh;
    e->prepare(rate);
    return e;
}

// The crossover frequencies the sections were designed for, read back from channel 0's sections
// 0 (low-pass at f1) and 4 (low-pass at f2): the low-pass b1 = (1 - cos w0) / (1 + alpha) grows
// with w0, so a bisection on the design finds the frequency.
double designedFrequency(const Biquad& lowPass, double fs) {
    double lo = 1.0, hi = 0.5 * fs;
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        Biquad probe;
        designLowPass(probe, mid, fs, kD);
        (probe.b1 < lowPass.b1 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

struct Bands {
    std::vector<float> low, mid, high, sum;
};

Bands impulseResponses(LimiterEngine& e, size_t length) {
    Bands r;
    for (size_t n = 0; n < length; ++n) {
        float low[2], mid[2], high[2];
        const float x = n == 0 ? 1.0f : 0.0f;
        e.splitBands(x, x, low, mid, high);
        r.low.push_back(low[0]);
        r.mid.push_back(mid[0]);
        r.high.push_back(high[0]);
        r.sum.push_back(low[0] + mid[0] + high[0]);
        EXPECT_EQ(low[1], low[0]);
        EXPECT_EQ(high[1], high[0]);
    }
    return r;
}

TEST(Crossover, DefaultsDesignAt120And5000HzFromTheStart) {
    auto e = prepared(48000.0, 120.0f, 5000.0f);
    EXPECT_NEAR(designedFrequency(e->crossover[0][0], 48000.0), 120.0, 120.0 * 1e-5);
    EXPECT_NEAR(designedFrequency(e->crossover[1][4], 48000.0), 5000.0, 5000.0 * 1e-5);
    for (int block = 0; block < 200; ++block) e->updateCrossover();
    EXPECT_NEAR(std::exp(e->logCrossoverLow.current), 120.0f, 120.0f * 1e-6f);
    EXPECT_NEAR(std::exp(e->logCrossoverHigh.current), 5000.0f, 5000.0f * 1e-6f);
    EXPECT_NEAR(designedFrequency(e->crossover[0][0], 48000.0), 120.0, 120.0 * 1e-4);
    EXPECT_NEAR(designedFrequency(e->crossover[0][4], 48000.0), 5000.0, 5000.0 * 1e-4);
}

TEST(Crossover, SumOfTheBandsIsAnAllPassWithMinus6dBCrossoverPoints) {
    struct Case {
        double rate;
        float f1, f2;
    } cases[] = {{48000.0, 120.0f, 5000.0f}, {44100.0, 300.0f, 2000.0f}, {96000.0, 120.0f, 12000.0f},
                 {48000.0, 30.0f, 1000.0f}, {96000.0, 30.0f, 12000.0f}, {768000.0, 30.0f, 1000.0f}};
    // The sections run in double precision, so even a low crossover at a high rate keeps the sum
    // flat; what is left is the rounding of the three float bands, a few 1e-7 dB.
    constexpr double kFlat = 1e-5;
    for (const Case& c : cases) {
        auto e = prepared(c.rate, c.f1, c.f2);
        // Long enough for the low sections' responses to die away at the highest rate too.
        const Bands r = impulseResponses(*e, c.rate > 100000.0 ? 1 << 18 : 1 << 16);
        double worst = 0.0;
        for (double f = 10.0; f < 0.49 * c.rate; f *= 1.09) worst = std::max(worst, std::fabs(responseDb(r.sum, f, c.rate)));
        EXPECT_LT(worst, kFlat) << c.rate << " " << c.f1;
        // Fourth-order Linkwitz-Riley: each side is half the amplitude at its crossover (the other
        // crossover's sections move the mid band by a few thousandths of a dB there).
        EXPECT_NEAR(responseDb(r.low, c.f1, c.rate), -6.0206, 0.01) << c.rate;
        EXPECT_NEAR(responseDb(r.mid, c.f1, c.rate), -6.0206, 0.01) << c.rate;
        EXPECT_NEAR(responseDb(r.mid, c.f2, c.rate), -6.0206, 0.01) << c.rate;
        EXPECT_NEAR(responseDb(r.high, c.f2, c.rate), -6.0206, 0.01) << c.rate;
    }
}

TEST(Crossover, HighCrossoverGlidesUpTo1200HzWhenTooCloseToTheLowOne) {
    auto e = prepared(48000.0, 800.0f, 1000.0f);
    const float c = e->logCrossoverHigh.coefficient;
    const float t2 = std::log(1200.0f);
    EXPECT_EQ(e->logCrossoverHigh.current, t2 + (std::log(1000.0f) - t2) * c);
    double previous = designedFrequency(e->crossover[0][4], 48000.0);
    EXPECT_GT(previous, 1000.0);
    EXPECT_LT(previous, 1010.0);
    // 30 ms at one step per 32 frames: 45 blocks per time constant.
    for (int block = 1; block <= 450; ++block) {
        e->updateCrossover();
        const double now = designedFrequency(e->crossover[0][4], 48000.0);
        ASSERT_GT(now, previous - 1e-6) << block;
        previous = now;
        if (block == 45) {
            EXPECT_NEAR(std::log(now), std::log(1200.0) + (std::log(1000.0) - std::log(1200.0)) * std::exp(-1.0), 0.002);
        }
    }
    EXPECT_NEAR(previous, 1200.0, 0.1);
}

TEST(Crossover, LowCrossoverJumpMovesGeometrically) {
    auto e = prepared(48000.0, 120.0f, 5000.0f);
    e->params[kParamXoverLow] = 800.0f;
    const double c = e->logCrossoverLow.coefficient;
    for (int block = 1; block <= 90; ++block) {
        e->updateCrossover();
        const double want = std::log(800.0) + (std::log(120.0) - std::log(800.0)) * std::pow(c, block);
        ASSERT_NEAR(e->logCrossoverLow.current, want, 1e-4) << block;
    }
}

TEST(Crossover, FrequenciesAreClampedAt8000Hz) {
    auto e = prepared(8000.0, 800.0f, 5000.0f);
    EXPECT_NEAR(designedFrequency(e->crossover[0][4], 8000.0), 3600.0, 0.01);
    EXPECT_NEAR(designedFrequency(e->crossover[0][0], 8000.0), 800.0, 0.01);
    // The smoothers keep their unclamped values.
    EXPECT_NEAR(std::exp(e->logCrossoverHigh.current), 5000.0f, 0.01f);
    // f1 can rise to 0.225 fs at most; the smoothers would allow more with a higher parameter.
    e->logCrossoverLow.current = std::log(3000.0f);
    e->params[kParamXoverLow] = 800.0f;
    e->logCrossoverLow.coefficient = 1.0f; // hold the smoother where it is
    e->updateCrossover();
    EXPECT_NEAR(designedFrequency(e->crossover[1][0], 8000.0), 1800.0, 0.01);
    EXPECT_NEAR(designedFrequency(e->crossover[1][2 + 2], 8000.0), 3600.0, 0.01);
}

TEST(Crossover, FrequencyChangeKeepsTheFilterStates) {
    auto e = prepared(48000.0, 120.0f, 5000.0f);
    float low[2], mid[2], high[2];
    for (int i = 0; i < 10; ++i) e->splitBands(0.5f, -0.5f, low, mid, high);
    const double s = e->crossover[0][0].s1;
    ASSERT_NE(s, 0.0);
    e->params[kParamXoverLow] = 600.0f;
    e->updateCrossover();
    EXPECT_EQ(e->crossover[0][0].s1, s);
}

TEST(Crossover, OutOfRangeFrequencyParametersStayStable) {
    for (float xlow : {0.0f, -50.0f, std::nanf("")}) {
        auto e = prepared(48000.0, xlow, 0.0f);
        for (int block = 0; block < 10; ++block) e->updateCrossover();
        const Bands r = impulseResponses(*e, 4096);
        for (float v : r.sum) ASSERT_TRUE(std::isfinite(v)) << xlow;
        EXPECT_NEAR(responseDb(r.sum, 1000.0, 48000.0), 0.0, 1e-3);
    }
}

TEST(SumLowPass, IsMinus3dBAt047FsAndFlatTo20kHz) {
    auto e = prepared(48000.0, 120.0f, 5000.0f);
    for (int c = 0; c < 2; ++c) {
        const Biquad& s0 = e->sumLowPass[c][0];
        const Biquad& s1 = e->sumLowPass[c][1];
        auto db = [&](double f) { return sectionDb(s0, f, 48000.0) + sectionDb(s1, f, 48000.0); };
        EXPECT_NEAR(db(22560.0), -3.0103, 0.01);
        // The fourth-order Butterworth itself is 1.04e-3 dB down at 20 kHz, so the bound is a hair
        // above 0.001 dB.
        for (double f = 10.0; f <= 20000.0; f += 10.0) ASSERT_NEAR(db(f), 0.0, 0.0011) << f;
        EXPECT_EQ(s0.s1, 0.0f);
        EXPECT_EQ(s1.s2, 0.0f);
    }
    // The same angle at every rate.
    auto other = prepared(96000.0, 120.0f, 5000.0f);
    EXPECT_EQ(other->sumLowPass[0][0].b0, e->sumLowPass[0][0].b0);
    EXPECT_EQ(other->sumLowPass[1][1].a2, e->sumLowPass[1][1].a2);
}

} // namespace
