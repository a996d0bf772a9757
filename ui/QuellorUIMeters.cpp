// Meter readings from the processor, their ballistics on the idle tick, the IN / OUT meters and
// the macro knob.

#include "dsp/SoftClip.h"
#include "ui/EditorLayout.h"
#include "ui/MeterBallistics.h"
#include "ui/Palette.h"
#include "ui/QuellorUI.h"

#include <cmath>
#include <cstdio>

// Takes in values from the host and shows them as meters, readouts and the macro knob.
// parameterChanged stores raw readings; uiIdle passes them through the ballistics into the
// displayed and held values, and the drawing methods read those, so the motion of the meters
// depends on the idle tick and not on how often readings arrive. Parameter values skip the
// ballistics and show directly.
START_NAMESPACE_DISTRHO

namespace {
constexpr float kPi = 3.14159265358979f;
}

// Routes an index to its store: input parameters to values, level and reduction ranges to arrays
// by their offset from the range's first index, and the rest to single fields. The range tests
// rely on each group being numbered without gaps and in array order. An unknown index stores
// nothing but still asks for a repaint.
void QuellorUI::parameterChanged(uint32_t index, float value) {
    if (index < kInputParameterCount)
        values[index] = value;
    else if (index >= kParamInL && index <= kParamOutR)
        levelRaw[index - kParamInL] = value;
    else if (index >= kParamGrLo && index <= kParamGrFinal)
        reductionRaw[index - kParamGrLo] = value;
    else if (index == kParamLufsM)
        lufsMomentary = value;
    else if (index == kParamLufsS)
        lufsShortTerm = value;
    else if (index == kParamLufsI)
        lufsIntegrated = value;
    else if (index == kParamLra)
        loudnessRange = value;
    else if (index == kParamTpMax)
        truePeakMax = value;
    else if (index == kBypassParameter)
        bypassed = value > 0.5f;
    repaint();
}

void QuellorUI::uiIdle() {
    const MeterBallistics meters{levelRaw, levelDisplay, levelHold, levelHoldTime, reductionRaw, reductionDisplay};
    // The ballistics get the current time and the time of the last tick, so they can work from
    // elapsed time rather than from a count of ticks.
    tickMeterBallistics(meters, editorTimeNow(), lastIdleTime);
    // The repaint is unconditional because the history graph reads the engine's rings while
    // drawing, and no parameter change announces new records there.
    repaint();
}

void QuellorUI::drawIoMeters() {
    static constexpr float kMeterX[4] = {52.0f, 68.0f, 150.0f, 166.0f};
    const float yMinus6 = meterY(-6.0f);
    // Silence, down to 1e-6, and anything that is no number have no height.
    const auto levelHeight = [](float level) { return level > 1e-6f ? meterBarHeight(linearToDb(level)) : 0.0f; };
    // Indices 0 and 1 are the IN pair, 2 and 3 the OUT pair, as the captions centred at x 66 and
    // 164 show.
    for (int i = 0; i < 4; ++i) {
        const float x = kMeterX[i];
        beginPath();
        roundedRect(x, 98.0f, 12.0f, 126.0f, 2.0f);
        fillColor(kColorWell);
        fill();

        const float h = levelHeight(levelDisplay[i]);
        if (h > 0.5f) {
            beginPath();
            // The bar is anchored at the bottom of its well at y 224 and inset by 1.5 units, so
            // the well shows as a thin frame around it.
            roundedRect(x + 1.5f, 224.0f - h, 9.0f, h - 1.5f, 1.5f);
            fillPaint(linearGradient(x, 98.0f, x, 224.0f, kColorRed, kColorAccent.withAlpha(0.85f)));
            fill();
            // Below -6 dB the bar is plain amber; only its top shows the red gradient.
            const float y0 = std::fmax(224.0f - h, yMinus6);
            beginPath();
            rect(x + 1.5f, y0, 9.0f, 222.5f - y0);
            fillPaint(linearGradient(x, yMinus6, x, 224.0f, kColorAccent, kColorAccent.withAlpha(0.55f)));
            fill();
        }

        // The hold mark comes from the held peak, not the displayed level, so it can stay up while
        // the bar falls.
        const float p = levelHold[i];
        const float holdHeight = levelHeight(p);
        if (holdHeight > 1.0f) {
            beginPath();
            // The mark is 2 units high and centred on the level: a height of 40 gives y 183 to
            // 185, around 184.
            rect(x + 1.5f, 223.0f - holdHeight, 9.0f, 2.0f);
            // The held value is linear, so 1.0 is 0 dB, and the mark turns red from there on.
            fillColor(p >= 1.0f ? kColorRed : kColorTextBright);
            fill();
        }
    }

    const float ceilingY = meterY(values[kParamCeiling]);
    // The line covers x 146 to 182, which takes in the two OUT meters and leaves the IN pair
    // alone.
    drawLine(146.0f, ceilingY, 182.0f, ceilingY, kColorRed, 1.5f);

    static constexpr int kScaleMarks[7] = {6, 0, -6, -12, -24, -36, -48};
    for (int m : kScaleMarks) {
        const float y = meterY(float(m));
        char mark[8];
        std::snprintf(mark, sizeof(mark), "%d", m);
        drawText(116.0f, y, valueFont, 9.0f, ALIGN_CENTER | ALIGN_MIDDLE, 0.0f, kColorTextDim, mark);
        beginPath();
        moveTo(84.0f, y);
        lineTo(88.0f, y);
        moveTo(142.0f, y);
        lineTo(146.0f, y);
        strokeColor(kColorTextDim);
        strokeWidth(1.0f);
        stroke();
    }

    drawText(66.0f, 90.0f, labelFont, 11.0f, ALIGN_CENTER | ALIGN_BASELINE, 2.2f, kColorTextMid, "IN");
    drawText(164.0f, 90.0f, labelFont, 11.0f, ALIGN_CENTER | ALIGN_BASELINE, 2.2f, kColorTextMid, "OUT");

    static constexpr float kReadoutX[2] = {66.0f, 164.0f};
    for (int pair = 0; pair < 2; ++pair) {
        // Each readout shows the louder channel of its pair: elements 0 and 1 for IN, 2 and 3 for
        // OUT.
        const float hold = std::fmax(levelHold[2 * pair], levelHold[2 * pair + 1]);
        const ReadoutText text = formatPeakReadout(hold);
        drawText(kReadoutX[pair], 242.0f, valueFont, 11.0f, ALIGN_CENTER | ALIGN_BASELINE, 0.0f,
                 hold >= 1.0f ? kColorRed : kColorTextBright, text.text);
    }

    drawText(240.0f, 110.0f, labelFont, 10.0f, ALIGN_CENTER | ALIGN_BASELINE, 2.0f, kColorTextDim, "PUSH");
    // The push is the input gain plus what the macro knob adds, so it can differ from the value
    // printed under the knob.
    const ReadoutText push = formatPushValue(values[kParamInput] + macroPushDb(values[kParamQuellor]));
    drawText(240.0f, 132.0f, valueFont, 16.0f, ALIGN_CENTER | ALIGN_BASELINE, 0.0f, kColorTextBright, push.text);

    // Element 3 is the final stage; the elements before it hold the other reductions of the same
    // range.
    const float g = reductionDisplay[3];
    bool reducing = false;
    const ReadoutText reduction = formatFinalReduction(g, &reducing);
    drawText(240.0f, 170.0f, labelFont, 10.0f, ALIGN_CENTER | ALIGN_BASELINE, 2.0f, kColorTextDim, "FINAL GR");
    drawText(240.0f, 192.0f, valueFont, 16.0f, ALIGN_CENTER | ALIGN_BASELINE, 0.0f,
             reducing ? kColorRed : kColorTextMid, reduction.text);

    beginPath();
    roundedRect(208.0f, 202.0f, 64.0f, 4.0f, 2.0f);
    fillColor(kColorWell);
    fill();
    const float barWidth = finalReductionBarWidth(g);
    if (barWidth > 0.0f) {
        beginPath();
        roundedRect(208.0f, 202.0f, barWidth, 4.0f, 2.0f);
        fillColor(kColorRed);
        fill();
    }

    drawLine(296.5f, 86.0f, 296.5f, 240.0f, kColorLine, 1.0f);
}

// Draws the macro knob around the angle a, which sets the lit ticks, the value arc, the grooves
// and the pointer together. The radii are derived from the spec, but the texts below the knob have
// fixed heights, so moving the control in the layout means adjusting those too.
void QuellorUI::drawMacroKnob() {
    const ControlSpec& spec = controls[kMacroControl];
    const float cx = spec.cx;
    const float cy = spec.cy;
    const float r = spec.radius;
    const float macro = values[kParamQuellor];
    const float a = macroValueAngle(macro);
    // With y pointing down, this angle is straight up; the value arc grows from here to either
    // side.
    const float c = 3.0f * kPi / 2.0f;
    const bool highlighted = dragControl == kMacroControl || hoverControl == kMacroControl;

    lineCap(ROUND);
    for (int k = 0; k <= 40; ++k) {
        // The 41 ticks cover 270 degrees in steps of 6.75, starting at the lower left. Tick 20
        // lands on 3 pi / 2, the top, and every tenth is a longer major one.
        const float t = 3.0f * kPi / 4.0f + float(k) * 3.0f * kPi / 80.0f;
        const bool lit = macroTickLit(k, a);
        const bool major = k % 10 == 0;
        const float outer = r + (major ? 29.0f : 25.0f);
        beginPath();
        moveTo(cx + std::cos(t) * (r + 20.0f), cy + std::sin(t) * (r + 20.0f));
        lineTo(cx + std::cos(t) * outer, cy + std::sin(t) * outer);
        strokeWidth(major ? 2.0f : 1.4f);
        strokeColor(lit ? kColorAccent : (major ? kColorTextMid : kColorTextDim));
        stroke();
    }

    beginPath();
    arc(cx, cy, r + 11.0f, 3.0f * kPi / 4.0f, 9.0f * kPi / 4.0f, CW);
    strokeColor(kColorWell);
    strokeWidth(6.0f);
    stroke();

    // Close to the centre the arc is left out, since round caps would turn even a tiny one into a
    // visible blob. Ordering the two angles keeps the clockwise sweep on the short side; swapped,
    // it would go the long way round.
    if (std::fabs(a - c) > 0.002f) {
        beginPath();
        arc(cx, cy, r + 11.0f, std::fmin(a, c), std::fmax(a, c), CW);
        // The path survives a stroke, so the same arc is drawn twice: first as a wide faint glow,
        // then as the solid line over it.
        strokeColor(kColorAccent.withAlpha(0.18f));
        strokeWidth(16.0f);
        stroke();
        strokeColor(kColorAccent);
        strokeWidth(6.0f);
        stroke();
    }

    beginPath();
    circle(cx, cy + 5.0f, r + 2.0f);
    fillPaint(radialGradient(cx, cy + 6.0f, 0.8f * r, r + 12.0f, Color(0, 0, 0, 0.6f), Color(0, 0, 0, 0.0f)));
    fill();

    beginPath();
    circle(cx, cy, r);
    fillPaint(linearGradient(cx, cy - r, cx, cy + r, highlighted ? Color(78, 80, 86) : Color(68, 70, 75),
                             Color(26, 27, 29)));
    fill();

    for (int j = 0; j < 60; ++j) {
        // The 60 grooves are 6 degrees apart and counted from the value angle, so they turn with
        // the knob.
        const float t = a + float(j) * kPi / 30.0f;
        drawLine(cx + std::cos(t) * (r - 1.0f), cy + std::sin(t) * (r - 1.0f), cx + std::cos(t) * (r - 7.0f),
                 cy + std::sin(t) * (r - 7.0f), Color(0, 0, 0, 0.35f), 1.2f);
    }

    beginPath();
    circle(cx, cy, r - 9.0f);
    fillPaint(radialGradient(cx - 0.25f * r, cy - 0.35f * r, 4.0f, r, Color(58, 60, 64), Color(30, 31, 34)));
    fill();
    strokeColor(Color(0, 0, 0, 0.5f));
    strokeWidth(1.0f);
    stroke();

    const float ca = std::cos(a);
    const float sa = std::sin(a);
    drawLine(cx + 0.22f * r * ca, cy + 0.22f * r * sa, cx + (r - 14.0f) * ca, cy + (r - 14.0f) * sa,
             kColorTextBright, 3.5f);
    beginPath();
    // The dot sits exactly on the outer end of the pointer, so both must use the same r - 14
    // distance.
    circle(cx + (r - 14.0f) * ca, cy + (r - 14.0f) * sa, 3.4f);
    fillColor(kColorAccent);
    fill();

    const ReadoutText value = formatMacroValue(macro, macroPushDb(macro));
    drawText(cx, 235.0f, titleFont, 15.0f, ALIGN_CENTER | ALIGN_BASELINE, 5.0f, kColorTextBright, spec.label);
    drawText(cx, 252.0f, valueFont, 13.0f, ALIGN_CENTER | ALIGN_BASELINE, 0.0f,
             highlighted ? kColorAccent : kColorTextMid, value.text);
    drawText(cx - 64.0f, 230.0f, labelFont, 10.5f, ALIGN_RIGHT | ALIGN_BASELINE, 2.4f, kColorTextDim, "SOFTER");
    drawText(cx + 66.0f, 230.0f, labelFont, 10.5f, ALIGN_LEFT | ALIGN_BASELINE, 2.4f, kColorTextDim, "LOUDER");
}

END_NAMESPACE_DISTRHO
