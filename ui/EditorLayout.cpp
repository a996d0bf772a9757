/*
 * Converts scales, levels and macro values into window sizes, canvas positions, angles and readout
 * texts. Meter drawing builds up in steps, from meterFraction through meterBarHeight to meterY, so
 * a change to the dB range belongs in the first. The macro knob's ticks are compared with the
 * angle from macroValueAngle, so both must keep the same sweep.
 */
#include "ui/EditorLayout.h"

#include <cmath>
#include <cstdio>

WindowSizing windowSizingForScale(double scale) {
    WindowSizing sizing;
    // Scales that are not finite, or at most 1.01, become exactly 1, so the window is not sized
    // below the base canvas and resize stays false.
    if (!std::isfinite(scale) || scale <= 1.01) scale = 1.0;
    sizing.minWidth = uint32_t(std::trunc(double(kMinimumCanvasWidth) * scale));
    sizing.minHeight = uint32_t(std::trunc(double(kMinimumCanvasHeight) * scale));
    sizing.resize = scale > 1.01;
    sizing.width = uint32_t(std::trunc(double(kCanvasWidth) * scale));
    sizing.height = uint32_t(std::trunc(double(kCanvasHeight) * scale));
    return sizing;
}

float meterFraction(float dB) {
    // The range runs from -54 dB to +6 dB, so 0 dB gives 0.9, a bar 113.4 high with its top at y
    // 110.6.
    const float f = (dB + 54.0f) / 60.0f;
    // Also catches NaN and the minus infinity that linearToDb gives for silence.
    if (!(f > 0.0f)) return 0.0f;
    return f > 1.0f ? 1.0f : f;
}

float meterBarHeight(float dB) {
    return 126.0f * meterFraction(dB);
}

float meterY(float dB) {
    return 224.0f - meterBarHeight(dB);
}

float linearToDb(float v) {
    return 20.0f * std::log10(v);
}

ReadoutText formatLatencyText(uint32_t samples, double sampleRate) {
    ReadoutText out;
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    std::snprintf(out.text, sizeof(out.text), "%.2f ms  \xc2\xb7  %u smp", double(samples) * 1000.0 / rate,
                  unsigned(samples));
    return out;
}

ReadoutText formatPeakReadout(float hold) {
    ReadoutText out;
    // 1e-4 is -80 dB. Zero and NaN fail the test too, so the logarithm is not taken of them.
    if (hold > 1e-4f)
        std::snprintf(out.text, sizeof(out.text), "%+.1f", double(linearToDb(hold)));
    else
        std::snprintf(out.text, sizeof(out.text), "-inf");
    return out;
}

ReadoutText formatFinalReduction(float reductionDb, bool* active) {
    ReadoutText out;
    const bool on = reductionDb > 0.05f;
    if (on)
        std::snprintf(out.text, sizeof(out.text), "-%.1f dB", double(reductionDb));
    else
        std::snprintf(out.text, sizeof(out.text), "0.0 dB");
    // The caller may pass null when only the text is wanted.
    if (active) *active = on;
    return out;
}

float finalReductionBarWidth(float reductionDb) {
    if (reductionDb >= 12.0f) return 64.0f;
    if (reductionDb / 12.0f > 0.0f) return 64.0f * reductionDb / 12.0f;
    return 0.0f;
}

namespace {
constexpr float kPi = 3.14159265358979f;
}

float macroValueAngle(float macroValue) {
    // Maps -100, 0 and +100 to 135, 270 and 405 degrees, in radians.
    return (2.0f + macroValue / 100.0f) * 3.0f * kPi / 4.0f;
}

bool macroTickLit(int k, float valueAngle) {
    // Ticks 0 to 40 span the same sweep, one for every 5 macro units, with tick 20 at the centre.
    // A value of +50 lights ticks 20 to 30.
    const float t = 3.0f * kPi / 4.0f + float(k) * 3.0f * kPi / 80.0f;
    const float centre = 3.0f * kPi / 2.0f;
    // The small margin absorbs float rounding, so the end ticks stay lit and the centre tick is
    // lit at 0.
    return t >= std::fmin(valueAngle, centre) - 0.001f && t <= std::fmax(valueAngle, centre) + 0.001f;
}

ReadoutText formatMacroValue(float macroValue, float pushDb) {
    ReadoutText out;
    // Catches small values that would otherwise print as "+0" or "-0".
    if (std::fabs(macroValue) < 0.5f)
        std::snprintf(out.text, sizeof(out.text), "0");
    else
        std::snprintf(out.text, sizeof(out.text), "%+.0f  \xc2\xb7  %+.1f dB", double(macroValue), double(pushDb));
    return out;
}

ReadoutText formatPushValue(float pushDb) {
    ReadoutText out;
    std::snprintf(out.text, sizeof(out.text), "%+.1f dB", double(pushDb));
    return out;
}
