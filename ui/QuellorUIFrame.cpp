// The frame of the view: one pass over the 960 x 820 canvas, the panels, the bottom strip's AUTO
// button, the latency readout and the bypass veil.

#include "dsp/RelaxedAccess.h"
#include "ui/EditorLayout.h"
#include "ui/Palette.h"
#include "ui/QuellorUI.h"

// Paints a whole frame in canvas units from back to front, so later layers cover earlier ones:
// background, header, panels with their knobs and readings, then the bypass veil and the overlays.
// The helpers for lines, boxes, toggle frames and text also serve the view's other drawing
// methods. Drawing the AUTO button records its hit rectangle as well, and its colours follow the
// current parameter value and hover target.
START_NAMESPACE_DISTRHO

void QuellorUI::onNanoDisplay() {
    // The scale comes from the width alone; every coordinate drawn after it is in canvas units,
    // not window pixels.
    const float s = canvasScaleForWidth(float(getWidth()));
    scale(s, s);

    beginPath();
    rect(0.0f, 0.0f, kCanvasWidth, kCanvasHeight);
    fillPaint(linearGradient(0.0f, 0.0f, 0.0f, kCanvasHeight, kColorBgTop, kColorBgBottom));
    fill();

    drawHeader();
    drawPanelFrame(24.0f, 68.0f, 912.0f, 190.0f, 10.0f);
    drawIoMeters();
    drawMacroKnob();

    drawLine(663.5f, 86.0f, 663.5f, 240.0f, kColorLine, 1.0f);

    drawPanelKnobs(kControlLarge);

    drawHistory();
    drawLoudness();

    drawPanelFrame(24.0f, 488.0f, 912.0f, 52.0f, 8.0f);
    drawPanelKnobs(kControlSmall);
    drawFinalAutoButton();
    // drawLatencyReadout dereferences engine without a test of its own, so the null check has to
    // stay here.
    if (engine != nullptr) drawLatencyReadout();
    for (int32_t band = 0; band < 3; ++band) drawBandPanel(band);

    // The veil leaves the header bar above y 60 bright, so POWER stays readable while bypassed.
    if (bypassed) {
        beginPath();
        rect(0.0f, 60.0f, 960.0f, 760.0f);
        fillColor(Color(10, 11, 12, 0.55f));
        fill();
    }

    // The overlays come above the veil at full brightness; the dialog goes over the browser.
    if (browserOpen) drawPresetBrowser();
    if (dialogOpen) drawSaveDialog();
}

void QuellorUI::drawPanelFrame(float x, float y, float w, float h, float r) {
    beginPath();
    // The shadow fills only the ring around the panel, because the clockwise winding makes the
    // rounded rectangle a hole in the outer one. The gradient box sits 5 units lower than the
    // panel, so the ring reaches 18 units below it but 12 above.
    rect(x - 12.0f, y - 12.0f, w + 24.0f, h + 30.0f);
    roundedRect(x, y, w, h, r);
    pathWinding(NanoVG::CW);
    fillPaint(boxGradient(x, y + 5.0f, w, h, r, 16.0f, Color(0, 0, 0, 0.5f), Color(0, 0, 0, 0.0f)));
    fill();

    beginPath();
    roundedRect(x, y, w, h, r);
    fillPaint(linearGradient(x, y, x, y + h, kColorPanelTop, kColorPanelBottom));
    fill();

    beginPath();
    // Insetting by half a unit keeps the one-unit border inside the panel's edge.
    roundedRect(x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f, r);
    strokeColor(kColorLine);
    strokeWidth(1.0f);
    stroke();

    drawLine(x + r, y + 1.5f, x + w - r, y + 1.5f, Color(255, 255, 255, 0.04f), 1.0f);
}

void QuellorUI::drawPanelKnobs(int32_t kind) {
    // The walk stops at the first band's controls; band -1 tells drawControl that these knobs
    // belong to no band.
    for (int32_t i = 0; i < kBandFirstControl[0]; ++i)
        if (controls[i].kind == kind) drawControl(controls[i], -1, false);
}

// The line cap is not set here, so the line ends take whatever cap the caller last chose.
void QuellorUI::drawLine(float x0, float y0, float x1, float y1, const Color& color, float width) {
    beginPath();
    moveTo(x0, y0);
    lineTo(x1, y1);
    strokeColor(color);
    strokeWidth(width);
    stroke();
}

void QuellorUI::drawOutlinedBox(const HitRect& r, float radius, const Color& inside, const Color& edge) {
    beginPath();
    roundedRect(r.x, r.y, r.width, r.height, radius);
    fillColor(inside);
    fill();
    strokeColor(edge);
    strokeWidth(1.0f);
    stroke();
}

void QuellorUI::drawToggleFrame(const HitRect& r, bool on, bool hovered, const Color& onColor) {
    // The on state wins over hovering: hovering brightens the border only while the toggle is off.
    if (on)
        drawOutlinedBox(r, 5.0f, onColor.withAlpha(0.14f), onColor.withAlpha(0.7f));
    else
        drawOutlinedBox(r, 5.0f, kColorWell, hovered ? kColorTextMid : kColorLine);
}

void QuellorUI::drawFinalAutoButton() {
    finalAutoRect = HitRect{468.0f, 502.0f, 66.0f, 24.0f};
    const HitRect& b = finalAutoRect;
    const bool on = values[kParamAutoRelease] > 0.5f;
    const bool hovered = hoverTarget == kHitFinalAuto;

    drawToggleFrame(b, on, hovered, kColorAccent);

    beginPath();
    circle(b.x + 13.0f, b.y + b.height / 2.0f, 3.2f);
    fillColor(on ? kColorAccent : kColorTextDim);
    fill();

    // The caption is centred 7 units right of the button's middle, at x 508, to leave room for the
    // lamp at x 481.
    drawText(b.x + b.width / 2.0f + 7.0f, b.y + 0.5f + b.height / 2.0f, labelFont, 12.5f, ALIGN_CENTER | ALIGN_MIDDLE,
             1.6f, (on || hovered) ? kColorTextBright : kColorTextMid, "AUTO");
}

void QuellorUI::drawLatencyReadout() {
    const uint32_t samples = relaxedLoad(engine->latency);
    const ReadoutText text = formatLatencyText(samples, getSampleRate());
    drawText(920.0f, 511.0f, labelFont, 9.5f, ALIGN_RIGHT | ALIGN_BASELINE, 1.8f, kColorTextDim, "LATENCY");
    drawText(920.0f, 527.0f, valueFont, 11.0f, ALIGN_RIGHT | ALIGN_BASELINE, 0.0f, kColorTextMid, text.text);
}

float QuellorUI::drawText(float x, float y, int32_t font, float size, int align, float spacing, const Color& color,
                          const char* text) {
    // An empty text draws nothing; the framework would complain about it on the terminal.
    if (text == nullptr || text[0] == '\0')
        return x;
    fontFaceId(font);
    fontSize(size);
    textAlign(align);
    textLetterSpacing(spacing);
    fillColor(color);
    // The parameter named text hides the inherited method, hence the qualified call. It returns
    // the x where the text ends, which lets callers place the next piece after it.
    return NanoVG::text(x, y, text, nullptr);
}

END_NAMESPACE_DISTRHO
