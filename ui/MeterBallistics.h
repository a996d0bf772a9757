#pragma once
// Time-based meter ballistics: levels and gain reductions rise at once and fall towards the raw
// value by a share of the gap that grows with the time since the last tick; level peaks are held
// for a while. Works on plain arrays so that the editor and the tests share one implementation.

constexpr int kMeterChannels = 4;
constexpr double kMaxIdleStep = 0.1;     // seconds; longer gaps count as this
constexpr double kPeakHoldSeconds = 1.5;
constexpr float kLevelFallPerSecond = 8.0f;
constexpr float kReductionFallPerSecond = 5.0f;

// Seconds between two ticks as the ballistics use them: never negative, at most kMaxIdleStep.
double clampIdleStep(double dt);

struct MeterBallistics {
    const float* levelRaw;      // [kMeterChannels]
    float* levelDisplay;        // [kMeterChannels]
    float* levelHold;           // [kMeterChannels]
    double* levelHoldTime;      // [kMeterChannels]
    const float* reductionRaw;  // [kMeterChannels]
    float* reductionDisplay;    // [kMeterChannels]
};

// One tick at editor time `now` (seconds); `lastTickTime` is read and then set to `now`.
void tickMeterBallistics(const MeterBallistics& m, double now, double& lastTickTime);
