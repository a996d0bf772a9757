// Pointer input without a window: what lies under a point, repeated presses, drag and wheel
// arithmetic, preset stepping and the SIZE cycle.

#include "ui/BandPanel.h"
#include "ui/BrowserLayout.h"
#include "ui/HeaderBar.h"
#include "ui/KnobMapping.h"
#include "ui/LoudnessPanel.h"
#include "ui/PointerLogic.h"

#include "plugin/ParameterTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The rectangles exactly as the header, bottom strip, loudness panel and band panels store them.
MainViewRects drawnRects() {
    MainViewRects r;
    r.prevPreset = kPrevPresetRect;
    r.nextPreset = kNextPresetRect;
    r.presetName = kPresetNameRect;
    r.save = kSaveRect;
    r.power = kPowerRect;
    r.size = kSizeRect;
    r.equal = kEqualRect;
    r.delta = kDeltaRect;
    r.finalAuto = HitRect{468.0f, 502.0f, 66.0f, 24.0f};
    r.reset = kLoudnessResetRect;
    for (int32_t b = 0; b < 3; ++b)
        for (int32_t slot = 0; slot < 3; ++slot) r.bandButtons[b][slot] = bandButtonRect(b, slot);
    return r;
}

PointerHit hitAt(float x, float y, const MainViewRects& rects = drawnRects()) {
    return hitTestMainView(kControlTable, kControlCount, rects, x, y);
}

TEST(PointerHitTest, EdgesOfKnobsAndButtons) {
    struct Case {
        float x, y;
        int32_t target, control, band;
    };
    const Case cases[] = {
        // Circles are closed: exactly R from the centre is inside, a little further is not.
        {480.0f + 76.0f, 156.0f, kHitKnob, 0, -1},         // macro, R 76
        {480.0f + 76.5f, 156.0f, kHitNone, -1, -1},
        {864.0f, 146.0f + 39.0f, kHitKnob, 2, -1},         // CEILING, R 39
        {864.0f, 146.0f + 39.25f, kHitNone, -1, -1},
        {735.0f - 39.0f, 146.0f, kHitKnob, 1, -1},         // INPUT
        {76.0f, 650.0f - 29.0f, kHitKnob, 7, -1},          // lo_drive, R 29
        {792.0f + 27.0f, 746.0f, kHitKnob, 21, -1},        // hi_level, R 27
        {792.0f + 27.25f, 746.0f, kHitNone, -1, -1},
        // Small knobs: x in [cx - 20, cx + 110), y in [494, 534), the label included.
        {32.0f, 494.0f, kHitKnob, 3, -1},
        {161.99f, 533.99f, kHitKnob, 3, -1},
        {162.0f, 514.0f, kHitNone, -1, -1},
        {52.0f, 534.0f, kHitNone, -1, -1},
        {31.99f, 514.0f, kHitNone, -1, -1},
        {574.0f, 520.0f, kHitKnob, 6, -1},                 // TARGET's left edge
        // Buttons: left and top edges inside, right and bottom edges outside.
        {318.0f, 16.0f, kHitPrevPreset, -1, -1},
        {347.99f, 45.99f, kHitPrevPreset, -1, -1},
        {348.0f, 30.0f, kHitPresetName, -1, -1},           // the chevron's right edge is the box's left
        {524.0f, 30.0f, kHitNextPreset, -1, -1},
        {330.0f, 46.0f, kHitNone, -1, -1},
        {560.0f, 16.0f, kHitSave, -1, -1},
        {604.0f, 30.0f, kHitNone, -1, -1},
        {900.0f, 18.0f, kHitPower, -1, -1},
        {936.0f, 30.0f, kHitNone, -1, -1},
        {918.0f, 44.0f, kHitNone, -1, -1},
        {891.99f, 43.99f, kHitSize, -1, -1},
        {622.0f, 18.0f, kHitEqual, -1, -1},
        {835.99f, 30.0f, kHitDelta, -1, -1},
        {468.0f, 502.0f, kHitFinalAuto, -1, -1},
        {534.0f, 510.0f, kHitNone, -1, -1},
        {874.0f, 275.0f, kHitLoudnessReset, -1, -1},
        {899.0f, 293.0f, kHitNone, -1, -1},
        {24.0f + 218.0f, 563.0f, kHitBandSolo, -1, 0},
        {336.0f + 246.0f, 584.99f, kHitBandBypass, -1, 1},
        {648.0f + 270.0f, 570.0f, kHitNone, -1, -1},
        {648.0f + 204.0f, 728.0f, kHitBandAuto, -1, 2},
        {336.0f + 268.0f, 740.0f, kHitNone, -1, -1},
        {500.0f, 400.0f, kHitNone, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
        const PointerHit hit = hitAt(c.x, c.y);
        EXPECT_EQ(hit.target, c.target);
        EXPECT_EQ(hit.control, c.control);
        EXPECT_EQ(hit.band, c.band);
    }
}

TEST(PointerHitTest, KnobsWinOverButtonsAndZeroRectanglesHoldNothing) {
    // Before the first frame every rectangle is zero: only knobs can be hit, not even the origin.
    const MainViewRects none{};
    EXPECT_EQ(hitAt(0.0f, 0.0f, none).target, kHitNone);
    EXPECT_EQ(hitAt(318.0f, 16.0f, none).target, kHitNone);
    EXPECT_EQ(hitAt(864.0f, 146.0f, none).target, kHitKnob);

    // A button laid over a knob loses to it; beside the knob the button answers.
    MainViewRects overlap = drawnRects();
    overlap.power = HitRect{840.0f, 120.0f, 100.0f, 60.0f};
    EXPECT_EQ(hitAt(864.0f, 146.0f, overlap).target, kHitKnob);
    EXPECT_EQ(hitAt(930.0f, 170.0f, overlap).target, kHitPower);

    // Where two rectangles share points, the earlier in the order wins: the chevrons before the
    // name box, the header before the band buttons.
    overlap = drawnRects();
    overlap.presetName = HitRect{318.0f, 16.0f, 236.0f, 30.0f};
    EXPECT_EQ(hitAt(320.0f, 20.0f, overlap).target, kHitPrevPreset);
    EXPECT_EQ(hitAt(530.0f, 20.0f, overlap).target, kHitNextPreset);
    EXPECT_EQ(hitAt(400.0f, 20.0f, overlap).target, kHitPresetName);
    overlap = drawnRects();
    overlap.bandButtons[0][kBandSlotSolo] = kSaveRect;
    EXPECT_EQ(hitAt(570.0f, 20.0f, overlap).target, kHitSave);
}

TEST(PointerPress, RepeatedPressWindow) {
    const PointerHit ceiling{kHitKnob, 2, -1};
    const PressRecord last{kHitKnob, 2, -1, 1000};
    EXPECT_TRUE(isRepeatedPress(last, ceiling, 1000));
    EXPECT_TRUE(isRepeatedPress(last, ceiling, 1349));
    EXPECT_FALSE(isRepeatedPress(last, ceiling, 1350));
    EXPECT_FALSE(isRepeatedPress(last, PointerHit{kHitKnob, 1, -1}, 1100));
    EXPECT_FALSE(isRepeatedPress(last, PointerHit{kHitBandSolo, -1, 0}, 1100));
    EXPECT_FALSE(isRepeatedPress(PressRecord{kHitBandSolo, -1, 1, 1000}, PointerHit{kHitBandSolo, -1, 0}, 1100));
    // The time stamps wrap in 32 bits; a stamp before the last one is far in the future instead.
    EXPECT_TRUE(isRepeatedPress(PressRecord{kHitKnob, 2, -1, 0xFFFFFF00u}, ceiling, 0x10u));
    EXPECT_FALSE(isRepeatedPress(last, ceiling, 999));
    // After a reset to default the record's target is -1, which no press matches.
    EXPECT_FALSE(isRepeatedPress(PressRecord{-1, 2, -1, 1000}, ceiling, 1010));
    // A fresh editor's record does not match a press on nothing at time 0 either.
    EXPECT_FALSE(isRepeatedPress(PressRecord{}, PointerHit{kHitNone, -1, -1}, 0));
}

TEST(PointerDrag, TravelCoversTheRangeAndShiftIsFine) {
    EXPECT_FLOAT_EQ(dragTravelForKnob(kControlLarge, false), 220.0f);
    EXPECT_FLOAT_EQ(dragTravelForKnob(kControlBand, false), 220.0f);
    EXPECT_FLOAT_EQ(dragTravelForKnob(kControlSmall, false), 220.0f);
    EXPECT_FLOAT_EQ(dragTravelForKnob(kControlMacro, false), 300.0f);
    EXPECT_FLOAT_EQ(dragTravelForKnob(kControlMacro, true), 1000.0f);
    EXPECT_FLOAT_EQ(dragTravelForKnob(kControlLarge, true), 1000.0f);

    // CEILING from its default of -1 dBTP (position 2/3): 22 units up adds a tenth of the range.
    const float start = parameterToNormalized(kParamCeiling, -1.0f);
    EXPECT_NEAR(parameterFromNormalized(kParamCeiling, dragNormalized(start, 300.0f, 278.0f, kControlLarge, false)),
                -0.7f, 1e-5f);
    // Down lowers it; with Shift 1000 units cover the range.
    EXPECT_NEAR(parameterFromNormalized(kParamCeiling, dragNormalized(start, 300.0f, 322.0f, kControlLarge, false)),
                -1.3f, 1e-5f);
    EXPECT_NEAR(parameterFromNormalized(kParamCeiling, dragNormalized(start, 300.0f, 278.0f, kControlLarge, true)),
                -1.0f + 3.0f * 22.0f / 1000.0f, 1e-5f);
    // Beyond the range the position runs on and the value stops at the limit.
    EXPECT_FLOAT_EQ(parameterFromNormalized(kParamCeiling, dragNormalized(start, 300.0f, 0.0f, kControlLarge, false)),
                    0.0f);
    // The macro: 300 units from the bottom to the top, -100 to +100.
    EXPECT_NEAR(parameterFromNormalized(kParamQuellor, dragNormalized(0.5f, 200.0f, 170.0f, kControlMacro, false)),
                20.0f, 1e-4f);
}

TEST(PointerWheel, StepsAndBrokenDeltas) {
    EXPECT_FLOAT_EQ(wheelNormalized(0.5f, 1.0f, false), 0.525f);
    EXPECT_FLOAT_EQ(wheelNormalized(0.5f, -1.0f, false), 0.475f);
    EXPECT_FLOAT_EQ(wheelNormalized(0.5f, 1.0f, true), 0.504f);
    EXPECT_FLOAT_EQ(wheelNormalized(0.5f, 2.5f, false), 0.5625f);
    // A knob at its maximum stays there: the edit goes out with the same value.
    EXPECT_FLOAT_EQ(parameterFromNormalized(kParamCeiling, wheelNormalized(1.0f, 1.0f, false)), 0.0f);
    // A broken delta moves nothing instead of throwing the knob to its minimum.
    for (float bad : {kNaN, kInf, -kInf}) {
        EXPECT_FLOAT_EQ(wheelNormalized(0.3f, bad, false), 0.3f);
        EXPECT_FLOAT_EQ(browserScrollAfterWheel(20.0f, bad, 100.0f), 20.0f);
    }
    // The browser: 40 units a step, a positive delta toward the top, held in 0 .. the largest scroll.
    EXPECT_FLOAT_EQ(browserScrollAfterWheel(0.0f, -1.0f, 100.0f), 40.0f);
    EXPECT_FLOAT_EQ(browserScrollAfterWheel(80.0f, -1.0f, 100.0f), 100.0f);
    EXPECT_FLOAT_EQ(browserScrollAfterWheel(30.0f, 1.0f, 100.0f), 0.0f);
    EXPECT_FLOAT_EQ(browserScrollAfterWheel(0.0f, -1.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(browserScrollAfterWheel(0.0f, -1.0f, -5.0f), 0.0f);
    // Eleven user presets: content 632, so the list scrolls by 4 at most.
    const BrowserLayout eleven = layoutBrowserRows(10, 21);
    EXPECT_FLOAT_EQ(browserScrollAfterWheel(0.0f, -3.0f, eleven.maxScroll()), 4.0f);
}

TEST(PointerToggles, ToggleFlipsAroundTheMiddle) {
    EXPECT_FLOAT_EQ(toggledValue(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(toggledValue(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(toggledValue(0.5f), 1.0f);
    EXPECT_FLOAT_EQ(toggledValue(0.51f), 0.0f);
    EXPECT_FLOAT_EQ(toggledValue(kNaN), 1.0f);
}

TEST(PointerPresetStepping, RemainderTakesTheSignOfTheDividend) {
    struct Case {
        int32_t current, count;
        bool next;
        int32_t expected;
    };
    const Case cases[] = {
        {-1, 10, true, 0},  {-1, 10, false, 8},  // from none: next is entry 0, previous n - 2
        {0, 10, false, 9},  {9, 10, true, 0},  {3, 10, true, 4},  {3, 10, false, 2},
        {-1, 13, false, 11}, {12, 13, true, 0},
        {-1, 1, false, 0},  {0, 1, true, 0},
        {0, 0, true, -1},   {-1, 0, false, -1},  // no list: nothing to select
        {INT32_MAX, 10, true, 8}, {INT32_MIN, 10, false, 1},  // no overflow on any index
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.current << (c.next ? " next" : " previous") << " of " << c.count);
        EXPECT_EQ(steppedPresetIndex(c.current, c.count, c.next), c.expected);
    }
}

TEST(PointerSize, CyclesThroughFourSizes) {
    struct Case {
        float width;
        uint32_t w, h;
    };
    const Case cases[] = {
        {576.0f, 720, 615},   {600.0f, 720, 615},  {710.0f, 720, 615},   {711.0f, 960, 820},
        {720.0f, 960, 820},   {950.0f, 960, 820},  {951.0f, 1200, 1025}, {960.0f, 1200, 1025},
        {1190.0f, 1200, 1025}, {1191.0f, 1440, 1230}, {1200.0f, 1440, 1230}, {1430.0f, 1440, 1230},
        {1431.0f, 720, 615},  {1440.0f, 720, 615}, {4000.0f, 720, 615},  {kNaN, 720, 615},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const WindowSize size = nextWindowSize(c.width);
        EXPECT_EQ(size.width, c.w);
        EXPECT_EQ(size.height, c.h);
    }
}

TEST(PointerScale, PositionsMapByTheWidth) {
    EXPECT_FLOAT_EQ(pointerScaleForWidth(960.0f), 1.0f);
    EXPECT_NEAR(720.0f / pointerScaleForWidth(720.0f), 960.0f, 1e-3f);
    EXPECT_NEAR(1230.0f / pointerScaleForWidth(1440.0f), 820.0f, 1e-3f);
    // No usable width: positions are taken as they are rather than becoming infinite.
    EXPECT_FLOAT_EQ(pointerScaleForWidth(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(pointerScaleForWidth(kNaN), 1.0f);
}

TEST(PointerLoudnessReset, CounterTextAndWrap) {
    EXPECT_EQ(nextMeterResetCounter(0), 1);
    EXPECT_EQ(meterResetText(nextMeterResetCounter(0)), "1");
    EXPECT_EQ(meterResetText(-7), "-7");
    EXPECT_EQ(meterResetText(120), "120");
    EXPECT_EQ(nextMeterResetCounter(-1), 0);
    // The largest count wraps to the smallest instead of overflowing; the text still changes.
    EXPECT_EQ(nextMeterResetCounter(INT32_MAX), INT32_MIN);
    EXPECT_EQ(meterResetText(INT32_MIN), "-2147483648");
}

}  // namespace
