/*
 * Turns one set of loudness readings into the texts, colour roles and bar positions of the panel.
 * loudnessPanelView fills the whole view in one pass and keeps no state. loudnessBarFraction
 * places the bar and both markers on a common scale, while dash stands in for figures that have no
 * reading. Comparisons are phrased so that a reading that is not a number ends up as a dash or at
 * the left end.
 */
#include "ui/LoudnessPanel.h"

#include <cmath>
#include <cstdio>

namespace {

// Readings at or below these count as "nothing measured yet" (the processor sends -100).
constexpr float kLoudnessFloor = -69.9f;
// Lower than the loudness floor, so a quiet but measured peak of -80 still shows as a figure while
// -100 gives the dash.
constexpr float kTruePeakFloor = -99.0f;
constexpr const char* kDash = "\xe2\x80\x94";

LoudnessText dash(PaletteRole role) {
    LoudnessText t;
    std::snprintf(t.text, sizeof(t.text), "%s", kDash);
    t.role = role;
    return t;
}

LoudnessText loudnessRow(float lufs) {
    if (!(lufs > kLoudnessFloor)) return dash(kRoleTextBright);
    LoudnessText t;
    std::snprintf(t.text, sizeof(t.text), "%.1f LUFS", double(lufs));
    t.role = kRoleTextBright;
    return t;
}

}  // namespace

float loudnessBarFraction(float lufs) {
    // -18 LUFS gives 18 / 36 = 0.5, half of the bar.
    const float f = (lufs + 36.0f) / 36.0f;
    if (!(f > 0.0f)) return 0.0f;
    return f > 1.0f ? 1.0f : f;
}

LoudnessPanelView loudnessPanelView(const LoudnessReadings& r) {
    LoudnessPanelView v{};
    const bool haveIntegrated = r.integrated > kLoudnessFloor;
    const double target = r.target;

    if (haveIntegrated) {
        std::snprintf(v.integrated.text, sizeof(v.integrated.text), "%.1f", double(r.integrated));
        v.integrated.role = kRoleTextBright;
        const float d = r.integrated - r.target;
        LoudnessText& line = v.targetLine;
        // Within 0.05 LU the difference would round to about zero, so the words replace it. Beyond
        // that, up to 1 LU either way stays green; -12.5 against -14 reads "+1.5 LU" in the accent
        // colour, and the same distance below takes the mid text colour.
        if (std::fabs(d) < 0.05f) {
            std::snprintf(line.text, sizeof(line.text), "on target %.0f", target);
            line.role = kRoleGreen;
        } else {
            std::snprintf(line.text, sizeof(line.text), "%+.1f LU vs target %.0f", double(d), target);
            if (std::fabs(d) <= 1.0f)
                line.role = kRoleGreen;
            else if (d > 1.0f)
                line.role = kRoleAccent;
            else
                line.role = kRoleTextMid;
        }
    } else {
        v.integrated = dash(kRoleTextDim);
        std::snprintf(v.targetLine.text, sizeof(v.targetLine.text), "target %.0f LUFS", target);
        v.targetLine.role = kRoleTextDim;
    }

    v.shortTermBar = r.shortTerm > -36.0f;
    v.shortTermWidth = v.shortTermBar ? kLoudnessBarWidth * loudnessBarFraction(r.shortTerm) : 0.0f;
    v.momentaryMarker = r.momentary > -36.0f;
    // Starts one unit left of the reading's place: -18 LUFS gives 705 + 108 = 813.
    v.momentaryX = (kLoudnessBarX - 1.0f) + kLoudnessBarWidth * loudnessBarFraction(r.momentary);
    v.targetX = kLoudnessBarX + kLoudnessBarWidth * loudnessBarFraction(r.target);

    v.rows[0] = loudnessRow(r.momentary);
    v.rows[1] = loudnessRow(r.shortTerm);
    // The range is always a number; one that is not (no such reading exists) shows the dash.
    if (std::isfinite(r.range)) {
        std::snprintf(v.rows[2].text, sizeof(v.rows[2].text), "%.1f LU", double(r.range));
        v.rows[2].role = kRoleTextBright;
    } else {
        v.rows[2] = dash(kRoleTextBright);
    }
    if (r.truePeak > kTruePeakFloor) {
        std::snprintf(v.rows[3].text, sizeof(v.rows[3].text), "%.2f dBTP", double(r.truePeak));
        // The 0.05 dB margin keeps a peak sitting at the ceiling from turning red: with a ceiling
        // of -1, -0.97 stays bright and -0.9 is red.
        v.rows[3].role = r.truePeak > r.ceiling + 0.05f ? kRoleRed : kRoleTextBright;
    } else {
        v.rows[3] = dash(kRoleTextBright);
    }
    return v;
}
