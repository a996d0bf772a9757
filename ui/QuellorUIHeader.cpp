// The header bar: logo and title, the preset selector with SAVE, the MONITOR pair, SIZE and
// POWER. It leaves the eight header hit rectangles behind every frame.

#include "ui/HeaderBar.h"
#include "ui/Palette.h"
#include "ui/QuellorUI.h"

// Draws the header from left to right and, as it goes, copies the fixed header rectangles into the
// members that hold the clickable areas. Each control picks its colours from the hover target and
// from its own state: a parameter value, the bypass flag, or an open browser or dialog. The preset
// name is worked out afresh each frame from the current entry, the stored preset state and the
// parameter values.
START_NAMESPACE_DISTRHO

void QuellorUI::drawHeader() {
    // Logo: the red ceiling line over the amber wave.
    lineCap(ROUND);
    drawLine(24.0f, 20.0f, 46.0f, 20.0f, kColorRed, 1.6f);

    beginPath();
    // The 23 points run from x 24 to x 46, the same span as the red line above them.
    for (int32_t i = 0; i <= 22; ++i) {
        const float x = 24.0f + float(i);
        const float y = logoWaveY(i);
        if (i == 0)
            moveTo(x, y);
        else
            lineTo(x, y);
    }
    lineJoin(ROUND);
    lineCap(ROUND);
    strokeColor(kColorAccent);
    strokeWidth(2.0f);
    stroke();

    // The trailing space is part of the measured advance, so it sets the gap before the amber
    // letters that start at titleEnd.
    const float titleEnd = drawText(62.0f, 35.0f, titleFont, 27.0f, ALIGN_LEFT | ALIGN_BASELINE, 5.0f,
                                    kColorTextBright, "QUELLOR ");
    drawText(titleEnd, 35.0f, titleFont, 27.0f, ALIGN_LEFT | ALIGN_BASELINE, 5.0f, kColorAccent, "VX");
    drawText(63.0f, 51.0f, labelFont, 11.0f, ALIGN_LEFT | ALIGN_BASELINE, 2.6f, kColorTextDim,
             "LIMITER  \xc2\xb7  BRENIK");

    // Preset selector.
    prevPresetRect = kPrevPresetRect;
    nextPresetRect = kNextPresetRect;
    presetNameRect = kPresetNameRect;

    // One box encloses both chevrons and the name; it is drawn only, while the three rectangles
    // above are the separate targets. It stays lit as long as the browser is open.
    drawOutlinedBox(HitRect{318.0f, 16.0f, 236.0f, 30.0f}, 6.0f, kColorWell,
                    (hoverTarget == kHitPresetName || browserOpen) ? kColorAccent.withAlpha(0.6f) : kColorLine);

    lineCap(ROUND);
    lineJoin(ROUND);
    strokeWidth(1.8f);
    // The chevrons either side of the name, pointing left and right.
    const struct {
        float x;
        float back;
        float tip;
        int32_t target;
    } chevrons[2] = {{prevPresetRect.x, 18.0f, 12.0f, kHitPrevPreset},
                     {nextPresetRect.x, 12.0f, 18.0f, kHitNextPreset}};
    for (const auto& c : chevrons) {
        beginPath();
        moveTo(c.x + c.back, 26.0f);
        lineTo(c.x + c.tip, 31.0f);
        lineTo(c.x + c.back, 36.0f);
        strokeColor(hoverTarget == c.target ? kColorAccent : kColorTextMid);
        stroke();
    }

    // An index that is negative or past the end of the list leaves entry null, and
    // headerPresetName then gets no entry to work from.
    const PresetEntry* entry = nullptr;
    if (currentPreset >= 0 && size_t(currentPreset) < presets.size()) entry = &presets[size_t(currentPreset)];
    const HeaderPresetName name = headerPresetName(entry, presetState.c_str(), values);

    // The clip spans x 352 to 520, centred on 436, so a long name is cut off before it runs over
    // the chevrons. The save and restore pair keeps that clip from cutting everything drawn later.
    save();
    scissor(352.0f, 16.0f, 168.0f, 30.0f);
    drawText(436.0f, 31.5f, valueFont, 13.5f, ALIGN_CENTER | ALIGN_MIDDLE, 0.0f, kColorTextBright, name.text);
    if (name.userBadge)
        drawText(354.0f, 31.5f, labelFont, 9.0f, ALIGN_LEFT | ALIGN_MIDDLE, 1.5f, kColorTextDim, "USER");
    restore();

    // SAVE.
    saveRect = kSaveRect;
    // The button stays lit while its dialog is open, even when the pointer has moved away.
    const bool saveLit = hoverTarget == kHitSave || dialogOpen;
    drawOutlinedBox(saveRect, 6.0f, saveLit ? kColorAccent.withAlpha(0.14f) : kColorWell,
                    saveLit ? kColorAccent.withAlpha(0.7f) : kColorLine);
    drawText(saveRect.x + 1.0f + saveRect.width / 2.0f, 31.5f, labelFont, 11.5f, ALIGN_CENTER | ALIGN_MIDDLE, 1.6f,
             saveLit ? kColorTextBright : kColorTextMid, "SAVE");

    // MONITOR pair.
    drawText(624.0f, 13.0f, labelFont, 9.5f, ALIGN_LEFT | ALIGN_BASELINE, 1.8f, kColorTextDim, "MONITOR");
    equalRect = kEqualRect;
    deltaRect = kDeltaRect;
    struct Toggle {
        // The pointers refer to the view's own rectangles and to palette colours, so one loop can
        // draw both toggles.
        const HitRect* rect;
        bool on;
        const Color* onColor;
        int32_t code;
        const char* text;
    };
    const Toggle toggles[2] = {
        {&equalRect, values[kParamEqual] > 0.5f, &kColorGreen, kHitEqual, "EQUAL LOUD"},
        {&deltaRect, values[kParamDelta] > 0.5f, &kColorRed, kHitDelta, "DELTA"},
    };
    for (const Toggle& t : toggles) {
        const HitRect& r = *t.rect;
        const bool hovered = hoverTarget == t.code;
        drawToggleFrame(r, t.on, hovered, *t.onColor);

        beginPath();
        circle(r.x + 13.0f, r.y + r.height / 2.0f, 3.2f);
        fillColor(t.on ? *t.onColor : kColorTextDim);
        fill();

        drawText(r.x + 7.0f + r.width / 2.0f, r.y + 0.5f + r.height / 2.0f, labelFont, 12.5f,
                 ALIGN_CENTER | ALIGN_MIDDLE, 1.6f, (t.on || hovered) ? kColorTextBright : kColorTextMid, t.text);
    }

    // SIZE.
    sizeRect = kSizeRect;
    // The percentage is taken from the real window width, not from the canvas width.
    const SizeText percent = sizePercentText(double(getWidth()));
    const bool sizeHovered = hoverTarget == kHitSize;
    drawText(848.0f, 13.0f, labelFont, 9.5f, ALIGN_LEFT | ALIGN_BASELINE, 1.8f, kColorTextDim, "SIZE");
    drawOutlinedBox(sizeRect, 5.0f, kColorWell, sizeHovered ? kColorTextMid : kColorLine);
    drawText(869.0f, 31.5f, labelFont, 12.5f, ALIGN_CENTER | ALIGN_MIDDLE, 1.6f,
             sizeHovered ? kColorTextBright : kColorTextMid, percent.text);

    // POWER.
    powerRect = kPowerRect;
    const bool on = !bypassed;
    const bool powerHovered = hoverTarget == kHitPower;
    // Right alignment pins the caption's end at x 936, so the longer bypassed wording grows to the
    // left.
    drawText(936.0f, 13.0f, labelFont, 9.5f, ALIGN_RIGHT | ALIGN_BASELINE, 1.8f, on ? kColorTextDim : kColorRed,
             on ? "POWER" : "BYPASSED");
    drawToggleFrame(powerRect, on, powerHovered, kColorAccent);

    const float gx = 918.0f;
    const float gy = 32.0f;
    // Hovering changes the glyph only while bypassed, because the powered state below overrides it
    // with the accent colour.
    Color glyph = powerHovered ? kColorTextBright : kColorTextMid;
    if (on) {
        beginPath();
        circle(gx, gy, 11.0f);
        fillPaint(radialGradient(gx, gy, 3.0f, 12.0f, kColorAccent.withAlpha(0.3f), kColorAccent.withAlpha(0.0f)));
        fill();
        glyph = kColorAccent;
    }
    lineCap(ROUND);
    beginPath();
    // The end angle is below the start angle, so the clockwise arc wraps round by a full turn and
    // sweeps about 4.88 radians. The 1.4 radians left open are centred on -1.5708, straight up,
    // where the vertical bar passes through.
    arc(gx, gy, 6.5f, -0.8708f, -2.2708f, CW);
    strokeColor(glyph);
    strokeWidth(1.8f);
    stroke();
    beginPath();
    moveTo(918.0f, 23.5f);
    lineTo(918.0f, 30.0f);
    stroke();
}

END_NAMESPACE_DISTRHO
