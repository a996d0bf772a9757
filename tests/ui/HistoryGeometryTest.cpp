// The history graph's scales and the ring slots it reads, without a window.

#include "ui/HistoryGeometry.h"

#include "dsp/HistoryRing.h"
#include "plugin/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Checks plain functions that turn decibels, linear peaks and gain reduction into y positions, and
// a count of written records into graph points. Calls are compared with hand-worked numbers, so no
// editor or host is needed. The ring checks chain three calls: the write count gives a span, the
// span and a point index give a slot, and the slot gives the stored record. The last check fills a
// parameter array from the table's defaults and then sets the solo and bypass toggles.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(HistoryGeometry, LevelScaleRunsFromPlus3AtTheTopToMinus36AtTheBottom) {
    EXPECT_FLOAT_EQ(historyLevelY(3.0f), 298.0f);
    EXPECT_FLOAT_EQ(historyLevelY(-36.0f), 466.0f);
    // 39 dB share 168 pixels, about 4.308 pixels per dB, so 0 dB lies 3 * 4.308 = 12.92 below the
    // top edge at 298.
    EXPECT_NEAR(historyLevelY(0.0f), 310.923065f, 1e-4);
    // The ceiling's default of -1 dBTP.
    EXPECT_NEAR(historyLevelY(-1.0f), 315.23f, 0.01f);
    EXPECT_FLOAT_EQ(historyLevelY(12.0f), 298.0f);
    EXPECT_FLOAT_EQ(historyLevelY(-80.0f), 466.0f);
    // NaN has to land on the bottom edge like silence, because an ordinary clamp could let it
    // through into the drawing.
    EXPECT_FLOAT_EQ(historyLevelY(kNaN), 466.0f);

    // Linear peaks: silence at the bottom, full scale on the 0 dB line, +6 dB clamped to the top.
    EXPECT_FLOAT_EQ(historyPeakY(0.0f), 466.0f);
    EXPECT_FLOAT_EQ(historyPeakY(1e-6f), 466.0f);
    EXPECT_NEAR(historyPeakY(1.0f), 310.923065f, 1e-4);
    EXPECT_FLOAT_EQ(historyPeakY(2.0f), 298.0f);
    // 0.5 is about -6.02 dB, so the point lies 9.02 dB below the top: 298 + 9.02 * 4.308 = 336.86.
    EXPECT_NEAR(historyPeakY(0.5f), 298.0f + (3.0f - 20.0f * std::log10(0.5f)) * 168.0f / 39.0f, 1e-3);
    EXPECT_FLOAT_EQ(historyPeakY(kNaN), 466.0f);
    EXPECT_FLOAT_EQ(historyPeakY(std::numeric_limits<float>::infinity()), 298.0f);
}

TEST(HistoryGeometry, ReductionGrowsDownFromTheZeroLineAndStopsAt24Db) {
    EXPECT_FLOAT_EQ(historyReductionY(0.0f), 310.923065f);
    EXPECT_NEAR(historyReductionY(24.0f), 414.3f, 0.01f);
    EXPECT_FLOAT_EQ(historyReductionY(30.0f), historyReductionY(24.0f));
    EXPECT_NEAR(historyReductionY(6.0f), 310.923065f + 6.0f * 168.0f / 39.0f, 1e-3);
    // A negative reduction is held at the zero line, so the trace cannot rise above 0 dB.
    EXPECT_FLOAT_EQ(historyReductionY(-3.0f), 310.923065f);
    EXPECT_FLOAT_EQ(historyReductionY(kNaN), 310.923065f);
}

// A ring written the way the engine writes it, record k into slot k AND 2047, holding the record
// number itself, so that each point shows which record it read.
struct NumberedRing {
    std::unique_ptr<HistoryRing> ring = std::make_unique<HistoryRing>();
    void write(uint32_t records) {
        // Float holds these record numbers exactly, so the points can be compared for equality.
        // After 3000 writes, records 2048 to 2999 have replaced the first 952.
        for (uint32_t k = 0; k < records; ++k) ring->outputPeak[k & 2047u] = float(k);
        ring->writeCount.store(records, std::memory_order_release);
    }
    float point(const HistorySpan& span, uint32_t i) const { return ring->outputPeak[historySlot(span, i)]; }
};

TEST(HistoryGeometry, SpanDrawsNothingBeforeTwoRecordsAndTheNewest604After) {
    EXPECT_EQ(historySpan(0).count, 0u);
    EXPECT_EQ(historySpan(1).count, 0u);

    NumberedRing two;
    two.write(2);
    const HistorySpan s2 = historySpan(two.ring->writeCount.load(std::memory_order_acquire));
    ASSERT_EQ(s2.count, 2u);
    EXPECT_EQ(historyPointX(0), 640.0f);
    EXPECT_EQ(historyPointX(1), 639.0f);
    EXPECT_EQ(two.point(s2, 0), 1.0f);
    EXPECT_EQ(two.point(s2, 1), 0.0f);

    NumberedRing many;
    many.write(3000);
    const HistorySpan s = historySpan(3000);
    ASSERT_EQ(s.count, 604u);
    // Point 0 is the newest record: 2999 AND 2047 = 951. Point 603 is record 2396, in slot 348, so
    // the walk back does not cross the ring's end here.
    EXPECT_EQ(historySlot(s, 0), 951u);
    EXPECT_EQ(historySlot(s, 603), 348u);
    EXPECT_EQ(historyPointX(603), 37.0f);
    for (uint32_t i = 0; i < s.count; ++i) ASSERT_EQ(many.point(s, i), float(2999 - i)) << "point " << i;
}

TEST(HistoryGeometry, BandLinesFollowSoloAndBypass) {
    struct Case {
        const char* what;
        bool solo[3];
        bool bypass[3];
        bool shown[3];
    };
    // A line shows when its band is not bypassed and either no band is soloed or its own solo is
    // on. In the last case mid fails by its bypass and the other two by mid's solo.
    const Case cases[] = {
        {"nothing set", {false, false, false}, {false, false, false}, {true, true, true}},
        {"mid soloed", {false, true, false}, {false, false, false}, {false, true, false}},
        {"low bypassed", {false, false, false}, {true, false, false}, {false, true, true}},
        {"low and high soloed", {true, false, true}, {false, false, false}, {true, false, true}},
        {"soloed and bypassed", {false, true, false}, {false, true, false}, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float values[kInputParameterCount];
        for (uint32_t k = 0; k < kInputParameterCount; ++k) values[k] = kParameterTable[k].def;
        for (uint32_t b = 0; b < 3; ++b) {
            values[bandParameter(b, kBandSolo)] = c.solo[b] ? 1.0f : 0.0f;
            values[bandParameter(b, kBandBypass)] = c.bypass[b] ? 1.0f : 0.0f;
        }
        for (int32_t b = 0; b < 3; ++b) EXPECT_EQ(historyBandLineShown(values, b), c.shown[b]) << "band " << b;
    }
}

}  // namespace
