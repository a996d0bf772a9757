/*
 * Turns a band's parameter values and meter readings into the flags, rectangles, widths and texts
 * its panel shows. The public functions keep no state and do not call one another, so their order
 * does not matter. Flags need the values of all three bands, because a solo on one mutes the
 * others. A band outside 0 to 2 gives a muted, empty or blank result, and the tables are not read
 * for it.
 */
#include "ui/BandPanel.h"

#include "dsp/SoftClip.h"
#include "plugin/ParameterTable.h"
#include "ui/KnobMapping.h"

#include <cmath>
#include <cstdio>

namespace {

bool bandOn(const float* values, int32_t band, uint32_t offset) {
    return values[bandParameter(uint32_t(band), offset)] > 0.5f;
}

}  // namespace

BandPanelFlags bandPanelFlags(const float* values, int32_t band) {
    BandPanelFlags f{};
    if (band < 0 || band > 2) {
        f.muted = true;
        return f;
    }
    f.bypassed = bandOn(values, band, kBandBypass);
    f.ownSolo = bandOn(values, band, kBandSolo);
    f.anySolo = bandOn(values, 0, kBandSolo) || bandOn(values, 1, kBandSolo) || bandOn(values, 2, kBandSolo);
    f.audible = !f.anySolo || f.ownSolo;
    // Bypass wins over solo: a band that is both soloed and bypassed is audible but still muted.
    f.muted = f.bypassed || !f.audible;
    return f;
}

HitRect bandButtonRect(int32_t band, int32_t slot) {
    if (band < 0 || band > 2) return HitRect{};
    const float px = kBandPanelX[band];
    switch (slot) {
    case kBandSlotSolo: return HitRect{px + 218.0f, 563.0f, 24.0f, 22.0f};
    case kBandSlotBypass: return HitRect{px + 246.0f, 563.0f, 24.0f, 22.0f};
    case kBandSlotAuto: return HitRect{px + 204.0f, 728.0f, 64.0f, 24.0f};
    default: return HitRect{};
    }
}

float bandReductionBarWidth(float reductionDb) {
    if (reductionDb >= 12.0f) return 176.0f;
    // The factor is 176 / 12, so 6 dB gives 88 units and the bar meets the full width without a
    // jump.
    if (reductionDb > 0.024f) return reductionDb * 14.666667f;
    return 0.0f;
}

BandText bandReductionText(float reductionDb) {
    BandText out;
    // The limit matches the rounding to one decimal, so "-0.0 dB" cannot appear.
    if (reductionDb > 0.05f) {
        std::snprintf(out.text, sizeof(out.text), "-%.1f dB", double(reductionDb));
        out.role = kRoleTextBright;
    } else {
        std::snprintf(out.text, sizeof(out.text), "0.0 dB");
        out.role = kRoleTextDim;
    }
    return out;
}

BandText bandRangeText(int32_t band, float crossoverLow, float crossoverHigh) {
    BandText out;
    out.role = kRoleTextDim;
    const ControlValueText low = formatControlValue(kParamXoverLow, crossoverLow);
    const ControlValueText high = formatControlValue(kParamXoverHigh, crossoverHigh);
    if (band == 0)
        std::snprintf(out.text, sizeof(out.text), "below %s", low.text);
    else if (band == 1)
        std::snprintf(out.text, sizeof(out.text), "%s \xe2\x80\x93 %s", low.text, high.text);
    else if (band == 2)
        std::snprintf(out.text, sizeof(out.text), "above %s", high.text);
    else
        out.text[0] = '\0';
    return out;
}

float bandCurveOutput(float driveDb, float character, int32_t i) {
    const float u = float(i) / 32.0f;
    const float input = std::pow(10.0f, driveDb / 20.0f) * 1.6f * u;
    float c = character / 100.0f;
    // The negated test also turns NaN into 0.
    if (!(c > 0.0f)) c = 0.0f;
    if (c > 1.0f) c = 1.0f;
    // Character lowers the threshold from about 3.98 at 0, through about 2.0 at 50, to 1 at 100.
    const float threshold = std::pow(10.0f, 0.6f * (1.0f - c));
    return softClipTransfer(input, threshold);
}
