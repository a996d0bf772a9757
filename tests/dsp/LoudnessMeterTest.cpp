#include "dsp/LoudnessMeter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;

// One stretch of a stereo sine: the same amplitude (dBFS, peak) in both channels or only left.
struct Segment {
    double seconds;
    double dbfs;
};

// Feeds a sine, continuous in phase across segments, to our meter and optionally to libebur128,
// and calls back at the end of each of our 100 ms blocks.
class SineRun {
public:
    SineRun(double rate, double frequency = 1000.0) : fs(rate), f(frequency) {
        meter = std::make_unique<LoudnessMeter>();
        meter->prepare(rate);
    }

    void withReference() {
        ref = ebur128_init(2, static_cast<unsigned long>(fs), EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA);
        ASSERT_NE(ref, nullptr);
    }
    ~SineRun() {
        if (ref) ebur128_destroy(&ref);
    }

    template <typename AtBlockEnd>
    void play(const std::vector<Segment>& segments, bool bothChannels, AtBlockEnd&& atBlockEnd) {
        std::vector<float> chunk;
        for (const Segment& s : segments) {
            const double amplitude = std::pow(10.0, s.dbfs / 20.0);
            const uint64_t count = static_cast<uint64_t>(std::llround(s.seconds * fs));
            for (uint64_t i = 0; i < count; ++i, ++n) {
                const float x = static_cast<float>(amplitude * std::sin(2.0 * kPi * f * static_cast<double>(n) / fs));
                const float r = bothChannels ? x : 0.0f;
                meter->addSample(x, r);
                chunk.push_back(x);
                chunk.push_back(r);
                if (meter->blockCount == 0) {
                    flushReference(chunk);
                    atBlockEnd();
                }
            }
        }
        flushReference(chunk);
    }
    void play(const std::vector<Segment>& segments, bool bothChannels = true) {
        play(segments, bothChannels, [] {});
    }

    double refMomentary() const { double v; ebur128_loudness_momentary(ref, &v); return v; }
    double refShortTerm() const { double v; ebur128_loudness_shortterm(ref, &v); return v; }
    double refIntegrated() const { double v; ebur128_loudness_global(ref, &v); return v; }
    double refRange() const { double v; ebur128_loudness_range(ref, &v); return v; }

    double fs, f;
    uint64_t n = 0;
    std::unique_ptr<LoudnessMeter> meter;
    ebur128_state* ref = nullptr;

private:
    void flushReference(std::vector<float>& chunk) {
        if (ref && !chunk.empty()) ebur128_add_frames_float(ref, chunk.data(), chunk.size() / 2);
        chunk.clear();
    }
};

const double kRates[] = {44100.0, 48000.0, 96000.0};

TEST(LoudnessMeter, KWeightingAt48kHzIsThePublishedOne) {
    LoudnessMeter m;
    m.prepare(48000.0);
    for (int c = 0; c < 2; ++c) {
        const Biquad& shelf = m.kWeighting[c][0];
        const Biquad& hp = m.kWeighting[c][1];
        // ITU-R BS.1770, tables 1 and 2, which give 14 decimals.
        EXPECT_NEAR(shelf.b0, 1.53512485958697, 1e-14);
        EXPECT_NEAR(shelf.b1, -2.69169618940638, 1e-14);
        EXPECT_NEAR(shelf.b2, 1.19839281085285, 1e-14);
        EXPECT_NEAR(shelf.a1, -1.69065929318241, 1e-14);
        EXPECT_NEAR(shelf.a2, 0.73248077421585, 1e-14);
        EXPECT_EQ(hp.b0, 1.0);
        EXPECT_EQ(hp.b1, -2.0);
        EXPECT_EQ(hp.b2, 1.0);
        EXPECT_NEAR(hp.a1, -1.99004745483398, 1e-14);
        EXPECT_NEAR(hp.a2, 0.99007225036621, 1e-14);
    }
}

TEST(LoudnessMeter, BlockLengthFollowsTheRate) {
    struct Case {
        double rate;
        uint32_t length;
    } cases[] = {{44100.0, 4410}, {48000.0, 4800}, {96000.0, 9600}, {1000.5, 100}, {22050.5, 2205}};
    for (const Case& c : cases) {
        LoudnessMeter m;
        m.prepare(c.rate);
        EXPECT_EQ(m.blockLength, c.length) << c.rate;
    }
}

TEST(LoudnessMeter, SilenceHasNoReading) {
    SineRun run(48000.0);
    run.play({{10.0, -400.0}});
    EXPECT_EQ(run.meter->momentary, kNoReading);
    EXPECT_EQ(run.meter->shortTerm, kNoReading);
    EXPECT_EQ(run.meter->integrated, kNoReading);
    EXPECT_EQ(run.meter->range, 0.0f);
}

TEST(LoudnessMeter, FullScale997HzReadsZeroInBothChannelsAndMinus3InOne) {
    for (bool both : {true, false}) {
        SineRun run(48000.0, 997.0);
        int blocks = 0;
        const float want = both ? 0.0f : -3.01f;
        run.play({{4.0, 0.0}}, both, [&] {
            ++blocks;
            LoudnessMeter& m = *run.meter;
            if (blocks < 4) {
                EXPECT_EQ(m.momentary, kNoReading);
            }
            else EXPECT_NEAR(m.momentary, want, 0.01f) << blocks;
            if (blocks < 30) {
                EXPECT_EQ(m.shortTerm, kNoReading);
            }
            else EXPECT_NEAR(m.shortTerm, want, 0.01f) << blocks;
        });
        EXPECT_NEAR(run.meter->integrated, want, 0.01f);
        EXPECT_EQ(run.meter->range, 0.0f);
    }
}

TEST(LoudnessMeter, ReadingsAtOrBelowMinus70NeverEnterTheGate) {
    SineRun run(48000.0);
    run.play({{5.0, -71.0}});
    EXPECT_NEAR(run.meter->momentary, -71.0f, 0.05f);
    EXPECT_EQ(run.meter->integrated, kNoReading);
    EXPECT_EQ(run.meter->range, 0.0f);
}

TEST(LoudnessMeter, QuietTailFallsBelowTheRelativeGate) {
    SineRun run(48000.0, 997.0);
    run.play({{3.0, -20.0}});
    EXPECT_NEAR(run.meter->momentary, -20.0f, 0.02f);
    run.play({{3.0, -40.0}});
    EXPECT_NEAR(run.meter->momentary, -40.0f, 0.02f);
    EXPECT_NEAR(run.meter->integrated, -20.2f, 0.05f);
}

TEST(LoudnessMeter, LoudnessAboveTheTopBinIsCountedInTheLastBin) {
    SineRun run(48000.0, 997.0);
    run.play({{1.0, 6.0}});
    EXPECT_NEAR(run.meter->momentary, 6.0f, 0.02f);
    EXPECT_GT(run.meter->gateCount[kLoudnessBins - 1], 0u);
    // Energies are kept per bin, so the integrated value is not cut at the top bin.
    EXPECT_NEAR(run.meter->integrated, 6.0f, 0.02f);
}

TEST(LoudnessMeter, ResetStartsOverAndKeepsTheDesign) {
    SineRun run(48000.0);
    run.play({{4.0, -20.0}});
    LoudnessMeter& m = *run.meter;
    const Biquad shelf = m.kWeighting[0][0];
    m.reset();
    EXPECT_EQ(m.momentary, kNoReading);
    EXPECT_EQ(m.shortTerm, kNoReading);
    EXPECT_EQ(m.integrated, kNoReading);
    EXPECT_EQ(m.range, 0.0f);
    EXPECT_EQ(m.blocksFilled, 0);
    EXPECT_EQ(m.blockLength, 4800u);
    EXPECT_EQ(m.kWeighting[0][0].b0, shelf.b0);
    EXPECT_EQ(m.kWeighting[0][0].s1, 0.0f);
    for (int i = 0; i < kLoudnessBins; ++i) ASSERT_EQ(m.gateCount[i] + m.rangeCount[i], 0u);
}

// The range rule on the short-term readings themselves: above the -20 LU gate (on its bin edge),
// sorted, low is the bin of reading trunc((n'-1) x 0.1) + 1 and high that of trunc((n'-1) x 0.95) + 1.
float rangeOfReadings(const std::vector<float>& readings) {
    auto bin = [](float l) { return std::clamp(static_cast<int>((l + 70.0f) * 10.0f), 0, kLoudnessBins - 1); };
    double energy = 0.0;
    std::vector<int> bins;
    for (float l : readings) {
        if (l <= -70.0f) continue;
        energy += std::pow(10.0, (l + 0.691) / 10.0);
        bins.push_back(bin(l));
    }
    if (bins.size() < 2) return 0.0f;
    const float gateLoudness = static_cast<float>(10.0 * std::log10(energy / bins.size()) - 0.691);
    const int gateBin = std::clamp(static_cast<int>((gateLoudness + 50.0f) * 10.0f), 0, kLoudnessBins - 1);
    std::vector<int> kept;
    for (int b : bins)
        if (b >= gateBin) kept.push_back(b);
    if (kept.size() < 2) return 0.0f;
    std::sort(kept.begin(), kept.end());
    const size_t lowIndex = static_cast<size_t>((kept.size() - 1) * 0.1);
    const size_t highIndex = static_cast<size_t>((kept.size() - 1) * 0.95);
    return (static_cast<float>(kept[highIndex]) * 0.1f - 70.0f) - (static_cast<float>(kept[lowIndex]) * 0.1f - 70.0f);
}

TEST(LoudnessMeter, RangePicksThePercentileReadings) {
    // Rising levels give rising short-term readings: 1, 2, 3 and 21 readings.
    for (int readings : {1, 2, 3, 21}) {
        SineRun run(48000.0);
        std::vector<Segment> segments;
        for (int b = 0; b < 29 + readings; ++b) segments.push_back({0.1, -40.0 + 0.6 * b});
        std::vector<float> seen;
        run.play(segments, true, [&] {
            if (run.meter->shortTerm != kNoReading) seen.push_back(run.meter->shortTerm);
        });
        ASSERT_EQ(seen.size(), static_cast<size_t>(readings));
        const float want = rangeOfReadings(seen);
        if (readings < 3) {
            EXPECT_EQ(want, 0.0f);
        }
        EXPECT_NEAR(run.meter->range, want, 1e-4f) << readings;
        if (readings >= 3) {
            EXPECT_GT(run.meter->range, 0.0f);
        }
    }
}

TEST(LoudnessMeter, StaysBoundedAtTheLowestRatesKept) {
    // Below about 3.4 kHz the shelf's corner lies beyond Nyquist and its bilinear design would be
    // unstable; the meter must still settle near what a 48 kHz meter reads for the same tone
    // (the shelf adds next to nothing at 100 Hz). The high-pass keeps its unnormalised numerator
    // 1, -2, 1 as in BS.1770, whose gain a0 = 1 + K / Q + K^2 grows to +2 dB at 1000.5 Hz; hence
    // the wide bound.
    SineRun reference(48000.0, 100.0);
    reference.play({{5.0, -20.0}});
    for (double rate : {1000.5, 2000.0, 3000.0, 3500.0, 4000.0}) {
        SineRun run(rate, 100.0);
        run.play({{5.0, -20.0}});
        EXPECT_TRUE(std::isfinite(run.meter->integrated)) << rate;
        EXPECT_NEAR(run.meter->integrated, reference.meter->integrated, 2.5f) << rate;
    }
}

// EBU Tech 3341 (loudness metering, "EBU mode"): the stereo cases, each to +-0.1 LU.
TEST(LoudnessMeter, Tech3341Cases) {
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        float integrated;
    } cases[] = {
        {"1", {{20.0, -23.0}}, -23.0f},
        {"2", {{20.0, -33.0}}, -33.0f},
        {"3", {{10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}}, -23.0f},
        {"4", {{10.0, -72.0}, {10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}, {10.0, -72.0}}, -23.0f},
        {"5", {{20.0, -26.0}, {20.1, -20.0}, {20.0, -26.0}}, -23.0f},
    };
    for (double rate : kRates) {
        for (const Case& c : cases) {
            SineRun run(rate);
            run.play(c.segments);
            EXPECT_NEAR(run.meter->integrated, c.integrated, 0.1f) << "case " << c.name << " at " << rate;
            if (c.segments.size() == 1) {
                EXPECT_NEAR(run.meter->momentary, c.integrated, 0.1f) << c.name;
                EXPECT_NEAR(run.meter->shortTerm, c.integrated, 0.1f) << c.name;
            }
        }
    }
}

// Tech 3341 cases 9 and 12: alternating levels whose mean over the 3 s (short-term) or 400 ms
// (momentary) window is -23 LUFS wherever the window starts.
TEST(LoudnessMeter, Tech3341ConstantShortTermAndMomentary) {
    for (double rate : kRates) {
        std::vector<Segment> shortTermCase, momentaryCase;
        for (int i = 0; i < 7; ++i) shortTermCase.insert(shortTermCase.end(), {{1.34, -20.0}, {1.66, -30.0}});
        for (int i = 0; i < 50; ++i) momentaryCase.insert(momentaryCase.end(), {{0.18, -20.0}, {0.22, -30.0}});
        {
            SineRun run(rate);
            int checked = 0;
            run.play(shortTermCase, true, [&] {
                if (run.meter->shortTerm == kNoReading) return;
                ++checked;
                ASSERT_NEAR(run.meter->shortTerm, -23.0f, 0.1f) << "at " << rate << " block " << run.meter->blocksFilled;
            });
            EXPECT_GT(checked, 150);
        }
        {
            SineRun run(rate);
            int checked = 0;
            run.play(momentaryCase, true, [&] {
                if (run.meter->momentary == kNoReading) return;
                ++checked;
                ASSERT_NEAR(run.meter->momentary, -23.0f, 0.1f) << "at " << rate;
            });
            EXPECT_GT(checked, 150);
        }
    }
}

// EBU Tech 3342 (loudness range): the synthetic cases, each to +-1 LU.
TEST(LoudnessMeter, Tech3342Cases) {
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        float range;
    } cases[] = {
        {"1", {{20.0, -20.0}, {20.0, -30.0}}, 10.0f},
        {"2", {{20.0, -20.0}, {20.0, -15.0}}, 5.0f},
        {"3", {{20.0, -40.0}, {20.0, -20.0}}, 20.0f},
        {"4", {{20.0, -50.0}, {20.0, -35.0}, {20.0, -20.0}, {20.0, -35.0}, {20.0, -50.0}}, 15.0f},
    };
    for (double rate : kRates) {
        for (const Case& c : cases) {
            SineRun run(rate);
            run.play(c.segments);
            EXPECT_NEAR(run.meter->range, c.range, 1.0f) << "case " << c.name << " at " << rate;
        }
    }
}

// The same signals through libebur128. Both design the K-weighting from the same analogue
// prototype (and keep the unnormalised high-pass numerator of BS.1770), and both filter in double
// precision, so momentary, short-term and integrated loudness agree to a few steps of the float
// that holds each of our readings: 1e-5 LU. The momentary and short-term windows end at the same
// sample in both, so they are compared at every block end. The loudness range may differ by one
// 0.1 LU bin, because our percentile points are the lower edges of their histogram bins.
TEST(LoudnessMeter, AgreesWithLibebur128OnTheSameSignals) {
    const std::vector<std::vector<Segment>> signals = {
        {{20.0, -23.0}},
        {{10.0, -72.0}, {10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}, {10.0, -72.0}},
        {{20.0, -26.0}, {20.1, -20.0}, {20.0, -26.0}},
        {{20.0, -20.0}, {20.0, -30.0}},
        {{20.0, -50.0}, {20.0, -35.0}, {20.0, -20.0}, {20.0, -35.0}, {20.0, -50.0}},
    };
    for (double rate : kRates) {
        for (size_t s = 0; s < signals.size(); ++s) {
            SineRun run(rate);
            run.withReference();
            double worstMomentary = 0.0, worstShortTerm = 0.0;
            run.play(signals[s], true, [&] {
                const LoudnessMeter& m = *run.meter;
                if (m.momentary != kNoReading && m.momentary > -60.0f)
                    worstMomentary = std::max(worstMomentary, std::fabs(m.momentary - run.refMomentary()));
                if (m.shortTerm != kNoReading && m.shortTerm > -60.0f)
                    worstShortTerm = std::max(worstShortTerm, std::fabs(m.shortTerm - run.refShortTerm()));
            });
            EXPECT_LT(worstMomentary, 1e-5) << "signal " << s << " at " << rate;
            EXPECT_LT(worstShortTerm, 1e-5) << "signal " << s << " at " << rate;
            EXPECT_NEAR(run.meter->integrated, run.refIntegrated(), 1e-5) << "signal " << s << " at " << rate;
            EXPECT_NEAR(run.meter->range, run.refRange(), 0.11) << "signal " << s << " at " << rate;
        }
    }
}

} // namespace
