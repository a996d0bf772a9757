#include "dsp/LookaheadGain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <utility>
#include <vector>

namespace {

// Straightforward model: minimum over the last n requirements, the same envelope (released in
// double), and the mean of the last n envelope values, each rounded to float, computed afresh in
// double precision every tick.
struct ModelGain {
    uint32_t n;
    std::deque<float> required, envelopes;
    double envelope = 1.0;
    explicit ModelGain(uint32_t window) : n(window), envelopes(window, 1.0f) {}
    float tick(float r, float c) {
        required.push_back(r);
        if (required.size() > n) required.pop_front();
        const double m = *std::min_element(required.begin(), required.end());
        envelope = m >= envelope ? m + (envelope - m) * static_cast<double>(c) : m;
        envelopes.push_back(static_cast<float>(envelope));
        envelopes.pop_front();
        double sum = 0.0;
        for (float e : envelopes) sum += e;
        return static_cast<float>(sum / n);
    }
};

TEST(LookaheadGain, ResetSizesTheRings) {
    struct Case {
        uint32_t n, window, capacity;
    } cases[] = {{0, 1, 16}, {1, 1, 16}, {14, 14, 16}, {15, 15, 32}, {24, 24, 32}, {48, 48, 64}, {96, 96, 128}, {192, 192, 256}};
    for (const Case& c : cases) {
        LookaheadGain g;
        ASSERT_TRUE(g.reset(c.n));
        EXPECT_EQ(g.window, c.window);
        EXPECT_EQ(g.boxRing.size, c.window);
        EXPECT_EQ(g.dequeValues.size, c.capacity);
        EXPECT_EQ(g.dequeStamps.size, c.capacity);
        EXPECT_EQ(g.mask, c.capacity - 1);
        EXPECT_EQ(g.boxSum, static_cast<double>(c.window));
        EXPECT_EQ(g.envelope, 1.0);
        EXPECT_EQ(g.head, g.tail);
    }
}

// 200000 ticks pass three re-summations, at 65536, 131072 and 196608, and none of them may disturb
// the exact 1.
TEST(LookaheadGain, SteadyUnityStaysExactlyOne) {
    LookaheadGain g;
    ASSERT_TRUE(g.reset(24));
    for (int i = 0; i < 200000; ++i) ASSERT_EQ(g.tick(1.0f, 0.99f), 1.0f) << i;
}

TEST(LookaheadGain, SingleDipFallsInNEqualStepsThenReleases) {
    const uint32_t n = 24;
    const float gdip = 0.5f, c = 0.9f;
    LookaheadGain g;
    ASSERT_TRUE(g.reset(n));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(g.tick(1.0f, c), 1.0f);
    for (uint32_t k = 0; k < n; ++k) {
        const float got = g.tick(k == 0 ? gdip : 1.0f, c);
        // After k + 1 ticks the box holds k + 1 values of 0.5 and the rest ones: 23.5 / 24 = 0.979
        // at first, and 0.5 at k = 23.
        const double want = ((n - 1.0 - k) + (k + 1.0) * gdip) / n;
        EXPECT_NEAR(got, want, 1e-6) << k;
        EXPECT_EQ(g.envelope, gdip) << k;
    }
    // This tick is the first without the dip in the window, so the envelope begins its release.
    float previous = g.tick(1.0f, c);
    EXPECT_GT(g.envelope, gdip);
    for (int i = 0; i < 200; ++i) {
        const float now = g.tick(1.0f, c);
        EXPECT_GE(now, previous);
        previous = now;
    }
    EXPECT_NEAR(previous, 1.0f, 1e-4f);
}

TEST(LookaheadGain, EqualValuesKeepOnlyTheNewestEntry) {
    LookaheadGain g;
    ASSERT_TRUE(g.reset(8));
    for (int i = 0; i < 5; ++i) g.tick(0.7f, 0.5f);
    // A new entry drops older ones that are equal as well as larger, so five equal values leave
    // only the latest.
    EXPECT_EQ(g.tail - g.head, 1u);
    // The oldest 0.7 leaves the window; the newest keeps the minimum where it was.
    for (int i = 0; i < 7; ++i) {
        g.tick(1.0f, 0.5f);
        EXPECT_EQ(g.envelope, 0.7f) << i;
    }
    g.tick(1.0f, 0.5f);
    EXPECT_GT(g.envelope, 0.7f);
}

TEST(LookaheadGain, WindowOneReturnsTheEnvelope) {
    LookaheadGain g;
    ASSERT_TRUE(g.reset(1));
    const float seq[] = {1.0f, 0.5f, 0.8f, 0.2f, 1.0f, 1.0f};
    for (float r : seq) {
        const double before = g.envelope;
        const float out = g.tick(r, 0.6f);
        const double want = r >= before ? r + (before - r) * static_cast<double>(0.6f) : r;
        EXPECT_EQ(g.envelope, want);
        EXPECT_EQ(out, static_cast<float>(g.envelope));
    }
}

TEST(LookaheadGain, MatchesAPlainModelOnRandomRequirements) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(0.2f, 1.0f);
    for (uint32_t n : {2u, 7u, 24u, 48u}) {
        LookaheadGain g;
        ASSERT_TRUE(g.reset(n));
        ModelGain model(n);
        for (int i = 0; i < 5000; ++i) {
            const float r = (i % 5 == 0) ? dist(rng) : 1.0f;
            ASSERT_NEAR(g.tick(r, 0.97f), model.tick(r, 0.97f), 2e-6) << n << " " << i;
            // The unsigned difference is the number of entries, and it must stay below the n + 2
            // the ring has room for.
            ASSERT_LE(g.tail - g.head, n + 1);
        }
    }
}

// The deque without a ring: entries dropped one at a time from the newest end while they are at
// or above the new requirement, expired from the oldest end, and the same envelope and running
// box sum. What the ring must give bit for bit, non-finite requirements included (a NaN is never
// dropped by a newer entry, only by expiry).
struct ModelDeque {
    uint32_t n;
    uint32_t count = 0;
    std::deque<std::pair<float, uint32_t>> entries;
    std::vector<float> box;
    double sum;
    double envelope = 1.0;
    explicit ModelDeque(uint32_t window) : n(window), box(window, 1.0f), sum(window) {}
    float tick(float r, float c) {
        while (!entries.empty() && entries.back().first >= r) entries.pop_back();
        entries.emplace_back(r, count);
        while (count - entries.front().second >= n) entries.pop_front();
        const double m = entries.front().first;
        const double released = m + (envelope - m) * static_cast<double>(c);
        envelope = m >= envelope ? released : m;
        float& slot = box[count % n];
        sum = (sum - static_cast<double>(slot)) + static_cast<double>(static_cast<float>(envelope));
        slot = static_cast<float>(envelope);
        ++count;
        return static_cast<float>(sum / static_cast<double>(n));
    }
};

TEST(LookaheadGain, DropsRunsOfAnyLengthLikeAPlainDeque) {
    // Rising ramps of every length up to past the window, each ended by a dip that drops them
    // all at once, mixed with noise, repeats and non-finite values.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    std::vector<float> required;
    // Each round adds its ramp plus 21 values, so the ramps reach a length of 225, past the
    // largest window of 200. The total of 30150 ticks stays below 65536, where the real class
    // re-sums and this model does not.
    for (uint32_t run = 1; required.size() < 30000; run = run % 300 + 1) {
        const float base = dist(rng) * 0.5f;
        for (uint32_t k = 0; k < run; ++k) required.push_back(base + 0.001f * static_cast<float>(k));
        // The dip is at or below the start of the ramp, so it drops the whole ramp at once.
        required.push_back(base * dist(rng));
        for (int k = 0; k < 20; ++k) required.push_back(rng() % 3 == 0 ? required.back() : dist(rng));
    }
    const float nan = std::nanf(""), inf = INFINITY;
    for (size_t at = 5000; at < required.size(); at += 1733) {
        required[at] = nan;
        required[at + 40] = inf;
        required[at + 41] = -inf;
        required[at + 90] = -0.0f;
    }
    for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 24u, 33u, 200u}) {
        for (uint32_t block : {1u, 32u}) {
            LookaheadGain g;
            ASSERT_TRUE(g.reset(n));
            ModelDeque model(n);
            for (size_t at = 0; at < required.size(); at += block) {
                const uint32_t len = static_cast<uint32_t>(std::min<size_t>(block, required.size() - at));
                float gains[32];
                g.tickBlock(&required[at], len, 0.9f, gains);
                for (uint32_t i = 0; i < len; ++i) {
                    const float want = model.tick(required[at + i], 0.9f);
                    // Comparing bytes lets a NaN match a NaN, which ASSERT_EQ on floats would
                    // reject, and tells -0 from +0.
                    ASSERT_EQ(std::memcmp(&gains[i], &want, sizeof want), 0)
                        << "window " << n << " block " << block << " at " << at + i;
                }
                // Once a NaN has entered the running sum the gains stay NaN, so the number of
                // entries is what still shows that both sides drop and expire alike.
                ASSERT_EQ(g.tail - g.head, model.entries.size()) << n << " at " << at;
            }
        }
    }
}

// This is the promise limiting rests on. A requirement stays in the window for n ticks, so all n
// envelope values averaged n - 1 ticks later are at or below it. The margin covers rounding only.
TEST(LookaheadGain, DelayedSignalMeetsAGainAtOrBelowItsRequirement) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(0.1f, 1.0f);
    const uint32_t n = 24;
    LookaheadGain g;
    ASSERT_TRUE(g.reset(n));
    std::vector<float> required(20000);
    for (float& r : required) r = (rng() % 7 == 0) ? dist(rng) : 1.0f;
    for (size_t t = 0; t < required.size(); ++t) {
        const float out = g.tick(required[t], 0.999f);
        if (t >= n - 1) {
            ASSERT_LE(out, required[t - (n - 1)] + 1e-6f) << t;
        }
    }
}

// The tick counter starts 31 ticks before it wraps to 0 and the deque indices 4 before, with head
// equal to tail so that the deque is still empty.
TEST(LookaheadGain, CountersWrapWithoutAJump) {
    for (uint32_t n : {16u, 24u}) {
        LookaheadGain wrapped, plain;
        ASSERT_TRUE(wrapped.reset(n));
        ASSERT_TRUE(plain.reset(n));
        wrapped.sampleCount = 0xFFFFFFFFu - 30u;
        wrapped.head = wrapped.tail = 0xFFFFFFFFu - 3u;
        for (int i = 0; i < 300; ++i) {
            const float r = (i % 9 == 0) ? 0.3f + 0.05f * static_cast<float>(i % 4) : 1.0f;
            const float a = wrapped.tick(r, 0.9f);
            const float b = plain.tick(r, 0.9f);
            ASSERT_EQ(wrapped.envelope, plain.envelope) << i;
            double mean = 0.0;
            // 2^32 is a multiple of 16 but leaves a remainder of 16 for 24, so with 24 the slot
            // order jumps at the wrap. The mean of whatever the ring holds is still the right
            // reference then.
            for (uint32_t k = 0; k < n; ++k) mean += wrapped.boxRing.data[k];
            ASSERT_NEAR(a, mean / n, 1e-6) << i;
            // With a power-of-two window the slot order survives the wrap, so the results agree.
            if (n == 16) {
                ASSERT_NEAR(a, b, 1e-7) << i;
            }
        }
    }
}

TEST(LookaheadGain, RunningSumIsResummedEvery65536Ticks) {
    LookaheadGain g;
    ASSERT_TRUE(g.reset(24));
    for (uint32_t i = 0; i < 65535; ++i) g.tick(i % 3 == 0 ? 0.3f + 1e-5f * static_cast<float>(i % 97) : 1.0f, 0.93f);
    // Left in place, this error would shift each gain by 0.125 / 24, about 0.005.
    g.boxSum += 0.125; // a drift the next re-summation must remove
    g.tick(1.0f, 0.93f);
    ASSERT_EQ(g.sampleCount, 65536u);
    double exact = 0.0;
    for (uint32_t k = 0; k < g.window; ++k) exact += g.boxRing.data[k];
    EXPECT_EQ(g.boxSum, exact);
}

// A block of ticks gives the results and the state of tick after tick: at rest (where it skips
// the work), leaving rest and coming back to it, and across the re-summation every 65536 ticks.
TEST(LookaheadGain, BlocksMatchTickByTick) {
    std::vector<float> required(70000, 1.0f);
    for (size_t t = 3000; t < 3100; ++t) required[t] = 0.5f + 0.004f * static_cast<float>(t % 50);
    // The dips from 65500 to 65535 keep the window away from rest while tick 65536 re-sums. A
    // block of 32 ends exactly there, a block of 13 has it inside.
    for (size_t t = 65500; t < 65540; t += 7) required[t] = 0.8f;
    for (uint32_t block : {1u, 13u, 32u}) {
        LookaheadGain single, blocked;
        ASSERT_TRUE(single.reset(24));
        ASSERT_TRUE(blocked.reset(24));
        for (size_t at = 0; at < required.size(); at += block) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, required.size() - at));
            float gains[32];
            blocked.tickBlock(&required[at], n, 0.95f, gains);
            for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(gains[i], single.tick(required[at + i], 0.95f)) << at + i;
            // Equal gains alone could hide a difference that shows up later, so the complete state
            // is compared after each block.
            ASSERT_TRUE(blocked.sameStateAs(single)) << block << " at " << at;
        }
    }
}

// No power of two that fits in 32 bits can hold this window, so reset must report failure and
// leave the rings empty.
TEST(LookaheadGain, ImpossibleWindowFailsAndLeavesItEmpty) {
    LookaheadGain g;
    EXPECT_FALSE(g.reset(0xFFFFFFFFu));
    EXPECT_EQ(g.boxRing.data, nullptr);
    EXPECT_EQ(g.dequeValues.data, nullptr);
}

} // namespace
