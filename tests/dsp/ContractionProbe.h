#pragma once
#include "dsp/Biquad.h"

// Compiled in a unit of its own with fused multiply-add allowed.
float probeNaiveMultiplyAdd(float a, float b, float c);
void probeBiquadRun(Biquad& section, const float* in, float* out, int count);
