#include "ui/MeterBallistics.h"

#include <cmath>

namespace {

// A reading that is not a finite number would stick in the display forever; it counts as silence.
float usable(float raw) {
    return std::isfinite(raw) ? raw : 0.0f;
}

void fall(float raw, float& display, float k) {
    if (!std::isfinite(display)) display = raw;
    if (raw > display)
        display = raw;
    else
        display += (raw - display) * k;
}

}  // namespace

double clampIdleStep(double dt) {
    if (!(dt > 0.0)) return 0.0;
    if (dt >= kMaxIdleStep) return kMaxIdleStep;
    return dt;
}

void tickMeterBallistics(const MeterBallistics& m, double now, double& lastTickTime) {
    const double dt = clampIdleStep(now - lastTickTime);
    lastTickTime = now;
    const float kLevel = std::fmin(kLevelFallPerSecond * float(dt), 1.0f);
    const float kReduction = std::fmin(kReductionFallPerSecond * float(dt), 1.0f);
    for (int i = 0; i < kMeterChannels; ++i) {
        const float level = usable(m.levelRaw[i]);
        fall(level, m.levelDisplay[i], kLevel);
        // An expired hold drops to the raw value, not to the falling display.
        if (level > m.levelHold[i] || now - m.levelHoldTime[i] > kPeakHoldSeconds ||
            !std::isfinite(m.levelHold[i])) {
            m.levelHold[i] = level;
            m.levelHoldTime[i] = now;
        }
        fall(usable(m.reductionRaw[i]), m.reductionDisplay[i], kReduction);
    }
}
