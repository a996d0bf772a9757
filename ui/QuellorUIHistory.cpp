// The history graph: levels and gain reduction of the last six seconds, read straight from the
// processor's history rings, with the ceiling, the legend and the DELTA banner.

#include "dsp/RelaxedAccess.h"
#include "ui/HistoryGeometry.h"
#include "ui/Palette.h"
#include "ui/QuellorUI.h"

#include <atomic>
#include <cstdio>

// Draws the history graph in layers: grid, traces, ceiling, then legend and banner on top. The
// traces come from rings that the audio thread keeps writing: the write count is loaded first, a
// span of drawable records is derived from it, and each point is then looked up by slot and mapped
// to a position. Without an engine a notice replaces the traces, while everything that depends
// only on parameters is still drawn.
START_NAMESPACE_DISTRHO

namespace {

// The audio thread may be writing neighbouring slots while we read; each entry is one word.
inline float entry(const float* ring, uint32_t slot) {
    // Relaxed order is enough for a single value, since the acquire load of the write count in
    // drawHistory orders the finished records.
    return relaxedLoad(ring[slot]);
}

}  // namespace

void QuellorUI::drawHistory() {
    drawOutlinedBox(HitRect{24.0f, 268.0f, 656.0f, 210.0f}, 10.0f, kColorWell, kColorLine);

    static constexpr int kGridDb[6] = {0, -6, -12, -18, -24, -30};
    for (int d : kGridDb) {
        const float y = historyLevelY(float(d));
        // The 0 dB line is drawn more than twice as bright as the others, to stand out as the
        // reference.
        drawLine(kHistoryPlotLeft, y + 0.5f, kHistoryPlotRight, y + 0.5f,
                 Color(255, 255, 255, d == 0 ? 0.08f : 0.035f), 1.0f);
        char label[8];
        std::snprintf(label, sizeof(label), "%d", d);
        drawText(648.0f, y, valueFont, 9.0f, ALIGN_LEFT | ALIGN_MIDDLE, 0.0f, kColorTextDim, label);
    }

    for (int k = 1; k <= 5; ++k) {
        // The lines stand 100 units apart, from x 540.5 for k = 1 to x 140.5 for k = 5.
        const float x = 640.5f - 100.0f * float(k);
        drawLine(x, kHistoryPlotTop, x, kHistoryPlotBottom, Color(255, 255, 255, 0.025f), 1.0f);
    }

    // The clip holds for the notice, the traces and the ceiling alike, and ends at the restore
    // below; the legend lies above it and would be cut away if still clipped.
    save();
    scissor(36.0f, 296.0f, 604.0f, 172.0f);

    if (engine == nullptr) {
        drawText(338.0f, 382.0f, labelFont, 12.0f, ALIGN_CENTER | ALIGN_MIDDLE, 2.0f, kColorTextDim,
                 "HISTORY NEEDS THE EDITOR IN THE PLUGIN PROCESS");
    } else {
        const HistoryRing& ring = engine->history;
        // Acquire pairs with the engine's release store: every record before the count is complete.
        const HistorySpan span = historySpan(ring.writeCount.load(std::memory_order_acquire));
        // The count is unsigned, so with no records count - 1 would wrap round to a huge index;
        // the test also avoids stroking empty paths.
        if (span.count > 0) {
            const float oldestX = historyPointX(span.count - 1);
            lineJoin(ROUND);

            // One ring's drawn records as a line, newest at the right, or closed against a base
            // line as an area.
            const auto traceLine = [&](const float* samples, float (*yOf)(float)) {
                beginPath();
                for (uint32_t i = 0; i < span.count; ++i) {
                    const float y = yOf(entry(samples, historySlot(span, i)));
                    if (i == 0)
                        moveTo(historyPointX(i), y);
                    else
                        lineTo(historyPointX(i), y);
                }
            };
            // The outline starts on the base line at the right edge, follows the records back in
            // time and drops to the base line at the oldest one. A ring that is only partly filled
            // therefore gives an area that ends at oldestX.
            const auto traceArea = [&](const float* samples, float (*yOf)(float), float baseY) {
                beginPath();
                moveTo(kHistoryPlotRight, baseY);
                for (uint32_t i = 0; i < span.count; ++i)
                    lineTo(historyPointX(i), yOf(entry(samples, historySlot(span, i))));
                lineTo(oldestX, baseY);
                closePath();
            };

            // The traces are painted in order of importance: the output area lies at the back, and
            // the reduction lines come last so that the peaks cannot hide them.
            traceArea(ring.outputPeak, historyPeakY, kHistoryPlotBottom);
            fillPaint(linearGradient(0.0f, kHistoryPlotTop, 0.0f, kHistoryPlotBottom, kColorAccent.withAlpha(0.55f),
                                     kColorAccent.withAlpha(0.12f)));
            fill();

            traceLine(ring.inputPeak, historyPeakY);
            strokeColor(Color(255, 255, 255, 0.45f));
            strokeWidth(1.0f);
            stroke();

            traceLine(ring.outputPeak, historyPeakY);
            strokeColor(kColorAccent.withAlpha(0.9f));
            strokeWidth(1.2f);
            stroke();

            // The reduction area closes against its own top line rather than the bottom of the
            // plot, unlike the output area.
            traceArea(ring.finalReduction, historyReductionY, kHistoryReductionTop);
            fillColor(kColorRed.withAlpha(0.5f));
            fill();

            traceLine(ring.finalReduction, historyReductionY);
            strokeColor(kColorRed);
            strokeWidth(1.4f);
            stroke();

            for (int32_t b = 0; b < 3; ++b) {
                if (!historyBandLineShown(values, b)) continue;
                traceLine(ring.bandReduction[b], historyReductionY);
                strokeColor(kBandColors[b].withAlpha(0.9f));
                strokeWidth(1.3f);
                stroke();
            }
        }
    }

    // The ceiling shows with or without an engine: it is a parameter, not a reading.
    const float yc = historyLevelY(values[kParamCeiling]);
    beginPath();
    // The dashes are 4 units long with gaps of 4, the last running from x 636 to 640. They share
    // one path, so a single stroke draws them all.
    for (int j = 0; j < 76; ++j) {
        moveTo(36.0f + 8.0f * float(j), yc);
        lineTo(40.0f + 8.0f * float(j), yc);
    }
    strokeColor(kColorRed.withAlpha(0.9f));
    strokeWidth(1.2f);
    stroke();
    restore();

    struct LegendEntry {
        Color swatch;
        const char* caption;
    };
    const LegendEntry legend[6] = {
        {Color(255, 255, 255, 0.5f), "IN"}, {kColorAccent, "OUT"},       {kColorRed.withAlpha(0.7f), "FINAL GR"},
        {kBandColors[0], "LOW"},            {kBandColors[1], "MID"},     {kBandColors[2], "HIGH"},
    };
    // Each swatch starts 14 units after the previous caption ends, so the row adapts to the widths
    // of the captions. The first swatch covers x 38 to 48 and its caption starts at 53.
    float x = 38.0f;
    for (const LegendEntry& e : legend) {
        beginPath();
        roundedRect(x, 279.0f, 10.0f, 8.0f, 2.0f);
        fillColor(e.swatch);
        fill();
        x = drawText(x + 15.0f, 283.5f, labelFont, 10.0f, ALIGN_LEFT | ALIGN_MIDDLE, 1.8f, kColorTextMid, e.caption) +
            14.0f;
    }

    char ceilingText[32];
    std::snprintf(ceilingText, sizeof(ceilingText), "CEILING %.1f dBTP", double(values[kParamCeiling]));
    drawText(666.0f, 283.5f, labelFont, 10.0f, ALIGN_RIGHT | ALIGN_MIDDLE, 1.8f, kColorRed, ceilingText);

    if (values[kParamDelta] > 0.5f) {
        static constexpr const char* kBanner = "DELTA  \xc2\xb7  HEARING WHAT THE LIMITER REMOVES";
        // Measuring uses the current text state, so font, size, alignment and spacing must match
        // those in the drawText call below, or the box will not fit its text.
        fontFaceId(labelFont);
        fontSize(11.0f);
        textAlign(ALIGN_CENTER | ALIGN_MIDDLE);
        textLetterSpacing(2.0f);
        Rectangle<float> bounds;
        // The extra 24 units give a margin of 12 on either side of the measured text.
        const float w = textBounds(0.0f, 0.0f, kBanner, nullptr, bounds) + 24.0f;
        drawOutlinedBox(HitRect{338.0f - w / 2.0f, 440.0f, w, 20.0f}, 10.0f, Color(40, 20, 18, 0.92f), kColorRed);
        drawText(338.0f, 450.5f, labelFont, 11.0f, ALIGN_CENTER | ALIGN_MIDDLE, 2.0f, kColorTextBright, kBanner);
    }
}

END_NAMESPACE_DISTRHO
