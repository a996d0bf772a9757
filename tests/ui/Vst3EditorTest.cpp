// The editor opened for real through the VST3 module: component and controller from the factory,
// the controller's "editor" view embedded in a window of ours under Xvfb, driven only by the run
// loop that our plug-in frame hands out. Each run leaves a screenshot in the build tree.

#include "Vst3EditorHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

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

int lightPixels(const Image& image, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Rgb c = image.at(x, y);
            if (c.r + c.g + c.b > 240) ++count;
        }
    return count;
}

std::string describe(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

std::string screenshotPath(const std::string& step) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(QUELLOR_SCREENSHOT_DIR) + "/Vst3Editor-" + info->name() + "-" + step + ".png";
}

// Attaches the view and serves the run loop until the background appears.
void attachAndDraw(Vst3EditorHost& host) {
    std::string error;
    ASSERT_TRUE(host.attach(error)) << error;
    ASSERT_TRUE(host.runLoopWasQueried()) << "the view never asked the frame for the host run loop";
    ASSERT_EQ(host.timers().size(), 1u) << "the view registered no idle timer with the run loop";
    const bool drawn = host.pumpUntil([&] { return near(host.capture().at(5, 5), kBgTop, 3); }, 5.0);
    ASSERT_TRUE(drawn) << "the editor never drew its background: " << host.timerCalls() << " timer calls, pixel (5, 5) "
                       << describe(host.capture().at(5, 5));
    host.pump(0.1);
}

// The view leaves the run loop and the frame as it found them.
void detachCleanly(Vst3EditorHost& host) {
    EXPECT_EQ(host.detach(), V3_OK);
    EXPECT_TRUE(host.timers().empty()) << host.timers().size() << " timers still registered after removed()";
    EXPECT_TRUE(host.eventHandlers().empty()) << host.eventHandlers().size() << " event handlers still registered";
    EXPECT_EQ(host.runLoopReferences(), 0) << "references to the run loop kept after removed()";
    EXPECT_EQ(host.frameReferences(), 0) << "references to the frame kept after removed()";
    EXPECT_EQ(host.releaseView(), 0u);
}

TEST(Vst3Editor, OpensFromTheControllerAndDrawsThePaletteWhereTheFramePutsIt) {
    Vst3EditorHost host;
    std::string error;
    ASSERT_TRUE(host.load(QUELLOR_VST3_MODULE, error)) << error;
    ASSERT_TRUE(host.activate(48000.0, 512, error)) << error;

    v3_plugin_view** view = host.createView();
    ASSERT_NE(view, nullptr) << "create_view(\"editor\") gave no view";
    v3_plugin_view* v = v3_cpp_obj(view);
    EXPECT_EQ(v->is_platform_type_supported(view, "X11EmbedWindowID"), V3_OK);
    EXPECT_NE(v->is_platform_type_supported(view, "HWND"), V3_OK);
    v3_view_rect rect{};
    ASSERT_EQ(v->get_size(view, &rect), V3_OK);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 960);
    EXPECT_EQ(rect.bottom, 820);
    EXPECT_EQ(v->can_resize(view), V3_TRUE);

    ASSERT_NO_FATAL_FAILURE(attachAndDraw(host));
    const uint64_t period = host.timers()[0].periodMs;
    EXPECT_TRUE(period >= 10 && period <= 20) << "idle timer every " << period << " ms";
    rect = {};
    ASSERT_EQ(v->get_size(view, &rect), V3_OK);
    EXPECT_EQ(rect.right - rect.left, 960);
    EXPECT_EQ(rect.bottom - rect.top, 820);
    for (const Vst3EditorHost::ResizeRequest& r : host.resizeRequests()) {
        EXPECT_EQ(r.width, 960);
        EXPECT_EQ(r.height, 820);
        EXPECT_EQ(r.onSizeResult, V3_OK);
    }

    const Image image = host.capture();
    ASSERT_EQ(image.width, 960u);
    ASSERT_EQ(image.height, 820u);
    EXPECT_TRUE(image.save(screenshotPath("frame"))) << screenshotPath("frame");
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
    // The latency readout: the view shares the processor's process here too.
    EXPECT_GT(lightPixels(image, 840, 517, 921, 530), 20);

    detachCleanly(host);
    EXPECT_EQ(Vst3EditorHost::liveHostObjects(), 0) << "messages or attribute lists the plug-in never released";
    EXPECT_TRUE(host.shutdown(error)) << error;
}

// Closing the editor deletes it; the next create_view builds and draws a new one.
TEST(Vst3Editor, OpensAgainAfterItWasClosed) {
    Vst3EditorHost host;
    std::string error;
    ASSERT_TRUE(host.load(QUELLOR_VST3_MODULE, error)) << error;
    ASSERT_TRUE(host.activate(48000.0, 512, error)) << error;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round + 1));
        ASSERT_NE(host.createView(), nullptr);
        ASSERT_NO_FATAL_FAILURE(attachAndDraw(host));
        const Image image = host.capture();
        EXPECT_TRUE(near(image.at(350, 75), mix(kPanelTop, kPanelBottom, 7.0f / 190.0f), 2));
        EXPECT_TRUE(near(image.at(58, 150), kWell, 2));
        detachCleanly(host);
    }
    EXPECT_TRUE(host.shutdown(error)) << error;
}

}  // namespace
