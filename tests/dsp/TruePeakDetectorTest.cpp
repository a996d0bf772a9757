#include "dsp/TruePeakDetector.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

TruePeakDetector freshDetector() {
    TruePeakDetector d;
    d.reset();
    return d;
}

std::vector<float> sine(int frames, double cyclesPerSample, double phase, double amplitude) {
    std::vector<float> s(static_cast<size_t>(frames));
    for (int n = 0; n < frames; ++n)
        s[static_cast<size_t>(n)] = static_cast<float>(amplitude * std::sin(2.0 * kPi * cyclesPerSample * n + phase));
    return s;
}

std::vector<float> noise(int frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> s(static_cast<size_t>(frames));
    for (float& v : s) v = dist(rng);
    return s;
}

float maxMeasure(TruePeakDetector& d, const std::vector<float>& signal) {
    float peak = 0.0f;
    for (float x : signal) peak = std::max(peak, d.measure(x));
    return peak;
}

}  // namespace

// The table is a fractional-delay interpolator: phase p, applied to the 64 most recent samples by
// age, reconstructs a slow sine at 31 - p/8 samples ago. The window's outermost taps of the four
// upper phases fall outside the window span and are exactly 0.
TEST(TruePeakDetector, KernelInterpolatesBetweenAges31And30) {
    const TruePeakKernel& k = TruePeakDetector::kernel();
    for (int p = 0; p < TruePeakKernel::kPhases; ++p) {
        double sum = 0.0;
        for (float tap : k.taps[p]) sum += tap;
        EXPECT_NEAR(sum, 1.0, 1e-6) << "phase " << p;
        if (p >= 4) {
            EXPECT_EQ(k.taps[p][63], 0.0f) << "phase " << p;
        } else {
            EXPECT_NE(k.taps[p][63], 0.0f) << "phase " << p;
        }
    }

    const double f = 0.013;
    const double now = 500.0;
    for (int p = 0; p < TruePeakKernel::kPhases; ++p) {
        double s = 0.0;
        for (int age = 0; age < 64; ++age) s += k.taps[p][age] * std::sin(2.0 * kPi * f * (now - age));
        const double expected = std::sin(2.0 * kPi * f * (now - 31.0 + p * 0.125));
        EXPECT_NEAR(s, expected, 2e-4) << "phase " << p;
    }
}

TEST(TruePeakDetector, ConstantReadsAsItsMagnitudeOnceTheWindowIsFull) {
    for (float v : {1.0f, -1.0f, 0.5f, -0.25f, 1e-3f, 3.0f}) {
        TruePeakDetector d = freshDetector();
        for (int n = 0; n < 300; ++n) {
            const float tp = d.measure(v);
            if (n >= 63) {
                ASSERT_NEAR(tp, std::fabs(v), 4e-7f * std::fabs(v)) << "v " << v << " tick " << n;
            }
        }
    }
}

// Samples at 45 degrees of a quarter-rate sine all have magnitude 1/sqrt(2); every other sample
// interval holds a crest, halfway, on phase 4.
TEST(TruePeakDetector, QuarterRateSineAt45DegreesReadsItsCrest) {
    TruePeakDetector d = freshDetector();
    const std::vector<float> s = sine(2000, 0.25, kPi / 4.0, 1.0);
    float samplePeak = 0.0f;
    float truePeak = 0.0f;
    float previous = 0.0f;
    for (size_t n = 0; n < s.size(); ++n) {
        const float tp = d.measure(s[n]);
        if (n >= 64) {
            samplePeak = std::max(samplePeak, std::fabs(s[n]));
            truePeak = std::max(truePeak, tp);
            ASSERT_NEAR(std::max(tp, previous), 0.9999f, 3e-4f) << "tick " << n;
            ASSERT_GE(tp, 0.7071f) << "tick " << n;
        }
        previous = tp;
    }
    EXPECT_NEAR(samplePeak, 0.70710678f, 1e-6f);
    EXPECT_NEAR(20.0 * std::log10(truePeak / samplePeak), 3.0103, 0.003);
}

TEST(TruePeakDetector, ImpulseIsSeenAcrossTheWholeWindowAndPeaksAtAge31) {
    TruePeakDetector d = freshDetector();
    for (int age = 0; age < 200; ++age) {
        const float tp = d.measure(age == 0 ? 1.0f : 0.0f);
        if (age == 31) {
            EXPECT_EQ(tp, 1.0f);
        } else if (age < 64) {
            EXPECT_TRUE(tp > 0.0f && tp < 1.0f) << "age " << age << " reads " << tp;
        } else {
            EXPECT_EQ(tp, 0.0f) << "age " << age;
        }
    }
}

// Against a plain shift register holding the window by age, over enough ticks to pass every ring
// position many times.
TEST(TruePeakDetector, RingMatchesAShiftRegisterAcrossWraps) {
    const TruePeakKernel& k = TruePeakDetector::kernel();
    const std::vector<float> input = noise(1000, 7);
    TruePeakDetector d = freshDetector();
    double byAge[64] = {};
    for (size_t n = 0; n < input.size(); ++n) {
        std::memmove(byAge + 1, byAge, sizeof(double) * 63);
        byAge[0] = input[n];
        double expected = std::fabs(byAge[31]);
        for (int p = 1; p < 8; ++p) {
            double s = 0.0;
            for (int age = 0; age < 64; ++age) s += k.taps[p][age] * byAge[age];
            expected = std::max(expected, std::fabs(s));
        }
        ASSERT_NEAR(d.measure(input[n]), expected, 2e-6 * std::max(1.0, expected)) << "tick " << n;
    }
}

// The estimate depends on the last 64 inputs only, whatever ring position they ended up at.
TEST(TruePeakDetector, SameWindowAtEveryRingPositionGivesTheSameResult) {
    const std::vector<float> window = noise(64, 11);
    TruePeakDetector reference = freshDetector();
    float expected = 0.0f;
    for (float x : window) expected = reference.measure(x);

    const std::vector<float> lead = noise(64 * 3, 12);
    for (size_t offset = 0; offset < 64 * 3; ++offset) {
        TruePeakDetector d = freshDetector();
        for (size_t n = 0; n < offset; ++n) d.measure(lead[n]);
        float tp = 0.0f;
        for (float x : window) tp = d.measure(x);
        ASSERT_EQ(tp, expected) << "offset " << offset;
        ASSERT_GE(d.index, 0);
        ASSERT_LT(d.index, 64);
    }
}

TEST(TruePeakDetector, ResetForgetsEverythingIncludingGarbage) {
    const std::vector<float> input = noise(300, 3);
    TruePeakDetector fresh = freshDetector();
    std::vector<float> expected;
    for (float x : input) expected.push_back(fresh.measure(x));

    TruePeakDetector used = freshDetector();
    maxMeasure(used, noise(77, 4));
    TruePeakDetector garbage;
    std::memset(static_cast<void*>(&garbage), 0xff, sizeof garbage);  // NaN history, index -1

    for (TruePeakDetector* d : {&used, &garbage}) {
        d->reset();
        EXPECT_EQ(d->index, 0);
        for (float h : d->history) ASSERT_EQ(h, 0.0f);
        for (size_t n = 0; n < input.size(); ++n) ASSERT_EQ(d->measure(input[n]), expected[n]) << "tick " << n;
    }
}

// A non-finite sample leaves no finite bound on the peak: +infinity while it is in the window,
// then exactly what a detector that never saw it reads.
TEST(TruePeakDetector, NonFiniteSampleReadsInfiniteUntilItLeavesTheWindow) {
    const std::vector<float> before = sine(100, 0.05, 0.0, 0.5);
    const std::vector<float> after = sine(200, 0.11, 1.0, 0.8);
    TruePeakDetector clean = freshDetector();
    std::vector<float> expected;
    for (float x : after) expected.push_back(clean.measure(x));

    for (float bad : {std::nanf(""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        TruePeakDetector d = freshDetector();
        maxMeasure(d, before);
        EXPECT_EQ(d.measure(bad), std::numeric_limits<float>::infinity()) << bad;
        for (size_t n = 0; n < after.size(); ++n) {
            const float tp = d.measure(after[n]);
            if (n < 63)
                ASSERT_EQ(tp, std::numeric_limits<float>::infinity()) << bad << " tick " << n;
            else
                ASSERT_EQ(tp, expected[n]) << bad << " tick " << n;
        }
    }
}

// A block of measures on either path leaves the detector exactly as one measure per sample does,
// across ring wraps and for every block size up to a control block; the estimates agree to float
// rounding (the wide path adds in another order, with fused multiply-adds), and a sample without a
// finite value reads +infinity on both while it is in the window.
TEST(TruePeakDetector, BlocksOnEitherPathMatchMeasureSampleBySample) {
    std::vector<float> signal = noise(3000, 11);
    signal[1500] = std::nanf("");
    signal[2200] = -std::numeric_limits<float>::infinity();
    for (SimdPath path : {SimdPath::Baseline, widestSimdPath()}) {
        for (uint32_t block : {1u, 5u, 17u, 32u}) {
            TruePeakDetector single = freshDetector();
            TruePeakDetector blocked = freshDetector();
            for (size_t at = 0; at < signal.size(); at += block) {
                const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, signal.size() - at));
                float peaks[TruePeakDetector::kMaxBlock];
                blocked.measureBlock(&signal[at], n, peaks, path);
                for (uint32_t i = 0; i < n; ++i) {
                    const float want = single.measure(signal[at + i]);
                    if (std::isinf(want)) {
                        ASSERT_EQ(peaks[i], want) << block << " at " << at + i;
                    } else {
                        ASSERT_NEAR(peaks[i], want, 2e-6f * std::max(1.0f, want)) << block << " at " << at + i;
                    }
                }
                ASSERT_EQ(blocked.index, single.index);
                ASSERT_EQ(std::memcmp(blocked.history, single.history, sizeof single.history), 0) << block << " at " << at;
            }
        }
    }
}

// ctest runs every test in a process of its own, so here the threads race for the very first
// build of the table: it must happen once, and every thread must read the finished table.
TEST(TruePeakDetector, KernelIsBuiltOnceWhenManyThreadsStartTogether) {
    constexpr int kThreads = 16;
    std::atomic<int> waiting{kThreads};
    std::vector<float> firstReading(kThreads, -1.0f);
    std::vector<float> peakReading(kThreads, -1.0f);
    std::vector<const TruePeakKernel*> table(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            TruePeakDetector d;
            d.reset();
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
            }
            firstReading[static_cast<size_t>(t)] = d.measure(1.0f);
            for (int n = 1; n < 32; ++n) peakReading[static_cast<size_t>(t)] = d.measure(0.0f);
            table[static_cast<size_t>(t)] = &TruePeakDetector::kernel();
        });
    }
    for (std::thread& th : threads) th.join();

    EXPECT_EQ(TruePeakDetector::kernelBuildCount(), 1u);
    TruePeakDetector single = freshDetector();
    const float expectedFirst = single.measure(1.0f);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(table[static_cast<size_t>(t)], &TruePeakDetector::kernel());
        EXPECT_EQ(firstReading[static_cast<size_t>(t)], expectedFirst) << "thread " << t;
        EXPECT_EQ(peakReading[static_cast<size_t>(t)], 1.0f) << "thread " << t;
    }
}

// libebur128 oversamples 4x at 48 kHz with its own interpolator, this detector 8x. For a sine of
// frequency f a grid of k points per sample can fall short of the crest by 1 - cos(pi f / (k fs)):
// up to fs / 4 that is at most 1.9 % (0.17 dB) for the reference and 0.5 % (0.04 dB) here, and
// both filters are flat to about a hundredth of a dB there. So this detector reads between
// 0.05 dB below and 0.2 dB above the reference, and between 0.05 dB below and 0.01 dB above the
// known amplitude of a single tone. The tones fade in over 100 ms: an abrupt start is not
// band-limited, and the two interpolators would ring differently on it.
TEST(TruePeakDetector, AgreesWithLibebur128OnBandLimitedSignals) {
    struct Case {
        const char* name;
        std::vector<double> hz, phase, amplitude;
    };
    const Case cases[] = {
        {"997 Hz", {997.0}, {0.3}, {0.5}},
        {"5 kHz", {5000.0}, {1.1}, {0.9}},
        {"9.7 kHz", {9700.0}, {2.0}, {0.3}},
        {"12 kHz at 45 degrees", {12000.0}, {kPi / 4.0}, {0.7}},
        {"three tones", {3100.0, 7300.0, 11100.0}, {0.2, 1.7, 2.9}, {0.3, 0.3, 0.3}},
    };
    const double rate = 48000.0;
    const int frames = 48000;
    for (const Case& c : cases) {
        std::vector<float> s(frames, 0.0f);
        for (size_t i = 0; i < c.hz.size(); ++i) {
            const std::vector<float> tone = sine(frames, c.hz[i] / rate, c.phase[i], c.amplitude[i]);
            for (int n = 0; n < frames; ++n) s[static_cast<size_t>(n)] += tone[static_cast<size_t>(n)];
        }
        const int fade = 4800;
        for (int n = 0; n < fade; ++n)
            s[static_cast<size_t>(n)] *= static_cast<float>(0.5 - 0.5 * std::cos(kPi * n / fade));

        ebur128_state* st = ebur128_init(1, 48000, EBUR128_MODE_TRUE_PEAK);
        ASSERT_NE(st, nullptr);
        ASSERT_EQ(ebur128_add_frames_float(st, s.data(), s.size()), EBUR128_SUCCESS);
        double reference = 0.0;
        ASSERT_EQ(ebur128_true_peak(st, 0, &reference), EBUR128_SUCCESS);
        ebur128_destroy(&st);

        TruePeakDetector d = freshDetector();
        const double ours = maxMeasure(d, s);
        const double versusReference = 20.0 * std::log10(ours / reference);
        EXPECT_GE(versusReference, -0.05) << c.name << ": " << ours << " vs " << reference;
        EXPECT_LE(versusReference, 0.2) << c.name << ": " << ours << " vs " << reference;
        if (c.hz.size() == 1) {
            const double versusAmplitude = 20.0 * std::log10(ours / c.amplitude[0]);
            EXPECT_GE(versusAmplitude, -0.05) << c.name;
            EXPECT_LE(versusAmplitude, 0.01) << c.name;
        }
    }
}
