// Knobs of the top panel, the bottom strip and the band panels.

#include "ui/KnobMapping.h"
#include "ui/Palette.h"
#include "ui/QuellorUI.h"

#include <cmath>

// Draws a single knob from its ControlSpec: track, value arc, shadow, body, cap, pointer, then
// label and value. The parameter's current value gives both the arc and the text, while the kind
// sets sizes and the placement of the text. Band number, dimming and hover or drag state decide
// the colours.
START_NAMESPACE_DISTRHO

void QuellorUI::drawControl(const ControlSpec& spec, int32_t band, bool dimmed) {
    const int32_t p = spec.param;
    // A parameter outside the input range would index past values, so such a control draws nothing
    // at all.
    if (p < 0 || p >= int32_t(kInputParameterCount)) return;
    const float v = values[p];
    const float r = spec.radius;
    const float cx = spec.cx;
    const float cy = spec.cy;
    const KnobArc arc = knobArcFor(p, v);
    const float a = arc.valueAngle;

    // The control is identified by its address, so the spec must be an element of controls itself;
    // a copy would never be highlighted.
    int32_t index = -1;
    for (int32_t i = 0; i < controlCount; ++i)
        if (&controls[i] == &spec) index = i;
    const bool active = index >= 0 && (index == dragControl || index == hoverControl);

    // Dimming comes first, then the panel knobs with a negative band, then bands 0 to 2. A higher
    // band number keeps the accent colour.
    Color arcColor = kColorAccent;
    if (dimmed)
        arcColor = kColorTextDim;
    else if (band < 0)
        arcColor = p == kParamCeiling ? kColorRed : kColorAccent;
    else if (band < 3)
        arcColor = kBandColors[band];

    const bool small = spec.kind == kControlSmall;
    const float trackRadius = small ? r + 5.0f : r + 7.0f;
    const float trackWidth = small ? 3.0f : 4.0f;

    lineCap(ROUND);
    beginPath();
    // The local variable arc hides the inherited method of that name, hence the qualified call.
    NanoVG::arc(cx, cy, trackRadius, kKnobStartAngle, kKnobEndAngle, CW);
    strokeColor(kColorWell);
    strokeWidth(trackWidth);
    stroke();

    if (arc.visible) {
        beginPath();
        NanoVG::arc(cx, cy, trackRadius, arc.from, arc.to, CW);
        strokeColor(arcColor);
        strokeWidth(trackWidth);
        stroke();
    }

    beginPath();
    circle(cx, cy + 3.0f, r);
    fillColor(Color(0, 0, 0, 0.45f));
    fill();

    beginPath();
    circle(cx, cy, r);
    fillPaint(linearGradient(cx, cy - r, cx, cy + r, active ? Color(74, 76, 82) : Color(64, 66, 71), Color(26, 27, 29)));
    fill();
    strokeColor(Color(0, 0, 0, 0.6f));
    strokeWidth(1.0f);
    stroke();

    beginPath();
    circle(cx, cy, 0.74f * r);
    fillPaint(radialGradient(cx - 0.2f * r, cy - 0.3f * r, 2.0f, r, Color(54, 56, 60), Color(32, 33, 36)));
    fill();

    // With y pointing down, growing angles turn clockwise. The pointer runs from 0.2 to 0.82 of
    // the radius: for a radius of 30, from 6 to 24.6 units off the centre.
    const float ca = std::cos(a);
    const float sa = std::sin(a);
    beginPath();
    moveTo(cx + ca * 0.2f * r, cy + sa * 0.2f * r);
    lineTo(cx + ca * 0.82f * r, cy + sa * 0.82f * r);
    strokeColor(dimmed ? kColorTextMid : kColorTextBright);
    strokeWidth(r > 28.0f ? 3.0f : 2.5f);
    lineCap(ROUND);
    stroke();

    const ControlValueText value = formatControlValue(p, v);
    // Small knobs carry their text on the right and finish here; the others have it centred
    // underneath.
    if (small) {
        const Color valueColor = active ? arcColor : kColorTextBright;
        drawText(cx + r + 12.0f, cy - 2.0f, labelFont, 10.5f, ALIGN_LEFT | ALIGN_BASELINE, 1.8f, kColorTextMid,
                 spec.label);
        drawText(cx + r + 12.0f, cy + 13.0f, valueFont, 12.0f, ALIGN_LEFT | ALIGN_BASELINE, 0.0f, valueColor,
                 value.text);
        return;
    }
    // Dimming overrides the highlight, so a dimmed knob's value stays grey even while it is
    // dragged.
    const Color valueColor = dimmed ? kColorTextDim : (active ? arcColor : kColorTextBright);
    const bool bandKnob = spec.kind == kControlBand;
    drawText(cx, cy + r + (bandKnob ? 18.0f : 22.0f), labelFont, bandKnob ? 10.5f : 11.5f,
             ALIGN_CENTER | ALIGN_BASELINE, bandKnob ? 1.6f : 2.0f, kColorTextMid, spec.label);
    drawText(cx, cy + r + (bandKnob ? 33.0f : 37.0f), valueFont, bandKnob ? 11.5f : 12.5f,
             ALIGN_CENTER | ALIGN_BASELINE, 0.0f, valueColor, value.text);
}

END_NAMESPACE_DISTRHO
