// The header, history graph, loudness panel and band panels in the real editor window: the CLAP
// module in our own host under Xvfb. Screenshots of each state go to the build tree.

#include "tests/ui/WindowTestSupport.h"

#include "plugin/ParameterTable.h"

#include <string>

namespace {

constexpr uint32_t kInput = kParamInput;
constexpr uint32_t kCeiling = kParamCeiling;
constexpr uint32_t kDelta = kParamDelta;
constexpr uint32_t kMidSolo = bandParameter(1, kBandSolo);
constexpr uint32_t kHighBypass = bandParameter(2, kBandBypass);

const Rgb kTextDim{84, 87, 92};
const Rgb kTextMid{142, 144, 148};
const Rgb kRed{228, 86, 64};
const Rgb kGreen{120, 196, 120};
const Rgb kBand[3] = {{234, 118, 50}, {240, 196, 92}, {120, 172, 222}};
const int kBandX[3] = {24, 336, 648};

// Rows of a column strip in which some pixel is clearly red: where the dashed ceiling runs.
bool redAt(const Image& image, int x0, int x1, int y) {
    for (int x = x0; x < x1; ++x) {
        const Rgb c = image.at(x, y);
        if (c.r > 120 && c.r > c.g + 60 && c.r > c.b + 60) return true;
    }
    return false;
}

class PanelsWindow : public ClapEditorWindowTest {
protected:
    // Captures are slow, so the host runs a quarter second between them: audio keeps flowing at
    // about its real rate.
    PanelsWindow() { captureInterval = 0.25; }

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openAndDraw(0.2)); }
};

TEST_F(PanelsWindow, DefaultStateDrawsEveryPanel) {
    const Image image = snapshot("default");

    // Header: the title in bright text, POWER lit amber (on), the name box a dark well.
    EXPECT_GT(pixelsBrighterThan(image, 62, 12, 170, 36, 600), 40) << "no title";
    EXPECT_GT(pixelsBrighterThan(image, 400, 22, 480, 40, 600), 10) << "no preset name";
    EXPECT_TRUE(near(image.at(903, 21), mix(kBgTop, kAccent, 0.14f), 8)) << "POWER is not lit";
    EXPECT_TRUE(near(image.at(372, 20), kWell, 3));

    // History: the well, the ceiling of -1 dBTP dashed at y 315, nothing red well below it.
    EXPECT_TRUE(near(image.at(300, 430), kWell, 3));
    EXPECT_TRUE(redAt(image, 36, 44, 315)) << "no ceiling dash at -1 dBTP";
    EXPECT_FALSE(redAt(image, 36, 44, 324));

    // Loudness: no reading yet, so a dim dash; the green target marker at -14 LUFS (x 838).
    EXPECT_EQ(pixelsBrighterThan(image, 706, 300, 760, 336, 500), 0) << "a bright figure without a reading";
    EXPECT_GT(pixelsBrighterThan(image, 706, 300, 760, 336, 150), 10) << "no dash";
    EXPECT_TRUE(near(image.at(838, 359), kGreen, 30));

    // Band panels: each strip, dot and BYPASS glyph in its own colour.
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        const int px = kBandX[b];
        EXPECT_TRUE(near(image.at(px + 144, 551), mix(kPanelTop, kBand[b], 0.9f), 8)) << "strip";
        EXPECT_TRUE(near(image.at(px + 21, 574), kBand[b], 12)) << "dot";
        EXPECT_TRUE(near(image.at(px + 222, 567), kWell, 3)) << "SOLO is off";
    }
}

TEST_F(PanelsWindow, LoudAudioFillsTheHistoryAndTheLoudnessPanel) {
    const Image quiet = host.capture();
    EXPECT_TRUE(near(quiet.at(600, 430), kWell, 3));

    // Limiting hard: a near full-scale sine pushed 12 dB into the ceiling.
    host.setParameter(kInput, 12.0);
    host.setSignal(0.9f);
    // The short-term reading needs its full three-second window: four seconds of audio at once,
    // rather than at the pace of a busy machine's drawing.
    for (int block = 0; block < 4 * 48000 / 768; ++block) host.processBlock();
    const auto amber = [](Rgb c) { return c.r > c.b + 25 && c.g > c.b + 10; };
    EXPECT_TRUE(until([&](const Image& i) { return amber(i.at(600, 430)); }, 5.0))
        << "no output area 0.4 s back from the newest record";
    EXPECT_TRUE(until([&](const Image& i) { return amber(i.at(850, 368)); }, 5.0)) << "no short-term bar";
    const Image loud = snapshot("limiting");

    // The output area spans from the newest point leftwards, under the limited level.
    for (int x : {639, 600, 500, 400}) EXPECT_TRUE(amber(loud.at(x, 440))) << "x " << x;
    // Above the ceiling line nothing of the area shows.
    EXPECT_FALSE(amber(loud.at(300, 302)));
    // Limiting this hard shows as a reduction line below the ceiling: a band's (bright, over the
    // area) or the final limiter's (red), whichever stage takes the reduction.
    bool reductionLine = false;
    for (int y = 320; y < 415; ++y) {
        const Rgb c = loud.at(400, y);
        if (c.g > 150 || redAt(loud, 400, 401, y)) reductionLine = true;
    }
    EXPECT_TRUE(reductionLine) << "no reduction line";

    // An integrated figure in bright text in place of the dash.
    EXPECT_GT(pixelsBrighterThan(loud, 706, 300, 800, 336, 500), 40) << "no integrated loudness figure";
}

TEST_F(PanelsWindow, CeilingDashesMoveWithTheCeiling) {
    const Image before = snapshot("ceiling-1");
    ASSERT_TRUE(redAt(before, 36, 44, 315));
    host.setParameter(kCeiling, -3.0);
    // -3 dBTP: y = 298 + 6 x 168 / 39 = 323.8.
    EXPECT_TRUE(until([&](const Image& i) { return redAt(i, 36, 44, 323) && !redAt(i, 36, 44, 315); }, 2.0))
        << "the dashes did not move to -3 dBTP";
    const Image after = snapshot("ceiling-3");
    // Dashes all along: 4 on, 4 off.
    EXPECT_TRUE(redAt(after, 612, 620, 323));
    EXPECT_FALSE(redAt(after, 36, 44, 340));
}

TEST_F(PanelsWindow, SoloAndBypassFromTheHostChangeTheBandPanels) {
    const Image before = host.capture();
    host.setParameter(kMidSolo, 1.0);
    host.setParameter(kHighBypass, 1.0);
    ASSERT_TRUE(until([&](const Image& i) { return near(i.at(336 + 222, 567), kAccent, 10); }, 2.0))
        << "mid SOLO did not light";
    host.pump(0.1);
    const Image after = snapshot("mid-solo-high-bypass");

    // The soloed band looks as before; the others lose their dots to the dim colour.
    EXPECT_TRUE(near(after.at(336 + 21, 574), kBand[1], 12));
    EXPECT_TRUE(near(after.at(24 + 21, 574), kTextDim, 8));
    EXPECT_TRUE(near(after.at(648 + 21, 574), kTextDim, 8));
    // Only BYPASS veils a panel: the high one darkens below its title row, the low one does not.
    EXPECT_LT(brightness(after.at(648 + 100, 592)), brightness(before.at(648 + 100, 592)) - 10);
    EXPECT_TRUE(near(after.at(24 + 100, 592), before.at(24 + 100, 592), 1));
    EXPECT_TRUE(near(after.at(648 + 249, 566), kTextMid, 6)) << "BYPASS is not filled";
    // The title row stays clear of the veil.
    EXPECT_TRUE(near(after.at(648 + 144, 560), before.at(648 + 144, 560), 1));
}

TEST_F(PanelsWindow, DeltaFromTheHostShowsTheBannerAndLightsTheButton) {
    const Image before = host.capture();
    EXPECT_TRUE(near(before.at(338, 444), kWell, 3));
    host.setParameter(kDelta, 1.0);
    EXPECT_TRUE(until([&](const Image& i) { return near(i.at(338, 444), Rgb{38, 19, 17}, 6); }, 2.0))
        << "no DELTA banner";
    const Image after = snapshot("delta");
    EXPECT_TRUE(near(after.at(765, 31), kRed, 20)) << "DELTA's dot is not red";
    EXPECT_GT(pixelsBrighterThan(after, 200, 443, 480, 458, 400), 100) << "no banner text";
}

}  // namespace
