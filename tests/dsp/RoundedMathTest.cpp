#include "dsp/RoundedMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

float floatFromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t bitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Every stride-th float from lo up to hi.
std::vector<float> floatsBetween(float lo, float hi, uint32_t stride) {
    std::vector<float> v;
    for (uint32_t b = bitsOf(lo); floatFromBits(b) <= hi; b += stride) v.push_back(floatFromBits(b));
    return v;
}

// True when got is exact (an extended-precision value) correctly rounded to float, or, where exact
// lies within 1e-13 of its size from the midpoint between two floats, either of them: the error
// the functions allow before their one rounding.
::testing::AssertionResult roundsFrom(float got, long double exact) {
    const float nearest = static_cast<float>(exact);
    if (bitsOf(got) == bitsOf(nearest)) return ::testing::AssertionSuccess();
    const float other = std::nextafter(nearest, got);
    const long double midpoint = (static_cast<long double>(nearest) + static_cast<long double>(other)) / 2;
    if (bitsOf(got) == bitsOf(other) && std::fabs(exact - midpoint) <= 1e-13L * std::fabs(exact))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " where " << static_cast<double>(exact) << " rounds to " << nearest;
}

}  // namespace

// Against the x87 extended-precision functions, rounded once. The sweeps cover the clipper's
// shoulder arguments and the gains whose reduction the engine reads, and more.
TEST(RoundedMath, TanhIsCorrectlyRounded) {
    const std::vector<float> args = floatsBetween(1e-9f, 12.0f, 331);
    ASSERT_GT(args.size(), 100000u);
    for (float y : args) {
        const float expected = static_cast<float>(std::tanh(static_cast<long double>(y)));
        ASSERT_EQ(tanhRounded(y), expected) << "tanh of " << y;
        ASSERT_EQ(tanhRounded(-y), -expected) << "tanh of " << -y;
    }
}

TEST(RoundedMath, Log10IsCorrectlyRounded) {
    for (const auto& range : {std::pair<float, float>{1e-6f, 1.0f}, {1.0f, 1e30f}, {1.2e-38f, 1e-6f}}) {
        const std::vector<float> values = floatsBetween(range.first, range.second, 997);
        ASSERT_GT(values.size(), 10000u);
        for (float v : values)
            ASSERT_TRUE(roundsFrom(log10Rounded(v), std::log10(static_cast<long double>(v)))) << "log10 of " << v;
    }
}

TEST(RoundedMath, EdgesOfTheArguments) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(bitsOf(tanhRounded(0.0f)), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(tanhRounded(-0.0f)), bitsOf(-0.0f));
    // Past 9.01 every float tanh is 1; the held argument must keep that, up to infinity.
    for (float y : {9.0f, 9.5f, 9.6f, 100.0f, 1e30f, std::numeric_limits<float>::max(), kInf}) {
        EXPECT_TRUE(roundsFrom(tanhRounded(y), std::tanh(static_cast<long double>(std::fmin(y, 20.0f))))) << y;
        EXPECT_EQ(tanhRounded(-y), -tanhRounded(y)) << y;
    }
    EXPECT_EQ(tanhRounded(kInf), 1.0f);
    EXPECT_TRUE(std::isnan(tanhRounded(std::numeric_limits<float>::quiet_NaN())));
    // Tiny arguments: tanh(y) rounds to y itself.
    for (float y : {1e-30f, 1e-20f, 3e-5f}) EXPECT_EQ(tanhRounded(y), y) << y;

    EXPECT_EQ(bitsOf(log10Rounded(1.0f)), bitsOf(0.0f));
    for (int k = -37; k <= 38; ++k) {
        const float v = static_cast<float>(std::pow(10.0L, k));
        EXPECT_TRUE(roundsFrom(log10Rounded(v), std::log10(static_cast<long double>(v)))) << k;
    }
    // Either side of the point where the mantissa is halved (sqrt 2).
    for (float v : {1.4142134f, 1.4142135f, 1.4142136f, 0.70710677f, 0.7071068f, 0.99999994f, 1.0000001f})
        EXPECT_TRUE(roundsFrom(log10Rounded(v), std::log10(static_cast<long double>(v)))) << v;
}

// The engine takes blocks; a value on its own and in a block of any length must agree bit for bit.
TEST(RoundedMath, BlocksMatchSingleValues) {
    std::vector<float> in;
    for (int i = 0; i < 37; ++i) in.push_back(0.013f + 0.29f * static_cast<float>(i));
    for (uint32_t n = 0; n <= in.size(); ++n) {
        std::vector<float> t(n, -1.0f), l(n, -1.0f);
        tanhRoundedBlock(in.data(), n, t.data());
        log10RoundedBlock(in.data(), n, l.data());
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(bitsOf(t[i]), bitsOf(tanhRounded(in[i]))) << n << " " << i;
            ASSERT_EQ(bitsOf(l[i]), bitsOf(log10Rounded(in[i]))) << n << " " << i;
        }
    }
    // Groups of four at or beyond the held argument take a short way; mixed groups, NaN and the
    // edge itself must not.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> far = {9.5f,  -9.5f, 12.0f, -1e30f, inf,  -inf, 20.0f, 9.5f,  9.4999990f, 30.0f,
                                    40.0f, 50.0f, nan,   10.0f,  10.0f, 10.0f, -3e38f, 9.6f, -9.7f,     11.0f};
    std::vector<float> t(far.size());
    tanhRoundedBlock(far.data(), static_cast<uint32_t>(far.size()), t.data());
    for (size_t i = 0; i < far.size(); ++i) {
        if (std::isnan(far[i])) {
            EXPECT_TRUE(std::isnan(t[i])) << i;
            continue;
        }
        EXPECT_EQ(bitsOf(t[i]), bitsOf(tanhRounded(far[i]))) << i;
    }

    // In place.
    std::vector<float> same = in;
    tanhRoundedBlock(same.data(), static_cast<uint32_t>(same.size()), same.data());
    for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(same[i], tanhRounded(in[i]));
}
