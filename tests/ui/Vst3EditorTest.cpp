// The editor opened for real through the VST3 module: component and controller from the factory,
// the controller's "editor" view embedded in a window of ours under Xvfb, driven only by the run
// loop that our plug-in frame hands out. Each run leaves a screenshot in the build tree.

#include "tests/hosts/Vst3EditorHost.h"
#include "tests/ui/WindowTestSupport.h"

#include <string>

namespace {

using test_hosts::Vst3EditorHost;

std::string describe(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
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
    ASSERT_TRUE(host.load(test_hosts::kVst3ModulePath, error)) << error;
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
    const std::string path = screenshotPath("frame", "Vst3Editor-");
    EXPECT_TRUE(image.save(path)) << path;
    expectDefaultFrame(image);

    detachCleanly(host);
    EXPECT_EQ(test_hosts::liveHostObjects(), 0) << "messages or attribute lists the plug-in never released";
    EXPECT_TRUE(host.shutdown(error)) << error;
}

// Closing the editor deletes it; the next create_view builds and draws a new one.
TEST(Vst3Editor, OpensAgainAfterItWasClosed) {
    Vst3EditorHost host;
    std::string error;
    ASSERT_TRUE(host.load(test_hosts::kVst3ModulePath, error)) << error;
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
