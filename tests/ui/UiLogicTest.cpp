// Window-free editor rules: knob mappings and value texts, meter ballistics, window sizing and
// the readouts of the IN / OUT section and the macro knob.

#include "ui/EditorLayout.h"
#include "ui/KnobMapping.h"
#include "ui/MeterBallistics.h"

#include "plugin/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr float kPi = 3.14159265358979f;

TEST(KnobMapping, PositionsOutsideTheDialClampToTheRange) {
    for (int32_t p : {1, 2, 3, 5, 7, 11, 16}) {
        SCOPED_TRACE(p);
        EXPECT_FLOAT_EQ(parameterFromNormalized(p, -0.3f), kParameterTable[p].min);
        EXPECT_FLOAT_EQ(parameterFromNormalized(p, 1.7f), kParameterTable[p].max);
    }
    // A position that is no number lands at the bottom rather than passing through.
    EXPECT_FLOAT_EQ(parameterFromNormalized(1, std::numeric_limits<float>::quiet_NaN()), -12.0f);
}

TEST(KnobMapping, LogarithmicRowsFollowTheGeometricScale) {
    // The middle of the dial is the geometric mean of the two ends, 30 x sqrt(800 / 30) = 154.9,
    // where a linear dial would give 415.
    EXPECT_NEAR(parameterFromNormalized(kParamXoverLow, 0.5f), 30.0 * std::sqrt(800.0 / 30.0), 1e-3);
    EXPECT_NEAR(parameterFromNormalized(kParamXoverLow, 0.5f), 154.9f, 0.05f);
    // The inverse: 120 is 4 times the minimum, so it lies ln 4 / ln 26.67 = 0.4222 of the way.
    EXPECT_NEAR(parameterToNormalized(kParamXoverLow, 120.0f), std::log(4.0) / std::log(800.0 / 30.0), 1e-5);
    EXPECT_NEAR(parameterToNormalized(kParamXoverLow, 120.0f), 0.4222f, 1e-4);
    for (float norm : {0.0f, 0.25f, 0.8f, 1.0f})
        EXPECT_NEAR(parameterToNormalized(kParamRelease, parameterFromNormalized(kParamRelease, norm)), norm, 1e-5);
    // Nothing on a logarithmic dial is at or below zero; such a value sits at the start.
    EXPECT_EQ(parameterToNormalized(kParamXoverLow, 0.0f), 0.0f);
    EXPECT_EQ(parameterToNormalized(kParamXoverLow, -5.0f), 0.0f);
}

TEST(KnobMapping, TogglesRoundHalfAwayFromZero) {
    EXPECT_EQ(parameterFromNormalized(kParamAutoRelease, 0.49f), 0.0f);
    // Exactly half is the case that matters: rounding half to even would give 0 here.
    EXPECT_EQ(parameterFromNormalized(kParamAutoRelease, 0.5f), 1.0f);
    EXPECT_EQ(parameterFromNormalized(kParamDelta, 0.51f), 1.0f);
}

TEST(KnobMapping, ToNormalizedIsNotClampedAndBadIndicesGiveZero) {
    // The row runs from -12 to 24, so 30 maps to (30 + 12) / 36, about 1.17. A caller that needs a
    // position on the dial has to clamp the result.
    EXPECT_FLOAT_EQ(parameterToNormalized(kParamInput, 30.0f), 42.0f / 36.0f);
    EXPECT_FLOAT_EQ(parameterToNormalized(kParamInput, -18.0f), -6.0f / 36.0f);
    EXPECT_EQ(parameterToNormalized(kParamInput, std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(parameterFromNormalized(-1, 0.5f), 0.0f);
    EXPECT_EQ(parameterFromNormalized(kParamInL, 0.5f), 0.0f);
    EXPECT_EQ(parameterToNormalized(kParamGrHi, 1.0f), 0.0f);
    EXPECT_STREQ(formatControlValue(kParamInL, 1.0f).text, "");
}

TEST(KnobMapping, ZeroCentredArcsGrowFromZero) {
    // Zero lies 12 / 36, a third, of the sweep past the start, because the row runs from -12 to
    // 24.
    const float startInput = kKnobStartAngle + (12.0f / 36.0f) * kKnobSweep;
    EXPECT_NEAR(startInput, 5.0f * kPi / 4.0f, 1e-5);

    const KnobArc zero = knobArcFor(kParamInput, 0.0f);
    EXPECT_FALSE(zero.visible);

    const KnobArc up = knobArcFor(kParamInput, 6.0f);
    EXPECT_TRUE(up.visible);
    EXPECT_NEAR(up.from, 5.0f * kPi / 4.0f, 1e-5);
    EXPECT_NEAR(up.to, kKnobStartAngle + (18.0f / 36.0f) * kKnobSweep, 1e-5);
    EXPECT_FLOAT_EQ(up.to, up.valueAngle);

    // Below zero the ends change places: the arc starts at the value and stops at zero, so from
    // stays the smaller angle.
    const KnobArc down = knobArcFor(kParamInput, -6.0f);
    EXPECT_FLOAT_EQ(down.from, down.valueAngle);
    EXPECT_NEAR(down.to, 5.0f * kPi / 4.0f, 1e-5);

    const KnobArc level = knobArcFor(bandParameter(1, kBandLevel), 3.0f);
    EXPECT_NEAR(level.from, 7.0f * kPi / 4.0f, 1e-5);
    EXPECT_FALSE(knobArcFor(bandParameter(2, kBandLevel), 0.0f).visible);

    // Every other knob grows from the lower left; at its minimum nothing is drawn.
    EXPECT_FALSE(knobArcFor(kParamCeiling, -3.0f).visible);
    const KnobArc ceiling = knobArcFor(kParamCeiling, 0.0f);
    EXPECT_FLOAT_EQ(ceiling.from, kKnobStartAngle);
    EXPECT_NEAR(ceiling.to, kKnobEndAngle, 1e-5);
}

TEST(KnobMapping, ValueTexts) {
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    // Several rows sit at a switch of format. The number of decimals is chosen before rounding, so
    // 9.97 still gets one and reads "10.0 ms", while 60 gets none. A plus sign needs a value that
    // does not round to zero: 0.04 reads "0.0 dB" and 0.05 "+0.1 dB". It also depends on the row,
    // as the value 3.0 shows for rows 15 and 10.
    const Case cases[] = {
        {11, 0.4f, "CLEAN"},      {19, 99.6f, "CLIP"},       {27, 50.0f, "50 %"},
        {11, 0.5f, "0 %"},        {3, 999.7f, "1000 Hz"},    {3, 120.0f, "120 Hz"},
        {4, 5000.0f, "5.0 kHz"},  {4, 12000.0f, "12 kHz"},   {4, 1000.0f, "1.0 kHz"},
        {5, 1000.0f, "1.00 s"},   {5, 9.97f, "10.0 ms"},     {5, 60.0f, "60 ms"},
        {5, 1.0f, "1.0 ms"},      {12, 10.0f, "10 ms"},      {2, -1.0f, "-1.0 dBTP"},
        {7, -14.0f, "-14.0 LUFS"}, {1, 0.04f, "0.0 dB"},     {1, 0.05f, "+0.1 dB"},
        {1, -6.0f, "-6.0 dB"},    {1, 0.0f, "0.0 dB"},       {15, 3.0f, "+3.0 dB"},
        {10, 3.0f, "3.0 dB"},     {14, 100.0f, "100 %"},     {0, -50.0f, "-50 %"},
        {6, 1.0f, "1.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kParameterTable[c.index].symbol) + " " + std::to_string(c.value));
        EXPECT_STREQ(formatControlValue(c.index, c.value).text, c.text);
    }
}

// Owns the arrays the ballistics work on, which start at zero, and the time of the last tick. The
// list in tick is positional, so its order has to follow the fields of the struct that
// tickMeterBallistics takes; last is carried from one call to the next.
struct Meters {
    float levelRaw[4] = {};
    float levelDisplay[4] = {};
    float levelHold[4] = {};
    double levelHoldTime[4] = {};
    float reductionRaw[4] = {};
    float reductionDisplay[4] = {};
    double last = 0.0;

    void tick(double now) {
        tickMeterBallistics({levelRaw, levelDisplay, levelHold, levelHoldTime, reductionRaw, reductionDisplay}, now,
                            last);
    }
};

TEST(MeterBallistics, RiseAtOnceAndFallByTheTimeSinceTheLastTick) {
    Meters m;
    m.levelRaw[0] = 0.8f;
    m.reductionRaw[3] = 6.0f;
    m.tick(0.016);
    EXPECT_FLOAT_EQ(m.levelDisplay[0], 0.8f);
    EXPECT_FLOAT_EQ(m.reductionDisplay[3], 6.0f);

    m.levelRaw[0] = 0.0f;
    m.reductionRaw[3] = 0.0f;
    m.tick(0.116);  // a full 0.1 s tick: 80 % and 50 % of the gap
    // 0.8 x (1 - 0.8) = 0.16 and 6 x (1 - 0.5) = 3.0. The next tick goes on from these displayed
    // values, not from the peaks: 0.16 x 0.8 = 0.128 and 3.0 x 0.875 = 2.625.
    EXPECT_NEAR(m.levelDisplay[0], 0.16f, 1e-5);
    EXPECT_NEAR(m.reductionDisplay[3], 3.0f, 1e-4);

    m.tick(0.141);  // 25 ms: 8 x dt = 20 % of the gap, 5 x dt = 12.5 %
    EXPECT_NEAR(m.levelDisplay[0], 0.128f, 1e-5);
    EXPECT_NEAR(m.reductionDisplay[3], 2.625f, 1e-4);
}

TEST(MeterBallistics, LongGapsCountAsATenthOfASecond) {
    Meters a, b;
    for (Meters* m : {&a, &b}) {
        m->levelRaw[1] = 1.0f;
        m->tick(0.01);
        m->levelRaw[1] = 0.0f;
    }
    a.tick(0.11);
    // Three seconds would empty the meter if counted in full; capped at 0.1 s, it falls by 80 %
    // like the other one.
    b.tick(3.01);
    EXPECT_FLOAT_EQ(a.levelDisplay[1], b.levelDisplay[1]);
    EXPECT_NEAR(a.levelDisplay[1], 0.2f, 1e-5);
    EXPECT_DOUBLE_EQ(clampIdleStep(0.1), 0.1);
    EXPECT_DOUBLE_EQ(clampIdleStep(0.099), 0.099);
    EXPECT_DOUBLE_EQ(clampIdleStep(-1.0), 0.0);
}

TEST(MeterBallistics, ClockThatDidNotAdvanceStillRisesAndExpiresHolds) {
    Meters m;
    m.levelRaw[2] = 0.9f;
    m.tick(1.0);
    m.levelRaw[2] = 0.1f;
    m.tick(1.0);
    EXPECT_FLOAT_EQ(m.levelDisplay[2], 0.9f);  // nothing falls with dt 0
    m.levelRaw[3] = 0.5f;
    m.tick(1.0);
    EXPECT_FLOAT_EQ(m.levelDisplay[3], 0.5f);  // a rise still happens

    // Same clock reading later on, past the hold: the hold drops even though nothing falls.
    m.last = 2.6;
    // The hold was set at 1.0 and is 1.6 s old, so it expires by the clock reading, while a step
    // of 2.6 - 2.6 = 0 leaves the display where it was.
    m.tick(2.6);
    EXPECT_FLOAT_EQ(m.levelHold[2], 0.1f);
    EXPECT_FLOAT_EQ(m.levelDisplay[2], 0.9f);
}

TEST(MeterBallistics, HoldStaysForOneAndAHalfSecondsThenDropsToTheRawValue) {
    Meters m;
    m.levelRaw[0] = 1.0f;
    m.tick(0.05);
    m.levelRaw[0] = 0.25f;
    // The peak is held from 0.05, so its time is up at 1.55. The loop ends at 1.5, and the ticks
    // at 1.549 and 1.56 lie on either side of the limit.
    for (int step = 2; step <= 30; ++step) {
        m.tick(step * 0.05);
        ASSERT_FLOAT_EQ(m.levelHold[0], 1.0f) << "at " << step * 0.05;
    }
    m.tick(1.549);
    EXPECT_FLOAT_EQ(m.levelHold[0], 1.0f);
    m.tick(1.56);
    // Raw value, not the display value that has long since reached 0.25 from above.
    EXPECT_FLOAT_EQ(m.levelHold[0], 0.25f);
    EXPECT_DOUBLE_EQ(m.levelHoldTime[0], 1.56);
    // A higher raw value raises the hold at once and restarts its period.
    m.levelRaw[0] = 0.5f;
    m.tick(1.6);
    EXPECT_FLOAT_EQ(m.levelHold[0], 0.5f);
    EXPECT_DOUBLE_EQ(m.levelHoldTime[0], 1.6);
}

TEST(MeterBallistics, ReadingsThatAreNoNumbersCountAsSilence) {
    Meters m;
    m.levelRaw[0] = 0.5f;
    m.tick(0.02);
    m.levelRaw[0] = std::numeric_limits<float>::quiet_NaN();
    m.reductionRaw[0] = std::numeric_limits<float>::infinity();
    // One step of 0.1 s towards silence: 0.5 x 0.2 = 0.1. The NaN must not reach the displayed
    // value, where it would carry over into the ticks that follow; the rise to 0.3 below checks
    // that the meter still works.
    m.tick(0.12);
    EXPECT_NEAR(m.levelDisplay[0], 0.1f, 1e-5);
    EXPECT_EQ(m.reductionDisplay[0], 0.0f);
    m.levelRaw[0] = 0.3f;
    m.tick(0.13);
    EXPECT_FLOAT_EQ(m.levelDisplay[0], 0.3f);
}

TEST(EditorLayout, WindowSizeForTheDisplayScale) {
    struct Case {
        double scale;
        uint32_t minWidth, minHeight;
        bool resize;
        uint32_t width, height;
    };
    // The minimum is 60 % of the 960 x 820 canvas times the scale: 1.25 gives 720 x 615. A scale
    // of 1.01 is treated as 1, as are 0 and NaN, and asks for no resize.
    const Case cases[] = {
        {1.0, 576, 492, false, 960, 820},
        {1.01, 576, 492, false, 960, 820},
        {1.25, 720, 615, true, 1200, 1025},
        {1.5, 864, 738, true, 1440, 1230},
        {2.0, 1152, 984, true, 1920, 1640},
        {0.0, 576, 492, false, 960, 820},
        {std::numeric_limits<double>::quiet_NaN(), 576, 492, false, 960, 820},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const WindowSizing s = windowSizingForScale(c.scale);
        EXPECT_EQ(s.minWidth, c.minWidth);
        EXPECT_EQ(s.minHeight, c.minHeight);
        EXPECT_EQ(s.resize, c.resize);
        if (c.resize) {
            EXPECT_EQ(s.width, c.width);
            EXPECT_EQ(s.height, c.height);
        }
    }
    const float s = canvasScaleForWidth(720.0f);
    EXPECT_NEAR(s, 0.75f, 1e-6);
    EXPECT_NEAR(960.0f * s, 720.0f, 1e-3);
    EXPECT_NEAR(820.0f * s, 615.0f, 1e-3);
}

TEST(EditorLayout, MeterScale) {
    EXPECT_FLOAT_EQ(meterY(6.0f), 98.0f);
    EXPECT_FLOAT_EQ(meterY(24.0f), 98.0f);
    EXPECT_FLOAT_EQ(meterY(-54.0f), 224.0f);
    EXPECT_FLOAT_EQ(meterY(-90.0f), 224.0f);
    // 60 dB cover 126 pixels, 2.1 per dB, with y growing downwards: -6 lies 12 dB below the top,
    // at 98 + 25.2 = 123.2.
    EXPECT_NEAR(meterY(-6.0f), 123.2f, 1e-4);
    // Bars start at about -53.8 dBFS and hold markers at about -53.5 dBFS.
    EXPECT_LE(meterBarHeight(linearToDb(std::pow(10.0f, -53.8f / 20.0f))), 0.5f + 1e-3f);
    // -53.7 is 0.3 dB above the floor, or 0.63 pixels, while -53.8 gives 0.42. The marker limit of
    // 1 pixel falls in the same way between 0.945 at -53.55 and 1.155 at -53.45.
    EXPECT_GT(meterBarHeight(linearToDb(std::pow(10.0f, -53.7f / 20.0f))), 0.5f);
    EXPECT_LE(meterBarHeight(-53.55f), 1.0f);
    EXPECT_GT(meterBarHeight(-53.45f), 1.0f);
    EXPECT_EQ(meterFraction(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(meterFraction(-std::numeric_limits<float>::infinity()), 0.0f);
}

TEST(EditorLayout, Readouts) {
    EXPECT_STREQ(formatLatencyText(0, 48000.0).text, "0.00 ms  \xc2\xb7  0 smp");
    EXPECT_STREQ(formatLatencyText(2400, 48000.0).text, "50.00 ms  \xc2\xb7  2400 smp");
    // A sample rate of 0 gives the text for 48000, so there is no division by zero: 2400 / 48 = 50
    // ms.
    EXPECT_STREQ(formatLatencyText(2400, 0.0).text, "50.00 ms  \xc2\xb7  2400 smp");
    EXPECT_STREQ(formatLatencyText(4410, 44100.0).text, "100.00 ms  \xc2\xb7  4410 smp");
    // The largest sample count at 1 Hz makes the longest text here and checks that neither the
    // multiplication by 1000 nor the text buffer cuts it short.
    EXPECT_STREQ(formatLatencyText(4294967295u, 1.0).text, "4294967295000.00 ms  \xc2\xb7  4294967295 smp");

    EXPECT_STREQ(formatPeakReadout(1.0f).text, "+0.0");
    EXPECT_STREQ(formatPeakReadout(0.5f).text, "-6.0");
    EXPECT_STREQ(formatPeakReadout(1e-4f).text, "-inf");
    EXPECT_STREQ(formatPeakReadout(0.0f).text, "-inf");

    // Starts out true so that the first check proves the call has written false.
    bool active = true;
    EXPECT_STREQ(formatFinalReduction(0.05f, &active).text, "0.0 dB");
    EXPECT_FALSE(active);
    EXPECT_STREQ(formatFinalReduction(3.44f, &active).text, "-3.4 dB");
    EXPECT_TRUE(active);
    EXPECT_FLOAT_EQ(finalReductionBarWidth(12.0f), 64.0f);
    EXPECT_FLOAT_EQ(finalReductionBarWidth(30.0f), 64.0f);
    // 12 dB fill the 64 pixels and larger reductions stay there; 3 dB is a quarter of that, 16
    // pixels.
    EXPECT_FLOAT_EQ(finalReductionBarWidth(3.0f), 16.0f);
    EXPECT_FLOAT_EQ(finalReductionBarWidth(0.0f), 0.0f);
    EXPECT_STREQ(formatPushValue(-1.5f).text, "-1.5 dB");
}

TEST(EditorLayout, MacroKnob) {
    EXPECT_STREQ(formatMacroValue(0.0f, 0.0f).text, "0");
    EXPECT_STREQ(formatMacroValue(0.4f, 0.048f).text, "0");
    EXPECT_STREQ(formatMacroValue(50.0f, 6.0f).text, "+50  \xc2\xb7  +6.0 dB");
    EXPECT_STREQ(formatMacroValue(-100.0f, -12.0f).text, "-100  \xc2\xb7  -12.0 dB");

    EXPECT_NEAR(macroValueAngle(-100.0f), 3.0f * kPi / 4.0f, 1e-5);
    EXPECT_NEAR(macroValueAngle(0.0f), 3.0f * kPi / 2.0f, 1e-5);
    EXPECT_NEAR(macroValueAngle(100.0f), 9.0f * kPi / 4.0f, 1e-5);

    auto litTicks = [](float macro) {
        std::string lit;
        // 41 ticks span -100 to 100, 5 per tick, with tick 20 at zero. Ticks between zero and the
        // value are lit, both ends included: 50 reaches tick 30, so 20 to 30 makes 11.
        for (int k = 0; k <= 40; ++k) lit += macroTickLit(k, macroValueAngle(macro)) ? '1' : '0';
        return lit;
    };
    EXPECT_EQ(litTicks(0.0f), std::string(20, '0') + "1" + std::string(20, '0'));
    EXPECT_EQ(litTicks(-100.0f), std::string(21, '1') + std::string(20, '0'));
    EXPECT_EQ(litTicks(100.0f), std::string(20, '0') + std::string(21, '1'));
    EXPECT_EQ(litTicks(50.0f), std::string(20, '0') + std::string(11, '1') + std::string(10, '0'));
}

}  // namespace
