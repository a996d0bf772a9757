// The editor opened for real: the CLAP module in a host of our own, under Xvfb with software GL.
// Each check leaves a screenshot in the build tree.

#include "ClapEditorHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr uint32_t kMacro = 0;
constexpr uint32_t kInLeft = 34;
constexpr uint32_t kBypass = 47;

const Rgb kBgTop{18, 19, 20};
const Rgb kBgBottom{13, 14, 15};
const Rgb kPanelTop{32, 33, 36};
const Rgb kPanelBottom{25, 26, 28};
const Rgb kWell{11, 12, 13};
const Rgb kAccent{240, 164, 58};

::testing::AssertionResult near(Rgb actual, Rgb expected, int tolerance) {
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << actual.r << ", " << actual.g << ", " << actual.b
                                         << ") is not within " << tolerance << " of (" << expected.r << ", "
                                         << expected.g << ", " << expected.b << ")";
}

Rgb mix(Rgb a, Rgb b, float t) {
    return {int(std::lround(a.r + (b.r - a.r) * t)), int(std::lround(a.g + (b.g - a.g) * t)),
            int(std::lround(a.b + (b.b - a.b) * t))};
}

int brightness(Rgb c) {
    return c.r + c.g + c.b;
}

// Pixels in a box that are clearly lighter than the panel behind them: a measure of drawn text.
int lightPixels(const Image& image, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (brightness(image.at(x, y)) > 240) ++count;
    return count;
}

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host.load(QUELLOR_CLAP_MODULE, error)) << error;
        ASSERT_TRUE(host.activate(48000.0, 768));
        ASSERT_TRUE(host.openEditor(error)) << error;
        // The first frames appear once the timer has run a few times.
        ASSERT_TRUE(host.pumpUntil([&] { return near(host.capture().at(5, 5), kBgTop, 3); }, 5.0))
            << "the editor never drew its background";
        host.pump(0.1);
    }

    Image snapshot(const std::string& step) {
        Image image = host.capture();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string path = std::string(QUELLOR_SCREENSHOT_DIR) + "/" + info->name() + "-" + step + ".png";
        EXPECT_TRUE(image.save(path)) << path;
        return image;
    }

    // Idle ticks until the pixel satisfies the test, at most `limit` of them.
    int ticksUntil(int x, int y, const std::function<bool(Rgb)>& test, int limit) {
        for (int tick = 0; tick <= limit; ++tick) {
            if (test(host.capture().at(x, y))) return tick;
            host.pump(0.016);
        }
        return -1;
    }

    ClapEditorHost host;
};

TEST_F(EditorWindow, OpensAtItsSizeAndDrawsThePaletteWhereTheFramePutsIt) {
    EXPECT_EQ(host.editorWidth(), 960u);
    EXPECT_EQ(host.editorHeight(), 820u);
    EXPECT_EQ(host.editorClassName(), "brenik-QUELLOR VX");
    const Image image = snapshot("frame");
    ASSERT_EQ(image.width, 960u);

    // Background gradient, top to bottom, outside every panel.
    EXPECT_TRUE(near(image.at(5, 5), kBgTop, 2));
    EXPECT_TRUE(near(image.at(5, 410), mix(kBgTop, kBgBottom, 410.0f / 820.0f), 2));
    EXPECT_TRUE(near(image.at(5, 815), kBgBottom, 2));
    // Top panel gradient, between the meters and the macro knob's ticks.
    EXPECT_TRUE(near(image.at(350, 75), mix(kPanelTop, kPanelBottom, 7.0f / 190.0f), 2));
    EXPECT_TRUE(near(image.at(350, 250), mix(kPanelTop, kPanelBottom, 182.0f / 190.0f), 2));
    // Bottom strip.
    EXPECT_TRUE(near(image.at(430, 500), mix(kPanelTop, kPanelBottom, 12.0f / 52.0f), 2));
    // Wells: an empty level meter, the INPUT knob's track left of its centre, the macro track.
    EXPECT_TRUE(near(image.at(58, 150), kWell, 2));
    EXPECT_TRUE(near(image.at(735 - 37, 146), kWell, 2));
    EXPECT_TRUE(near(image.at(480 - 63, 156), kWell, 2));
    // The final limiter's AUTO button is on by default: accent at 14 % over the strip.
    EXPECT_TRUE(near(image.at(529, 507), mix(mix(kPanelTop, kPanelBottom, 19.0f / 52.0f), kAccent, 0.14f), 4));
    // The latency readout at the strip's right end (the editor shares the processor's process).
    EXPECT_GT(lightPixels(image, 840, 517, 921, 530), 20);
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
        if (e.kind == ParamEvent::kValue && e.id == kInLeft && e.value > 0.5) sawLevel = true;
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
    const int textBefore = lightPixels(before, 400, 240, 560, 256);
    EXPECT_GT(textBefore, 0);

    host.setParameter(kMacro, 50.0);
    EXPECT_GE(ticksUntil(rightX, rightY, [](Rgb c) { return near(c, kAccent, 6); }, 30), 0)
        << "the value arc did not appear";
    const Image after = snapshot("plus50");
    EXPECT_TRUE(near(after.at(leftX, leftY), kWell, 2)) << "the arc runs from the top towards the value only";
    // "+50  ·  +6.0 dB" in place of "0".
    EXPECT_GT(lightPixels(after, 400, 240, 560, 256), 3 * textBefore);
    EXPECT_DOUBLE_EQ(host.parameterValue(kMacro), 50.0);
}

TEST_F(EditorWindow, HostBypassDrawsTheVeilBelowTheHeaderOnly) {
    const Image before = snapshot("active");
    host.setParameter(kBypass, 1.0);
    EXPECT_GE(ticksUntil(350, 75, [&](Rgb c) { return brightness(c) < brightness(before.at(350, 75)) - 15; }, 30), 0)
        << "no veil over the top panel";
    const Image after = snapshot("bypassed");
    for (int x : {5, 300, 700, 955}) {
        EXPECT_TRUE(near(after.at(x, 30), before.at(x, 30), 1)) << "header area changed at x " << x;
        EXPECT_TRUE(near(after.at(x, 59), before.at(x, 59), 1)) << "row 59 changed at x " << x;
        EXPECT_LT(brightness(after.at(x, 61)), brightness(before.at(x, 61)) - 4) << "row 61 not veiled at x " << x;
    }
    EXPECT_LT(brightness(after.at(430, 500)), brightness(before.at(430, 500)) - 15) << "bottom strip not veiled";

    host.setParameter(kBypass, 0.0);
    EXPECT_GE(ticksUntil(350, 75, [&](Rgb c) { return near(c, before.at(350, 75), 1); }, 30), 0);
}

}  // namespace

namespace {

// A host that asks for a display scale gets a window of that many times the canvas.
TEST(EditorScale, HostScaleSizesTheWindow) {
    ClapEditorHost host;
    std::string error;
    ASSERT_TRUE(host.load(QUELLOR_CLAP_MODULE, error)) << error;
    ASSERT_TRUE(host.activate(48000.0, 768));
    ASSERT_TRUE(host.openEditor(error, 1.25)) << error;
    host.pump(0.2);
    EXPECT_EQ(host.editorWidth(), 1200u);
    EXPECT_EQ(host.editorHeight(), 1025u);
}

}  // namespace
