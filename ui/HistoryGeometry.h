#pragma once
// Where the history graph puts things: the level and reduction scales of its plot area, which
// ring slots the newest records sit in, and which band reduction lines are shown. Window-free,
// so that the arithmetic can be checked against the ring without drawing.

#include "dsp/HistoryRing.h"

#include <cstdint>

// Plot area inside the well (24, 268, 656, 210): x 36..640, y 298..466.
constexpr float kHistoryPlotLeft = 36.0f;
constexpr float kHistoryPlotRight = 640.0f;
constexpr float kHistoryPlotTop = 298.0f;
constexpr float kHistoryPlotBottom = 466.0f;
// One unit of x per 10 ms record: about six seconds.
constexpr uint32_t kHistoryPoints = 604;
constexpr float kHistoryUnitsPerDb = 4.3076925f;  // 168 units over 39 dB
// Level 0 dB; reductions grow downwards from this line.
constexpr float kHistoryReductionTop = 310.923065f;

// Level in dB to y: +3 dB at the top, -36 dB at the bottom, clamped to that range. A level that
// is not a number sits at the bottom, like silence.
float historyLevelY(float dB);

// A linear peak to y; 1e-6 and below (and anything that is not a number) is the bottom.
float historyPeakY(float peak);

// Gain reduction in dB to y, drawn at most 24 dB deep. Negative or non-numeric reductions, which
// the engine does not produce, lie on the 0 dB line rather than above it.
float historyReductionY(float reductionDb);

// The records a frame draws, from the write counter loaded once for that frame.
struct HistorySpan {
    uint32_t count;  // points drawn; 0 when fewer than two records exist
    uint32_t last;   // number of the newest record
};

HistorySpan historySpan(uint32_t writeCount);

// Ring slot of point i (0 newest) and its x position. The subtraction wraps with the counter, so
// the slots stay right after writeCount itself has wrapped.
inline uint32_t historySlot(const HistorySpan& span, uint32_t i) {
    return (span.last - i) & (kHistoryLength - 1);
}

inline float historyPointX(uint32_t i) {
    return kHistoryPlotRight - float(i);
}

// Whether band b's reduction line is drawn: not when the band is bypassed, and when any band is
// soloed only for soloed bands, which is when its panel is not muted (BandPanel.h). `values` are
// the 34 input parameters.
bool historyBandLineShown(const float* values, int32_t band);
