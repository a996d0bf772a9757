#include "dsp/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/dsp/TestSupport.h"

#if defined(QUELLOR_CONTRACTION_PROBE)
#include "tests/dsp/ContractionProbe.h"
#endif

namespace {

// Reference tick: each product and sum of two doubles formed in quadruple precision and rounded to
// double once. A product of two doubles is exact in quadruple precision, and rounding a sum first to
// its 113 bits and then to 53 gives the correctly rounded sum (113 >= 2 x 53 + 2), so this is the
// correctly rounded double result step by step, whatever the build flags.
struct ReferenceSection {
    double b0, b1, b2, a1, a2, s1 = 0.0, s2 = 0.0;
    __extension__ typedef __float128 Quad;
    static double mul(double a, double b) { return static_cast<double>(static_cast<Quad>(a) * static_cast<Quad>(b)); }
    static double add(double a, double b) { return static_cast<double>(static_cast<Quad>(a) + static_cast<Quad>(b)); }
    double tick(double u) {
        const double y = add(mul(b0, u), s1);
        s1 = add(add(mul(b1, u), s2), -mul(a1, y));
        s2 = add(mul(b2, u), -mul(a2, y));
        return y;
    }
};

uint64_t bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

uint32_t bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

std::vector<float> noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

Biquad designed(int kind, double f, double fs, double d) {
    Biquad s;
    if (kind == 0) designLowPass(s, f, fs, d);
    if (kind == 1) designHighPass(s, f, fs, d);
    if (kind == 2) designAllPass(s, f, fs, d);
    return s;
}

TEST(Biquad, TickRoundsEveryProductBeforeAdding) {
    const std::vector<float> in = noise(20000, 7);
    for (int kind = 0; kind < 3; ++kind) {
        Biquad s = designed(kind, 1234.5, 48000.0, 0.7071067811865475);
        Biquad chained = s;
        ReferenceSection r{s.b0, s.b1, s.b2, s.a1, s.a2};
        for (size_t i = 0; i < in.size(); ++i) {
            const double want = r.tick(in[i]);
            // The float form hands back the double result rounded once.
            ASSERT_EQ(bits(s.tick(in[i])), bits(static_cast<float>(want))) << "kind " << kind << " sample " << i;
            ASSERT_EQ(bits(chained.tick(static_cast<double>(in[i]))), bits(want)) << "kind " << kind << " sample " << i;
        }
        EXPECT_EQ(bits(s.s1), bits(r.s1));
        EXPECT_EQ(bits(s.s2), bits(r.s2));
    }
}

#if defined(QUELLOR_CONTRACTION_PROBE)
TEST(Biquad, TickStaysExactWhenBuiltWithFusedMultiplyAdd) {
    if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "processor without FMA";
    // The probe unit really fuses: a * b + c there differs from the rounded form for these values.
    const double a = 1.0 + 0x1p-27, b = a, c = -(1.0 + 0x1p-26);
    ASSERT_NE(bits(probeNaiveMultiplyAdd(a, b, c)), bits(ReferenceSection::add(ReferenceSection::mul(a, b), c)));

    // A section with poles close to z = 1, where the rounding of each product shows in the states.
    const std::vector<float> in = noise(20000, 11);
    std::vector<double> out(in.size());
    Biquad s = designed(0, 40.0, 44100.0, 0.5 * 0.7653668441552379);
    ReferenceSection r{s.b0, s.b1, s.b2, s.a1, s.a2};
    probeBiquadRun(s, in.data(), out.data(), static_cast<int>(in.size()));
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(bits(out[i]), bits(r.tick(in[i]))) << "sample " << i;
}
#endif

TEST(Biquad, DesignsMatchTheirTextbookResponses) {
    using testsupport::sectionDb;
    const double fs = 48000.0, d = 0.7071067811865475;
    // Butterworth second order: -3.01 dB at the corner, 1 / (1 + (f/fc)^4) in power elsewhere
    // (bilinear warping aside, so only near the corner and far below Nyquist).
    const Biquad lp = designed(0, 1000.0, fs, d);
    const Biquad hp = designed(1, 1000.0, fs, d);
    EXPECT_NEAR(sectionDb(lp, 1000.0, fs), -3.0103, 2e-3);
    EXPECT_NEAR(sectionDb(hp, 1000.0, fs), -3.0103, 2e-3);
    EXPECT_NEAR(sectionDb(lp, 10.0, fs), 0.0, 1e-4);
    EXPECT_NEAR(sectionDb(hp, 20000.0, fs), 0.0, 0.05);
    EXPECT_LT(sectionDb(lp, 20000.0, fs), -50.0);
    EXPECT_LT(sectionDb(hp, 10.0, fs), -75.0);
    for (double f : {20.0, 500.0, 1000.0, 3000.0, 20000.0}) {
        EXPECT_NEAR(sectionDb(designed(2, 1000.0, fs, d), f, fs), 0.0, 1e-9) << f;
    }
}

TEST(Biquad, AllPassB2IsExactlyOneAtEveryFrequency) {
    for (double f = 1.0; f < 24000.0; f *= 1.37) EXPECT_EQ(designed(2, f, 48000.0, 0.7071067811865475).b2, 1.0f) << f;
}

TEST(Biquad, DesignLeavesTheStatesAlone) {
    Biquad s = designed(0, 100.0, 48000.0, 0.7);
    s.s1 = 0.25;
    s.s2 = -0.5;
    designHighPass(s, 3000.0, 48000.0, 0.7);
    EXPECT_EQ(s.s1, 0.25);
    EXPECT_EQ(s.s2, -0.5);
}

TEST(Biquad, FlushClearsOnlyStatesBelowTheThreshold) {
    struct Case {
        float state;
        float after;
    } cases[] = {{5e-21f, 0.0f}, {-5e-21f, 0.0f}, {2e-20f, 2e-20f}, {-2e-20f, -2e-20f}, {1e-20f, 1e-20f}, {0.3f, 0.3f}};
    for (const Case& c : cases) {
        Biquad s;
        s.s1 = c.state;
        s.s2 = c.state;
        s.flush();
        EXPECT_EQ(s.s1, c.after) << c.state;
        EXPECT_EQ(s.s2, c.after) << c.state;
    }
}

} // namespace
