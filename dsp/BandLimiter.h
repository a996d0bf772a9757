#pragma once
// One band of the band stage: stereo lookahead limiter, the delays that line the band signal up
// with its gain, and the smoothed controls of the band.

#include <cstdint>

#include "dsp/DelayLine.h"
#include "dsp/LookaheadGain.h"
#include "dsp/Smoother.h"

struct BandLimiter {
    LookaheadGain gain[2];
    DelayLine clippedDelay[2];
    DelayLine preClipDelay[2];
    Smoother active;
    Smoother level;
    Smoother drive;
    Smoother character;
    float activeTarget = 0.0f;
    float levelTarget = 0.0f;
    float driveTarget = 0.0f;
    float characterTarget = 0.0f;
    float link = 0.0f;
    float releaseCoef = 0.0f;
    float reductionAverageDb = 0.0f;
};

// Release pole shared by the band limiters and the final limiter. Auto release scales the time
// from 0.4x at no reduction to 3x at an average reduction of 6 dB or more; 0.5 ms is the floor.
float releaseCoefficient(float releaseMs, bool autoRelease, float reductionAverageDb, double sampleRate);
