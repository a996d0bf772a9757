/*
 * Maps levels, peaks and gain reductions to heights in the plot, and picks the records to draw
 * from the write counter.
 */
#include "ui/HistoryGeometry.h"

#include "ui/BandPanel.h"

#include <cmath>

float historyLevelY(float dB) {
    float d = dB;
    if (!(d > -36.0f)) d = -36.0f;
    if (d > 3.0f) d = 3.0f;
    // 0 dB lands at 298 + 3 * 4.3076925 = 310.92, the line where reductions start.
    return kHistoryPlotTop + (3.0f - d) * kHistoryUnitsPerDb;
}

float historyPeakY(float peak) {
    if (!(peak > 1e-6f)) return kHistoryPlotBottom;
    return historyLevelY(20.0f * std::log10(peak));
}

float historyReductionY(float reductionDb) {
    float g = reductionDb;
    if (!(g > 0.0f)) g = 0.0f;
    if (g > 24.0f) g = 24.0f;
    return kHistoryReductionTop + g * kHistoryUnitsPerDb;
}

HistorySpan historySpan(uint32_t writeCount) {
    HistorySpan span{0, 0};
    if (writeCount <= 1) return span;
    span.count = writeCount < kHistoryPoints ? writeCount : kHistoryPoints;
    // Records count from 0: a counter of 1000 gives 604 points, newest record 999.
    span.last = writeCount - 1;
    return span;
}

bool historyBandLineShown(const float* values, int32_t band) {
    return !bandPanelFlags(values, band).muted;
}
