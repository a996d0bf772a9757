// The frame of the view: one pass over the 960 x 820 canvas, the panels, the bottom strip's AUTO
// button, the latency readout and the bypass veil.

#include "ui/EditorLayout.h"
#include "ui/Palette.h"
#include "ui/QuellorUI.h"

START_NAMESPACE_DISTRHO

void QuellorUI::onNanoDisplay() {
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

    beginPath();
    moveTo(663.5f, 86.0f);
    lineTo(663.5f, 240.0f);
    strokeColor(kColorLine);
    strokeWidth(1.0f);
    stroke();

    drawControl(controls[1], -1, false);
    drawControl(controls[2], -1, false);

    drawHistory();
    drawLoudness();

    drawPanelFrame(24.0f, 488.0f, 912.0f, 52.0f, 8.0f);
    for (int32_t i = 3; i <= 6; ++i) drawControl(controls[i], -1, false);
    drawFinalAutoButton();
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
    roundedRect(x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f, r);
    strokeColor(kColorLine);
    strokeWidth(1.0f);
    stroke();

    beginPath();
    moveTo(x + r, y + 1.5f);
    lineTo(x + w - r, y + 1.5f);
    strokeColor(Color(255, 255, 255, 0.04f));
    strokeWidth(1.0f);
    stroke();
}

void QuellorUI::drawToggleFrame(const HitRect& r, bool on, bool hovered, const Color& onColor) {
    beginPath();
    roundedRect(r.x, r.y, r.width, r.height, 5.0f);
    if (on) {
        fillColor(onColor.withAlpha(0.14f));
        fill();
        strokeColor(onColor.withAlpha(0.7f));
    } else {
        fillColor(kColorWell);
        fill();
        strokeColor(hovered ? kColorTextMid : kColorLine);
    }
    strokeWidth(1.0f);
    stroke();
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

    drawText(b.x + b.width / 2.0f + 7.0f, b.y + 0.5f + b.height / 2.0f, labelFont, 12.5f, ALIGN_CENTER | ALIGN_MIDDLE,
             1.6f, (on || hovered) ? kColorTextBright : kColorTextMid, "AUTO");
}

void QuellorUI::drawLatencyReadout() {
    const uint32_t samples = __atomic_load_n(&engine->latency, __ATOMIC_RELAXED);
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
    return NanoVG::text(x, y, text, nullptr);
}

END_NAMESPACE_DISTRHO
