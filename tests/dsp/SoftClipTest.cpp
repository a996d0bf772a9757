/*
 * Checks a soft clipper and a macro-to-decibel mapping through their return values alone. The
 * clipper is compared with an independent double-precision formula at chosen points, then swept
 * for shape and given NaN, infinite and non-positive arguments. The mapping gets a table of exact
 * values followed by a sweep past both of its limits.
 */
#include "dsp/SoftClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// The thresholds the band stage meets: character 100 % and 0 % at the ceiling extremes.
const float kThresholds[] = {1.0f, 0.70794578f, 0.89125094f, 3.9810717f, 2.8183829f};

}  // namespace

TEST(SoftClipTransfer, LinearUpToTheKneeThenTanhShoulder) {
    for (float t : kThresholds) {
        const float knee = 0.7079458f * t;
        for (float x : {0.0f, 0.1f * knee, 0.5f * knee, knee})
            for (float sign : {1.0f, -1.0f}) EXPECT_EQ(softClipTransfer(sign * x, t), sign * x) << "T " << t;

        // Independent double-precision evaluation of the shoulder.
        const double a = 0.7079458 * t;
        // The shoulder tends to a + w = T, so T is its asymptote. For T = 1, a is 0.7079458 and w
        // is 0.2920542; x = 1 makes the tanh argument exactly 1 and the result about 0.9304.
        const double w = t - a;
        for (double x : {knee * 1.01, 0.9 * t, 1.0 * t, 1.5 * t, 3.0 * t}) {
            const double expected = a + w * std::tanh((x - a) / w);
            EXPECT_NEAR(softClipTransfer(static_cast<float>(x), t), expected, 2e-6 * t) << "T " << t << " x " << x;
            EXPECT_NEAR(softClipTransfer(static_cast<float>(-x), t), -expected, 2e-6 * t) << "T " << t << " x " << x;
        }
        // At T itself the shoulder has covered tanh(1) of the way from the knee.
        EXPECT_NEAR(softClipTransfer(t, t), a + w * 0.7615941559557649, 2e-6 * t);
        // No step at the knee.
        EXPECT_NEAR(softClipTransfer(std::nextafter(knee, kInf), t), knee, 4e-7f * t);
    }
}

TEST(SoftClipTransfer, MonotonicOddAndNeverAboveThreshold) {
    for (float t : kThresholds) {
        // Starting at minus infinity lets the first point pass with any number, while a NaN still
        // fails the comparison.
        float previous = -kInf;
        for (int i = -20000; i <= 20000; ++i) {
            const float x = static_cast<float>(i) * (t / 2000.0f);  // -10 T .. 10 T
            const float y = softClipTransfer(x, t);
            ASSERT_GE(y, previous) << "T " << t << " x " << x;
            ASSERT_LE(std::fabs(y), t) << "T " << t << " x " << x;
            ASSERT_EQ(softClipTransfer(-x, t), -y) << "T " << t << " x " << x;
            previous = y;
        }
        // The lower bound also catches a NaN, which infinity could produce inside the formula.
        for (float x : {1e6f * t, std::numeric_limits<float>::max(), kInf}) {
            EXPECT_LE(softClipTransfer(x, t), t);
            EXPECT_GT(softClipTransfer(x, t), 0.9999f * t);
            EXPECT_GE(softClipTransfer(-x, t), -t);
        }
    }
}

// Character 100 % at a ceiling of -1 dBTP.
TEST(SoftClipTransfer, FullCharacterAtMinusOneDb) {
    // Decibels to linear gain: 0.05 * ln(10) per dB, so -1 dB gives exp(-0.115129) = 0.891251.
    const float t = std::exp(-1.0f * 0.05f * 2.3025851f);
    EXPECT_NEAR(t, 0.891251f, 1e-6f);
    EXPECT_NEAR(0.7079458f * t, 0.630957f, 1e-6f);
    EXPECT_EQ(softClipTransfer(0.5f, t), 0.5f);
    // The tanh argument is about (2 - 0.630957) / 0.260294 = 5.26, leaving the result some 1.4e-5
    // under T: inside the 1e-4 margin, yet far enough for float to keep it strictly below.
    const float y = softClipTransfer(2.0f, t);
    EXPECT_LT(y, t);
    EXPECT_GT(y, t - 1e-4f);
}

TEST(SoftClipTransfer, BadInputGivesSilenceNotGarbage) {
    for (float t : {0.0f, -1.0f, std::nanf("")})
        for (float x : {0.0f, 0.3f, -0.3f, 5.0f, kInf}) {
            const float y = softClipTransfer(x, t);
            EXPECT_EQ(y, 0.0f) << "T " << t << " x " << x;
        }
    // A NaN sample becomes 0, whereas an infinite one lands exactly on the threshold with its sign
    // kept.
    EXPECT_EQ(softClipTransfer(std::nanf(""), 1.0f), 0.0f);
    EXPECT_EQ(softClipTransfer(kInf, 1.0f), 1.0f);
    EXPECT_EQ(softClipTransfer(-kInf, 1.0f), -1.0f);
}

TEST(MacroPushDb, ScalesAndHoldsAtTwelveDb) {
    const struct {
        float value, push;
    } cases[] = {
        {0.0f, 0.0f},      {25.0f, 3.0f},   {-50.0f, -6.0f},   {100.0f, 12.0f},
        {-100.0f, -12.0f}, {150.0f, 12.0f}, {-150.0f, -12.0f}, {kInf, 12.0f},
        {-kInf, -12.0f},   {std::nanf(""), 0.0f},
    };
    // The slope is 0.12 dB per unit, so 25 gives 3 dB; beyond 100 either way the push holds at 12
    // dB, and NaN counts as 0.
    for (const auto& c : cases) EXPECT_EQ(macroPushDb(c.value), c.push) << c.value;
    EXPECT_NEAR(macroPushDb(99.99f), 11.9988f, 1e-4f);

    float previous = -12.0f;
    // Covers -120 to 120 in steps of 0.01, so both corners at 100 are crossed.
    for (int i = -12000; i <= 12000; ++i) {
        const float push = macroPushDb(static_cast<float>(i) * 0.01f);
        ASSERT_GE(push, previous) << i;
        ASSERT_LE(std::fabs(push), 12.0f) << i;
        previous = push;
    }
}
