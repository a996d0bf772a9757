#pragma once
// Window-free rules of the editor frame and the IN / OUT section: window size for a display
// scale, the canvas scale, the meter scale, and the readout texts. The drawing code calls these,
// and so do the tests.

#include <cstdint>

constexpr float kCanvasWidth = 960.0f;
constexpr float kCanvasHeight = 820.0f;
constexpr float kMinimumCanvasWidth = 576.0f;
constexpr float kMinimumCanvasHeight = 492.0f;

struct WindowSizing {
    uint32_t minWidth;
    uint32_t minHeight;
    bool resize;  // whether the window must be set to width x height
    uint32_t width;
    uint32_t height;
};

// Window size and minimum for a display scale factor. A factor up to 1.01 counts as 1: such a
// display keeps the plain 960 x 820 window and its 576 x 492 minimum. A factor that is not a
// number or not positive counts as 1 as well.
WindowSizing windowSizingForScale(double scale);

// Canvas units to window pixels: the width alone decides, the aspect ratio is kept by the window.
inline float canvasScaleForWidth(float windowWidth) {
    return windowWidth * 0.0010416667f;
}

// The IN / OUT meter scale: -54 dB at the bottom (y 224) to +6 dB at the top (y 98).
float meterFraction(float dB);
float meterBarHeight(float dB);
float meterY(float dB);
float linearToDb(float v);

struct ReadoutText {
    char text[48];
};

// "%.2f ms  ·  %u smp"; a sample rate that is not above 0 counts as 48000.
ReadoutText formatLatencyText(uint32_t samples, double sampleRate);

// Peak readout of a meter pair from its larger hold value: "-inf" at 1e-4 and below.
ReadoutText formatPeakReadout(float hold);

// Final gain reduction in dB as shown under "FINAL GR"; `active` when above 0.05 dB.
ReadoutText formatFinalReduction(float reductionDb, bool* active);

// Width of the final gain-reduction bar in its 64-unit track; 12 dB fills it.
float finalReductionBarWidth(float reductionDb);

// The macro knob: value angle for a macro value (-100..100), lit test of tick k (0..40), and its
// value text ("0" near zero, else the value and the push in dB).
float macroValueAngle(float macroValue);
bool macroTickLit(int k, float valueAngle);
ReadoutText formatMacroValue(float macroValue, float pushDb);
ReadoutText formatPushValue(float pushDb);
