// The loudness panel: integrated loudness against the target, the short-term bar with its
// markers, the reading rows and the RESET button, whose hit rectangle it leaves every frame.

#include "ui/LoudnessPanel.h"
#include "ui/Palette.h"
#include "ui/PaletteRoleColor.h"
#include "ui/QuellorUI.h"

#include <cstdio>

// Gathers the stored loudness readings and two parameters, lets loudnessPanelView turn them into
// texts, colour roles and positions, and then only paints the result. Deciding what a reading
// means is thus kept apart from the drawing. The RESET button's hit rectangle is set along the
// way.
START_NAMESPACE_DISTRHO

void QuellorUI::drawLoudness() {
    drawOutlinedBox(HitRect{692.0f, 268.0f, 244.0f, 210.0f}, 10.0f, kColorWell, kColorLine);

    drawText(706.0f, 283.5f, labelFont, 10.0f, ALIGN_LEFT | ALIGN_MIDDLE, 2.2f, kColorTextMid, "LOUDNESS");

    resetRect = kLoudnessResetRect;
    const bool resetHovered = hoverTarget == kHitLoudnessReset;
    drawOutlinedBox(resetRect, 4.0f, resetHovered ? Color(255, 255, 255, 0.06f) : kColorBgBottom,
                    resetHovered ? kColorTextMid : kColorLine);
    drawText(resetRect.x + resetRect.width / 2.0f, resetRect.y + 9.5f, labelFont, 9.5f, ALIGN_CENTER | ALIGN_MIDDLE,
             1.6f, resetHovered ? kColorTextBright : kColorTextMid, "RESET");

    // The initialiser is positional, so its order must follow the fields of LoudnessReadings. The
    // last two entries are parameters, not measurements.
    const LoudnessReadings readings{lufsMomentary, lufsShortTerm,       lufsIntegrated,        loudnessRange,
                                    truePeakMax,   values[kParamTarget], values[kParamCeiling]};
    const LoudnessPanelView view = loudnessPanelView(readings);

    // The unit is placed 6 units after the number's measured end, so it moves along as the number
    // gets wider or narrower.
    const float end = drawText(706.0f, 334.0f, valueFont, 36.0f, ALIGN_LEFT | ALIGN_BASELINE, 0.0f,
                               paletteRoleColor(view.integrated.role), view.integrated.text);
    drawText(end + 6.0f, 334.0f, labelFont, 11.0f, ALIGN_LEFT | ALIGN_BASELINE, 1.6f, kColorTextMid, "LUFS I");
    drawText(706.0f, 352.0f, valueFont, 11.0f, ALIGN_LEFT | ALIGN_BASELINE, 0.0f,
             paletteRoleColor(view.targetLine.role), view.targetLine.text);

    beginPath();
    roundedRect(kLoudnessBarX, 364.0f, kLoudnessBarWidth, 8.0f, 3.0f);
    fillColor(kColorBgBottom);
    fill();
    if (view.shortTermBar) {
        beginPath();
        roundedRect(kLoudnessBarX, 364.0f, view.shortTermWidth, 8.0f, 3.0f);
        // The gradient spans the full bar, not just the filled part, so a given position always
        // has the same colour. A half-filled bar ends at an alpha of about 0.68 instead of 1.
        fillPaint(linearGradient(kLoudnessBarX, 0.0f, kLoudnessBarX + kLoudnessBarWidth, 0.0f,
                                 kColorAccent.withAlpha(0.35f), kColorAccent));
        fill();
    }
    if (view.momentaryMarker) {
        beginPath();
        rect(view.momentaryX, 362.0f, 2.0f, 12.0f);
        fillColor(kColorTextBright);
        fill();
    }

    // The target marker is drawn whether or not there is a bar or a momentary marker. Its triangle
    // points down to y 363, just above the bar, and the line carries on through the bar's height.
    const float tx = view.targetX;
    beginPath();
    moveTo(tx - 4.0f, 358.0f);
    lineTo(tx + 4.0f, 358.0f);
    lineTo(tx, 363.0f);
    closePath();
    fillColor(kColorGreen);
    fill();
    drawLine(tx + 0.5f, 364.0f, tx + 0.5f, 372.0f, kColorGreen, 1.0f);

    static constexpr int kScale[4] = {-36, -24, -12, 0};
    for (int mark : kScale) {
        char label[8];
        std::snprintf(label, sizeof(label), "%d", mark);
        // The labels use the bar's own mapping, so they stay aligned with it if that mapping
        // changes.
        drawText(kLoudnessBarX + kLoudnessBarWidth * loudnessBarFraction(float(mark)), 375.0f, valueFont, 8.5f,
                 ALIGN_CENTER | ALIGN_TOP, 0.0f, kColorTextDim, label);
    }

    static constexpr const char* kCaptions[4] = {"MOMENTARY", "SHORT-TERM", "RANGE", "TRUE PEAK"};
    // The captions and view.rows are matched by index, so both must keep the same order. The
    // baselines are 17.5 units apart, from 404 to 456.5.
    for (int k = 0; k < 4; ++k) {
        const float y = 404.0f + 17.5f * float(k);
        drawText(706.0f, y, labelFont, 10.0f, ALIGN_LEFT | ALIGN_BASELINE, 1.8f, kColorTextDim, kCaptions[k]);
        drawText(922.0f, y, valueFont, 12.0f, ALIGN_RIGHT | ALIGN_BASELINE, 0.0f, paletteRoleColor(view.rows[k].role),
                 view.rows[k].text);
    }
}

END_NAMESPACE_DISTRHO
