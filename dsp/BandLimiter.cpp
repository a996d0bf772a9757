/*
 * Computes the per-sample release pole, which decays to 1/e over the scaled time.
 */
#include "dsp/BandLimiter.h"

#include <cmath>

float releaseCoefficient(float releaseMs, bool autoRelease, float reductionAverageDb, double sampleRate) {
    float r = releaseMs;
    if (autoRelease) r = r * (reductionAverageDb < 6.0f ? reductionAverageDb * 0.43333334f + 0.4f : 3.0f);
    // The negated test also sends a NaN time to the floor.
    if (!(r > 0.5f)) r = 0.5f;
    return static_cast<float>(std::exp(-1000.0 / (static_cast<double>(r) * sampleRate)));
}
