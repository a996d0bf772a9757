/*
 * Checks a delay line that holds its samples in a power-of-two ring addressed through a mask. Each
 * test calls reset with a delay before ticking, since reset sizes and clears the ring. Most then
 * feed known values through tick and compare the output exactly, because the samples are only
 * moved, not computed.
 */
#include "dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(DelayLine, RingLengthsArePowersOfTwoWithRoomForTheDelay) {
    struct Case {
        // The expected length is the smallest power of two, from 16 up, that holds delay + 2: 14
        // needs 16 and fits, 15 needs 17 and takes 32.
        uint32_t delay, length;
    } cases[] = {{0, 16}, {14, 16}, {15, 32}, {23, 32}, {30, 32}, {31, 64}, {78, 128}, {222, 256}};
    for (const Case& c : cases) {
        DelayLine line;
        ASSERT_TRUE(line.reset(c.delay));
        EXPECT_EQ(line.buffer.size, c.length) << c.delay;
        EXPECT_EQ(line.mask, c.length - 1) << c.delay;
    }
}

TEST(DelayLine, Delay23GivesSilenceThenTheInputOf23TicksEarlier) {
    DelayLine line;
    ASSERT_TRUE(line.reset(23));
    for (int i = 0; i < 200; ++i) {
        // Inputs start at 1, so a real sample can't pass for the initial silence.
        const float y = line.tick(static_cast<float>(i + 1));
        EXPECT_EQ(y, i < 23 ? 0.0f : static_cast<float>(i + 1 - 23)) << i;
    }
}

TEST(DelayLine, DelayZeroAndOne) {
    DelayLine zero, one;
    ASSERT_TRUE(zero.reset(0));
    ASSERT_TRUE(one.reset(1));
    EXPECT_EQ(zero.tick(5.0f), 5.0f);
    EXPECT_EQ(one.tick(5.0f), 0.0f);
    EXPECT_EQ(one.tick(6.0f), 5.0f);
}

TEST(DelayLine, WriteIndexWrapsWithoutAJump) {
    DelayLine line;
    ASSERT_TRUE(line.reset(23));
    // The index starts at 2^32 - 41 and wraps to 0 after 41 ticks. The ring length divides 2^32,
    // so the masked position runs on unbroken.
    line.writeIndex = 0xFFFFFFFFu - 40u;
    for (int i = 0; i < 100; ++i) {
        const float y = line.tick(static_cast<float>(i + 1));
        EXPECT_EQ(y, i < 23 ? 0.0f : static_cast<float>(i + 1 - 23)) << i;
    }
    EXPECT_EQ(line.writeIndex, 100u - 41u);
}

TEST(DelayLine, ResetClearsAndKeepsStorageThatFits) {
    DelayLine line;
    ASSERT_TRUE(line.reset(200));
    // 300 ticks overwrite all 256 slots, so any slot left uncleared would show up as a 1.
    for (int i = 0; i < 300; ++i) line.tick(1.0f);
    const float* storage = line.buffer.data;
    ASSERT_TRUE(line.reset(23));
    EXPECT_EQ(line.buffer.data, storage);
    EXPECT_EQ(line.buffer.size, 32u);
    for (int i = 0; i < 23; ++i) EXPECT_EQ(line.tick(2.0f), 0.0f);
    EXPECT_EQ(line.tick(2.0f), 2.0f);
}

// A block of ticks gives what tick after tick gives, for delays shorter and longer than the block.
TEST(DelayLine, BlocksMatchTickByTick) {
    for (uint32_t d : {0u, 1u, 23u, 78u}) {
        DelayLine single, blocked;
        ASSERT_TRUE(single.reset(d));
        ASSERT_TRUE(blocked.reset(d));
        float in[32], out[32];
        for (int block = 0; block < 40; ++block) {
            // 7 and 32 share no factor, so 40 blocks cover every length from 1 to 32.
            const uint32_t n = 1u + static_cast<uint32_t>(block * 7 % 32);
            for (uint32_t i = 0; i < n; ++i) in[i] = static_cast<float>(block * 32 + static_cast<int>(i));
            blocked.tickBlock(in, out, n);
            for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(out[i], single.tick(in[i])) << d << " block " << block;
            ASSERT_EQ(blocked.writeIndex, single.writeIndex);
        }
    }
}

TEST(DelayLine, ImpossibleLengthFailsAndLeavesItEmpty) {
    DelayLine line;
    ASSERT_TRUE(line.reset(10));
    // The line already holds storage here, so a failed reset must also drop the old buffer.
    EXPECT_FALSE(line.reset(0xFFFFFFFFu));
    EXPECT_EQ(line.buffer.data, nullptr);
    EXPECT_EQ(line.buffer.size, 0u);
}

} // namespace
