// Header bar, loudness panel and band panels without a window: what they show for given values.

#include "ui/BandPanel.h"
#include "ui/HeaderBar.h"
#include "ui/LoudnessPanel.h"

#include "dsp/SoftClip.h"
#include "plugin/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Feeds parameter arrays and loudness readings to the functions that prepare the panels' texts,
// colour roles, bar lengths and hit rectangles, and compares the results with worked values. The
// parameter checks start from the table's defaults, and the loudness checks from a set of readings
// that stands for no audio yet, so that a case changes just the values it is about. Many cases sit
// in pairs on either side of a limit, which pins the limit down without naming it. NaN inputs are
// included because the results go to drawing and text, where a NaN must turn into a dash, a zero
// or a modified mark.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const std::string kDash = "\xe2\x80\x94";

struct Defaults {
    float v[kInputParameterCount];
    Defaults() {
        for (uint32_t k = 0; k < kInputParameterCount; ++k) v[k] = kParameterTable[k].def;
    }
};

PresetEntry entryWithDefaults(const char* name, bool user) {
    PresetEntry e;
    e.name = name;
    e.isUser = user;
    for (uint32_t k = 0; k < kInputParameterCount; ++k) e.values[k] = kParameterTable[k].def;
    return e;
}

// ---- Header bar ----

TEST(HeaderBar, ModifiedMarkAllowsATenthOfAPercentOfMagnitudePlusOne) {
    struct Case {
        float entry;
        float value;
        bool modified;
    };
    // The tolerance is 0.001 * (magnitude + 1): 0.001 around 0, 0.013 around -12 and 5.001 around
    // 5000. So -12.012 still matches and -12.014 does not. NaN must count as modified, which a
    // plain "difference greater than tolerance" test would miss, since comparisons with NaN are
    // false.
    const Case cases[] = {
        {0.0f, 0.0f, false},     {0.0f, 0.0009f, false}, {0.0f, -0.0009f, false},  {0.0f, 0.0012f, true},
        {-12.0f, -12.012f, false}, {-12.0f, -11.988f, false}, {-12.0f, -12.014f, true}, {-12.0f, -11.986f, true},
        {5000.0f, 5004.9f, false}, {5000.0f, 5005.2f, true},  {0.0f, kNaN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.entry << " -> " << c.value);
        Defaults base;
        float entry[kInputParameterCount];
        for (uint32_t k = 0; k < kInputParameterCount; ++k) entry[k] = base.v[k];
        // The last parameter, so that a loop stopping early would miss it.
        entry[kInputParameterCount - 1] = c.entry;
        base.v[kInputParameterCount - 1] = c.value;
        EXPECT_EQ(presetModified(base.v, entry), c.modified);
    }
}

// With an entry given, its own name is shown and the state text is not: "user:Vocal Bus" appears
// as "Vocal Bus" with the badge taken from isUser. Setting the ceiling back to its default removes
// the mark, so the mark depends on the present values and not on a past change.
TEST(HeaderBar, ShownNameMarksOnlyASelectedEntryAndBadgesOnlyUserEntries) {
    Defaults values;
    const PresetEntry init = entryWithDefaults("Init", false);
    HeaderPresetName n = headerPresetName(&init, "Init", values.v);
    EXPECT_STREQ(n.text, "Init");
    EXPECT_FALSE(n.userBadge);

    values.v[kParamCeiling] = -1.5f;  // well past the tolerance
    EXPECT_STREQ(headerPresetName(&init, "Init", values.v).text, "Init *");
    values.v[kParamCeiling] = kParameterTable[kParamCeiling].def;
    EXPECT_STREQ(headerPresetName(&init, "Init", values.v).text, "Init");

    const PresetEntry mine = entryWithDefaults("Vocal Bus", true);
    n = headerPresetName(&mine, "user:Vocal Bus", values.v);
    EXPECT_STREQ(n.text, "Vocal Bus");
    EXPECT_TRUE(n.userBadge);

    // No entry selected: the state text, never marked, no badge, even with changed values.
    values.v[kParamInput] = 6.0f;
    struct Case {
        const char* state;
        const char* shown;
    };
    // The "user:" prefix is removed only in exactly this lower-case spelling, so "User:Caps" stays
    // whole. An empty text, or nothing after the prefix, falls back to "Custom".
    const Case cases[] = {
        {"user:Night Drive", "Night Drive"}, {"Gone Factory", "Gone Factory"}, {"", "Custom"},
        {"user:", "Custom"},                 {"User:Caps", "User:Caps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        n = headerPresetName(nullptr, c.state, values.v);
        EXPECT_STREQ(n.text, c.shown);
        EXPECT_FALSE(n.userBadge);
    }
    EXPECT_STREQ(headerPresetName(nullptr, nullptr, values.v).text, "Custom");
}

// The text must fit its fixed array with the terminating zero, hence a size strictly below sizeof.
// Since each character here takes two bytes, an odd length would mean a cut through the middle of
// one. The comparison starts at byte 5, just after "user:".
TEST(HeaderBar, OverlongStateTextIsCutWholeCharactersFirst) {
    Defaults values;
    std::string state = "user:";
    for (int i = 0; i < 200; ++i) state += "\xc3\xa9";  // 400 bytes of two-byte characters
    const HeaderPresetName n = headerPresetName(nullptr, state.c_str(), values.v);
    const std::string shown = n.text;
    EXPECT_LT(shown.size(), sizeof(n.text));
    EXPECT_EQ(shown.size() % 2, 0u) << "a character was split";
    EXPECT_EQ(shown, state.substr(5, shown.size()));
}

TEST(HeaderBar, SizeShowsTheWidthInPercentOfTheCanvas) {
    const std::pair<double, const char*> cases[] = {
        {960.0, "100%"}, {720.0, "75%"}, {576.0, "60%"}, {1440.0, "150%"}, {1200.0, "125%"},
        {964.8, "101%"},  // 100.5 % rounds away from zero
        {955.0, "99%"},
    };
    // The percentage is width / 960 * 100, rounded to a whole number: 955 gives 99.48 and so
    // "99%".
    for (const auto& c : cases) EXPECT_STREQ(sizePercentText(c.first).text, c.second) << c.first;
}

TEST(HeaderBar, ButtonsThatTouchDoNotShareAPoint) {
    // The chevrons meet the name box edge to edge; the half-open rule gives each edge one owner.
    EXPECT_TRUE(hitRectContains(kPrevPresetRect, 347.9f, 20.0f));
    EXPECT_FALSE(hitRectContains(kPrevPresetRect, 348.0f, 20.0f));
    EXPECT_TRUE(hitRectContains(kPresetNameRect, 348.0f, 20.0f));
    EXPECT_FALSE(hitRectContains(kPresetNameRect, 524.0f, 20.0f));
    EXPECT_TRUE(hitRectContains(kNextPresetRect, 524.0f, 20.0f));
}

TEST(HeaderBar, LogoWaveStaysInsideItsBox) {
    // Both start values lie outside the box on the wrong side, so the first point replaces them.
    // The box from 21 to 39 allows a swing of 9 either way around the middle line at 30, where the
    // wave starts.
    float lowest = 100.0f, highest = -100.0f;
    for (int32_t i = 0; i <= 22; ++i) {
        lowest = std::fmin(lowest, logoWaveY(i));
        highest = std::fmax(highest, logoWaveY(i));
    }
    EXPECT_GE(lowest, 21.0f);
    EXPECT_LE(highest, 39.0f);
    EXPECT_FLOAT_EQ(logoWaveY(0), 30.0f);
    EXPECT_LT(highest - lowest, 18.01f);
    EXPECT_GT(highest - lowest, 10.0f) << "the wave should swing visibly";
}

// ---- Loudness panel ----

LoudnessReadings noReadings() {
    // The values are positional, so their order must follow the struct's fields. -100 counts as no
    // reading, whereas the range is 0 and therefore shows as "0.0 LU" and not as a dash. The last
    // two are the target and the ceiling.
    return LoudnessReadings{-100.0f, -100.0f, -100.0f, 0.0f, -100.0f, -14.0f, -1.0f};
}

TEST(LoudnessPanel, BeforeAnyAudioShowsDashesAndTheTargetAlone) {
    const LoudnessPanelView v = loudnessPanelView(noReadings());
    EXPECT_EQ(v.integrated.text, kDash);
    EXPECT_EQ(v.integrated.role, kRoleTextDim);
    EXPECT_STREQ(v.targetLine.text, "target -14 LUFS");
    EXPECT_EQ(v.targetLine.role, kRoleTextDim);
    EXPECT_FALSE(v.shortTermBar);
    EXPECT_FALSE(v.momentaryMarker);
    // The scale runs from -36 to 0 over 216 units from x 706, 6 units per LU: 706 + (-14 + 36) * 6
    // = 838.
    EXPECT_NEAR(v.targetX, 838.0f, 1e-3);
    EXPECT_EQ(v.rows[0].text, kDash);
    EXPECT_EQ(v.rows[1].text, kDash);
    EXPECT_STREQ(v.rows[2].text, "0.0 LU");
    EXPECT_EQ(v.rows[3].text, kDash);
}

TEST(LoudnessPanel, IntegratedReadingAgainstTheTarget) {
    struct Case {
        float integrated;
        const char* big;
        PaletteRole bigRole;
        const char* line;
        PaletteRole lineRole;
    };
    // -69.9 itself is still no reading; anything shown must lie above it. The line's colour
    // follows the distance from the target: green up to 1 LU either way with the limit included
    // (-15.0), accent further above, mid grey further below. At -14.04 the distance is only 0.04
    // LU, so the line reads "on target" with no number.
    const Case cases[] = {
        {-69.9f, "\xe2\x80\x94", kRoleTextDim, "target -14 LUFS", kRoleTextDim},
        {-69.8f, "-69.8", kRoleTextBright, "-55.8 LU vs target -14", kRoleTextMid},
        {-14.04f, "-14.0", kRoleTextBright, "on target -14", kRoleGreen},
        {-13.2f, "-13.2", kRoleTextBright, "+0.8 LU vs target -14", kRoleGreen},
        {-15.0f, "-15.0", kRoleTextBright, "-1.0 LU vs target -14", kRoleGreen},
        {-12.5f, "-12.5", kRoleTextBright, "+1.5 LU vs target -14", kRoleAccent},
        {-16.0f, "-16.0", kRoleTextBright, "-2.0 LU vs target -14", kRoleTextMid},
        {kNaN, "\xe2\x80\x94", kRoleTextDim, "target -14 LUFS", kRoleTextDim},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.integrated);
        LoudnessReadings r = noReadings();
        r.integrated = c.integrated;
        const LoudnessPanelView v = loudnessPanelView(r);
        EXPECT_STREQ(v.integrated.text, c.big);
        EXPECT_EQ(v.integrated.role, c.bigRole);
        EXPECT_STREQ(v.targetLine.text, c.line);
        EXPECT_EQ(v.targetLine.role, c.lineRole);
    }
}

TEST(LoudnessPanel, BarAndMarkersFollowTheScale) {
    LoudnessReadings r = noReadings();
    r.shortTerm = 0.0f;
    // 3 lies beyond the scale and is held at its right end, x 922; the marker is placed one unit
    // to the left of that.
    r.momentary = 3.0f;
    LoudnessPanelView v = loudnessPanelView(r);
    EXPECT_TRUE(v.shortTermBar);
    EXPECT_FLOAT_EQ(v.shortTermWidth, 216.0f);
    EXPECT_TRUE(v.momentaryMarker);
    EXPECT_FLOAT_EQ(v.momentaryX, 921.0f);

    r.shortTerm = -18.0f;
    r.momentary = -36.0f;  // the left end itself counts as nothing to show
    r.target = -24.0f;
    v = loudnessPanelView(r);
    // -18 is the middle of the scale, so half of the 216 units.
    EXPECT_FLOAT_EQ(v.shortTermWidth, 108.0f);
    EXPECT_FALSE(v.momentaryMarker);
    EXPECT_FLOAT_EQ(v.targetX, 778.0f);
    EXPECT_FLOAT_EQ(kLoudnessBarX + kLoudnessBarWidth * loudnessBarFraction(-12.0f), 850.0f);
    EXPECT_FLOAT_EQ(loudnessBarFraction(kNaN), 0.0f);
}

TEST(LoudnessPanel, ReadingRows) {
    LoudnessReadings r = noReadings();
    r.momentary = -9.04f;
    r.shortTerm = -10.96f;
    r.range = 7.25f;
    r.truePeak = -0.96f;
    LoudnessPanelView v = loudnessPanelView(r);
    EXPECT_STREQ(v.rows[0].text, "-9.0 LUFS");
    EXPECT_STREQ(v.rows[1].text, "-11.0 LUFS");
    // 7.25 is exact in binary, a true tie at one decimal, and comes out as the even digit, 7.2.
    // Rounding halves away from zero would give 7.3 here.
    EXPECT_STREQ(v.rows[2].text, "7.2 LU");
    // The true peak has two decimals, the other rows one. The red limit is -1 + 0.05 = -0.95, so
    // -0.96 is already over the ceiling yet keeps the bright colour.
    EXPECT_STREQ(v.rows[3].text, "-0.96 dBTP");
    EXPECT_EQ(v.rows[3].role, kRoleTextBright);

    // Past the ceiling of -1 by more than 0.05 dB the true peak turns red.
    r.truePeak = -0.94f;
    EXPECT_EQ(loudnessPanelView(r).rows[3].role, kRoleRed);
    // -99.0 and lower give the dash; the first value above it is printed.
    r.truePeak = -99.0f;
    EXPECT_EQ(loudnessPanelView(r).rows[3].text, kDash);
    r.truePeak = -98.99f;
    EXPECT_STREQ(loudnessPanelView(r).rows[3].text, "-98.99 dBTP");
    r.range = kNaN;
    EXPECT_EQ(loudnessPanelView(r).rows[2].text, kDash);
}

// ---- Band panels ----

TEST(BandPanel, MutedAndAudibleFlags) {
    struct Case {
        const char* what;
        bool solo[3];
        bool bypass[3];
        bool audible[3];
        bool muted[3];
    };
    // A band is audible when no band is soloed or its own solo is on; bypass plays no part in
    // that. It is muted when it is bypassed or not audible, so "mid soloed and bypassed" mutes all
    // three while mid still counts as audible.
    const Case cases[] = {
        {"nothing set", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}},
        {"mid soloed", {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 1}},
        {"low bypassed", {0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {1, 0, 0}},
        {"mid soloed and bypassed", {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {1, 1, 1}},
        {"two soloed", {1, 0, 1}, {0, 0, 0}, {1, 0, 1}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Defaults d;
        for (uint32_t b = 0; b < 3; ++b) {
            d.v[bandParameter(b, kBandSolo)] = c.solo[b] ? 1.0f : 0.0f;
            d.v[bandParameter(b, kBandBypass)] = c.bypass[b] ? 1.0f : 0.0f;
        }
        for (int32_t b = 0; b < 3; ++b) {
            const BandPanelFlags f = bandPanelFlags(d.v, b);
            EXPECT_EQ(f.audible, c.audible[b]) << "band " << b;
            EXPECT_EQ(f.muted, c.muted[b]) << "band " << b;
            EXPECT_EQ(f.bypassed, c.bypass[b]) << "band " << b;
            EXPECT_EQ(f.ownSolo, c.solo[b]) << "band " << b;
        }
    }
    // Toggles count as on only above one half.
    Defaults d;
    d.v[bandParameter(2, kBandSolo)] = 0.5f;
    // The solo is set on band 2 and asked for through band 0, since anySolo looks across the
    // bands.
    EXPECT_FALSE(bandPanelFlags(d.v, 0).anySolo);
}

// Offsets are measured from each panel's left edge, so one set of numbers serves the three panels.
// The points test the half-open edges: solo begins at 218 and ends before 242, and bypass ends
// before y 585.
TEST(BandPanel, ButtonRectanglesMoveWithThePanel) {
    for (int32_t b = 0; b < 3; ++b) {
        const float px = kBandPanelX[b];
        const HitRect solo = bandButtonRect(b, kBandSlotSolo);
        const HitRect bypass = bandButtonRect(b, kBandSlotBypass);
        const HitRect autoRect = bandButtonRect(b, kBandSlotAuto);
        EXPECT_EQ(solo.x, px + 218.0f);
        EXPECT_EQ(bypass.x, px + 246.0f);
        EXPECT_EQ(autoRect.x, px + 204.0f);
        EXPECT_TRUE(hitRectContains(solo, px + 218.0f, 563.0f));
        EXPECT_FALSE(hitRectContains(solo, px + 242.0f, 570.0f));
        EXPECT_TRUE(hitRectContains(bypass, px + 269.9f, 584.9f));
        EXPECT_FALSE(hitRectContains(bypass, px + 260.0f, 585.0f));
        EXPECT_TRUE(hitRectContains(autoRect, px + 230.0f, 740.0f));
    }
    // A band or slot outside 0 to 2 gives a rectangle of zero width, which no pointer position can
    // hit, so it must not index past the tables.
    EXPECT_EQ(bandButtonRect(3, kBandSlotSolo).width, 0.0f);
    EXPECT_EQ(bandButtonRect(0, 3).width, 0.0f);
}

TEST(BandPanel, ReductionBarAndText) {
    EXPECT_EQ(bandReductionBarWidth(0.0f), 0.0f);
    // 12 dB fill the 176 units, 14.67 per dB. 0.024 dB would be 0.35 units and is dropped; 0.03 dB
    // gives 0.44 and is drawn. Above 12 dB the bar stays full.
    EXPECT_EQ(bandReductionBarWidth(0.024f), 0.0f);
    EXPECT_NEAR(bandReductionBarWidth(0.03f), 0.44f, 1e-4);
    EXPECT_NEAR(bandReductionBarWidth(6.0f), 88.0f, 1e-3);
    EXPECT_EQ(bandReductionBarWidth(12.0f), 176.0f);
    EXPECT_EQ(bandReductionBarWidth(40.0f), 176.0f);
    EXPECT_EQ(bandReductionBarWidth(kNaN), 0.0f);

    // Reduction comes in as a positive number and is shown with a minus sign, but a value that
    // rounds to zero must not read "-0.0 dB".
    EXPECT_STREQ(bandReductionText(0.03f).text, "0.0 dB");
    EXPECT_EQ(bandReductionText(0.03f).role, kRoleTextDim);
    EXPECT_STREQ(bandReductionText(3.26f).text, "-3.3 dB");
    EXPECT_EQ(bandReductionText(3.26f).role, kRoleTextBright);
}

TEST(BandPanel, RangeTexts) {
    EXPECT_STREQ(bandRangeText(0, 120.0f, 5000.0f).text, "below 120 Hz");
    EXPECT_STREQ(bandRangeText(1, 120.0f, 5000.0f).text, "120 Hz \xe2\x80\x93 5.0 kHz");
    EXPECT_STREQ(bandRangeText(2, 120.0f, 5000.0f).text, "above 5.0 kHz");
    // The format is chosen from the frequency before rounding: 9999 Hz is below 10 kHz, keeps one
    // decimal and rounds up to "10.0", while 10000 Hz drops the decimal. Plain Hz end below 1000.
    EXPECT_STREQ(bandRangeText(2, 120.0f, 9999.0f).text, "above 10.0 kHz");
    EXPECT_STREQ(bandRangeText(2, 120.0f, 10000.0f).text, "above 10 kHz");
    EXPECT_STREQ(bandRangeText(2, 120.0f, 12000.0f).text, "above 12 kHz");
    EXPECT_STREQ(bandRangeText(1, 800.0f, 1000.0f).text, "800 Hz \xe2\x80\x93 1.0 kHz");
}

TEST(BandPanel, CharacterCurveShapes) {
    // Character 30: threshold 10^0.42, knee about 1.86, so 0..1.6 is all linear; the drawing
    // holds the curve at the ceiling line from u = 0.625 on.
    for (int32_t i = 0; i <= 32; ++i) EXPECT_NEAR(bandCurveOutput(0.0f, 30.0f, i), 1.6f * i / 32.0f, 1e-5) << i;
    EXPECT_FLOAT_EQ(bandCurveY(bandCurveOutput(0.0f, 30.0f, 20)), 762.0f);  // u = 0.625
    EXPECT_FLOAT_EQ(bandCurveY(bandCurveOutput(0.0f, 30.0f, 32)), 762.0f);
    // Point 19 has an input of 1.6 * 19 / 32 = 0.95, just under the ceiling. Y grows downwards, so
    // a lower output has a larger y.
    EXPECT_GT(bandCurveY(bandCurveOutput(0.0f, 30.0f, 19)), 762.0f);

    // Character 100: threshold 1, straight to the knee, then bent towards 1.
    const float knee = 0.7079458f;
    // The knee is the threshold less 3 dB, here 10^(-3/20) = 0.7079; the next point, at 0.75, is
    // already on the bent part.
    EXPECT_NEAR(bandCurveOutput(0.0f, 100.0f, 14), 0.7f, 1e-6);  // 1.6 * 14 / 32 = 0.7, below the knee
    const float end = bandCurveOutput(0.0f, 100.0f, 32);
    // Above the knee the excess is scaled by the room left to the threshold: (1.6 - 0.7079) /
    // 0.2921 is about 3.05, its tanh 0.9956, and so the output 0.9987. It comes close to the
    // threshold without reaching it.
    EXPECT_NEAR(end, knee + (1.0f - knee) * std::tanh((1.6f - knee) / (1.0f - knee)), 1e-6);
    EXPECT_NEAR(end, 0.9987f, 1e-4);
    EXPECT_LT(end, 1.0f);

    // Drive 18 dB: input about 12.7 at the right edge, on the ceiling almost everywhere.
    EXPECT_NEAR(std::pow(10.0f, 18.0f / 20.0f) * 1.6f, 12.7f, 0.05f);
    int onCeiling = 0;
    for (int32_t i = 0; i <= 32; ++i)
        if (bandCurveY(bandCurveOutput(18.0f, 30.0f, i)) == 762.0f) ++onCeiling;
    // The gain of 7.94 makes the input about 0.397 * i, so points 0 to 2 stay under 1 and the
    // other 30 reach the line; the limit of 29 leaves one point to spare. Exact equality works
    // because outputs above 1 are clamped to the same y.
    EXPECT_GE(onCeiling, 29);

    // Character outside 0..100 is held to it; nonsense drive gives a flat curve at 0, not NaN.
    EXPECT_FLOAT_EQ(bandCurveOutput(0.0f, 150.0f, 32), bandCurveOutput(0.0f, 100.0f, 32));
    EXPECT_FLOAT_EQ(bandCurveOutput(0.0f, -20.0f, 32), bandCurveOutput(0.0f, 0.0f, 32));
    EXPECT_EQ(bandCurveOutput(kNaN, 30.0f, 16), 0.0f);
}

}  // namespace
