#pragma once
// What the editor window tests share: the palette colours they look for, pixel comparisons and
// counts, screenshots named after the running test, the checks on the default frame that either
// format's editor draws, and a fixture with the CLAP editor opened in our host.
// Each test program defines QUELLOR_SCREENSHOT_DIR.

#include "tests/hosts/ClapEditorHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

using test_hosts::ClapEditorHost;
using test_hosts::Image;
using test_hosts::ParamEvent;
using test_hosts::Rgb;

constexpr Rgb kBgTop{18, 19, 20};
constexpr Rgb kBgBottom{13, 14, 15};
constexpr Rgb kPanelTop{32, 33, 36};
constexpr Rgb kPanelBottom{25, 26, 28};
constexpr Rgb kWell{11, 12, 13};
constexpr Rgb kAccent{240, 164, 58};

inline ::testing::AssertionResult near(Rgb actual, Rgb expected, int tolerance) {
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << actual.r << ", " << actual.g << ", " << actual.b
                                         << ") is not within " << tolerance << " of (" << expected.r << ", "
                                         << expected.g << ", " << expected.b << ")";
}

inline Rgb mix(Rgb a, Rgb b, float t) {
    return {int(std::lround(a.r + (b.r - a.r) * t)), int(std::lround(a.g + (b.g - a.g) * t)),
            int(std::lround(a.b + (b.b - a.b) * t))};
}

inline int brightness(Rgb c) {
    return c.r + c.g + c.b;
}

inline int pixelsWhere(const Image& image, int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& test) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (test(image.at(x, y))) ++count;
    return count;
}

// Pixels of a box brighter than the threshold (sum of the three channels); above 240 on a panel
// they measure drawn text.
inline int pixelsBrighterThan(const Image& image, int x0, int y0, int x1, int y1, int threshold) {
    return pixelsWhere(image, x0, y0, x1, y1, [threshold](Rgb c) { return brightness(c) > threshold; });
}

// The running test's screenshot of one step, in the build tree.
inline std::string screenshotPath(const std::string& step, const std::string& prefix = "") {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(QUELLOR_SCREENSHOT_DIR) + "/" + prefix + info->name() + "-" + step + ".png";
}

// The editor's first frame at 960 x 820 in its default state, whichever format opened it.
inline void expectDefaultFrame(const Image& image) {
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
    // The latency readout at the strip's right end: the editor shares the processor's process, in
    // either format.
    EXPECT_GT(pixelsBrighterThan(image, 840, 517, 921, 530, 240), 20);
}

// The CLAP editor in our host, for tests that open it in SetUp.
class ClapEditorWindowTest : public ::testing::Test {
protected:
    // Loads the module, opens the editor, waits for its first frames (they appear once the timer
    // has run a few times), then runs the host `settleSeconds` longer.
    void openAndDraw(double settleSeconds) {
        std::string error;
        ASSERT_TRUE(host.load(test_hosts::kClapModulePath, error)) << error;
        ASSERT_TRUE(host.activate(48000.0, 768));
        ASSERT_TRUE(host.openEditor(error)) << error;
        ASSERT_TRUE(host.pumpUntil([&] { return near(host.capture().at(5, 5), kBgTop, 3); }, 5.0))
            << "the editor never drew its background";
        host.pump(settleSeconds);
    }

    // The window as it is now, left as the screenshot of this step.
    Image snapshot(const std::string& step) {
        Image image = host.capture();
        const std::string path = screenshotPath(step);
        EXPECT_TRUE(image.save(path)) << path;
        return image;
    }

    // Pumps until the captured window satisfies the test, `captureInterval` between captures;
    // false once `seconds` have passed.
    bool until(const std::function<bool(const Image&)>& test, double seconds) {
        for (double waited = 0.0;; waited += captureInterval) {
            if (test(host.capture())) return true;
            if (waited >= seconds) return false;
            host.pump(captureInterval);
        }
    }

    double captureInterval = 0.1;
    ClapEditorHost host;
};
