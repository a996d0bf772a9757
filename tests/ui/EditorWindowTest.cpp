// The editor opened for real: the CLAP module in a host of our own, under Xvfb with software GL.
// Each check leaves a screenshot in the build tree.

#include "tests/ui/WindowTestSupport.h"

#include "plugin/ParameterTable.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

class EditorWindow : public ClapEditorWindowTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openAndDraw(0.1)); }

    // Idle ticks until the pixel satisfies the test, at most `limit` of them.
    int ticksUntil(int x, int y, const std::function<bool(Rgb)>& test, int limit) {
        for (int tick = 0; tick <= limit; ++tick) {
            if (test(host.capture().at(x, y))) return tick;
            host.pump(0.016);
        }
        return -1;
    }
};

TEST_F(EditorWindow, OpensAtItsSizeAndDrawsThePaletteWhereTheFramePutsIt) {
    EXPECT_EQ(host.editorWidth(), 960u);
    EXPECT_EQ(host.editorHeight(), 820u);
    EXPECT_EQ(host.editorClassName(), "brenik-QUELLOR VX");
    const Image image = snapshot("frame");
    ASSERT_EQ(image.width, 960u);
    expectDefaultFrame(image);
}

TEST_F(EditorWindow, LoudSignalLightsTheMetersAndSilenceLetsThemFall) {
    const Image quiet = snapshot("silent");
    EXPECT_TRUE(near(quiet.at(58, 200), kWell, 2));
    EXPECT_TRUE(near(quiet.at(156, 200), kWell, 2));

    host.clearSentEvents();
    host.setSignal(0.9f);
    const auto lit = [](Rgb c) { return c.r > 150 && c.g > 80 && c.b < 120; };
    const int ticks = ticksUntil(58, 200, lit, 10);
    EXPECT_GE(ticks, 0) << "the input meter did not light within 10 idle ticks";
    EXPECT_LE(ticksUntil(156, 200, lit, 10), 10) << "the output meter did not light";
    const Image loud = snapshot("loud");
    EXPECT_TRUE(lit(loud.at(74, 200)));  // the right input channel
    // The level arrived as output events of processed blocks.
    bool sawLevel = false;
    for (const ParamEvent& e : host.sentEvents())
        if (e.kind == ParamEvent::kValue && e.id == kParamInL && e.value > 0.5) sawLevel = true;
    EXPECT_TRUE(sawLevel);

    host.setSignal(0.0f);
    const auto empty = [](Rgb c) { return near(c, kWell, 2); };
    EXPECT_GE(ticksUntil(58, 200, empty, 250), 0) << "the input meter did not fall back";
    EXPECT_GE(ticksUntil(156, 200, empty, 250), 0) << "the output meter did not fall back";
    snapshot("fallen");
}

TEST_F(EditorWindow, MacroValueFromTheHostTurnsTheValueArcAndItsText) {
    // Points on the macro ring's arc at radius 63: right of the top (inside 0..+50) and left of it.
    const int rightX = int(std::lround(480 + 63 * std::cos(5.3)));
    const int rightY = int(std::lround(156 + 63 * std::sin(5.3)));
    const int leftX = int(std::lround(480 + 63 * std::cos(4.1)));
    const int leftY = int(std::lround(156 + 63 * std::sin(4.1)));
    const Image before = snapshot("zero");
    EXPECT_TRUE(near(before.at(rightX, rightY), kWell, 2));
    const int textBefore = pixelsBrighterThan(before, 400, 240, 560, 256, 240);
    EXPECT_GT(textBefore, 0);

    host.setParameter(kParamQuellor, 50.0);
    EXPECT_GE(ticksUntil(rightX, rightY, [](Rgb c) { return near(c, kAccent, 6); }, 30), 0)
        << "the value arc did not appear";
    const Image after = snapshot("plus50");
    EXPECT_TRUE(near(after.at(leftX, leftY), kWell, 2)) << "the arc runs from the top towards the value only";
    // "+50  ·  +6.0 dB" in place of "0".
    EXPECT_GT(pixelsBrighterThan(after, 400, 240, 560, 256, 240), 3 * textBefore);
    EXPECT_DOUBLE_EQ(host.parameterValue(kParamQuellor), 50.0);
}

TEST_F(EditorWindow, HostBypassDrawsTheVeilBelowTheHeaderOnly) {
    const Image before = snapshot("active");
    host.setParameter(kBypassParameter, 1.0);
    EXPECT_GE(ticksUntil(350, 75, [&](Rgb c) { return brightness(c) < brightness(before.at(350, 75)) - 15; }, 30), 0)
        << "no veil over the top panel";
    const Image after = snapshot("bypassed");
    for (int x : {5, 300, 700, 955}) {
        EXPECT_TRUE(near(after.at(x, 30), before.at(x, 30), 1)) << "header area changed at x " << x;
        EXPECT_TRUE(near(after.at(x, 59), before.at(x, 59), 1)) << "row 59 changed at x " << x;
        EXPECT_LT(brightness(after.at(x, 61)), brightness(before.at(x, 61)) - 4) << "row 61 not veiled at x " << x;
    }
    EXPECT_LT(brightness(after.at(430, 500)), brightness(before.at(430, 500)) - 15) << "bottom strip not veiled";

    host.setParameter(kBypassParameter, 0.0);
    EXPECT_GE(ticksUntil(350, 75, [&](Rgb c) { return near(c, before.at(350, 75), 1); }, 30), 0);
}

}  // namespace

namespace {

// A host that asks for a display scale gets a window of that many times the canvas.
TEST(EditorScale, HostScaleSizesTheWindow) {
    ClapEditorHost host;
    std::string error;
    ASSERT_TRUE(host.load(test_hosts::kClapModulePath, error)) << error;
    ASSERT_TRUE(host.activate(48000.0, 768));
    ASSERT_TRUE(host.openEditor(error, 1.25)) << error;
    host.pump(0.2);
    EXPECT_EQ(host.editorWidth(), 1200u);
    EXPECT_EQ(host.editorHeight(), 1025u);
}

}  // namespace
