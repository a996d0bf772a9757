#include "dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(DelayLine, RingLengthsArePowersOfTwoWithRoomForTheDelay) {
    struct Case {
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
    for (int i = 0; i < 300; ++i) line.tick(1.0f);
    const float* storage = line.buffer.data;
    ASSERT_TRUE(line.reset(23));
    EXPECT_EQ(line.buffer.data, storage);
    EXPECT_EQ(line.buffer.size, 32u);
    for (int i = 0; i < 23; ++i) EXPECT_EQ(line.tick(2.0f), 0.0f);
    EXPECT_EQ(line.tick(2.0f), 2.0f);
}

TEST(DelayLine, ImpossibleLengthFailsAndLeavesItEmpty) {
    DelayLine line;
    ASSERT_TRUE(line.reset(10));
    EXPECT_FALSE(line.reset(0xFFFFFFFFu));
    EXPECT_EQ(line.buffer.data, nullptr);
    EXPECT_EQ(line.buffer.size, 0u);
}

} // namespace
