// The three band panels: title and range, gain-reduction bar, the band's knobs, SOLO, BYPASS
// and AUTO (whose hit rectangles each panel leaves every frame) and the character curve.

#include "ui/BandPanel.h"
#include "ui/Palette.h"
#include "ui/PaletteRoleColor.h"
#include "ui/QuellorUI.h"

START_NAMESPACE_DISTRHO

void QuellorUI::drawBandPanel(int32_t band) {
    // The band subscripts arrays of three below, so other values leave before the first access.
    if (band < 0 || band > 2) return;
    const uint32_t b = uint32_t(band);
    const float px = kBandPanelX[band];
    const Color& colour = kBandColors[band];
    const BandPanelFlags flags = bandPanelFlags(values, band);
    const auto hovered = [&](int32_t code) { return hoverTarget == code && hoverBand == band; };

    drawPanelFrame(px, kBandPanelY, kBandPanelWidth, kBandPanelHeight, 10.0f);

    save();
    // The shape is 12 units high to give its top corners the panel's radius of 10, and the clip
    // keeps the upper 4 units, which leaves a straight lower edge. The save and restore around it
    // stop the clip from cutting what is drawn next.
    scissor(px, 550.0f, 288.0f, 4.0f);
    beginPath();
    roundedRect(px, 550.0f, 288.0f, 12.0f, 10.0f);
    fillColor(colour.withAlpha(0.9f));
    fill();
    restore();

    beginPath();
    circle(px + 21.0f, 574.0f, 4.0f);
    fillColor(flags.audible && !flags.bypassed ? colour : kColorTextDim);
    fill();

    // The returned end of the title places the range text 8 units after it, so band names of
    // different widths need no table of offsets.
    const float titleEnd = drawText(px + 34.0f, 574.5f, titleFont, 16.0f, ALIGN_LEFT | ALIGN_MIDDLE, 3.5f,
                                    flags.audible ? kColorTextBright : kColorTextMid, kBandNames[band]);
    const BandText range = bandRangeText(band, values[kParamXoverLow], values[kParamXoverHigh]);
    drawText(titleEnd + 8.0f, 575.0f, valueFont, 10.5f, ALIGN_LEFT | ALIGN_MIDDLE, 0.0f, kColorTextDim, range.text);

    drawText(px + 16.0f, 598.0f, labelFont, 9.5f, ALIGN_LEFT | ALIGN_MIDDLE, 1.8f, kColorTextDim, "GR");
    beginPath();
    roundedRect(px + 44.0f, 596.0f, 176.0f, 5.0f, 2.5f);
    fillColor(kColorWell);
    fill();
    const float r = reductionDisplay[band];
    const float barWidth = bandReductionBarWidth(r);
    // With no reduction to show, the path is skipped and the empty track remains.
    if (barWidth > 0.0f) {
        beginPath();
        roundedRect(px + 44.0f, 596.0f, barWidth, 5.0f, 2.5f);
        // The gradient spans the whole track, so a short bar stays in the band colour.
        fillPaint(linearGradient(px + 44.0f, 0.0f, px + 220.0f, 0.0f, colour.withAlpha(0.6f), kColorRed));
        fill();
    }
    beginPath();
    // The 176-unit track divides into 12 steps of 14.666667 units, and the ticks stand at steps 3,
    // 6 and 9. That puts them 44, 88 and 132 units from its left end, so a change of track width
    // needs a new step here.
    for (int k = 1; k <= 3; ++k) {
        const float x = px + 44.0f + float(3 * k) * 14.666667f;
        moveTo(x, 603.0f);
        lineTo(x, 605.0f);
    }
    strokeColor(kColorTextDim);
    strokeWidth(1.0f);
    stroke();
    const BandText reduction = bandReductionText(r);
    drawText(px + 274.0f, 599.0f, valueFont, 10.5f, ALIGN_RIGHT | ALIGN_MIDDLE, 0.0f,
             paletteRoleColor(reduction.role), reduction.text);

    const int32_t first = bandFirstControl[band];
    // A band's knobs must lie next to each other in controls. The second bound stops the loop at
    // the end of the table if the last band has fewer entries than controlsPerBand.
    for (int32_t i = first; i < first + controlsPerBand && i < controlCount; ++i)
        drawControl(controls[i], band, flags.muted);

    drawLine(px + 16.0f, 715.5f, px + 272.0f, 715.5f, kColorLine, 1.0f);

    HitRect* rects = bandButtonRects[band];
    rects[kBandSlotAuto] = bandButtonRect(band, kBandSlotAuto);
    {
        const HitRect& a = rects[kBandSlotAuto];
        const bool on = values[bandParameter(b, kBandAuto)] > 0.5f;
        const bool hover = hovered(kHitBandAuto);
        drawToggleFrame(a, on, hover, colour);
        beginPath();
        // The dot and the label are placed from the panel's left edge, not from the button
        // rectangle, so moving the AUTO rectangle means moving these offsets as well.
        circle(px + 217.0f, 740.0f, 3.2f);
        fillColor(on ? colour : kColorTextDim);
        fill();
        drawText(px + 243.0f, 740.5f, labelFont, 12.5f, ALIGN_CENTER | ALIGN_MIDDLE, 1.6f,
                 (on || hover) ? kColorTextBright : kColorTextMid, "AUTO");
    }

    beginPath();
    roundedRect(px + 204.0f, 758.0f, 64.0f, 38.0f, 4.0f);
    fillColor(kColorWell);
    fill();
    drawLine(px + 208.0f, 762.5f, px + 264.0f, 762.5f, kColorRed.withAlpha(0.5f), 1.0f);

    const float drive = values[bandParameter(b, kBandDrive)];
    const float character = values[bandParameter(b, kBandCharacter)];
    beginPath();
    // 33 points make 32 segments of 1.75 units across the 56-unit plot; i = 16 lands at px + 236,
    // its middle. The first point must be a moveTo to start the path.
    for (int32_t i = 0; i <= 32; ++i) {
        const float x = px + 208.0f + 56.0f * (float(i) / 32.0f);
        const float y = bandCurveY(bandCurveOutput(drive, character, i));
        if (i == 0)
            moveTo(x, y);
        else
            lineTo(x, y);
    }
    lineJoin(ROUND);
    strokeColor(flags.muted ? kColorTextDim : colour);
    strokeWidth(1.6f);
    stroke();

    // The veil comes after the knobs, AUTO and the curve so that it dims them. It starts at 590,
    // below the S and the power symbol drawn around 574.5, so those keep full strength on a
    // bypassed band. The 1-unit inset leaves the panel's side borders uncovered.
    if (flags.bypassed) {
        beginPath();
        roundedRect(px + 1.0f, 590.0f, 286.0f, 215.0f, 9.0f);
        fillColor(Color(20, 21, 22, 0.62f));
        fill();
    }

    const Color onText(20, 18, 15);
    rects[kBandSlotSolo] = bandButtonRect(band, kBandSlotSolo);
    {
        const HitRect& s = rects[kBandSlotSolo];
        const bool hover = hovered(kHitBandSolo);
        drawOutlinedBox(s, 4.0f, flags.ownSolo ? kColorAccent : kColorWell,
                        flags.ownSolo ? kColorAccent : (hover ? kColorTextMid : kColorLine));
        drawText(px + 230.0f, 574.5f, titleFont, 12.5f, ALIGN_CENTER | ALIGN_MIDDLE, 0.0f,
                 flags.ownSolo ? onText : (hover ? kColorTextBright : kColorTextMid), "S");
    }

    rects[kBandSlotBypass] = bandButtonRect(band, kBandSlotBypass);
    {
        const HitRect& y = rects[kBandSlotBypass];
        const bool hover = hovered(kHitBandBypass);
        drawOutlinedBox(y, 4.0f, flags.bypassed ? kColorTextMid : kColorWell,
                        flags.bypassed ? kColorTextMid : (hover ? kColorTextMid : kColorLine));

        // Bypassed gives dark on a light button; otherwise the symbol takes the band colour, or
        // bright text colour under the pointer.
        const Color glyph = flags.bypassed ? onText : (hover ? kColorTextBright : colour);
        const float gx = px + 258.0f;
        lineCap(ROUND);
        beginPath();
        // Angles are in radians with y pointing down, so the top of the circle is at -1.5708. The
        // arc starts 0.6 after it and ends 0.6 before it one turn later, leaving a 1.2 radian gap
        // for the vertical stroke below.
        arc(gx, 574.5f, 5.5f, -0.9708f, 4.1124f, CW);
        strokeColor(glyph);
        strokeWidth(1.6f);
        stroke();
        beginPath();
        moveTo(gx, 567.5f);
        lineTo(gx, 573.0f);
        // Colour, width and round caps carry over from the arc, as the drawing context keeps them
        // between paths.
        stroke();
    }
}

END_NAMESPACE_DISTRHO
